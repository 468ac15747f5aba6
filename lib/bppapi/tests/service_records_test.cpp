// The two service records against fixtures written from the records' tables, and their entry
// layout as GoepPrint reads it.

#include "service_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line of a fixture file: the attribute's id and its raw value bytes. ReadFixture fills these
// in file order and ExpectTable compares them index by index with a built table, so the order of
// lines in a fixture matters.
struct FixtureAttribute {
    uint16_t id;
    std::vector<uint8_t> value;
};

std::vector<FixtureAttribute> ReadFixture(const char* name)
{
    const char* source = std::getenv("VLT_SOURCE_DIR");
    // Without the variable the path starts at the working directory. A file that can't be opened
    // yields an empty list here, and ExpectTable turns that into a failure.
    std::ifstream in(std::string(source ? source : ".") + "/lib/bppapi/tests/fixtures/" + name);
    std::vector<FixtureAttribute> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        // Every word is hexadecimal: "0100 25 03" becomes id 0x0100 with the value bytes 0x25 and
        // 0x03.
        FixtureAttribute attribute{uint16_t(std::stoul(word, nullptr, 16)), {}};
        while (words >> word)
            attribute.value.push_back(uint8_t(std::stoul(word, nullptr, 16)));
        out.push_back(attribute);
    }
    return out;
}

void ExpectTable(const GoepSdpAttributeTable& table, const char* fixture)
{
    const auto want = ReadFixture(fixture);
    ASSERT_FALSE(want.empty()) << fixture;
    // The counts must agree before the loop, since it indexes the table's entries by the fixture's
    // size. An ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(table.count, want.size());
    EXPECT_EQ(table.mask, 0x00100000u);
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        const GoepSdpAttribute& entry = table.entries[i];
        EXPECT_EQ(entry.id, want[i].id);
        EXPECT_EQ(entry.reserved, 0u);
        // Checked first, so the copy below spans exactly as many bytes as the fixture has.
        ASSERT_EQ(entry.length, want[i].value.size());
        EXPECT_EQ(std::vector<uint8_t>(entry.value, entry.value + entry.length), want[i].value);
        // Ids must rise strictly, so a duplicate fails as well as a swapped pair.
        if (i > 0)
            EXPECT_LT(table.entries[i - 1].id, entry.id);
    }
}

TEST(ServiceRecords, PrinterRecordMatchesItsFixture)
{
    GoepSdpAttributeTable table;
    bpp::CopyPrinterRecord(table);
    ExpectTable(table, "printer_record.txt");
    // the status service comes first in the class list; the media types are spelled right
    EXPECT_EQ(table.entries[0].value[3], 0x11);
    EXPECT_EQ(table.entries[0].value[4], 0x23);
    // Entries are picked by position: an attribute added before this one shifts the index.
    const GoepSdpAttribute& media = table.entries[12];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(media.value) + 5), "stationery,cardstock,envelope");
}

TEST(ServiceRecords, SenderRecordMatchesItsFixture)
{
    GoepSdpAttributeTable table;
    bpp::CopySenderRecord(table);
    ExpectTable(table, "sender_record.txt");
}

TEST(ServiceRecords, DeviceIdLengthsFollowItsText)
{
    GoepSdpAttributeTable table;
    bpp::CopyPrinterRecord(table);
    const GoepSdpAttribute& id = table.entries[10];
    ASSERT_EQ(id.id, 0x0358);
    const size_t text = std::strlen(bpp::kDeviceId);
    // One byte, two 2-byte lengths, the text and its ending zero: 1 + 2 + 2 + text + 1. For a text
    // of 100 characters the value is 106 bytes, the outer length 103 and the inner one 101, both
    // high byte first.
    EXPECT_EQ(id.length, text + 6);
    EXPECT_EQ(size_t(id.value[1] << 8 | id.value[2]), text + 3);
    EXPECT_EQ(size_t(id.value[3] << 8 | id.value[4]), text + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.value) + 5), bpp::kDeviceId);
}

} // namespace

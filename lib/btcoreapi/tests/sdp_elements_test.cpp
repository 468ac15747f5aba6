/*
 * Checks ReadSdpAttributeLists on answers built byte by byte, with no stack or device behind them.
 * RecordList encodes one record, Outer wraps such records into the single sequence that makes up
 * an answer, and the reader turns it into a flat list of steps, each record closed by an end step.
 * The tests cover the order of the steps, the refusal of damaged input and the limit on names.
 */
#include "sdp_response_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// One attribute list: the class id list and the name of a record.
Bytes RecordList(uint16_t serviceClass, const std::string& name)
{
    // 0x09 leads a 16-bit attribute id, 0x19 a 16-bit UUID inside the 0x35 sequence, 0x25 a text
    // with a one-byte length.
    Bytes list = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, uint8_t(serviceClass >> 8), uint8_t(serviceClass),
                  0x09, 0x01, 0x00, 0x25, uint8_t(name.size())};
    list.insert(list.end(), name.begin(), name.end());
    // The size is taken before the insertion and so leaves out the two header bytes: "COM1" gives
    // 13 + 4 = 17. The single length byte limits the name to 242 bytes.
    list.insert(list.begin(), {0x35, uint8_t(list.size())});
    return list;
}

Bytes Outer(const std::vector<Bytes>& lists)
{
    Bytes body;
    for (const Bytes& l : lists)
        body.insert(body.end(), l.begin(), l.end());
    body.insert(body.begin(), {0x35, uint8_t(body.size())});
    return body;
}

TEST(SdpElements, StepsOfWellFormedAnswers)
{
    const Bytes answer = Outer({RecordList(0x1101, "COM1"), RecordList(0x9999, "Unknown")});
    std::vector<SdpRecordStep> steps;
    ASSERT_TRUE(ReadSdpAttributeLists(answer.data(), answer.size(), steps));
    ASSERT_EQ(steps.size(), 5u); // class, name, end; name, end (0x9999 is not known)
    EXPECT_EQ(steps[0].kind, SdpRecordStep::Class);
    EXPECT_EQ(steps[0].serviceClass, 0x1101);
    EXPECT_EQ(steps[1].kind, SdpRecordStep::Name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(steps[1].name), steps[1].nameLength), "COM1");
    EXPECT_EQ(steps[2].kind, SdpRecordStep::EndRecord);
    EXPECT_FALSE(steps[2].last);
    EXPECT_EQ(steps[3].kind, SdpRecordStep::Name);
    EXPECT_TRUE(steps[4].last);

    // the 128-bit form of a known class is known too
    Bytes list = {0x09, 0x00, 0x01, 0x35, 0x11, 0x1C, 0x00, 0x00, 0x11, 0x0E, 0x00, 0x00,
                  0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    list.insert(list.begin(), {0x35, uint8_t(list.size())});
    const Bytes wide = Outer({list});
    steps.clear();
    ASSERT_TRUE(ReadSdpAttributeLists(wide.data(), wide.size(), steps));
    // A list without a name attribute yields no name step, which leaves the class and the end.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].serviceClass, 0x110E);
}

TEST(SdpElements, MalformedAnswersAreRefusedWithoutReadingPastThem)
{
    const Bytes good = Outer({RecordList(0x1105, "Push")});
    // The cut name leaves 19 of 21 bytes, while the outer header still promises 19 after itself.
    const struct {
        const char* name;
        Bytes in;
    } kCases[] = {
        {"empty", {}},
        {"outer length past the end", {0x35, 0x10, 0x35, 0x00}},
        {"not a sequence", {0x09, 0x00, 0x01}},
        {"attribute id of 8 bits", {0x35, 0x04, 0x35, 0x02, 0x08, 0x01}},
        {"id without value", {0x35, 0x05, 0x35, 0x03, 0x09, 0x00, 0x01}},
        {"32-bit length cut", {0x37, 0x00, 0x00}},
        {"cut in the name", Bytes(good.begin(), good.end() - 2)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<SdpRecordStep> steps;
        EXPECT_FALSE(ReadSdpAttributeLists(c.in.data(), c.in.size(), steps));
    }
    std::vector<SdpRecordStep> steps;
    EXPECT_TRUE(ReadSdpAttributeLists(good.data(), good.size(), steps));
    steps.clear();
    const Bytes none = {0x35, 0x00};
    EXPECT_TRUE(ReadSdpAttributeLists(none.data(), none.size(), steps));
    EXPECT_TRUE(steps.empty()); // no record, nothing to report
}

TEST(SdpElements, LongNamesAreCutAt128Bytes)
{
    const std::string name(200, 'x');
    Bytes list = {0x09, 0x01, 0x00, 0x25, 200};
    list.insert(list.end(), name.begin(), name.end());
    list.insert(list.begin(), {0x35, uint8_t(list.size())});
    Bytes outer = list;
    // list now includes its own header, 205 + 2 = 207 bytes, and follows a 16-bit length, a form
    // Outer never writes.
    outer.insert(outer.begin(), {0x36, 0x00, uint8_t(list.size())});
    std::vector<SdpRecordStep> steps;
    ASSERT_TRUE(ReadSdpAttributeLists(outer.data(), outer.size(), steps));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].nameLength, 128);
}

} // namespace

// The status-record and PAN-table readers stop at the record's end whatever its count says.
#include "profiles/status_records.h"

#include "bt_pmgr_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace qxprofiles;

// Only the first byte varies, so a test can tell which entry it was handed by looking at addr[0]
// alone.
_BD_ADDR Address(uint8_t last) { return _BD_ADDR{{last, 2, 3, 4, 5, 6}}; }

// Builds a record with the count in byte 0 and 8-byte entries from offset 2: six address bytes,
// then a two-byte service class. Entries fill all the room whatever `count` says, so a reader that
// ignores the count finds plausible extra connections instead of zeros.
std::vector<uint8_t> Record(size_t size, uint8_t count)
{
    std::vector<uint8_t> record(size, 0);
    if (size)
        record[0] = count;
    // Only whole entries are written: at 25 bytes the third would need to end at 26, so two are
    // filled and the last seven bytes stay zero.
    for (size_t i = 0; 2 + 8 * (i + 1) <= size; ++i) {
        std::memcpy(&record[2 + 8 * i], Address(uint8_t(i + 1)).addr, 6);
        // The low byte comes first, so entry 0 holds 0x10, 0x11 and reads back as 0x1110.
        record[2 + 8 * i + 6] = uint8_t(0x10 + i);
        record[2 + 8 * i + 7] = 0x11;
    }
    return record;
}

TEST(StatusRecords, ConnectionsStopAtTheRecordsEnd)
{
    struct Row {
        size_t size;
        uint8_t count;
        size_t read;
    };
    // The sizes sit on either side of an entry's end: 9 bytes is one short of the first entry, 10
    // holds it exactly. In 816 bytes, (816 - 2) / 8 leaves room for 101, which caps a count of
    // 255.
    const Row rows[] = {
        {0, 0, 0},    {1, 5, 0},     {9, 1, 0},     {10, 1, 1},   {10, 255, 1}, {25, 3, 2},
        {26, 3, 3},   {816, 3, 3},   {816, 255, 101}, {816, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + " bytes, count " + std::to_string(row.count));
        const std::vector<uint8_t> record = Record(row.size, row.count);
        const auto connections = StatusConnections(record.data(), record.size());
        ASSERT_EQ(connections.size(), row.read);
        if (row.read) {
            EXPECT_EQ(connections[0].address.addr[0], 1);
            EXPECT_EQ(connections[0].serviceClass, 0x1110);
        }
        StatusConnection last;
        // Places count from 1 here, so a row that reads nothing asks for place 0 and must be
        // refused.
        EXPECT_EQ(StatusConnectionAt(record.data(), record.size(), unsigned(row.read), last), row.read > 0);
        // connection n is read by its place, never past the record
        const unsigned room = row.size >= 2 ? unsigned((row.size - 2) / 8) : 0;
        // The count doesn't limit this lookup: the row of 816 bytes with count 0 still yields
        // place 101.
        EXPECT_EQ(StatusConnectionAt(record.data(), record.size(), room, last), room > 0);
        EXPECT_FALSE(StatusConnectionAt(record.data(), record.size(), room + 1, last));
    }
    EXPECT_TRUE(StatusConnections(nullptr, 816).empty());
}

TEST(StatusRecords, FindConnectionIndexLooksOnlyAtListedConnections)
{
    const std::vector<uint8_t> record = Record(816, 3);
    EXPECT_EQ(FindConnectionIndex(record.data(), record.size(), Address(1)), 0);
    EXPECT_EQ(FindConnectionIndex(record.data(), record.size(), Address(3)), 2);
    EXPECT_EQ(FindConnectionIndex(record.data(), record.size(), Address(4)), -1) << "present but not counted";
    // 18 bytes end right after the second entry, so the third is out of reach although the count
    // is 3.
    EXPECT_EQ(FindConnectionIndex(record.data(), 18, Address(3)), -1) << "beyond the record";
}

TEST(StatusRecords, PanTableStopsAtTheRecordsEnd)
{
    struct Row {
        size_t size;
        uint8_t count;
        size_t read;
    };
    // entries from 293, 26 bytes each: 20 fit in 816 bytes
    const Row rows[] = {{292, 1, 0}, {293, 1, 0}, {318, 1, 0}, {319, 1, 1}, {319, 9, 1},
                        {816, 2, 2}, {816, 20, 20}, {816, 255, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + " bytes, count " + std::to_string(row.count));
        std::vector<uint8_t> record(row.size, 0);
        if (row.size > BtServiceStatus::kPanCount)
            record[BtServiceStatus::kPanCount] = row.count;
        // Each entry has its address at offset 0, IPv4 at 6 and IPv6 at 10. The first ends at 293
        // + 26 = 319, so 318 bytes hold none.
        for (size_t i = 0; 293 + 26 * (i + 1) <= row.size; ++i) {
            record[293 + 26 * i] = uint8_t(i + 1);
            record[293 + 26 * i + 6] = 10;
            record[293 + 26 * i + 10] = 0xFE;
        }
        const auto peers = PanTable(record.data(), record.size());
        ASSERT_EQ(peers.size(), row.read);
        if (row.read) {
            EXPECT_EQ(peers[0].address.addr[0], 1);
            EXPECT_EQ(peers[0].ipv4[0], 10);
            EXPECT_EQ(peers[0].ipv6[0], 0xFE);
        }
    }
}

TEST(StatusRecords, Ipv6GroupsAreBigEndian)
{
    // The pair 0, 1 must give 0x0001; swapped bytes would give 0x0100.
    const uint8_t bytes[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0x00, 0xAB, 0xCD};
    unsigned groups[8];
    Ipv6Groups(bytes, groups);
    const unsigned expected[8] = {0x2001, 0x0DB8, 0x0001, 0, 0, 0, 0xFF00, 0xABCD};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(groups[i], expected[i]) << i;
}

} // namespace

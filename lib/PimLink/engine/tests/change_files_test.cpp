#include "file_io.h"
#include "item_snap.h"
#include "ordered_table.h"
#include "pimlink/pim_types.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace changefiles;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& in, size_t from, size_t count)
{
    return std::vector<uint8_t>(in.begin() + long(from), in.begin() + long(from + count));
}

TEST(ChangeFiles, ItemSnapBytes)
{
    // 40000.5 = 0x40E3881000000000, 1.0 = 0x3FF0000000000000
    const std::vector<uint8_t> file = EncodeSnapshot({MakeItemSnap(40000.5, 1.0, "AB")});
    ASSERT_EQ(file.size(), 528u);
    EXPECT_EQ(Slice(file, 0, 8), Bytes({0x00, 0x00, 0x00, 0x00, 0x10, 0x88, 0xE3, 0x40}));
    EXPECT_EQ(Slice(file, 8, 8), Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}));
    EXPECT_EQ(Slice(file, 16, 3), Bytes({'A', 'B', 0}));
    EXPECT_EQ(Slice(file, 19, 509), std::vector<uint8_t>(509, 0));
}

TEST(ChangeFiles, ChangeRecordBytesAndTimeStamp)
{
    ItemChangeRecord record{};
    record.changeType = CHANGE_DELETED;
    SetItemId(record.itemId, "x1");
    const std::vector<uint8_t> file = EncodeChangeRecords({record, record});
    ASSERT_EQ(file.size(), 2 * 516u);
    EXPECT_EQ(Slice(file, 0, 7), Bytes({2, 0, 0, 0, 'x', '1', 0}));
    EXPECT_EQ(Slice(file, 516, 7), Bytes({2, 0, 0, 0, 'x', '1', 0}));
    EXPECT_EQ(EncodeTimeStamp(40000.5), Bytes({0x00, 0x00, 0x00, 0x00, 0x10, 0x88, 0xE3, 0x40}));
}

TEST(ChangeFiles, ItemIdIsCutAndPaddedWithZeros)
{
    ItemSnap snap;
    std::memset(&snap, 0x55, sizeof snap);
    SetItemId(snap.itemId, std::string(600, 'i'));
    EXPECT_EQ(ItemIdOf(snap.itemId), std::string(511, 'i'));
    // garbage after the NUL of an in-memory record never reaches the file
    std::memset(snap.itemId, 0x55, sizeof snap.itemId);
    snap.itemId[3] = 0;
    const std::vector<uint8_t> file = EncodeSnapshot({snap});
    EXPECT_EQ(Slice(file, 19, 509), std::vector<uint8_t>(509, 0));
}

TEST(ChangeFiles, WholeRecordsOnly)
{
    const struct {
        const char* name;
        size_t bytes;
        size_t snaps;
        size_t changes;
    } cases[] = {
        {"empty", 0, 0, 0},
        {"one record and 472 bytes of another", 1000, 1, 1},
        {"two records exactly", 1056, 2, 2},
        {"short of one record", 527, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file(c.bytes, 0);
        EXPECT_EQ(DecodeSnapshot(file).size(), c.snaps);
        EXPECT_EQ(DecodeChangeRecords(file).size(), c.changes);
    }
}

TEST(ChangeFiles, RoundTripThroughTheBytes)
{
    const std::vector<ItemSnap> snaps = {MakeItemSnap(-1.25, 3.5, "first"), MakeItemSnap(0, 0, "")};
    const std::vector<ItemSnap> back = DecodeSnapshot(EncodeSnapshot(snaps));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].lastModified, -1.25);
    EXPECT_EQ(back[0].created, 3.5);
    EXPECT_EQ(ItemIdOf(back[0].itemId), "first");
    EXPECT_EQ(back[1].itemId[0], 0);
}

TEST(SnapFile, CreatedWhenMissingAndNeverShrinks)
{
    ScratchFolder folder("snapfile");
    pimfile::SnapFile snap;
    ASSERT_TRUE(snap.Open(folder.File(L"a.snap")));
    EXPECT_TRUE(std::filesystem::exists(folder.Native("a.snap")));
    EXPECT_EQ(snap.Length(), 0u);

    snap.Rewrite(std::vector<uint8_t>(10, 7));
    snap.Rewrite(std::vector<uint8_t>(4, 9));
    EXPECT_EQ(snap.ReadAll(), Bytes({9, 9, 9, 9, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::filesystem::file_size(folder.Native("a.snap")), 10u);
}

// Records put out a block at a time land where one buffer would have put them, across the
// block edge, and a shorter rewrite pads with zeros as Rewrite does.
TEST(SnapFile, RecordsWrittenInBlocksMatchOneBuffer)
{
    ScratchFolder folder("snaprecords");
    pimfile::SnapFile snap;
    ASSERT_TRUE(snap.Open(folder.File(L"r.snap")));
    auto fill = [](size_t i, uint8_t* out) {
        for (size_t b = 0; b < 3; ++b)
            out[b] = uint8_t(i * 3 + b);
    };
    std::vector<uint8_t> want(600 * 3);
    for (size_t i = 0; i < 600; ++i)
        fill(i, want.data() + i * 3);
    snap.RewriteRecords(600, 3, fill);
    EXPECT_EQ(snap.ReadAll(), want);

    snap.RewriteRecords(1, 3, fill);
    std::vector<uint8_t> shorter(600 * 3, 0);
    fill(0, shorter.data());
    EXPECT_EQ(snap.ReadAll(), shorter);
}

// The engine's id table: first-insertion order, a later value in the earlier place, and
// every id found again after the index has grown many times.
TEST(OrderedTable, KeepsOrderAndFindsEveryIdAcrossGrowth)
{
    OrderedTable<int> table;
    table.Set("b", 1);
    table.Set("a", 2);
    table.Set("b", 3);
    table.Set("", 4);
    std::vector<std::pair<std::string, int>> order(table.begin(), table.end());
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{{"b", 3}, {"a", 2}, {"", 4}}));
    EXPECT_FALSE(table.Contains("c"));

    OrderedTable<int> big;
    big.Reserve(10);
    for (int i = 0; i < 5000; ++i)
        big.Set("00000000A1B2C3D4E5F6" + std::to_string(i), i);
    ASSERT_EQ(big.Size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        const int* found = big.Find("00000000A1B2C3D4E5F6" + std::to_string(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, i);
    }
    EXPECT_EQ(big.Find("00000000A1B2C3D4E5F65000"), nullptr);
    // a walk in insertion order, with a stranger and a step back: the cursor follows each find
    size_t cursor = 0;
    EXPECT_EQ(*big.Find("00000000A1B2C3D4E5F60", cursor), 0);
    EXPECT_EQ(*big.Find("00000000A1B2C3D4E5F61", cursor), 1);
    EXPECT_EQ(big.Find("stranger", cursor), nullptr);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(*big.Find("00000000A1B2C3D4E5F64000", cursor), 4000);
    EXPECT_EQ(*big.Find("00000000A1B2C3D4E5F63", cursor), 3);
    EXPECT_EQ(*big.Find("00000000A1B2C3D4E5F64", cursor), 4);
    big.Clear();
    EXPECT_EQ(big.Find("00000000A1B2C3D4E5F61"), nullptr);
    big.Set("x", 1);
    EXPECT_EQ(*big.Find("x"), 1);
}

// An existing snapshot is opened as it is; while one opener holds it, a second one is
// refused and the file is neither emptied nor replaced.
TEST(SnapFile, ExistingKeptAndHeldUnshared)
{
    ScratchFolder folder("snapshared");
    ASSERT_TRUE(pimfile::WriteNewFile(folder.File(L"b.snap"), Bytes({1, 2, 3})));
    pimfile::SnapFile first;
    ASSERT_TRUE(first.Open(folder.File(L"b.snap")));
    EXPECT_EQ(first.ReadAll(), Bytes({1, 2, 3}));

    pimfile::SnapFile second;
    EXPECT_FALSE(second.Open(folder.File(L"b.snap")));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(second.Path().empty());
    EXPECT_EQ(first.ReadAll(), Bytes({1, 2, 3}));

    first.Close();
    ASSERT_TRUE(second.Open(folder.File(L"b.snap")));
    EXPECT_EQ(second.ReadAll(), Bytes({1, 2, 3}));
}

TEST(FileIo, ExistingFilesOnly)
{
    ScratchFolder folder("fileio");
    std::vector<uint8_t> content;
    EXPECT_TRUE(pimfile::ReadFileIfPresent(folder.File(L"none"), content));
    EXPECT_TRUE(content.empty());
    EXPECT_FALSE(pimfile::WriteExistingFileAt(folder.File(L"none"), 0, content.data(), 0));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("none")));

    ASSERT_TRUE(pimfile::WriteNewFile(folder.File(L"f"), Bytes({1, 2, 3, 4})));
    const uint8_t two[] = {8, 9};
    EXPECT_TRUE(pimfile::WriteExistingFileAt(folder.File(L"f"), 2, two, 2));
    ASSERT_TRUE(pimfile::ReadFileIfPresent(folder.File(L"f"), content));
    EXPECT_EQ(content, Bytes({1, 2, 8, 9}));
    EXPECT_EQ(pimfile::FolderOf(folder.File(L"f")), folder.Path() + L"\\");
}

} // namespace

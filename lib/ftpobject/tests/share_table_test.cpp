#include "xml_folder.h"
#include "share_table.h"

#include <gtest/gtest.h>

namespace ftp {
namespace {

TEST(ShareTable, ConflictsByPathAndName)
{
    ShareTable table;
    int32_t handle = 0;
    ASSERT_EQ(table.Add(L"C:\\Pictures", L"Photos", 7, handle), ShareTable::AddResult::Added);
    ASSERT_EQ(table.Add(L"C:\\Music", L"  Music", 7, handle), ShareTable::AddResult::Added);
    EXPECT_EQ(table.Get(handle)->name, L"Music");
    ASSERT_EQ(table.Add(L"E:\\", L"Docs (E:)", 1, handle), ShareTable::AddResult::Added);
    const struct { const char* name; const wchar_t* path; const wchar_t* display; ShareTable::AddResult want; } kCases[] = {
        {"path differing in case", L"c:\\pictures", L"Other", ShareTable::AddResult::Conflict},
        {"trailing backslash is another path", L"C:\\Pictures\\", L"Other", ShareTable::AddResult::Added},
        {"name with drive against a plain name", L"D:\\", L"Photos (D:)", ShareTable::AddResult::Conflict},
        {"name with drive against a root's name", L"F:\\", L"DOCS (F:)", ShareTable::AddResult::Conflict},
        {"plain name against a root's name", L"G:\\", L"docs", ShareTable::AddResult::Conflict},
        {"music in any case", L"C:\\M2", L"MUSIC", ShareTable::AddResult::Conflict},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.Add(c.path, c.display, 1, handle), c.want);
    }
}

TEST(ShareTable, HandlesStayAndSlotsAreReused)
{
    ShareTable table;
    EXPECT_EQ(table.First(), 0);
    int32_t handle = 0;
    for (int i = 1; i <= ShareTable::kSlots; ++i) {
        ASSERT_EQ(table.Add(L"C:\\s" + std::to_wstring(i), L"s" + std::to_wstring(i), 1, handle), ShareTable::AddResult::Added);
        EXPECT_EQ(handle, i);
    }
    EXPECT_EQ(table.Add(L"C:\\x", L"x", 1, handle), ShareTable::AddResult::Full);
    ASSERT_TRUE(table.Remove(5));
    EXPECT_FALSE(table.Remove(5));
    EXPECT_FALSE(table.Next(5).has_value());
    EXPECT_EQ(table.Next(4).value(), 6);
    EXPECT_EQ(table.Next(32).value(), 0);
    EXPECT_FALSE(table.Get(0).has_value());
    EXPECT_FALSE(table.Get(33).has_value());
    ASSERT_EQ(table.Add(L"C:\\again", L"again", 1, handle), ShareTable::AddResult::Added);
    EXPECT_EQ(handle, 5);
}

TEST(ShareTable, SingleShareTestsTheFirstTwoSlots)
{
    ShareTable table;
    int32_t handle = 0;
    EXPECT_FALSE(table.IsSingleShare());
    table.Add(L"C:\\a", L"a", 1, handle);
    EXPECT_TRUE(table.IsSingleShare());
    table.Add(L"C:\\b", L"b", 1, handle);
    table.Add(L"C:\\c", L"c", 1, handle);
    EXPECT_FALSE(table.IsSingleShare());
    table.Remove(2);
    // slots 1 and 3 used: the second slot is empty, so the first share is the root
    EXPECT_TRUE(table.IsSingleShare());
}

TEST(RootListing, SharesInHandleOrderWithoutEmptyPermissions)
{
    ShareTable table;
    int32_t handle = 0;
    table.Add(L"/no/such/zeta", L"Zeta", 0x7777, handle);
    table.Add(L"/no/such/alpha", L"Alpha & <Co>", 0x7777, handle);
    CXMLFolder folder;
    folder.permissions = SHARE_VIRTUAL_ROOT;
    ASSERT_EQ(folder.GetRootFolderContents(table), 1);
    ASSERT_EQ(folder.entries.size(), 2u);
    EXPECT_EQ(folder.entries.front().name, L"Zeta");
    EXPECT_NE(folder.entries.front().lastWriteTime, 0u); // a missing folder gets the current time
    std::string doc = folder.Document();
    EXPECT_EQ(doc.find("user-perm"), std::string::npos);
    EXPECT_LT(doc.find("name=\"Zeta\""), doc.find("name=\"Alpha &amp; &lt;Co&gt;\""));

    CXMLFolder empty;
    EXPECT_EQ(empty.GetRootFolderContents(ShareTable()), 0);
    EXPECT_TRUE(empty.entries.empty());
}

} // namespace
} // namespace ftp

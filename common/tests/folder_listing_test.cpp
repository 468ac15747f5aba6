#include "folder_listing.h"
#include "whole_file.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> Names(const std::vector<files::ListedEntry>& entries)
{
    std::vector<std::wstring> names;
    for (const auto& entry : entries)
        names.push_back(entry.name + (entry.isFolder() ? L"/" : L""));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderListing, ListsEveryEntryWithItsKindAndSize)
{
    testing_support::TempFolder folder("listing-entries");
    ASSERT_TRUE(files::WriteWholeFile(folder / "a.txt", "12345"));
    fs::create_directory(folder / "sub");
    std::vector<files::ListedEntry> entries;
    ASSERT_EQ(files::ListFolder(folder.Path().wstring(), entries), files::Listing::Listed);
    EXPECT_EQ(Names(entries), (std::vector<std::wstring>{L"a.txt", L"sub/"}));
    const auto file = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == L"a.txt"; });
    EXPECT_EQ(file->size, 5u);
    EXPECT_NE(file->lastWriteTime, 0u);
    // a trailing separator lists the same folder
    ASSERT_EQ(files::ListFolder(folder.Path().wstring() + wchar_t(fs::path::preferred_separator), entries),
              files::Listing::Listed);
    EXPECT_EQ(entries.size(), 2u);
}

TEST(FolderListing, AnEmptyFolderIsListedAndAMissingOneIsGoneNeverEmpty)
{
    testing_support::TempFolder folder("listing-gone");
    fs::create_directory(folder / "empty");
    ASSERT_TRUE(files::WriteWholeFile(folder / "file", "x"));
    std::vector<files::ListedEntry> entries{files::ListedEntry{L"stale"}};
    EXPECT_EQ(files::ListFolder((folder / "empty").wstring(), entries), files::Listing::Listed);
    EXPECT_TRUE(entries.empty());

    entries.assign(1, files::ListedEntry{L"stale"});
    EXPECT_EQ(files::ListFolder((folder / "missing").wstring(), entries), files::Listing::Gone);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(files::ListFolder((folder / "missing" / "deeper").wstring(), entries), files::Listing::Gone);
    // a file where a folder was asked for is no listing at all
    const files::Listing ofAFile = files::ListFolder((folder / "file").wstring(), entries);
    EXPECT_NE(ofAFile, files::Listing::Listed);
    EXPECT_TRUE(entries.empty());
}

} // namespace

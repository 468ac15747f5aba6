#include "file_replace.h"
#include "whole_file.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().u8string());
    return names;
}

std::string Content(const fs::path& path)
{
    std::string bytes;
    return files::ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

TEST(FileReplacement, CommitReplacesTheWholeFileAndLeavesNothingElse)
{
    testing_support::TempFolder folder("replace-commit");
    const std::string binary("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(files::WriteWholeFile(folder / "f.bin", "an older content that is longer"));
    ASSERT_TRUE(files::WriteWholeFile(folder / "f.bin", binary));
    EXPECT_EQ(Content(folder / "f.bin"), binary);
    ASSERT_TRUE(files::WriteWholeFile(folder / "empty.bin", ""));
    EXPECT_EQ(Content(folder / "empty.bin"), "");
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"empty.bin", "f.bin"}));
}

TEST(FileReplacement, AnUncommittedOrFailedReplacementLeavesTheOldFile)
{
    testing_support::TempFolder folder("replace-abort");
    ASSERT_TRUE(files::WriteWholeFile(folder / "keep.txt", "old"));
    fs::create_directory(folder / "sub");
    {
        files::FileReplacement dropped(folder / "keep.txt");
        ASSERT_TRUE(dropped.isOpen());
        ASSERT_TRUE(dropped.write("new, half", 9));
        EXPECT_EQ(Names(folder.Path()).size(), 3u); // the temporary beside the target
    }
    {
        files::FileReplacement abandoned(folder / "keep.txt");
        ASSERT_TRUE(abandoned.write("new", 3));
        abandoned.abandon();
        EXPECT_FALSE(abandoned.commit());
    }
    // a folder in the target's place: the last step fails
    EXPECT_FALSE(files::WriteWholeFile(folder / "sub", "x"));
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    // no folder to write into
    files::FileReplacement nowhere(folder / "missing" / "f.txt");
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.write("x", 1));
    EXPECT_FALSE(nowhere.commit());

    EXPECT_EQ(Content(folder / "keep.txt"), "old");
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"keep.txt", "sub"}));
}

TEST(FileReplacement, TemporariesNeverMeetOtherFiles)
{
    testing_support::TempFolder folder("replace-names");
    // two writers of one target at once: each has its own temporary; the last commit wins
    files::FileReplacement first(folder / "t.txt"), second(folder / "t.txt");
    ASSERT_TRUE(first.write("first", 5));
    ASSERT_TRUE(second.write("second", 6));
    const std::set<std::string> during = Names(folder.Path());
    ASSERT_EQ(during.size(), 2u);
    ASSERT_TRUE(second.commit());
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(Content(folder / "t.txt"), "first");

    // files already holding the names the next temporaries would take are left alone
    std::string prefix;
    unsigned long last = 0;
    for (const auto& name : during) {
        const size_t dash = name.rfind('-');
        ASSERT_NE(dash, std::string::npos) << name;
        prefix = name.substr(0, dash + 1);
        last = std::max(last, std::stoul(name.substr(dash + 1)));
    }
    std::set<std::string> foreign{"t.txt"};
    for (unsigned long n = last + 1; n <= last + 8; ++n) {
        const std::string name = prefix + std::to_string(n) + ".tmp";
        std::ofstream(folder / name, std::ios::binary) << "foreign";
        foreign.insert(name);
    }
    ASSERT_TRUE(files::WriteWholeFile(folder / "t.txt", "third"));
    EXPECT_EQ(Content(folder / "t.txt"), "third");
    EXPECT_EQ(Names(folder.Path()), foreign);
    for (const auto& name : foreign)
        if (name != "t.txt")
            EXPECT_EQ(Content(folder / name), "foreign") << name;
}

} // namespace

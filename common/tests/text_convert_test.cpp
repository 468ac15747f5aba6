#include "text_convert.h"
#include "whole_file.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(TextConvert, RoundTripsEveryPlane)
{
    const struct {
        const char* name;
        std::string utf8;
        std::wstring wide;
    } kCases[] = {
        {"ascii", "abc", L"abc"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", {wchar_t(0xE9), wchar_t(0x20AC)}},
        {"beyond U+FFFF is a surrogate pair", "\xF0\x9F\x98\x80", {wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"empty", "", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(text::WideToUtf8(c.wide), c.utf8);
        EXPECT_TRUE(text::IsUtf8(c.utf8));
    }
}

TEST(TextConvert, BrokenInputBecomesReplacementCharacters)
{
    const std::wstring r(1, wchar_t(0xFFFD));
    EXPECT_EQ(text::Utf8ToWide("\xC0\x80"), r + r);              // overlong lead, stray continuation
    EXPECT_EQ(text::Utf8ToWide("a\xE2\x82"), L"a" + r);           // cut short at the end
    EXPECT_EQ(text::Utf8ToWide("\xE2\x82z"), r + L"z");           // the breaking byte is kept
    EXPECT_EQ(text::Utf8ToWide("\xED\xA0\x80"), r);               // an encoded surrogate
    EXPECT_EQ(text::WideToUtf8(std::wstring{wchar_t(0xD800), L'x'}), "\xEF\xBF\xBD" "x"); // lone high surrogate
    for (const char* broken : {"\xC0\x80", "a\xE2\x82", "\xE2\x82z", "\xED\xA0\x80", "M\xFCller"})
        EXPECT_FALSE(text::IsUtf8(broken)) << broken;
    EXPECT_TRUE(text::IsUtf8("\xEF\xBF\xBD")); // the replacement character written out
}

TEST(TextConvert, PrefixesEndOnWholeCharacters)
{
    const std::wstring text = {L'a', wchar_t(0xE9), wchar_t(0xD83D), wchar_t(0xDE00), L'z'};
    const struct {
        size_t maxBytes;
        std::string utf8;
    } kCases[] = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xF0\x9F\x98\x80"},
        {100, "a\xC3\xA9\xF0\x9F\x98\x80z"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(text::WideToUtf8Prefix(text, c.maxBytes), c.utf8) << c.maxBytes;
    // a lone surrogate counts as the three bytes of U+FFFD
    EXPECT_EQ(text::WideToUtf8Prefix(std::wstring{wchar_t(0xDC00), L'x'}, 3), "\xEF\xBF\xBD");
}

TEST(WholeFile, ReadsEveryByteAndReportsAMissingFile)
{
    testing_support::TempFolder folder("whole-file");
    const std::string bytes("a\0b\r\n\xFF", 6);
    std::ofstream(folder / "data.bin", std::ios::binary) << bytes;
    std::string read = "left over";
    ASSERT_TRUE(files::ReadWholeFile(folder / "data.bin", read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(files::ReadWholeFile(folder / "missing.bin", read));
    EXPECT_EQ(read, bytes); // untouched on failure
}

TEST(TempFolder, IsFreshPerObjectAndGoesWithEverythingInIt)
{
    std::filesystem::path kept;
    {
        testing_support::TempFolder one("same label"), two("same label");
        EXPECT_NE(one.Path(), two.Path());
        std::filesystem::create_directories(one / "a" / "b");
        std::ofstream(one / "a" / "b" / "f.txt") << "x";
        kept = one.Path();
        EXPECT_TRUE(std::filesystem::is_directory(kept));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

} // namespace

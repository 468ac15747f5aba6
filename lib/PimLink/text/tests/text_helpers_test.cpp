#include "text/text_helpers.h"

#include "seams/winver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

class WindowsVersionPin {
public:
    WindowsVersionPin(unsigned major, unsigned minor) { seams::PinWindowsVersion(major, minor); }
    ~WindowsVersionPin() { seams::UnpinWindowsVersion(); }
};

TEST(WideToNarrow, Utf8FromWindows6AndAnsiBefore)
{
    {
        WindowsVersionPin pin(6, 1);
        EXPECT_EQ(WideToNarrow(L"Müller"), "M\xC3\xBCller");
    }
    {
        WindowsVersionPin pin(5, 1);
        EXPECT_EQ(WideToNarrow(L"Müller"), "M\xFCller");
    }
}

TEST(WideToNarrow, BufferIsNeverOverrun)
{
    WindowsVersionPin pin(6, 1);
    const std::wstring text = L"Müller";
    char exact[9];
    memset(exact, 'x', sizeof exact);
    ASSERT_EQ(GetNarrowLength(text) + 1, 9);
    EXPECT_STREQ(WideToNarrow(text, exact, sizeof exact), "M\xC3\xBCller");

    char small[7];
    memset(small, 'x', sizeof small);
    EXPECT_STREQ(WideToNarrow(text, small, sizeof small), "");
}

TEST(GetNarrowLength, SevenBitCountsCharactersElseUtf8PlusNul)
{
    const struct {
        const char* name;
        std::wstring text;
        int want;
    } kCases[] = {
        {"empty", L"", 0},
        {"7-bit", L"abc", 3},
        {"two-byte letter", L"Müller", 8},
        {"three-byte letter", L"\u20AC", 4},
        {"surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, 5},
        {"lone surrogate", std::wstring{L'a', wchar_t(0xD800)}, 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetNarrowLength(c.text), c.want);
    }
}

TEST(GetNarrowLength, AlwaysFitsTheNarrowForm)
{
    const std::wstring texts[] = {L"abc", L"Müller", L"\u20AC\u00E9", std::wstring{wchar_t(0xD800), L'x'}};
    for (unsigned major : {5u, 6u}) {
        WindowsVersionPin pin(major, 1);
        for (const auto& text : texts)
            EXPECT_LE(WideToNarrow(text).size() + 1, size_t(GetNarrowLength(text)) + 1);
    }
}

TEST(StringToInt, LeadingNumberOrMinusOne)
{
    const struct {
        const wchar_t* text;
        int want;
    } kCases[] = {{L"42x", 42}, {L"", -1}, {L"x", -1}, {L"  -7", -7}, {L"+3", 3}, {L"437", 437}, {L"-", -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(StringToInt(c.text), c.want);
    }
}

TEST(Substring, RangesOutsideTheTextGiveEmpty)
{
    const struct {
        const char* name;
        const wchar_t* text;
        int start;
        int count;
        const wchar_t* want;
    } kCases[] = {
        {"middle", L"abcdef", 1, 3, L"bcd"},
        {"to the end", L"abcdef", 3, 3, L"def"},
        {"past the end", L"abcdef", 4, 3, L""},
        {"zero count", L"abcdef", 0, 0, L""},
        {"negative count", L"abcdef", 0, -1, L""},
        {"empty text", L"", 0, 1, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Substring(c.text, c.start, c.count), c.want);
    }
    EXPECT_THROW(Substring(L"abc", -1, 1), std::invalid_argument);
}

TEST(SplitLines, ColonSplitsOnceOtherDelimitersEverywhere)
{
    const struct {
        const char* name;
        const wchar_t* text;
        const wchar_t* delimiter;
        std::vector<std::wstring> want;
    } kCases[] = {
        {"empty parts kept", L"a;;b;", L";", {L"a", L"", L"b", L""}},
        {"colon splits at the first", L"TEL;HOME:+1:2", L":", {L"TEL;HOME", L"+1:2"}},
        {"no colon", L"abc", L":", {L"", L"abc"}},
        {"no delimiter", L"abc", L";", {L"abc"}},
        {"empty text", L"", L";", {}},
        {"longer delimiter", L"a--b--", L"--", {L"a", L"b", L""}},
        {"empty delimiter", L"abc", L"", {L"abc"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CSmartList<StringBuilder> list = {L"left over"};
        SplitLines(list, c.text, c.delimiter);
        EXPECT_EQ(list, c.want);
    }
}

TEST(Is7Bit, LineBreaksAndHighCharacters)
{
    EXPECT_EQ(Is7Bit(L""), 1);
    EXPECT_EQ(Is7Bit(L"a\x7F"), 1);
    EXPECT_EQ(Is7Bit(L"a\x80"), 0);
    EXPECT_EQ(Is7BitSingleLine(L"a\r\nb"), 0);
    EXPECT_EQ(Is7BitSingleLine(L"a\nb"), 0);
    EXPECT_EQ(Is7BitSingleLine(L"a\rb"), 0);
    EXPECT_EQ(Is7BitSingleLine(L"a=b"), 1);
    EXPECT_EQ(Is7BitSingleLine(L"caf\u00E9"), 0);
}

TEST(HexDigitValue, NonDigitsCountZero)
{
    const struct {
        unsigned char digit;
        int want;
    } kCases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'G', 0}, {'g', 0}, {' ', 0}, {0xC3, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.digit);
        EXPECT_EQ(HexDigitValue(c.digit), c.want);
    }
}

} // namespace

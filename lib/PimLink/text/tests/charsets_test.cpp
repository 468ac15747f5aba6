#include "text/charsets.h"

#include "os/os.h"
#include "seams/winver.h"
#include "text/text_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(CharsetToCodePage, NamesAnyCaseUnknownIsUtf8)
{
    const struct {
        const wchar_t* name;
        unsigned want;
    } kCases[] = {
        {L"utf-8", 65001},        {L"latin1", 65001},      {L"", 65001},          {L"iso-2022-jp", 50220},
        {L"EUC-JP", 20932},       {L"ISO-8859-1", 28591},  {L"Windows-1252", 1252}, {L"shift_jis", 932},
        {L"KOI8-R", 20866},       {L"UTF-7", 65000},       {L"IBM037", 37},       {L"UTF-32BE", 65006},
        {L"x-iscii-pa", 57011},   {L"utf-16", 1200},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(CharsetToCodePage(c.name), c.want);
    }
}

TEST(CodePageToCharset, EveryTableCodePageAndUtf8Otherwise)
{
    const struct {
        unsigned codePage;
        const wchar_t* want;
    } kCases[] = {
        {50222, L"ISO-2022-JP"}, {50220, L"ISO-2022-JP"}, {51932, L"EUC-JP"}, {12000, L"UTF-8"},
        {437, L"IBM437"},        {850, L"IBM850"},        {1201, L"UNICODEFFFE"}, {0, L"UTF-8"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(CodePageToCharset(c.codePage), c.want);
    }
    // every name but the two doubled ones leads back to its own code page
    for (unsigned codePage = 0; codePage < 66000; ++codePage) {
        std::wstring name = CodePageToCharset(codePage);
        if (name == L"UTF-8" || codePage == 50222 || codePage == 51932)
            continue;
        EXPECT_EQ(CharsetToCodePage(name), codePage);
    }
}

TEST(CharsetConversion, BothDirectionsForCommonCharsets)
{
    const struct {
        const wchar_t* charset;
        const char* bytes;
        const wchar_t* text;
    } kCases[] = {
        {L"UTF-8", "M\xC3\xBCller", L"Müller"},
        {L"", "\xE2\x82\xAC", L"\u20AC"},
        {L"ISO-8859-1", "caf\xE9", L"café"},
        {L"WINDOWS-1252", "\x80 5", L"\u20AC 5"},
        {L"ISO-8859-5", "\xBF\xE0\xD8", L"\u041F\u0440\u0438"},
        {L"WINDOWS-1251", "\xCF\xF0\xE8", L"\u041F\u0440\u0438"},
        {L"KOI8-R", "\xF0\xD2\xC9", L"\u041F\u0440\u0438"},
        {L"SHIFT_JIS", "\x82\xA0", L"\u3042"},
        {L"UTF-7", "+AOk-", L"é"},
        {L"UTF-7", "a+-b", L"a+b"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.charset) + L" " + c.text));
        std::wstring wide = L"left over";
        CharsetToWide(c.bytes, c.charset, wide);
        EXPECT_EQ(wide, c.text);
        EXPECT_EQ(WideToCharset(c.text, c.charset), c.bytes);
    }
}

TEST(CharsetConversion, Utf16AndUtf32AreNotConverted)
{
    for (const wchar_t* charset : {L"UTF-16", L"unicodeFFFE", L"UTF-32", L"UTF-32BE"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(charset)));
        std::wstring wide = L"left over";
        CharsetToWide("abc", charset, wide);
        EXPECT_EQ(wide, L"");
        EXPECT_EQ(WideToCharset(L"abc", charset), "");
    }
}

TEST(CharsetConversion, Utf7NeedsMoreBytesThanUtf8AndRoundTrips)
{
    std::wstring text;
    // "~" and the backslash are not direct characters of UTF-7: each takes five bytes alone
    for (int i = 0; i < 200; ++i)
        text += L"a~\\+\u00E9";
    std::string bytes = WideToCharset(text, L"UTF-7");
    EXPECT_GT(bytes.size(), size_t(GetNarrowLength(text)) * 2 + 2);
    std::wstring back;
    CharsetToWide(bytes.c_str(), L"UTF-7", back);
    EXPECT_EQ(back, text);
}

TEST(DefaultCharset, Utf8FromWindows6ElseTheOemCodePage)
{
    seams::PinWindowsVersion(6, 0);
    EXPECT_EQ(DefaultCharset(), L"UTF-8");
    seams::PinWindowsVersion(5, 2);
    std::wstring oem = DefaultCharset();
    seams::UnpinWindowsVersion();
    EXPECT_EQ(CharsetToCodePage(oem), unsigned(StringToInt(pimos::OemCodePageText())));
    EXPECT_NE(oem, L"UTF-8");
}

} // namespace

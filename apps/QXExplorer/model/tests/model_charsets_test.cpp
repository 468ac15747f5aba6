#include "qx_charsets.h"

#include <gtest/gtest.h>

namespace {

TEST(Charsets, CodePagesByName)
{
    const struct { const wchar_t* name; unsigned codePage; } kCases[] = {
        {L"utf-8", 65001}, {L"LATIN1", 65001}, {L"SHIFT_JIS", 932}, {L"iso-8859-15", 28605},
        {L"X-ISCII-PA", 57011}, {L"UTF-32BE", 65006}, {L"", 65001},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(CharsetToCodePage(c.name), c.codePage);
    }
}

TEST(Charsets, DecodesVCardValues)
{
    const struct { const char* name; std::wstring value, charset, want; } kCases[] = {
        {"UTF-8 escapes", L"J=C3=BCrgen", L"UTF-8", L"J\u00fcrgen"},
        {"encoded line break dropped", L"a=0D=0Ab", L"UTF-8", L"ab"},
        {"soft line break", L"Jo=\r\nhn", L"UTF-8", L"John"},
        {"escaped separators", L"Smith\\; John\\:x", L"UTF-8", L"Smith; John:x"},
        {"cut escape ends the text", L"abc=4", L"UTF-8", L"abc"},
        {"not hex stays", L"a=ZZb", L"UTF-8", L"a=ZZb"},
        {"8-bit text through its charset", L"J\u00f6rg", L"UTF-8", L"J\u00f6rg"},
        {"empty", L"", L"UTF-8", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeQuotedPrintableText(c.value, c.charset), c.want);
    }
    EXPECT_EQ(GetNarrowLength(L"abc"), 3);
    EXPECT_EQ(GetNarrowLength(L"\u00e9a"), 4);
}

} // namespace

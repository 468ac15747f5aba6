#include "text/quoted_printable.h"

#include <gtest/gtest.h>

namespace {

struct QpCase {
    const char* name;
    std::wstring in;
    const wchar_t* charset;
    int mode;
    std::wstring want;
};

TEST(EncodeQuotedPrintable, Vectors)
{
    const QpCase kCases[] = {
        {"empty", L"", L"UTF-8", kQpVObject, L""},
        {"7-bit single line unchanged", L"a=b", L"UTF-8", kQpVObject, L"a=b"},
        {"escaped semicolon stays when plain", L"x\\;y", L"UTF-8", kQpVObject, L"x\\;y"},
        {"line break", L"a=b\r\nc", L"UTF-8", kQpVObject, L"a=3Db=0D=0Ac"},
        {"bare line feed", L"a=b\nc", L"UTF-8", kQpMime, L"a=3Db=0Ac"},
        {"escaped semicolon", L"x\\;y\r\n", L"UTF-8", kQpVObject, L"x=3By=0D=0A"},
        {"escaped backslash", L"1\\\\2\r\n", L"UTF-8", kQpVObject, L"1=5C=5C2=0D=0A"},
        {"escaped colon", L"a\\:b\r\n", L"UTF-8", kQpVObject, L"a=3Ab=0D=0A"},
        {"other backslash dropped", L"a\\nb\r\n", L"UTF-8", kQpVObject, L"anb=0D=0A"},
        {"backslash at the end dropped", L"\u00FC\\", L"UTF-8", kQpVObject, L"=C3=BC"},
        {"utf-8 bytes", L"Z\u00FCrich", L"UTF-8", kQpVObject, L"Z=C3=BCrich"},
        {"tab and tilde", L"\t~\u00E9", L"UTF-8", kQpVObject, L"=09~=C3=A9"},
        {"latin-1 bytes", L"caf\u00E9", L"ISO-8859-1", kQpVObject, L"caf=E9"},
        {"mime backslash and colon", L"a\\b:c\u00E9", L"UTF-8", kQpMime, L"a=5Cb=3Ac=C3=A9"},
        {"spaces stay", L"a b\r\n", L"UTF-8", kQpMime, L"a b=0D=0A"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeQuotedPrintable(c.in, c.charset, c.mode), c.want);
    }
}

TEST(DecodeQuotedPrintable, Vectors)
{
    const QpCase kCases[] = {
        {"empty", L"", L"UTF-8", kQpVObject, L""},
        {"utf-8", L"=C3=BC", L"UTF-8", kQpVObject, L"\u00FC"},
        {"lower-case digits", L"=c3=bc", L"UTF-8", kQpVObject, L"\u00FC"},
        {"empty charset is utf-8", L"=C3=BC", L"", kQpVObject, L"\u00FC"},
        {"latin-1", L"caf=E9", L"ISO-8859-1", kQpVObject, L"caf\u00E9"},
        {"no hex digits kept", L"=GG", L"UTF-8", kQpVObject, L"GG"},
        {"first digit invalid", L"=G1", L"UTF-8", kQpVObject, std::wstring(1, wchar_t(1))},
        {"second digit invalid", L"=1G", L"UTF-8", kQpVObject, std::wstring(1, wchar_t(0x10))},
        {"equals at the end", L"abc=", L"UTF-8", kQpVObject, L"abc"},
        {"equals and one byte at the end", L"abc=4", L"UTF-8", kQpVObject, L"abc"},
        {"zero byte ends the value", L"ab=00cd", L"UTF-8", kQpVObject, L"ab"},
        {"mime soft break keeps the next line's blanks", L"ab=\r\n  cd", L"UTF-8", kQpMime, L"ab  cd"},
        {"mime soft break before an empty line", L"ab=\r\n\r\ncd", L"UTF-8", kQpMime, L"ab\r\ncd"},
        {"mime soft break after transport blanks", L"ab= \t\r\ncd", L"UTF-8", kQpMime, L"abcd"},
        {"mime soft break of a lone LF", L"ab=\ncd", L"UTF-8", kQpMime, L"abcd"},
        {"vobject soft break as in mime", L"ab=\r\n  cd", L"UTF-8", kQpVObject, L"ab  cd"},
        {"encoded backslash pair", L"=5C=5C", L"UTF-8", kQpVObject, L"\\"},
        {"encoded escaped semicolon", L"=5C=3B", L"UTF-8", kQpVObject, L";"},
        {"mime backslash is a byte", L"=5C=5C", L"UTF-8", kQpMime, L"\\\\"},
        {"plain escapes", L"a\\;b\\\\c\\:d\\n", L"UTF-8", kQpVObject, L"a;b\\c:d\\n"},
        {"line breaks", L"a=0D=0Ab", L"UTF-8", kQpVObject, L"a\r\nb"},
        {"not quoted-printable", L"caf\u00E9=41", L"ISO-8859-1", kQpVObject, L"caf\u00E9=41"},
        {"missing in the charset", L"\u20AC", L"ISO-8859-1", kQpVObject, L"?"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeQuotedPrintable(c.in, c.charset, c.mode), c.want);
    }
}

TEST(DecodeQuotedPrintable, ExpandingCharsetIsNotCutShort)
{
    // UTF-7 needs far more bytes than the UTF-8 length of the value
    std::wstring text;
    for (int i = 0; i < 500; ++i)
        text += L"+\u00E9\u4E2D";
    EXPECT_EQ(DecodeQuotedPrintable(text, L"UTF-7", kQpVObject), text);
    EXPECT_EQ(DecodeQuotedPrintable(EncodeQuotedPrintable(text, L"UTF-7", kQpMime), L"UTF-7", kQpMime), text);
}

TEST(QuotedPrintable, RoundTripsThroughUtf8)
{
    const std::wstring texts[] = {L"Z\u00FCrich", L"line 1\r\nline 2", L"50% = half\r\n", L"\u4E2D\u6587\t!",
                                  std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}};
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        for (int mode : {kQpVObject, kQpMime})
            EXPECT_EQ(DecodeQuotedPrintable(EncodeQuotedPrintable(text, L"UTF-8", mode), L"UTF-8", mode), text);
    }
}

} // namespace

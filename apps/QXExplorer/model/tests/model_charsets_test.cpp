/*
 * Checks the charset functions in two steps: a charset name is turned into a Windows code page,
 * and quoted-printable bytes are then decoded through that page into wide text. One test walks the
 * whole name table, another compares results with a fixture file read from the source tree, and
 * the rest use small tables of hand-written cases. The tests share only the name table and a
 * widening helper, so they can run in any order.
 */
#include "qx_charsets.h"

#include "text_convert.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// Every name of the table with the code page Microsoft's identifier list gives it, in order.
const char kAllNames[] =
    "IBM037 37 IBM437 437 IBM500 500 ASMO-708 708 DOS-720 720 IBM737 737 IBM775 775 IBM850 850 "
    "IBM852 852 IBM855 855 IBM857 857 IBM00858 858 IBM860 860 IBM861 861 DOS-862 862 IBM863 863 "
    "IBM864 864 IBM865 865 CP866 866 IBM869 869 IBM870 870 WINDOWS-874 874 CP875 875 SHIFT_JIS 932 "
    "GB2312 936 KS_C_5601-1987 949 BIG5 950 IBM1026 1026 IBM01047 1047 IBM01140 1140 IBM01141 1141 "
    "IBM01142 1142 IBM01143 1143 IBM01144 1144 IBM01145 1145 IBM01146 1146 IBM01147 1147 "
    "IBM01148 1148 IBM01149 1149 UTF-16 1200 UNICODEFFFE 1201 WINDOWS-1250 1250 WINDOWS-1251 1251 "
    "WINDOWS-1252 1252 WINDOWS-1253 1253 WINDOWS-1254 1254 WINDOWS-1255 1255 WINDOWS-1256 1256 "
    "WINDOWS-1257 1257 WINDOWS-1258 1258 JOHAB 1361 MACINTOSH 10000 X-MAC-JAPANESE 10001 "
    "X-MAC-CHINESETRAD 10002 X-MAC-KOREAN 10003 X-MAC-ARABIC 10004 X-MAC-HEBREW 10005 "
    "X-MAC-GREEK 10006 X-MAC-CYRILLIC 10007 X-MAC-CHINESESIMP 10008 X-MAC-ROMANIAN 10010 "
    "X-MAC-UKRAINIAN 10017 X-MAC-THAI 10021 X-MAC-CE 10029 X-MAC-ICELANDIC 10079 X-MAC-TURKISH 10081 "
    "X-MAC-CROATIAN 10082 X-CHINESE-CNS 20000 X-CP20001 20001 X-CHINESE-ETEN 20002 X-CP20003 20003 "
    "X-CP20004 20004 X-CP20005 20005 X-IA5 20105 X-IA5-GERMAN 20106 X-IA5-SWEDISH 20107 "
    "X-IA5-NORWEGIAN 20108 US-ASCII 20127 X-CP20261 20261 X-CP20269 20269 IBM273 20273 IBM277 20277 "
    "IBM278 20278 IBM280 20280 IBM284 20284 IBM285 20285 IBM290 20290 IBM297 20297 IBM420 20420 "
    "IBM423 20423 IBM424 20424 X-EBCDIC-KOREANEXTENDED 20833 IBM-THAI 20838 KOI8-R 20866 "
    "IBM871 20871 IBM880 20880 IBM905 20905 IBM00924 20924 EUC-JP 20932 X-CP20936 20936 "
    "X-CP20949 20949 CP1025 21025 KOI8-U 21866 ISO-8859-1 28591 ISO-8859-2 28592 ISO-8859-3 28593 "
    "ISO-8859-4 28594 ISO-8859-5 28595 ISO-8859-6 28596 ISO-8859-7 28597 ISO-8859-8 28598 "
    "ISO-8859-9 28599 ISO-8859-13 28603 ISO-8859-15 28605 X-EUROPA 29001 ISO-8859-8-I 38598 "
    "ISO-2022-JP 50220 CSISO2022JP 50221 ISO-2022-KR 50225 X-CP50227 50227 EUC-CN 51936 "
    "EUC-KR 51949 HZ-GB-2312 52936 GB18030 54936 X-ISCII-DE 57002 X-ISCII-BE 57003 X-ISCII-TA 57004 "
    "X-ISCII-TE 57005 X-ISCII-AS 57006 X-ISCII-OR 57007 X-ISCII-KA 57008 X-ISCII-MA 57009 "
    "X-ISCII-GU 57010 X-ISCII-PA 57011 UTF-7 65000 UTF-8 65001 UTF-32 65005 UTF-32BE 65006";

// Widens character by character without any decoding, so it is right for ASCII only: where char is
// signed, a byte above 0x7F would come out as a different character.
std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

TEST(Charsets, EveryTableNameGivesItsCodePage)
{
    std::istringstream in(kAllNames);
    std::string name;
    unsigned codePage = 0;
    int count = 0;
    // Extraction stops at the end of the text, but also at a pair whose number cannot be read, so
    // the loop alone would not notice a damaged table.
    while (in >> name >> codePage) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CharsetToCodePage(Wide(name)), codePage);
        std::string lower = name;
        // The lookup has to ignore case, so the lower-case form must give the same page: both
        // SHIFT_JIS and shift_jis give 932.
        for (char& c : lower)
            c = char(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(CharsetToCodePage(Wide(lower)), codePage);
        ++count;
    }
    // Fails when the loop ended early or a pair was added or dropped; change it together with the
    // table.
    EXPECT_EQ(count, 138);
}

// Values Python's quopri encoded from text in its codecs (fixtures/make_qp_values.py).
TEST(Charsets, DecodesPythonQuotedPrintableAlike)
{
    // Without the variable the fixture is looked for below the current directory, so the test then
    // has to be started from the source root.
    const char* source = getenv("VLT_SOURCE_DIR");
    std::string prefix = source ? source : ".";
#ifdef _WIN32
    // Wine maps drive Z: to the Unix root by default, so a source root such as /src becomes
    // Z:/src.
    prefix = "Z:" + prefix;
#endif
    std::string fixture;
    ASSERT_TRUE(files::ReadWholeFile(
        std::filesystem::path(prefix + "/apps/QXExplorer/model/tests/fixtures/qp_values.txt"), fixture));
    std::istringstream lines(fixture);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // A line holds charset, value and expected UTF-8 bytes in hex, split by tabs. A line with
        // fewer fields stops the test instead of being skipped.
        std::istringstream fields(line);
        std::string charset, value, hex;
        ASSERT_TRUE(std::getline(fields, charset, '\t') && std::getline(fields, value, '\t') &&
                    std::getline(fields, hex));
        // A record must stay on one line, so a line break inside a value is spelled as four
        // characters, backslash r backslash n. Each is replaced by the two real ones, and the
        // search goes on from the same place, which also finds a second break right behind the
        // first.
        for (size_t at = value.find("\\r\\n"); at != std::string::npos; at = value.find("\\r\\n", at))
            value.replace(at, 4, "\r\n");
        std::string utf8;
        // Takes two digits at a time, so C3BC becomes the bytes C3 and BC; an odd digit at the end
        // is left out.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            utf8 += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        SCOPED_TRACE(charset + " " + value);
        EXPECT_EQ(DecodeQuotedPrintableText(Wide(value), Wide(charset)), text::Utf8ToWide(utf8));
        ++count;
    }
    // Without this, an empty fixture would pass with nothing compared.
    EXPECT_EQ(count, 6);
}

// Bytes ending at their first zero cannot carry UTF-16 or UTF-32: every build gives nothing.
TEST(Charsets, WideUnicodeCharsetsGiveNothing)
{
    for (const wchar_t* charset : {L"UTF-16", L"unicodeFFFE", L"UTF-32", L"UTF-32BE"}) {
        // These escapes spell AB in UTF-16LE, so an empty result shows that the charset itself is
        // turned down, not that the input was malformed.
        EXPECT_EQ(DecodeQuotedPrintableText(L"=41=00=42=00", charset), L"");
        EXPECT_EQ(DecodeQuotedPrintableText(L"J\u00f6rg", charset), L"");
        EXPECT_EQ(WideToCharset(L"x", charset), "");
    }
    EXPECT_EQ(AnsiToCString("caf\xe9"), L"caf\u00e9");
}

TEST(Charsets, CodePagesByName)
{
    // LATIN1 is not a name in the table, so it shows the fallback: an unknown name gives 65001,
    // which is UTF-8.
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
    // An escape is decoded only with two hex digits: =C3=BC gives two bytes that UTF-8 joins into
    // one character, while =ZZ and =4Z stay as written. An equals sign at the very end is dropped,
    // so a=4Zb= becomes a=4Zb.
    const struct { const char* name; std::wstring value, charset, want; } kCases[] = {
        {"UTF-8 escapes", L"J=C3=BCrgen", L"UTF-8", L"J\u00fcrgen"},
        {"encoded line break dropped", L"a=0D=0Ab", L"UTF-8", L"ab"},
        {"soft line break", L"Jo=\r\nhn", L"UTF-8", L"John"},
        {"escaped separators", L"Smith\\; John\\:x", L"UTF-8", L"Smith; John:x"},
        {"cut escape ends the text", L"abc=4", L"UTF-8", L"abc"},
        {"not hex stays", L"a=ZZb", L"UTF-8", L"a=ZZb"},
        {"one hex digit stays", L"a=4Zb=", L"UTF-8", L"a=4Zb"},
        {"Latin-1 escape", L"Bj=F6rn", L"ISO-8859-1", L"Bj\u00f6rn"},
        {"character the charset lacks", L"\u20ac5", L"ISO-8859-1", L"?5"},
        {"8-bit text through its charset", L"J\u00f6rg", L"UTF-8", L"J\u00f6rg"},
        {"empty", L"", L"UTF-8", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeQuotedPrintableText(c.value, c.charset), c.want);
    }
    EXPECT_EQ(GetNarrowLength(L"abc"), 3);
    // The result is not the exact UTF-8 length: these two characters take 3 bytes in UTF-8, yet 4
    // is expected.
    EXPECT_EQ(GetNarrowLength(L"\u00e9a"), 4);
}

} // namespace

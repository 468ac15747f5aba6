/*
 * Checks the text layer that cards, events and notes are read through, from raw bytes to property
 * values and dates. A loaded text is decoded to wide characters by one charset, then unfolded into
 * logical lines, which are looked up by property name and decoded by their own parameters. The
 * tables give exact results for odd input too, such as missing line ends, so a changed row means
 * changed behaviour for stored or received texts. Date text and the day numbers behind it are
 * checked separately, in both directions.
 */
#include "convert/iconvert.h"

#include "seams/winver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Lines = std::vector<std::wstring>;

// Unfolding, soft breaks and backslash removal are one pass, so the order in which they claim a
// character matters. In the last row the backslash takes the CR as plain text; the LF after it is
// then a lone character, and "A:1", CR, LF, "B" come out as a single line. A line counts only once
// its CR LF is seen, which is why unterminated tails vanish.
TEST(UnfoldLines, Vectors)
{
    const struct {
        const char* name;
        const wchar_t* text;
        Lines want;
    } kCases[] = {
        {"continuation loses its leading space", L"FN:John\r\n Smith\r\n", {L"FN:JohnSmith"}},
        {"continuation keeps the value's own blanks", L"FN:a\r\n \t b\r\n", {L"FN:a\t b"}},
        {"tab does not continue", L"FN:a\r\n\tb\r\n", {L"FN:a", L"\tb"}},
        {"soft break with the parameter", L"NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\ndef\r\n",
         {L"NOTE;ENCODING=QUOTED-PRINTABLE:abcdef"}},
        // a blank after a soft break is text: taken as a fold, "=d" would read as an escape
        {"soft break before a blank is no fold", L"NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\n def\r\n",
         {L"NOTE;ENCODING=QUOTED-PRINTABLE:abc def"}},
        {"soft break keeps the next line's blanks", L"NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\n\tb\r\n",
         {L"NOTE;ENCODING=QUOTED-PRINTABLE:a\tb"}},
        {"soft break after transport blanks", L"NOTE;ENCODING=QUOTED-PRINTABLE:a= \t\r\nb\r\n",
         {L"NOTE;ENCODING=QUOTED-PRINTABLE:ab"}},
        {"soft break before an empty line", L"NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\n\r\nB:1\r\n",
         {L"NOTE;ENCODING=QUOTED-PRINTABLE:a", L"B:1"}},
        {"no soft break without the parameter", L"NOTE:a=\r\nb\r\n", {L"NOTE:a=", L"b"}},
        {"parameter only counts before the colon", L"NOTE:ENCODING=QUOTED-PRINTABLE a=\r\nb\r\n",
         {L"NOTE:ENCODING=QUOTED-PRINTABLE a=", L"b"}},
        {"encoded break joins in any property", L"X:1=0D=0A=\r\n2\r\n", {L"X:1=0D=0A2"}},
        {"escapes removed", L"N:A\\;B\r\n", {L"N:A;B"}},
        {"escaped backslash and comma", L"X:a\\\\b\\,c\\nd\r\n", {L"X:a\\b,cnd"}},
        {"last line without CR LF is lost", L"BEGIN:VNOTE\r\nEND:VNOTE", {L"BEGIN:VNOTE"}},
        {"trailing backslash ends the text", L"A:1\r\nB:2\\", {L"A:1"}},
        {"blank lines kept", L"A\r\n\r\n\r\nB\r\n", {L"A", L"", L"", L"B"}},
        {"lone CR is a character", L"A:1\r2\r\nB\r\n", {L"A:1\r2", L"B"}},
        {"lone LF is a character", L"A:1\n2\r\n", {L"A:1\n2"}},
        {"CR at the end", L"A:1\r\nB\r", {L"A:1"}},
        {"escaped CR does not break", L"A:1\\\r\nB\r\n", {L"A:1\r\nB"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Seeded with a stale entry to prove that the output is replaced, not appended to.
        Lines lines = {L"left over"};
        UnfoldLines(c.text, lines);
        EXPECT_EQ(lines, c.want);
    }
}

// A CR not followed by LF is an ordinary character, so a scan looking for the line end has to move
// past each one and still finish on a long run of them.
TEST(UnfoldLines, LongRunOfLoneCarriageReturnsEnds)
{
    std::wstring text(100000, L'\r');
    text += L"A\r\n";
    Lines lines;
    UnfoldLines(text, lines);
    // Stops here if the count is wrong, since the next check indexes the first line. Its length is
    // the 100000 CRs plus the "A"; the closing CR LF is not kept.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 100001u);
}

// The name comes back in upper case, without quotes, and ends at a colon or semicolon. Up to 24
// characters are returned as they stand; a 25th makes the result UTF-8 instead of a cut-off name.
// The final character of the text is not read, so an unterminated "UTF-8" yields "UTF-".
TEST(FindCharset, Vectors)
{
    const struct {
        const char* name;
        const wchar_t* text;
        const wchar_t* want;
    } kCases[] = {
        {"none", L"BODY:x\r\n", L""},
        {"stops at colon", L"BODY;CHARSET=ISO-8859-1:caf=E9", L"ISO-8859-1"},
        {"stops at semicolon", L"N;charset=utf-8;ENCODING=QUOTED-PRINTABLE:x", L"UTF-8"},
        {"quotes and spaces skipped", L"X;CHARSET=\"utf-8\":x", L"UTF-8"},
        {"last character never read", L"X;CHARSET=UTF-8", L"UTF-"},
        {"first one wins", L"A;CHARSET=KOI8-R:x\r\nB;CHARSET=UTF-8:y\r\n", L"KOI8-R"},
        {"24 characters kept", L"X;CHARSET=ABCDEFGHIJKLMNOPQRSTUVWX:y", L"ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"25 characters give utf-8", L"X;CHARSET=ABCDEFGHIJKLMNOPQRSTUVWXY:y", L"UTF-8"},
        {"empty name", L"X;CHARSET=:y", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindCharset(c.text), c.want);
    }
}

// One charset serves the whole text: an ISO-8859-1 parameter on the first line also decodes the
// byte FC in a later N line that has no parameter.
TEST(LoadText, DecodesTheWholeTextByTheFirstCharsetParameter)
{
    const struct {
        const char* name;
        const char* text;
        Lines want;
    } kCases[] = {
        {"no charset is utf-8", "N:M\xC3\xBCller\r\n", {L"N:M\u00FCller"}},
        {"charset of another line", "A;CHARSET=ISO-8859-1:x\r\nN:M\xFCller\r\n",
         {L"A;CHARSET=ISO-8859-1:x", L"N:M\u00FCller"}},
        {"quoted utf-8", "A;CHARSET=\"utf-8\":M\xC3\xBCller\r\n", {L"A;CHARSET=\"utf-8\":M\u00FCller"}},
        {"overlong name is utf-8", "A;CHARSET=ABCDEFGHIJKLMNOPQRSTUVWXY:\xC3\xBC\r\n",
         {L"A;CHARSET=ABCDEFGHIJKLMNOPQRSTUVWXY:\u00FC"}},
        {"unconvertible charset gives no lines", "A;CHARSET=UTF-16:x\r\nB:y\r\n", {}},
        // only a name part names the text's charset: a value is the user's text
        {"charset in a value names none", "NOTE:see charset=utf-16\r\nN:M\xC3\xBCller\r\n",
         {L"NOTE:see charset=utf-16", L"N:M\u00FCller"}},
        {"value before the parameter", "NOTE:CHARSET=UTF-16\r\nN;CHARSET=ISO-8859-1:M\xFCller\r\n",
         {L"NOTE:CHARSET=UTF-16", L"N;CHARSET=ISO-8859-1:M\u00FCller"}},
        {"folded value", "NOTE:a\r\n ;CHARSET=UTF-16\r\nN:\xC3\xBC\r\n", {L"NOTE:a;CHARSET=UTF-16", L"N:\u00FC"}},
        {"line without a colon", "set charset=utf-16 first\r\nN:\xC3\xBC\r\n",
         {L"set charset=utf-16 first", L"N:\u00FC"}},
    };
    // Pinned for the whole table and released after it. The loop uses only EXPECT checks, which do
    // not leave the test on failure, so the release below is still reached.
    seams::PinWindowsVersion(6, 1);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        IConvert converter;
        converter.LoadText(c.text, 1);
        // The original bytes stay available even in the row whose charset cannot be converted and
        // whose line list is empty.
        EXPECT_STREQ(converter.m_text.get(), c.text);
        EXPECT_EQ(converter.m_lines, c.want);
        EXPECT_EQ(converter.m_marker, L"[quorvel#1]");
    }
    seams::UnpinWindowsVersion();
}

// Loads twice into one converter: the second call, with 0, must also drop the lines split by the
// first, or lookups would answer from the old text. The wide text keeps its CR LF because nothing
// was unfolded.
TEST(LoadText, WithoutSplittingKeepsOnlyTheWideText)
{
    IConvert converter;
    converter.LoadText("A:1\r\nB:2\r\n", 1);
    converter.LoadText("C:\xC3\xA9\r\n", 0);
    EXPECT_EQ(converter.m_wideText, L"C:\u00E9\r\n");
    EXPECT_TRUE(converter.m_lines.empty());
    // The base converter handles no record type itself and reports 0 for both directions.
    EXPECT_EQ(converter.ReadVObject(nullptr), 0);
    EXPECT_EQ(converter.WriteVObject(nullptr), 0);
}

// A name matches only as a whole and in the same case, ending at a semicolon, a colon or the end
// of the line. So "tel:4" and "TELEPHONE:5" are not TEL, while a bare "N" does count as N.
TEST(GetLine, ByPropertyName)
{
    IConvert converter;
    converter.LoadText("TEL;HOME:1\r\nBODYX:2\r\nTEL:3\r\ntel:4\r\nTE\r\nTELEPHONE:5\r\nN:NOTEBAERT;Marc\r\n"
                       "NOTE:N:x\r\nNAME:y\r\nN\r\n",
                       1);
    EXPECT_EQ(converter.CountLines(L"TEL"), 2);
    EXPECT_EQ(converter.GetLine(L"TEL", 0), L"TEL;HOME:1");
    EXPECT_EQ(converter.GetLine(L"TEL", 1), L"TEL:3");
    // An index past the last match, or a negative one, gives an empty string, so a caller can ask
    // for a line without counting first.
    EXPECT_EQ(converter.GetLine(L"TEL", 2), L"");
    EXPECT_EQ(converter.GetLine(L"TEL", -1), L"");
    EXPECT_EQ(converter.GetLine(L"BODY", 0), L"");
    EXPECT_EQ(converter.CountLines(L"TELEPHONE"), 1);
    EXPECT_EQ(converter.CountLines(L"N"), 2);
    EXPECT_EQ(converter.GetLine(L"N", 0), L"N:NOTEBAERT;Marc");
    EXPECT_EQ(converter.GetLine(L"N", 1), L"N");
}

// A CHARSET parameter alone is enough to have "=E9" decoded, without ENCODING beside it. The same
// words after the colon are user text and leave "=41" as it is.
TEST(LineParameters, OnlyTheNamePartCounts)
{
    const struct {
        const char* name;
        const wchar_t* line;
        const wchar_t* charset;
        const wchar_t* decoded;
    } kCases[] = {
        {"plain", L"BODY:a=3Db", L"", L"a=3Db"},
        {"quoted-printable", L"BODY;ENCODING=QUOTED-PRINTABLE:a=3Db", L"", L"a=b"},
        {"charset at the end of the name part", L"BODY;CHARSET=ISO-8859-1:caf=E9", L"ISO-8859-1", L"caf\u00E9"},
        {"parameters in the value", L"BODY:x;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-16 =41", L"",
         L"x;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-16 =41"},
        {"no colon is all value", L"BODY", L"", L"BODY"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineCharset(c.line), c.charset);
        EXPECT_EQ(DecodedValue(c.line), c.decoded);
    }
    EXPECT_EQ(NamePartOf(L"N;CHARSET=UTF-8:a:b"), L"N;CHARSET=UTF-8");
}

// Line breaks pass through unescaped, so a value holding them would still be split when the text
// is unfolded. Commas need no escape, though unfolding removes a backslash before one.
TEST(EscapeValue, SemicolonAndBackslashOnly)
{
    std::wstring value = L"a;b\\c,d:e\r\n";
    EscapeValue(value);
    EXPECT_EQ(value, L"a\\;b\\\\c,d:e\r\n");
}

TEST(VDateTimeText, FormatAndParse)
{
    DATE date;
    ASSERT_TRUE(CivilToDate({2010, 3, 5, 7, 8, 9}, date));
    EXPECT_EQ(FormatVDateTime({date, true}), "20100305T070809Z");
    // An invalid value prints -1 for each field and ignores its date, which here is a good one.
    EXPECT_EQ(FormatVDateTime({date, false}), "-1-1-1T-1-1-1Z");

    // The fields are taken as written, with or without the Z; no zone shift is applied. Missing
    // seconds or a missing time count as zero, but a missing month is an error.
    const struct {
        const char* name;
        const char* text;
        bool valid;
        CivilTime want;
    } kCases[] = {
        {"full", "20100305T070809Z", true, {2010, 3, 5, 7, 8, 9}},
        {"date only is midnight", "20100305", true, {2010, 3, 5, 0, 0, 0}},
        {"local time", "20100305T0708", true, {2010, 3, 5, 7, 8, 0}},
        {"no such day", "20100230T000000Z", false, {}},
        {"month missing", "2010", false, {}},
        {"hyphens", "2010-03-05", false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts out valid, so a rejected text has to clear the flag actively.
        VDateTime value{12345.5, true};
        ParseVDateTime(c.text, &value);
        EXPECT_EQ(value.isValid, c.valid);
        if (!c.valid)
            continue;
        CivilTime got;
        ASSERT_TRUE(DateToCivil(value.date, got));
        EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  std::vector<int>({c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second}));
    }
    // Empty text is not treated as a bad date: it changes neither the date nor the flag, so the
    // caller's earlier value stands.
    VDateTime untouched{42.0, true};
    ParseVDateTime("", &untouched);
    EXPECT_EQ(untouched.date, 42.0);
    EXPECT_TRUE(untouched.isValid);
}

// Below day zero the whole part counts days backwards while the fraction still counts forwards
// from midnight. So -1.25 is 29 December 1899 at 06:00, not 18:00 on the day before.
TEST(OleDate, CalendarFieldsBothWays)
{
    const struct {
        const char* name;
        DATE date;
        CivilTime civil;
    } kCases[] = {
        {"day zero", 0.0, {1899, 12, 30, 0, 0, 0}},
        {"noon of day one", 1.5, {1899, 12, 31, 12, 0, 0}},
        {"before day zero", -1.25, {1899, 12, 29, 6, 0, 0}},
        {"leap day", 40238.0, {2010, 3, 1, 0, 0, 0}},
        {"first day", -657434.0, {100, 1, 1, 0, 0, 0}},
        {"last second", 2958465.0 + 86399.0 / 86400, {9999, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CivilTime got;
        ASSERT_TRUE(DateToCivil(c.date, got));
        EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  std::vector<int>({c.civil.year, c.civil.month, c.civil.day, c.civil.hour, c.civil.minute, c.civil.second}));
        DATE back;
        ASSERT_TRUE(CivilToDate(c.civil, back));
        // The tolerance is in days: 1e-9 is under a tenth of a millisecond, far finer than the
        // one-second fields.
        EXPECT_NEAR(back, c.date, 1e-9);
    }
    CivilTime unused;
    // The first whole days outside the range, 1 January 10000 and 31 December 99, are refused.
    EXPECT_FALSE(DateToCivil(2958466.0, unused));
    EXPECT_FALSE(DateToCivil(-657435.0, unused));
    // NaN compares false with everything, so a check that only asks whether a date is too small or
    // too large would let it through.
    EXPECT_FALSE(DateToCivil(std::nan(""), unused));
}

} // namespace

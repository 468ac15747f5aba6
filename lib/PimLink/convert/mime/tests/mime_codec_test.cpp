#include "convert/mime/mime.h"

#include "calmsg_support.h"
#include "tests/summer_2010.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Base64, DecodingTable)
{
    const struct {
        const char* in;
        bool ok;
        const char* want;
    } kCases[] = {
        {"QUJD", true, "ABC"},   {"QUI=", true, "AB"},   {"QQ==", true, "A"},     {"QQ", true, "A"},
        {"QU JD", true, "ABC"},  {"QU\r\nJD", true, "ABC"}, {"QQ=", false, ""},  {"QUJD!", false, ""},
        {"=QUJ", false, ""},     {"Q=JD", false, ""},    {"QUI=ignored", true, "AB"}, {"QUJD=", false, ""}, {"", true, ""},
        {"QUI=QUJD", true, "AB"}, {"Q", true, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        std::string out = "stale";
        EXPECT_EQ(DecodeBase64(std::strlen(c.in), c.in, out), c.ok);
        EXPECT_EQ(out, c.want);
    }
}

TEST(Base64, EncodingLinesAndRoundTrip)
{
    EXPECT_EQ(EncodeBase64(3, "abc"), "YWJj\r\n");
    EXPECT_EQ(EncodeBase64(0, ""), "\r\n");
    EXPECT_EQ(EncodeBase64(1, "a"), "YQ==\r\n");
    const std::string b57(57, 'x'), b58(58, 'x');
    const std::string e57 = EncodeBase64(b57.size(), b57.data());
    EXPECT_EQ(e57.size(), 76u + 4);
    EXPECT_EQ(e57.substr(76), "\r\n\r\n");
    const std::string e58 = EncodeBase64(b58.size(), b58.data());
    EXPECT_EQ(e58.substr(76), "\r\neA==\r\n");

    std::string all;
    for (int i = 0; i < 1000; ++i)
        all += char(i * 7);
    std::string back;
    const std::string encoded = EncodeBase64(all.size(), all.data());
    ASSERT_TRUE(DecodeBase64(encoded.size(), encoded.data(), back));
    EXPECT_EQ(back, all);
}

TEST(EncodedWord, DecodingTable)
{
    const struct {
        const char* name;
        const char* in;
        const wchar_t* want;
    } kCases[] = {
        {"text around a B word stays", "Re: =?UTF-8?B?w6k=?=", L"Re: \u00e9"},
        {"latin-1 B word, then text", "=?iso-8859-1?B?6Q==?= and more", L"\u00e9 and more"},
        {"lower-case b", "=?utf-8?b?w6k=?=", L"\u00e9"},
        {"Q word", "=?iso-8859-1?q?Caf=E9?=", L"Caf\u00e9"},
        {"Q word, underscore is a space", "=?UTF-8?Q?=C3=A9t=C3=A9_2010?=", L"\u00e9t\u00e9 2010"},
        {"adjacent words join without the blanks", "=?UTF-8?Q?a?= \t =?UTF-8?B?Yg==?=", L"ab"},
        {"a character split between two words", "=?UTF-8?B?w6k=?= =?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", L"\u00e9\u00e9"},
        {"words in two charsets", "=?ISO-8859-1?Q?=E9?= =?UTF-8?Q?=C3=A9?=", L"\u00e9\u00e9"},
        {"text between words stays", "=?UTF-8?Q?a?= - =?UTF-8?Q?b?=", L"a - b"},
        {"language suffix of the charset", "=?UTF-8*en?Q?x?=", L"x"},
        {"word that does not decode stays", "=?UTF-8?B?!!!?= x", L"=?UTF-8?B?!!!?= x"},
        {"unknown encoding letter stays", "=?UTF-8?X?abc?=", L"=?UTF-8?X?abc?="},
        {"unclosed word stays", "=?UTF-8?Q?abc", L"=?UTF-8?Q?abc"},
        {"plain", "plain", L"plain"},
        {"latin-1 bytes widened with the ANSI code page", "Caf\xE9", L"Caf\u00e9"},
        // our writer and many phones send header text as raw UTF-8
        {"well-formed UTF-8 read as UTF-8", "Caf\xC3\xA9 =?UTF-8?Q?=C3=A9?=", L"Caf\u00e9 \u00e9"},
        {"overlong form is not UTF-8", "\xC0\xAF", L"\u00c0\u00af"},
        {"truncated sequence is not UTF-8", "a\xE2\x82", L"a\u00e2\u201a"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeEncodedWord(c.in), c.want);
    }
    EXPECT_EQ(DecodeEncodedWord(nullptr), L"");
}

TEST(AddressList, ToText)
{
    const struct {
        const char* name;
        const char* in;
        const wchar_t* want;
    } kCases[] = {
        {"display name with comma, then a bare address with a comment",
         "\"Smith, John\" <john@example.com>, jane@example.org (Jane)", L"john@example.com;jane@example.org"},
        {"empty group", "undisclosed-recipients:;", L"undisclosed-recipients;"},
        {"group of two", "Team: a@x.org, b@y.org;", L"Team;a@x.org;b@y.org;"},
        {"bare word", "bob", L"bob"},
        {"encoded group name", "=?iso-8859-1?q?Caf=E9?=: a@x.org;", L"Caf\u00e9;a@x.org;"},
        {"encoded bare phrase", "=?UTF-8?B?w6k=?= =?UTF-8?Q?t=C3=A9?=", L"\u00e9t\u00e9"},
        {"encoded display name dropped", "=?UTF-8?Q?Jo?= <jo@x.org>", L"jo@x.org"},
        {"source route", "<@relay.net:joe@example.com>", L"joe@example.com"},
        {"no domain in brackets", "Joe <joe>", L"joe"},
        {"backslashes removed", "jo\\e@ex\\\\ample.com", L"joe@ex;ample.com"},
        {"trailing dot of a domain", "a@b.c.", L"a@b.c"},
        {"empty", "", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AddressListToText(c.in), c.want);
    }
}

TEST(AddressList, EntriesKeepNamesAndComments)
{
    const auto from = ParseAddressList("\"Smith, John\" <john@example.com>");
    ASSERT_EQ(from.size(), 1u);
    EXPECT_EQ(from[0].personal, "Smith, John");
    EXPECT_EQ(from[0].mailbox, "john");
    EXPECT_EQ(from[0].host, "example.com");

    const auto bare = ParseAddressList("jane@example.org (Jane (J) Doe)");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].personal, "Jane (J) Doe");
    EXPECT_EQ(bare[0].host, "example.org");

    const auto routed = ParseAddressList("Joe <@a,@b:joe@c>");
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].route, "@a,@b");
    EXPECT_EQ(routed[0].host, "c");

    const auto group = ParseAddressList("Team: a@x");
    ASSERT_EQ(group.size(), 3u); // name, member, and the end the text implies
    EXPECT_TRUE(group[0].host.empty());
    EXPECT_TRUE(group[2].mailbox.empty() && group[2].host.empty());
}

TEST(AddressList, FormatForHeader)
{
    EXPECT_EQ(FormatAddressList(L"a@x.org; Bob"), L"<a@x.org>,\"Bob\"");
    EXPECT_EQ(FormatAddressList(L"a@x.org;"), L"<a@x.org>,");
    EXPECT_EQ(FormatAddressList(L""), L"");
    EXPECT_EQ(FormatAddressList(L";a@x.org"), L"<a@x.org>");
}

TEST(Rfc822Date, ReadingTable)
{
    ZonePin zone(60);
    const struct {
        const char* in;
        DATE want;
    } kCases[] = {
        {"Fri, 05 Mar 2010 07:08:09 +0100", Date(2010, 3, 5, 7, 8, 9)},
        {"Fri, 05 Mar 2010 07:08:09 GMT", Date(2010, 3, 5, 8, 8, 9)},
        {"fri, 05 mar 2010 07:08:09 -0230", Date(2010, 3, 5, 10, 38, 9)},
        {"05 Mar 2010 07:08:09 EST", Date(2010, 3, 5, 13, 8, 9)},
        {"05 Mar 2010 07:08:09 Z", Date(2010, 3, 5, 8, 8, 9)},
        {"05 Mar 2010 07:08:09 A", Date(2010, 3, 5, 7, 8, 9)},
        {"05 Mar 2010 07:08:09 XYZW", Date(2010, 3, 5, 7, 8, 9)},
        {"05 Mar 2010 07:08:09", Date(2010, 3, 5, 7, 8, 9)},
        {"05-Mar-10 07:08", Date(2010, 3, 5, 7, 8, 0)},
        {"05 March 2010 07:08:09", Date(2010, 3, 5, 7, 8, 9)},
        {"3/5/2010", Date(2010, 3, 5, 1)},
        {"5 Mar 99", Date(1999, 3, 5, 1)},
        {"05 Mar 1969", 0},
        {"31 Feb 2010", 0},
        {"05 Mar 2010 24:00", 0},
        {"05 Foo 2010", 0},
        {"0 Mar 2010", 0},
        {"3/5/2010 07:00", 0},
        {"", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(ParseRfc822Date(c.in), c.want);
    }
    EXPECT_EQ(ParseRfc822Date(std::string(1024, '1')), 0);
}

TEST(Rfc822Date, WritingAndOffset)
{
    {
        ZonePin zone(60);
        EXPECT_EQ(FormatRfc822Date(Date(2010, 3, 5, 7, 8, 9)), L"Fri, 05 Mar 2010 07:08:09 +0100");
    }
    ZonePin zone(-330);
    EXPECT_EQ(FormatRfc822Date(Date(1999, 12, 31, 23, 59, 59)), L"Fri, 31 Dec 1999 23:59:59 -0530");
    bool behind;
    int hours, minutes;
    GetLocalUtcOffset(behind, hours, minutes);
    EXPECT_TRUE(behind);
    EXPECT_EQ(hours, 5);
    EXPECT_EQ(minutes, 30);
}

// A message's date is written and read with the offset in force at that date, so a summer
// message handled in winter (and the reverse) keeps its hour and comes back as it went.
TEST(Rfc822Date, OffsetOfTheDateItself)
{
    Summer2010 rules;
    ZonePin zone(60, &rules);
    const struct {
        DATE local;
        const char* written;
        const char* utc;
    } kCases[] = {
        {Date(2010, 1, 15, 11), "Fri, 15 Jan 2010 11:00:00 +0100", "15 Jan 2010 10:00:00 GMT"},
        {Date(2010, 7, 5, 12), "Mon, 05 Jul 2010 12:00:00 +0200", "05 Jul 2010 10:00:00 GMT"},
        {Date(2010, 3, 28, 3), "Sun, 28 Mar 2010 03:00:00 +0200", "28 Mar 2010 01:00:00 GMT"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.written);
        const std::wstring written = FormatRfc822Date(c.local);
        EXPECT_EQ(written, W(c.written));
        EXPECT_DOUBLE_EQ(ParseRfc822Date(std::string(written.begin(), written.end())), c.local);
        EXPECT_DOUBLE_EQ(ParseRfc822Date(c.utc), c.local);
    }
}

TEST(MimeBoundary, FormatAndCounter)
{
    char first[46], second[46];
    MakeBoundary(first);
    MakeBoundary(second);
    EXPECT_EQ(std::string(first).rfind("---=_NextPart_", 0), 0u);
    EXPECT_LE(std::strlen(first), 45u);
    EXPECT_STRNE(first, second);
    unsigned a = 0, b = 0;
    const char* underscoreA = std::strchr(first + 14, '_');
    const char* underscoreB = std::strchr(second + 14, '_');
    ASSERT_TRUE(underscoreA && underscoreB);
    std::sscanf(underscoreA + 1, "%4X", &a);
    std::sscanf(underscoreB + 1, "%4X", &b);
    EXPECT_EQ(uint16_t(a + 1), uint16_t(b));
}

} // namespace

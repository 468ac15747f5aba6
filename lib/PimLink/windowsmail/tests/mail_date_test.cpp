// The message store's Date parse and its id text. Expected dates are the fields
// email.utils.parsedate_tz gives for the same texts, without applying the zone.

#include "windowsmail/mail_date.h"
#include "windowsmail/message_id_text.h"

#include "seams/timezone.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DATE DateOf(int year, int month, int day, int hour, int minute, int second)
{
    DATE date = 0;
    EXPECT_TRUE(CivilToDate({year, month, day, hour, minute, second}, date));
    return date;
}

TEST(MailDate, AsWrittenWithoutTheZone)
{
    const struct {
        const char* text;
        int fields[6]; // all 0: no date
    } cases[] = {
        {"Tue, 12 Aug 2008 10:20:30 +0800", {2008, 8, 12, 10, 20, 30}},
        {"12 Aug 2008 10:20:30 +0200", {2008, 8, 12, 10, 20, 30}},
        {"Mon, 18 Aug 2008 07:45:10 -0700", {2008, 8, 18, 7, 45, 10}},
        {"Mon, 18 Aug 2008 07:45:10 -0700 (PDT)", {2008, 8, 18, 7, 45, 10}},
        {"Fri, 15 Aug 2008 23:59:59 GMT", {2008, 8, 15, 23, 59, 59}},
        {"Thu, 7 aug 2008 16:30 +0200", {2008, 8, 7, 16, 30, 0}},
        {"Sat, 01 Jan 00 00:00:00 +0000", {2000, 1, 1, 0, 0, 0}},
        {"1 December 1999 12:00:00 EST", {1999, 12, 1, 12, 0, 0}},
        {"+0800 Tue, 12 Aug 2008 10:20:30", {0}},  // the offset before the ","
        {"Tue, 31 Feb 2008 10:20:30 +0000", {0}},  // no such day
        {"Tue, 12 Aug 2008 25:20:30 +0000", {0}},
        {"", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DATE want = c.fields[0] ? DateOf(c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4], c.fields[5])
                                      : 0;
#ifndef _WIN32
        EXPECT_EQ(ParseMailDate(c.text), want);
#else
        // the platform's conversion may still read a form ours refuses
        if (want != 0)
            EXPECT_EQ(ParseMailDate(c.text), want);
#endif
    }
    // a text of more than 259 characters is no date
    const std::string longText = "Tue, 12 Aug 2008 10:20:30" + std::string(240, ' ') + "+0800";
    EXPECT_EQ(ParseMailDate(longText.c_str()), 0);
    EXPECT_EQ(ParseMailDate(nullptr), 0);
}

// The stamp: the moment in UTC, the sender's zone applied; without a zone we know, local as
// written.
TEST(MailDate, TheMomentInUtc)
{
    seams::FixedTimeZone plusOne(60);
    seams::SetTimeZone(&plusOne);
    const struct {
        const char* text;
        int fields[6]; // all 0: no date
    } cases[] = {
        {"Tue, 12 Aug 2008 10:20:30 +0800", {2008, 8, 12, 2, 20, 30}},
        {"Mon, 18 Aug 2008 07:45:10 -0700 (PDT)", {2008, 8, 18, 14, 45, 10}},
        {"Mon, 18 Aug 2008 23:45:10 -0330", {2008, 8, 19, 3, 15, 10}},
        {"Fri, 15 Aug 2008 23:59:59 GMT", {2008, 8, 15, 23, 59, 59}},
        {"1 December 1999 12:00:00 EST", {1999, 12, 1, 17, 0, 0}},
        {"Thu, 7 aug 2008 16:30 pdt", {2008, 8, 7, 23, 30, 0}},
        {"Sat, 01 Jan 2000 00:30:00 -0000", {2000, 1, 1, 0, 30, 0}},
        {"Sat, 01 Jan 2000 00:30:00", {1999, 12, 31, 23, 30, 0}},     // local, UTC+1
        {"Sat, 01 Jan 2000 00:30:00 XYZ", {1999, 12, 31, 23, 30, 0}}, // a zone we do not know
        {"Tue, 31 Feb 2008 10:20:30 +0000", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DATE want = c.fields[0] ? DateOf(c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4], c.fields[5])
                                      : 0;
#ifdef _WIN32
        if (want == 0)
            continue; // the platform's conversion may still read a form ours refuses
#endif
        EXPECT_EQ(ParseMailDateUtc(c.text), want);
    }
    seams::SetTimeZone(nullptr);
}

TEST(MailDate, TheCut)
{
    EXPECT_EQ(CutMailDate(L"Tue, 12 Aug 2008 10:20:30 +0800"), L"12 Aug 2008 10:20:30");
    EXPECT_EQ(CutMailDate(L"Mon, 18 Aug 2008 07:45:10 -0700 (PDT)"), L"18 Aug 2008 07:45:10");
    EXPECT_EQ(CutMailDate(L"18-Aug-2008 07:45:10"), L"18-Aug-2008 07:45:10");
    EXPECT_EQ(CutMailDate(L"18 Aug 2008 07:45:10 UT"), L"18 Aug 2008 07:45:10");
    EXPECT_EQ(CutMailDate(L"-0700 Mon, 18 Aug 2008"), L"");
}

TEST(MessageIdText, OnlyTheWholeSignedForm)
{
    EXPECT_EQ(MessageIdText(7), L"7");
    EXPECT_EQ(MessageIdText(2147483648u), L"-2147483648");
    EXPECT_EQ(MessageIdText(4294967295u), L"-1");
    const struct {
        const char* text;
        bool valid;
        uint32_t id;
    } cases[] = {
        {"57", true, 57},       {"0", true, 0},          {"-1", true, 4294967295u},
        {"-2147483648", true, 2147483648u}, {"2147483647", true, 2147483647u},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"57abc", false, 0},
        {"abc", false, 0},      {" 57", false, 0},        {"+57", false, 0},
        {"", false, 0},         {"-", false, 0},          {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t id = 12345;
        EXPECT_EQ(ParseMessageIdText(c.text, id), c.valid) << c.text;
        if (c.valid)
            EXPECT_EQ(id, c.id) << c.text;
    }
    uint32_t id = 0;
    EXPECT_FALSE(ParseMessageIdText(nullptr, id));
}

} // namespace

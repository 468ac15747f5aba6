#include "ical_test_support.h"

#include <gtest/gtest.h>

namespace {

const char kZoneA[] =
    "BEGIN:VTIMEZONE\r\nTZID:Zone A\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// south of the equator: daylight from the first Sunday of October to the first of April
const char kZoneSouth[] =
    "BEGIN:VTIMEZONE\r\nTZID:South\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19700405T030000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=4\r\n"
    "TZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19701004T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// second Sunday of March to first Sunday of November, west of UTC
const char kZoneWest[] =
    "BEGIN:VTIMEZONE\r\nTZID:West\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20071104T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

std::string StartInZone(const char* zone, const char* tzid, const char* local)
{
    const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + zone +
                             "BEGIN:VEVENT\r\nDTSTART;TZID=" + tzid + ":" + local + "\r\nDURATION:PT1H\r\n"
                             "END:VEVENT\r\nEND:VCALENDAR\r\n";
    ReadCalendar read(text);
    return Utc(read.Event(0)->startInstant);
}

struct ZoneCase {
    const char* zone;
    const char* tzid;
    const char* local;
    const char* utc;
    bool isSkipped; // a local time the clock skips: it names the moment of another
};

const ZoneCase kZoneCases[] = {
    {kZoneA, "Zone A", "20100601T101500", "20100601T081500Z", false}, // daylight reached, standard not
    {kZoneA, "Zone A", "20101215T101500", "20101215T091500Z", false},
    {kZoneA, "Zone A", "20100328T015900", "20100328T005900Z", false}, // transition day, before 02:00
    {kZoneA, "Zone A", "20100328T020000", "20100328T000000Z", true},
    {kZoneA, "Zone A", "20101031T025900", "20101031T005900Z", false}, // the hour that repeats: first pass
    {kZoneA, "Zone A", "20101031T030000", "20101031T020000Z", false},
    {kZoneA, "Zone A", "20100321T120000", "20100321T110000Z", false}, // March, a week before the Sunday
    {kZoneSouth, "South", "20100115T120000", "20100115T010000Z", false}, // summer across the new year
    {kZoneSouth, "South", "20100615T120000", "20100615T020000Z", false},
    {kZoneSouth, "South", "20101115T120000", "20101115T010000Z", false},
    {kZoneSouth, "South", "20101003T015900", "20101002T155900Z", false},
    {kZoneSouth, "South", "20101003T020000", "20101002T150000Z", true},
    {kZoneSouth, "South", "20100404T025900", "20100403T155900Z", false},
    {kZoneSouth, "South", "20100404T030000", "20100403T170000Z", false},
    {kZoneWest, "West", "20100313T120000", "20100313T170000Z", false},
    {kZoneWest, "West", "20100314T030000", "20100314T070000Z", false}, // second Sunday
    {kZoneWest, "West", "20101107T020000", "20101107T070000Z", false},
    {kZoneWest, "West", "20101106T230000", "20101107T030000Z", false},
};

TEST(ICalReader, ZonesByTheirObservances)
{
    for (const auto& c : kZoneCases) {
        SCOPED_TRACE(std::string(c.tzid) + " " + c.local);
        EXPECT_EQ(StartInZone(c.zone, c.tzid, c.local), c.utc);
    }
}

// A zoned start is written back in its zone, as it was read: the event's rule and exceptions
// repeat from that local time.
TEST(ICalWriter, ZonedStartsWriteBackInTheirZone)
{
    for (const auto& c : kZoneCases) {
        if (c.isSkipped)
            continue;
        SCOPED_TRACE(std::string(c.tzid) + " " + c.local);
        ReadCalendar read(std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + c.zone + "BEGIN:VEVENT\r\nDTSTART;TZID=" +
                          c.tzid + ":" + c.local + "\r\nDURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        std::wstring text;
        WriteVEvent(*read.Event(0), text);
        EXPECT_NE(Narrow(text).find(std::string("DTSTART;TZID=") + c.tzid + ":" + c.local + "\r\n"), std::string::npos)
            << Narrow(text);
    }
}

TEST(ICalReader, FloatingTimesAndUnknownZonesUseTheirOwnDate)
{
    ZoneGuard zone(new SummerTimeZone);
    const struct {
        const char* name;
        std::string text;
        const char* utc;
    } kCases[] = {
        {"floating in summer", EventCalendar("DTSTART:20100615T120000\r\nDTEND:20100615T130000\r\n"), "20100615T100000Z"},
        {"floating in winter", EventCalendar("DTSTART:20101215T120000\r\nDTEND:20101215T130000\r\n"), "20101215T110000Z"},
        {"zone of no VTIMEZONE",
         EventCalendar("DTSTART;TZID=Nowhere:20101215T120000\r\nDTEND:20101215T130000\r\n"), "20101215T110000Z"},
        {"zone defined after the event",
         EventCalendar("DTSTART;TZID=West:20100601T101500\r\nDTEND:20100601T111500\r\n") + kZoneWest,
         "20100601T081500Z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ReadCalendar read(c.text);
        EXPECT_EQ(Utc(read.Event(0)->startInstant), c.utc);
    }
}

TEST(ICalReader, InstantsResolveOnceTheEventIsRead)
{
    const struct {
        const char* name;
        const char* lines;
        int allDay;
        const char* start;
        const char* end;
    } kCases[] = {
        {"end before start", "DTEND:20100101T120000Z\r\nDTSTART:20100101T101500Z\r\n", 0, "20100101T101500Z",
         "20100101T120000Z"},
        {"duration", "DTSTART:20100101T101500Z\r\nDURATION:PT1H30M\r\n", 0, "20100101T101500Z", "20100101T114500Z"},
        {"duration before start", "DURATION:PT1H30M\r\nDTSTART:20100101T101500Z\r\n", 0, "20100101T101500Z",
         "20100101T114500Z"},
        {"one day's duration of a date", "DTSTART;VALUE=DATE:20100101\r\nDURATION:P1D\r\n", 1, "20100101T000000Z",
         "20100102T000000Z"},
        {"a day's duration of a timed start stays timed", "DTSTART:20100101T101500Z\r\nDURATION:P1D\r\n", 0,
         "20100101T101500Z", "20100102T101500Z"},
        {"all day across a month's end", "DTSTART;VALUE=DATE:20100131\r\nDTEND;VALUE=DATE:20100201\r\n", 1,
         "20100131T000000Z", "20100201T000000Z"},
        {"several days", "DTSTART;VALUE=DATE:20100105\r\nDTEND;VALUE=DATE:20100108\r\n", 1, "20100105T000000Z",
         "20100108T000000Z"},
        {"date without end lasts the day", "DTSTART;VALUE=DATE:20100105\r\n", 1, "20100105T000000Z",
         "20100106T000000Z"},
        {"date-time without end", "DTSTART:20100105T080000Z\r\n", 0, "20100105T080000Z", "20100105T080000Z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ReadCalendar read(EventCalendar(c.lines));
        const ICalEvent* e = read.Event(0);
        EXPECT_EQ(e->isAllDay, c.allDay);
        EXPECT_EQ(Utc(e->startInstant), c.start);
        EXPECT_EQ(Utc(e->endInstant), c.end);
    }
}

TEST(ICalReader, TextsAreUnescapedAndDecoded)
{
    const struct {
        const char* name;
        const char* line;
        std::wstring summary;
    } kCases[] = {
        {"escaped comma", "SUMMARY:Lunch\\, Bob", L"Lunch, Bob"},
        {"bare comma keeps the whole text", "SUMMARY:Lunch, Bob", L"Lunch, Bob"},
        {"escapes", "SUMMARY:a\\;b\\\\c\\nd\\Ne\\tf", L"a;b\\c\nd\ne\tf"},
        {"unknown escape is a space", "SUMMARY:a\\qb", L"a b"},
        {"escaped zero ends the text", "SUMMARY:ab\\0cd", L"ab"},
        {"UTF-8", "SUMMARY:caf\xC3\xA9 \xE2\x82\xAC", L"caf\u00e9 \u20ac"},
        {"trailing blanks are lost", "SUMMARY:x   ", L"x"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ReadCalendar read(EventCalendar(std::string(c.line) + "\r\nDTSTART:20100101T101500Z\r\n"));
        EXPECT_EQ(read.Event(0)->summary, c.summary);
    }
}

TEST(ICalReader, UidUrlAndTzidAreUtf8)
{
    ReadCalendar read("BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Z\xC3\xBCrich\r\nEND:VTIMEZONE\r\n"
                      "BEGIN:VEVENT\r\nUID:\xC3\xBC-1,2\r\nURL:http://h/\xC3\xA4?a=1,b\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(read.calendar.firstTimeZone->tzid, L"Z\u00fcrich");
    EXPECT_EQ(read.Event(0)->uid, L"\u00fc-1,2");
    EXPECT_EQ(read.Event(0)->url, L"http://h/\u00e4?a=1,b");
}

// The first block's trigger is the reminder, whatever its ACTION or DESCRIPTION and wherever
// they stand, as minutes from the start: a trigger at a moment or from the end (of an event
// from 10:00 to 11:00) too. The blocks are kept as read.
TEST(ICalReader, Alarms)
{
    const struct {
        const char* name;
        const char* alarm;
        int offset;
        const wchar_t* summary; // read after the alarm
    } kCases[] = {
        {"fifteen minutes", "ACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\n", -15, L"s"},
        {"a day and two hours", "TRIGGER:-P1DT2H\r\n", -1560, L"s"},
        {"at the start", "TRIGGER:PT0S\r\n", 0, L"s"},
        {"an absolute trigger, the first one", "TRIGGER;VALUE=DATE-TIME:20100101T091500Z\r\nTRIGGER:-PT5M\r\n", -45,
         L"s"},
        {"a sound alarm, its trigger after the action", "ACTION:AUDIO\r\nTRIGGER:-PT15M\r\nATTACH:file:///a.wav\r\n",
         -15, L"s"},
        {"a description of its own", "ACTION:DISPLAY\r\nDESCRIPTION:Call Ann\r\nTRIGGER:-PT10M\r\n", -10, L"s"},
        {"from the end", "TRIGGER;RELATED=END:-PT15M\r\nACTION:DISPLAY\r\n", 45, L"s"},
        {"no trigger", "ACTION:DISPLAY\r\n", 0, L"s"},
        {"the first block's", "TRIGGER:-PT20M\r\nEND:VALARM\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\n", -20, L"s"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string blocks = std::string("BEGIN:VALARM\r\n") + c.alarm + "END:VALARM\r\n";
        ReadCalendar read(EventCalendar("DTSTART:20100101T100000Z\r\nDTEND:20100101T110000Z\r\n" + blocks +
                                        "SUMMARY:s\r\n"));
        const ICalEvent* e = read.Event(0);
        EXPECT_EQ(e->hasAlarm, 1);
        EXPECT_EQ(e->alarmOffset, c.offset);
        EXPECT_EQ(e->summary, c.summary);
        EXPECT_EQ(e->alarmText, blocks);
        EXPECT_TRUE(e->unreadLines.empty());
    }
    // an all-day event's alarm at a moment counts from its local midnight; a block the event's
    // end cuts off is closed
    ReadCalendar allDay(EventCalendar("DTSTART;VALUE=DATE:20100705\r\nDTEND;VALUE=DATE:20100706\r\n"
                                      "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:20100704T180000\r\n"));
    EXPECT_EQ(allDay.Event(0)->alarmOffset, -360);
    EXPECT_EQ(allDay.Event(0)->alarmText,
              "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:20100704T180000\r\nEND:VALARM\r\n");
}

TEST(ICalReader, ComponentsAndSkippedProperties)
{
    ReadCalendar read("BEGIN:VCALENDAR\r\nVERSION:1.0\r\n"
                      "BEGIN:VEVENT\r\nSUMMARY:one\r\nstray line\r\nLOCATION:lost\r\nEND:VEVENT\r\n"
                      "BEGIN:VTODO\r\nSUMMARY:todo\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VTODO\r\n"
                      "BEGIN:VEVENT\r\nEXDATE;TZID=Zone A:20100102T101500\r\nSUMMARY:two\r\n"
                      "ATTENDEE:mailto:a@b\r\nX-FOO;X=1:bar\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nSUMMARY:three\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(read.calendar.eventCount, 3u);
    const ICalEvent* one = read.Event(0);
    EXPECT_EQ(one->summary, L"one");
    EXPECT_EQ(one->location, L"");     // after the stray line
    EXPECT_EQ(one->hasAlarm, 0);       // the to-do's alarm is not the event's
    const ICalEvent* two = read.Event(1);
    EXPECT_EQ(two->summary, L"two");   // the zone on EXDATE drops EXDATE only
    EXPECT_EQ(two->unreadLines, std::vector<std::string>({"EXDATE;TZID=Zone A:20100102T101500",
                                                          "ATTENDEE:mailto:a@b", "X-FOO;X=1:bar"}));
    EXPECT_EQ(read.Event(2)->summary, L"three");
    EXPECT_EQ(read.calendar.keptComponents,
              "BEGIN:VTODO\r\nSUMMARY:todo\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VTODO\r\n");
}

TEST(ICalReader, KeepsWhatTheModelDoesNotHold)
{
    const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nX-WR-CALNAME:Home\r\n") +
                             kZoneA + "BEGIN:VJOURNAL\r\nSUMMARY:j\r\nEND:VJOURNAL\r\n" +
                             "BEGIN:VEVENT\r\nUID:1\r\nRRULE:FREQ=FORTNIGHTLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ReadCalendar read(text);
    EXPECT_EQ(read.calendar.keptProperties, std::vector<std::string>({"X-WR-CALNAME:Home"}));
    EXPECT_EQ(read.calendar.keptComponents, std::string(kZoneA) + "BEGIN:VJOURNAL\r\nSUMMARY:j\r\nEND:VJOURNAL\r\n");
    const ICalEvent* e = read.Event(0);
    EXPECT_EQ(e->rule.frequency, FREQ_NONE);
    EXPECT_EQ(e->unreadLines, std::vector<std::string>({"RRULE:FREQ=FORTNIGHTLY"}));
    EXPECT_EQ(e->readText, "BEGIN:VEVENT\r\nUID:1\r\nRRULE:FREQ=FORTNIGHTLY\r\nEND:VEVENT\r\n");
    EXPECT_EQ(e->isReadComplete, 1);
}

TEST(ICalReader, ValuesOfTheirOwn)
{
    const struct {
        const char* text;
        int year, month, day, hour, minute, second, isUtc, isDate;
    } kTimes[] = {
        {"20100601", 2010, 6, 1, 0, 0, 0, 0, 1},
        {"2010-06-01", 2010, 6, 1, 0, 0, 0, 0, 1},
        {"20100601T081500", 2010, 6, 1, 8, 15, 0, 0, 0},
        {"20100601T081500Z", 2010, 6, 1, 8, 15, 0, 1, 0},
        {"2010-06-01T08:15:00Z", 2010, 6, 1, 8, 15, 0, 1, 0},
        {"2010/06/01", 0, 0, 0, 0, 0, 0, 0, 0},
        {"20100601X081500", 0, 0, 0, 0, 0, 0, 0, 0},
        {"20100601T081500Y", 0, 0, 0, 0, 0, 0, 0, 0},
        {"2010060", 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : kTimes) {
        SCOPED_TRACE(c.text);
        const ICalTime t = ParseICalTime(c.text);
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.isUtc, t.isDate}),
                  (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second, c.isUtc, c.isDate}));
    }
    const struct {
        const char* text;
        int negative, weeks, days, hours, minutes, seconds;
    } kDurations[] = {
        {"PT1H30M", 0, 0, 0, 1, 30, 0}, {"-P1DT2H", 1, 0, 1, 2, 0, 0}, {"P2W", 0, 2, 0, 0, 0, 0},
        {"P1W2D", 0, 0, 0, 0, 0, 0},    {"PT1H1H", 0, 0, 0, 0, 0, 0},  {"P1H", 0, 0, 0, 0, 0, 0},
        {"1PT1H", 0, 0, 0, 0, 0, 0},    {"PT15S", 0, 0, 0, 0, 0, 15},
    };
    for (const auto& c : kDurations) {
        SCOPED_TRACE(c.text);
        const ICalDuration d = ParseICalDuration(c.text);
        EXPECT_EQ((std::vector<int>{d.isNegative, d.weeks, d.days, d.hours, d.minutes, d.seconds}),
                  (std::vector<int>{c.negative, c.weeks, c.days, c.hours, c.minutes, c.seconds}));
    }
    EXPECT_EQ(ParseUtcOffset("-0500"), -18000);
    EXPECT_EQ(ParseUtcOffset("+0530"), 19800);
    EXPECT_EQ(ParseUtcOffset("+013000"), 5400);
}

} // namespace

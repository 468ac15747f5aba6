#include "ical_test_support.h"

#include "records/calendar_record.h"

#include <gtest/gtest.h>

namespace {

DATE At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    DATE date = 0;
    CivilToDate(CivilTime{y, mo, d, h, mi, s}, date);
    return date;
}

std::string Build(const ICalRecurrence& rule)
{
    std::wstring text;
    BuildRRule(rule, text);
    return Narrow(text);
}

// rule -> record -> rule, for a timed event starting at `start` (UTC)
CalendarRecord ToRecord(const char* rule, DATE start, bool allDay = false)
{
    CalendarRecord record;
    record.allDayEvent = allDay ? 1 : 0;
    record.start = start;
    RecurrenceToRecord(ParseRRule(rule), start, start + 1.0 / 24, record);
    return record;
}

std::string RoundTrip(const char* rule, DATE start, bool allDay = false)
{
    ICalRecurrence back;
    RecurrenceFromRecord(ToRecord(rule, start, allDay), back);
    return Build(back);
}

class Rules : public ::testing::Test {
    ZoneGuard zone_{new seams::FixedTimeZone(0)};
};

TEST_F(Rules, ReadsClauses)
{
    ICalRecurrence r = ParseRRule("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;UNTIL=20101231T235959Z");
    EXPECT_EQ(r.frequency, FREQ_WEEKLY);
    EXPECT_EQ(r.interval, 2);
    EXPECT_EQ(r.weekdayMask, 20u);
    EXPECT_EQ(Utc(ICalTimeToDate(r.until)), "20101231T235959Z");

    r = ParseRRule("FREQ=MONTHLY;BYDAY=-1SU");
    EXPECT_EQ(r.byDay[0], -9);
    EXPECT_EQ(r.byDay[1], kICalAbsent);
    EXPECT_EQ(r.weekdayMask, 1u);
    EXPECT_EQ(ParseRRule("FREQ=MONTHLY;BYDAY=2TU").byDay[0], 19);
    EXPECT_EQ(ParseRRule("freq=monthly;byday=fr").byDay[0], 6);

    r = ParseRRule("FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12,1,2,3,4,5,6,7,8");
    EXPECT_EQ(r.byMonth[11], 12);
    EXPECT_EQ(r.byMonth[12], kICalAbsent); // twelve kept

    const ICalRecurrence spaced = ParseRRule("FREQ=WEEKLY;BYDAY=MO, FR"), plain = ParseRRule("FREQ=WEEKLY;BYDAY=MO,FR");
    EXPECT_EQ(spaced.weekdayMask, plain.weekdayMask);
    EXPECT_EQ(ParseRRule("FREQ=MONTHLY;BYDAY=2 TH").byDay[0], ParseRRule("FREQ=MONTHLY;BYDAY=2TH").byDay[0]);

    for (const char* none : {"FREQ=DAILY;", "FREQ=DAILY;X-FOO=1", "FREQ=FORTNIGHTLY", "garbage"})
        EXPECT_EQ(ParseRRule(none).frequency, FREQ_NONE) << none;
}

TEST_F(Rules, FloatingUntilConvertsByItsOwnDate)
{
    ZoneGuard summer(new SummerTimeZone);
    EXPECT_EQ(Utc(ICalTimeToDate(ParseRRule("FREQ=DAILY;UNTIL=20100615T120000").until)), "20100615T100000Z");
    EXPECT_EQ(Utc(ICalTimeToDate(ParseRRule("FREQ=DAILY;UNTIL=20101215T120000").until)), "20101215T110000Z");
}

TEST_F(Rules, WritesLines)
{
    const struct {
        const char* in;
        const char* line;
    } kCases[] = {
        {"FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10", "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10;WKST=SU\r\n"},
        {"FREQ=MONTHLY;BYDAY=-1SU", "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1SU;WKST=SU\r\n"},
        {"FREQ=MONTHLY;BYDAY=MO", "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=MO;WKST=SU\r\n"}, // never "0MO"
        {"FREQ=DAILY;BYDAY=MO,FR", "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,FR;WKST=SU\r\n"},
        {"FREQ=HOURLY;INTERVAL=3;COUNT=4", "RRULE:FREQ=HOURLY;INTERVAL=3;COUNT=4;WKST=SU\r\n"},
        {"FREQ=MINUTELY", "RRULE:FREQ=MINUTELY;INTERVAL=1;WKST=SU\r\n"},
        {"FREQ=DAILY;UNTIL=20100630T081500Z", "RRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20100630T081500Z;WKST=SU\r\n"},
        {"FREQ=DAILY;UNTIL=20100630", "RRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20100630;WKST=SU\r\n"},
        {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15", "RRULE:FREQ=YEARLY;INTERVAL=1;BYMONTHDAY=15;BYMONTH=3;WKST=SU\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        const ICalRecurrence rule = ParseRRule(c.in);
        EXPECT_EQ(Build(rule), c.line);
        EXPECT_EQ(Build(rule), Build(ParseRRule(c.line + 6))); // written twice, the same text
    }
}

TEST_F(Rules, ToRecordAndBack)
{
    const DATE start = At(2010, 6, 1, 8, 15);
    CalendarRecord r = ToRecord("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;UNTIL=20101231T081500Z", start);
    EXPECT_EQ(r.isRecurring, 1);
    EXPECT_EQ(r.hasRecurrence, 1);
    EXPECT_EQ(r.recurrence.recurrenceType, 1);
    EXPECT_EQ(r.recurrence.dayOfWeekMask, 20);
    EXPECT_EQ(r.recurrence.patternEndDate, At(2010, 12, 31, 8, 15));
    EXPECT_EQ(RoundTrip("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;UNTIL=20101231T081500Z", start),
              "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;UNTIL=20101231T081500Z;WKST=SU\r\n");

    r = ToRecord("FREQ=MONTHLY;BYDAY=-1SU", start);
    EXPECT_EQ(r.recurrence.recurrenceType, 3);
    EXPECT_EQ(r.recurrence.instance, 5);
    EXPECT_EQ(r.recurrence.dayOfWeekMask, 1);
    EXPECT_EQ(r.recurrence.noEndDate, -1);
    EXPECT_EQ(RoundTrip("FREQ=MONTHLY;BYDAY=-1SU", start), "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=SU;BYSETPOS=-1;WKST=SU\r\n");

    r = ToRecord("FREQ=MONTHLY;BYDAY=2TU", start);
    EXPECT_EQ(r.recurrence.instance, 2);
    EXPECT_EQ(r.recurrence.dayOfWeekMask, 4);

    r = ToRecord("FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15", start);
    EXPECT_EQ(r.recurrence.recurrenceType, 5);
    EXPECT_EQ(r.recurrence.monthOfYear, 3);
    EXPECT_EQ(r.recurrence.dayOfMonth, 15);
    EXPECT_EQ(r.recurrence.interval, 12);
    EXPECT_EQ(RoundTrip("FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15", start),
              "RRULE:FREQ=YEARLY;INTERVAL=1;BYMONTHDAY=15;BYMONTH=3;WKST=SU\r\n");

    // a yearly rule without BYMONTH repeats in the start's month
    EXPECT_EQ(ToRecord("FREQ=YEARLY", start).recurrence.monthOfYear, 6);
    EXPECT_EQ(RoundTrip("FREQ=YEARLY", start), "RRULE:FREQ=YEARLY;INTERVAL=1;BYMONTH=6;WKST=SU\r\n");

    r = ToRecord("FREQ=DAILY;COUNT=5", start);
    EXPECT_EQ(r.recurrence.occurrences, 5);
    EXPECT_EQ(r.recurrence.patternEndDate, 0);
    EXPECT_EQ(r.recurrence.noEndDate, 0);
    EXPECT_EQ(ToRecord("FREQ=DAILY", start).recurrence.noEndDate, -1);
    EXPECT_EQ(ToRecord("FREQ=WEEKLY", start).recurrence.patternStartDate, At(2010, 6, 1));

    // an all-day rule ends on a date
    EXPECT_EQ(RoundTrip("FREQ=DAILY;UNTIL=20100630", At(2010, 6, 1), true),
              "RRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20100630;WKST=SU\r\n");
}

// Which rules a record's pattern holds whole, so that their occurrences can be judged by it;
// such a rule comes back from its record as one again.
TEST_F(Rules, RulesARecordHoldsWhole)
{
    const struct {
        const char* rule;
        bool held;
    } kCases[] = {
        {"FREQ=DAILY;INTERVAL=3", true},
        {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", true},
        {"FREQ=DAILY;INTERVAL=2;BYDAY=MO,TU,WE,TH,FR", false},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH", true},
        {"FREQ=WEEKLY;BYDAY=TU;BYHOUR=10", false},
        {"FREQ=WEEKLY;BYDAY=TU;BYMONTH=6", false},
        {"FREQ=MONTHLY", true},
        {"FREQ=MONTHLY;BYMONTHDAY=15", true},
        {"FREQ=MONTHLY;BYMONTHDAY=-1", true},
        {"FREQ=MONTHLY;BYMONTHDAY=1,15", false},
        {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", false},
        {"FREQ=MONTHLY;BYMONTHDAY=1;BYMONTH=1,7", false},
        {"FREQ=MONTHLY;BYDAY=2TU", true},
        {"FREQ=MONTHLY;BYDAY=-1SU", true},
        {"FREQ=MONTHLY;BYDAY=-2SU", false},
        {"FREQ=MONTHLY;BYDAY=5SU", false},
        {"FREQ=MONTHLY;BYDAY=MO", false},
        {"FREQ=MONTHLY;BYDAY=1MO,3MO", false},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", true},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,2", false},
        {"FREQ=MONTHLY;BYDAY=1MO;BYSETPOS=1", false},
        {"FREQ=YEARLY", true},
        {"FREQ=YEARLY;BYMONTH=3", true},
        {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15", true},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", true},
        {"FREQ=YEARLY;BYMONTH=1,7", false},
        {"FREQ=YEARLY;BYMONTHDAY=15", false},
        {"FREQ=YEARLY;BYDAY=1MO", false},
        {"FREQ=YEARLY;BYYEARDAY=100", false},
        {"FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", false},
        {"FREQ=HOURLY;INTERVAL=3", false},
    };
    const DATE start = At(2010, 6, 1, 8, 15);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(RecordHoldsRuleDays(ParseRRule(c.rule)), c.held);
        if (!c.held)
            continue;
        ICalRecurrence back;
        RecurrenceFromRecord(ToRecord(c.rule, start), back);
        EXPECT_TRUE(RecordHoldsRuleDays(back)) << Build(back);
    }
}

TEST_F(Rules, RecordsWithoutRuleText)
{
    CalendarRecord r;
    r.start = At(2010, 6, 1, 10, 0);
    ICalRecurrence rule;
    RecurrenceFromRecord(r, rule);
    EXPECT_EQ(rule.frequency, FREQ_NONE); // not recurring

    // the vCalendar reader and Outlook say so with hasRecurrence
    r.hasRecurrence = 1;
    r.recurrence.recurrenceType = 1;
    r.recurrence.dayOfWeekMask = 2;
    r.recurrence.interval = 1;
    RecurrenceFromRecord(r, rule);
    // NoEndDate 0 without a pattern end: no UNTIL of the zero date
    EXPECT_EQ(Build(rule), "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;WKST=SU\r\n");
}

} // namespace

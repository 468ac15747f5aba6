#include "convert/carried_fields.h"
#include "convert/vcal/vcal.h"

#include "calmsg_support.h"
#include "tests/summer_2010.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Write(const CalendarRecord& record)
{
    VCal converter;
    EXPECT_EQ(converter.WriteVObject(const_cast<CalendarRecord*>(&record)), 1);
    return converter.m_text.get();
}

CalendarRecord Read(const std::string& text, int want = 1)
{
    VCal converter(text.c_str());
    CalendarRecord record;
    EXPECT_EQ(converter.ReadVObject(&record), want);
    return record;
}

std::string Event(const std::string& lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST(VCalWriter, TimedRecordWithAlarmByteExact)
{
    ZonePin zone(60);
    CalendarRecord r;
    r.subject = L"Team meeting";
    r.body = L"Agenda";
    r.location = L"Room 1";
    r.start = Date(2010, 3, 5, 10);
    r.end = Date(2010, 3, 5, 11, 30);
    r.reminderSet = 1;
    r.reminderMinutesBeforeStart = 15;
    r.importance = 2;
    EXPECT_EQ(Write(r), Event("SUMMARY:Team meeting\r\n"
                              "DESCRIPTION:Agenda\r\n"
                              "DTSTART:20100305T090000Z\r\n"
                              "DTEND:20100305T103000Z\r\n"
                              "CLASS:PUBLIC\r\n"
                              "STATUS:NEEDS ACTION\r\n"
                              "LOCATION:Room 1\r\n"
                              "DALARM:20100305T084500Z\r\n"
                              "AALARM:20100305T084500Z\r\n"
                              "X-BLUETOOTH-ALLDAYEVENT:FALSE\r\n"
                              "PRIORITY:1\r\n"));
}

TEST(VCalWriter, AllDayRecordByteExact)
{
    ZonePin zone(60);
    CalendarRecord r;
    r.start = Date(2010, 3, 5);
    r.end = Date(2010, 3, 6);
    r.allDayEvent = 1;
    r.importance = 1;
    r.statusText = L"CONFIRMED";
    r.reminderSet = 1;
    r.reminderMinutesBeforeStart = 15;
    EXPECT_EQ(Write(r), Event("SUMMARY:\r\n"
                              "DESCRIPTION:\r\n"
                              "DTSTART:20100305T000000\r\n"
                              "DTEND:20100305T235959\r\n"
                              "CLASS:PUBLIC\r\n"
                              "STATUS:CONFIRMED\r\n"
                              "LOCATION:\r\n"
                              "DALARM:20100304T234500\r\n"
                              "AALARM:20100304T234500\r\n"
                              "X-BLUETOOTH-ALLDAYEVENT:TRUE\r\n"
                              "PRIORITY:2\r\n"));
}

CalendarRecord Recurring()
{
    CalendarRecord r;
    r.subject = L"Gym";
    r.start = Date(2010, 3, 5, 10);
    r.end = Date(2010, 3, 5, 11);
    r.hasRecurrence = 1;
    r.recurrence.recurrenceType = 1;
    r.recurrence.interval = 1;
    r.recurrence.dayOfWeekMask = 2 | 8;
    r.recurrence.noEndDate = -1;
    r.recurrence.startTime = Date(1899, 12, 30, 10);
    r.recurrence.endTime = Date(1899, 12, 30, 11);
    return r;
}

TEST(VCalWriter, RecurringRecordByteExactAndBack)
{
    ZonePin zone(60);
    const std::string text = Write(Recurring());
    EXPECT_EQ(text, Event("SUMMARY:Gym\r\n"
                          "DESCRIPTION:\r\n"
                          "DTSTART:20100305T090000Z\r\n"
                          "DTEND:20100305T100000Z\r\n"
                          "RRULE:W1 MO WE #0\r\n"
                          "CLASS:PUBLIC\r\n"
                          "STATUS:NEEDS ACTION\r\n"
                          "LOCATION:\r\n"
                          "X-BLUETOOTH-ALLDAYEVENT:FALSE\r\n"
                          "PRIORITY:3\r\n"));
    const CalendarRecord back = Read(text);
    EXPECT_EQ(back.subject, L"Gym");
    EXPECT_DOUBLE_EQ(back.start, Date(2010, 3, 5, 10));
    EXPECT_DOUBLE_EQ(back.end, Date(2010, 3, 5, 11));
    EXPECT_EQ(back.duration, 60);
    EXPECT_EQ(back.hasRecurrence, 1);
    EXPECT_EQ(back.recurrence.recurrenceType, 1);
    EXPECT_EQ(back.recurrence.dayOfWeekMask, 10);
    EXPECT_EQ(back.recurrence.noEndDate, -1);
    EXPECT_DOUBLE_EQ(back.recurrence.patternStartDate, Date(2010, 3, 5));
    EXPECT_DOUBLE_EQ(back.recurrence.startTime, back.start);
}

TEST(VCalWriter, TextPropertiesAndPriorities)
{
    ZonePin zone(0);
    const struct {
        const char* name;
        std::wstring subject;
        std::wstring body;
        int importance;
        const char* want;
    } kCases[] = {
        {"escaped semicolon", L"a;b", L"", 1, "SUMMARY:a\\;b\r\n"},
        {"non-ASCII", L"\u00e9", L"", 1, "SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=C3=A9\r\n"},
        {"line break", L"x", L"a\r\nb", 1, "DESCRIPTION;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=0D=0Ab\r\n"},
        {"escaped backslash", L"C:\\x", L"", 1, "SUMMARY:C:\\\\x\r\n"},
        // a lone LF or CR would end the line for other readers
        {"lone LF", L"x", L"a\nb", 1, "DESCRIPTION;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=0Ab\r\n"},
        {"lone CR", L"a\rb", L"", 1, "SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=0Db\r\n"},
        {"low importance", L"", L"", 0, "PRIORITY:3\r\n"},
        {"normal importance", L"", L"", 1, "PRIORITY:2\r\n"},
        {"high importance", L"", L"", 2, "PRIORITY:1\r\n"},
        {"unknown importance", L"", L"", 7, "PRIORITY:3\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CalendarRecord r;
        r.subject = c.subject;
        r.body = c.body;
        r.importance = c.importance;
        const std::string text = Write(r);
        EXPECT_NE(text.find(c.want), std::string::npos) << text;
        const CalendarRecord back = Read(text);
        EXPECT_EQ(back.subject, c.subject);
        EXPECT_EQ(back.body, c.body);
    }
}

TEST(VCalReader, PropertiesTable)
{
    ZonePin zone(60);
    CalendarRecord r = Read(Event("SUMMARY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=A9\r\n"
                                  "DESCRIPTION:a:b\r\n"
                                  "LOCATION;ENCODING=QUOTED-PRINTABLE:x[quorvel#1]y\r\n"
                                  "CATEGORIES:Work\r\n"
                                  "CLASS:PRIVATE\r\n"
                                  "COMPLETED:20100305T090000Z\r\n"
                                  "LAST-MODIFIED:20100306T090000Z\r\n"
                                  "RESOURCES:Projector\r\n"
                                  "URL:http://example.com/x\r\n"
                                  "UID:abc-1\r\n"
                                  "STATUS:TENTATIVE\r\n"
                                  "PRIORITY:1\r\n"
                                  "X-BLUETOOTH-ALLDAYEVENT:true\r\n"));
    EXPECT_EQ(r.subject, L"\u00e9");
    EXPECT_EQ(r.conversationTopic, L"\u00e9");
    EXPECT_EQ(r.body, L"a:b");
    EXPECT_EQ(r.location, L"x\r\ny");
    EXPECT_EQ(r.categories, L"Work");
    EXPECT_EQ(r.messageClass, L"PRIVATE");
    EXPECT_EQ(r.created, 0); // no DCREATED
    EXPECT_DOUBLE_EQ(r.replyTime, Date(2010, 3, 5, 10));
    EXPECT_DOUBLE_EQ(r.lastModified, Date(2010, 3, 6, 10));
    EXPECT_EQ(r.resources, L"Projector");
    EXPECT_EQ(r.netShowUrl, L"http://example.com/x");
    EXPECT_EQ(r.entryId, L"abc-1");
    EXPECT_EQ(r.statusText, L"TENTATIVE");
    EXPECT_EQ(r.priorityText, L"1");
    EXPECT_EQ(r.importance, 2);
    EXPECT_EQ(r.allDayEvent, 0); // only "TRUE" exactly
    EXPECT_EQ(r.hasAlarm, 0);
    EXPECT_EQ(r.reminderSet, 0);
    EXPECT_EQ(r.hasRecurrence, 0);

    // 0, an empty or unreadable value, or no PRIORITY is "undefined": the appointment's own
    // importance stays, a new one is Normal
    const struct {
        const char* line;
        int importance;
        bool held;
    } kPriorities[] = {{"PRIORITY:2\r\n", 1, true}, {"PRIORITY:3\r\n", 0, true}, {"PRIORITY:0\r\n", 1, false},
                       {"PRIORITY:\r\n", 1, false},  {"PRIORITY:high\r\n", 1, false}, {"", 1, false}};
    for (const auto& p : kPriorities) {
        SCOPED_TRACE(p.line);
        const CalendarRecord read = Read(Event(p.line));
        EXPECT_EQ(read.importance, p.importance);
        EXPECT_EQ(carried::VCalendarHeld(read, &read.importance), p.held);
    }
}

TEST(VCalReader, DatesDurationsAndAlarms)
{
    ZonePin zone(60);
    const CalendarRecord allDay = Read(Event("DTSTART:20100305T000000\r\nDTEND:20100305T235959\r\n"
                                             "X-BLUETOOTH-ALLDAYEVENT:TRUE\r\n"));
    EXPECT_EQ(allDay.allDayEvent, 1);
    EXPECT_DOUBLE_EQ(allDay.start, Date(2010, 3, 5));
    EXPECT_DOUBLE_EQ(allDay.end, Date(2010, 3, 6)); // the midnight after the last day
    EXPECT_EQ(allDay.duration, 1440);

    const CalendarRecord timed = Read(Event("DTSTART:20100305T090000Z\r\nDTEND:20100305T100000Z\r\n"
                                            "AALARM:20100305T084500Z;PT5M;2;wake\r\n"));
    EXPECT_DOUBLE_EQ(timed.start, Date(2010, 3, 5, 10));
    EXPECT_EQ(timed.duration, 60);
    EXPECT_EQ(timed.hasAlarm, 1);
    EXPECT_EQ(timed.reminderSet, 1);
    EXPECT_EQ(timed.reminderMinutesBeforeStart, 15);

    EXPECT_EQ(Read(Event("DTSTART:20100305T100000Z\r\nDTEND:20100305T090000Z\r\n")).duration, 0);
    EXPECT_EQ(Read(Event("DTSTART:2010\r\n")).start, 0); // no valid date: unchanged
}

TEST(VCalReader, RuleSplitsTheStartAndFinishesThePattern)
{
    ZonePin zone(-300);
    const CalendarRecord r = Read(Event("DTSTART:20100305T010000Z\r\nDTEND:20100305T020000Z\r\nRRULE:D1 #1439\r\n"));
    EXPECT_DOUBLE_EQ(r.start, Date(2010, 3, 4, 20));
    EXPECT_DOUBLE_EQ(r.end, Date(2010, 3, 4, 21));
    EXPECT_DOUBLE_EQ(r.recurrence.patternStartDate, Date(2010, 3, 4)); // the local date
    EXPECT_DOUBLE_EQ(r.recurrence.startTime, r.start);
    EXPECT_DOUBLE_EQ(r.recurrence.endTime, r.end);
    EXPECT_EQ(r.hasRecurrence, 1);
    // kept: peers write 1439 for a daily rule of 1440 occurrences
    EXPECT_EQ(r.recurrence.occurrences, 1440);
    EXPECT_EQ(r.recurrence.patternEndDate, 0);
}

// Phones' forms of local and all-day times: a time without "Z" is local as written, and an
// all-day item ends at the midnight after its last day whichever end form the phone sends.
TEST(VCalReader, LocalAndAllDayForms)
{
    for (int offset : {-300, 60, 540}) {
        ZonePin zone(offset);
        const struct {
            const char* name;
            const char* lines;
            DATE start, end;
            int alarmMinutes;
        } kCases[] = {
            {"floating times", "DTSTART:20100305T100000\r\nDTEND:20100305T113000\r\n", Date(2010, 3, 5, 10),
             Date(2010, 3, 5, 11, 30), -1},
            {"all-day, last second", "DTSTART:20100305T000000\r\nDTEND:20100306T235959\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n",
             Date(2010, 3, 5), Date(2010, 3, 7), -1},
            {"all-day, next midnight", "DTSTART:20100305T000000\r\nDTEND:20100306T000000\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n",
             Date(2010, 3, 5), Date(2010, 3, 6), -1},
            {"all-day, dates only", "DTSTART:20100305\r\nDTEND:20100305\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n",
             Date(2010, 3, 5), Date(2010, 3, 6), -1},
            {"all-day alarm, local", "DTSTART:20100305T000000\r\nDTEND:20100305T235959\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n"
             "DALARM:20100304T234500\r\n", Date(2010, 3, 5), Date(2010, 3, 6), 15},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(offset));
            const CalendarRecord r = Read(Event(c.lines));
            EXPECT_DOUBLE_EQ(r.start, c.start);
            EXPECT_DOUBLE_EQ(r.end, c.end);
            if (c.alarmMinutes >= 0)
                EXPECT_EQ(r.reminderMinutesBeforeStart, c.alarmMinutes);
        }
    }
}

// A series goes out at its local moment in UTC, an all-day series by its days: a yearly
// all-day series on 5 March stays on 5 March east of UTC.
TEST(VCalConverter, SeriesStartsWhereTheyStart)
{
    ZonePin zone(60);
    CalendarRecord r = Recurring();
    r.start = Date(2010, 3, 5, 0, 30);
    r.end = Date(2010, 3, 5, 1, 30);
    r.recurrence.startTime = Date(1899, 12, 30, 0, 30);
    r.recurrence.endTime = Date(1899, 12, 30, 1, 30);
    const std::string timed = Write(r);
    EXPECT_NE(timed.find("DTSTART:20100304T233000Z\r\nDTEND:20100305T003000Z\r\n"), std::string::npos) << timed;
    EXPECT_DOUBLE_EQ(Read(timed).start, r.start);
    EXPECT_DOUBLE_EQ(Read(timed).recurrence.patternStartDate, Date(2010, 3, 5));

    CalendarRecord yearly;
    yearly.allDayEvent = 1;
    yearly.start = Date(2010, 3, 5);
    yearly.end = Date(2010, 3, 6);
    yearly.hasRecurrence = 1;
    yearly.recurrence.recurrenceType = 5;
    yearly.recurrence.interval = 12;
    yearly.recurrence.monthOfYear = 3;
    yearly.recurrence.dayOfMonth = 5;
    yearly.recurrence.noEndDate = -1;
    yearly.recurrence.startTime = Date(1899, 12, 30);
    yearly.recurrence.endTime = Date(1899, 12, 30);
    const std::string text = Write(yearly);
    EXPECT_NE(text.find("DTSTART:20100305T000000\r\nDTEND:20100305T235959\r\n"), std::string::npos) << text;
    const CalendarRecord back = Read(text);
    EXPECT_DOUBLE_EQ(back.start, Date(2010, 3, 5));
    EXPECT_DOUBLE_EQ(back.end, Date(2010, 3, 6));
    EXPECT_DOUBLE_EQ(back.recurrence.patternStartDate, Date(2010, 3, 5));
}

TEST(VCalReader, ToDoItemsAreRefused)
{
    CalendarRecord r;
    r.subject = L"keep";
    VCal converter("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(converter.ReadVObject(&r), 0);
    EXPECT_EQ(r.subject, L"keep");
    // an appointment's text may name a to-do, on a line of its own once decoded
    const CalendarRecord named = Read(Event("SUMMARY:BEGIN:VTODO\r\n"
                                            "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:a=0D=0A=\r\nBEGIN:VTODO\r\n"));
    EXPECT_EQ(named.subject, L"BEGIN:VTODO");
    EXPECT_EQ(named.body, L"a\r\nBEGIN:VTODO");
    // what is not one calendar object is refused: an update must never write an empty record
    for (const char* text : {"no event at all", "SUMMARY:x\r\n", "BEGIN:VCALENDAR\nSUMMARY:x\nEND:VCALENDAR\n",
                             "BEGIN:VCARD\r\nN:x\r\nEND:VCARD\r\n", "BEGIN:VCALENDAR\r\nSUMMARY:x\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Read(text, 0).subject, L"");
    }
}

TEST(VCalConverter, ElapsedTimeHonoursDaylightSaving)
{
    Summer2010 rules;
    ZonePin zone(60, &rules);
    const CalendarRecord r = Read(Event("DTSTART:20100327T230000Z\r\nDTEND:20100328T020000Z\r\n"));
    EXPECT_DOUBLE_EQ(r.start, Date(2010, 3, 28, 0));
    EXPECT_DOUBLE_EQ(r.end, Date(2010, 3, 28, 4));
    EXPECT_EQ(r.duration, 180); // the hour skipped did not happen

    CalendarRecord alarm;
    alarm.start = Date(2010, 3, 28, 3);
    alarm.reminderSet = 1;
    alarm.reminderMinutesBeforeStart = 120;
    EXPECT_NE(Write(alarm).find("DALARM:20100327T230000Z\r\n"), std::string::npos);
}

// A phone's yearly rule with a count is written with its count, and reads back the same.
TEST(VCalConverter, YearlyRuleKeepsItsCount)
{
    ZonePin zone(60);
    const CalendarRecord read =
        Read(Event("SUMMARY:Birthday\r\nDTSTART:20060406T180000Z\r\nDTEND:20060406T190000Z\r\nRRULE:YM1 4 #2\r\n"));
    EXPECT_EQ(read.recurrence.recurrenceType, 5);
    EXPECT_EQ(read.recurrence.monthOfYear, 4);
    EXPECT_EQ(read.recurrence.occurrences, 2);
    EXPECT_EQ(read.recurrence.noEndDate, 0);
    const std::string written = Write(read);
    EXPECT_NE(written.find("\r\nRRULE:YM1 4 #2\r\n"), std::string::npos) << written;
    const CalendarRecord back = Read(written);
    EXPECT_EQ(back.recurrence.recurrenceType, 5);
    EXPECT_EQ(back.recurrence.monthOfYear, 4);
    EXPECT_EQ(back.recurrence.occurrences, 2);
    EXPECT_EQ(back.recurrence.noEndDate, 0);
    EXPECT_DOUBLE_EQ(back.start, read.start);
}

} // namespace

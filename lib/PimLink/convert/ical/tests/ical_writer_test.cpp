#include "ical_test_support.h"

#include <gtest/gtest.h>

namespace {

DATE UtcDate(int y, int mo, int d, int h, int mi)
{
    DATE date = 0;
    CivilToDate(CivilTime{y, mo, d, h, mi, 0}, date);
    return date;
}

TEST(ICalWriter, EventLinesInOrder)
{
    ICalEvent* e = NewICalEvent();
    e->description = L"d";
    e->stamp = UtcDate(2010, 5, 1, 9, 0);
    e->startInstant = UtcDate(2010, 6, 1, 8, 15);
    e->endInstant = UtcDate(2010, 6, 1, 9, 15);
    e->location = L"l";
    e->summary = L"s";
    e->uid = L"u";
    e->url = L"http://x";
    e->hasAlarm = 1;
    e->alarmOffset = -15;
    e->rule = ParseRRule("FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10");
    std::wstring text;
    WriteVEvent(*e, text);
    EXPECT_EQ(Narrow(text), "BEGIN:VEVENT\r\nDESCRIPTION:d\r\nDTSTAMP:20100501T090000Z\r\n"
                            "DTSTART:20100601T081500Z\r\nDTEND:20100601T091500Z\r\n"
                            "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10;WKST=SU\r\n"
                            "LOCATION:l\r\nSUMMARY:s\r\nUID:u\r\nURL:http://x\r\n"
                            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                            "END:VEVENT\r\n");

    ICalEvent* allDay = NewICalEvent();
    allDay->isAllDay = 1;
    allDay->startInstant = UtcDate(2010, 1, 31, 0, 0);
    allDay->endInstant = UtcDate(2010, 2, 1, 0, 0);
    WriteVEvent(*allDay, text);
    EXPECT_EQ(Narrow(text), "BEGIN:VEVENT\r\nDTSTAMP:18991230T000000Z\r\n"
                            "DTSTART;VALUE=DATE:20100131\r\nDTEND;VALUE=DATE:20100201\r\nEND:VEVENT\r\n");
    delete e;
    delete allDay;
}

TEST(ICalWriter, AlarmOffsets)
{
    const struct {
        int minutes;
        const char* text;
    } kCases[] = {{-90, "-PT90M"}, {-60, "-PT1H"}, {-2880, "-P2D"}, {0, "P0W"}, {-10080, "-P1W"}, {-15, "-PT15M"},
                  {30, "PT30M"}};
    for (const auto& c : kCases)
        EXPECT_EQ(Narrow(FormatAlarmOffset(c.minutes)), c.text) << c.minutes;
}

TEST(ICalWriter, CalendarEscapesTextsOfChangedEvents)
{
    ReadCalendar read(EventCalendar("SUMMARY:Lunch\\, Bob\r\nDTSTART:20100101T101500Z\r\nDTEND:20100101T111500Z\r\n"
                                    "UID:a,b\r\nX-KEEP:1\r\nDURATION:PT1H\r\n"));
    ICalEvent* e = read.calendar.firstEvent;
    e->isModified = 1;
    e->description = L"x\\y\r\nz\nw";
    e->location = L"a;b";
    std::wstring text;
    WriteICalendar(read.calendar, text);
    EXPECT_EQ(Narrow(text), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDESCRIPTION:x\\\\y\\nz\\nw\r\n"
                            "DTSTAMP:18991230T000000Z\r\nDTSTART:20100101T101500Z\r\nDTEND:20100101T111500Z\r\n"
                            "LOCATION:a\\;b\r\nSUMMARY:Lunch\\, Bob\r\nUID:a,b\r\n"
                            "X-KEEP:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

// A line break of any form in a phone's text is "\n" in the file: a bare CR inside a
// content line ends the line for readers that end lines there, and a trailing one is lost.
TEST(ICalWriter, LineBreaksOfEveryFormAreEscaped)
{
    const struct {
        const char* name;
        const wchar_t* summary;
        const char* line;
    } kCases[] = {
        {"lone CR", L"Lunch\rBob", "SUMMARY:Lunch\\nBob\r\n"},
        {"trailing CR", L"abc\r", "SUMMARY:abc\\n\r\n"},
        {"CR before CR LF", L"a\r\r\nb", "SUMMARY:a\\n\\nb\r\n"},
        {"LF CR", L"a\n\rb", "SUMMARY:a\\n\\nb\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ReadCalendar read(EventCalendar("SUMMARY:x\r\nDTSTART:20100101T101500Z\r\n"));
        read.calendar.firstEvent->isModified = 1;
        read.calendar.firstEvent->summary = c.summary;
        std::wstring text;
        WriteICalendar(read.calendar, text);
        const std::string written = Narrow(text);
        EXPECT_NE(written.find(c.line), std::string::npos) << written;
        for (size_t cr = written.find('\r'); cr != std::string::npos; cr = written.find('\r', cr + 1))
            EXPECT_EQ(written[cr + 1], '\n') << "a CR without LF at " << cr;

        // read back and written again, the file stays as it is
        ReadCalendar again(written);
        again.calendar.firstEvent->isModified = 1;
        std::wstring second;
        WriteICalendar(again.calendar, second);
        EXPECT_EQ(Narrow(second), written);
    }
}

TEST(ICalWriter, UnchangedEventsAndKeptContentAsRead)
{
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Home\r\n"
                             "BEGIN:VTODO\r\nSUMMARY:t\r\nEND:VTODO\r\n"
                             "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20100101T101500Z\r\nEXDATE:20100108T101500Z\r\n"
                             "RRULE:FREQ=DAILY;BYHOUR=9,10\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ReadCalendar read(text);
    std::wstring written;
    WriteICalendar(read.calendar, written);
    EXPECT_EQ(Narrow(written), text);
}

TEST(ICalWriter, KeptComponentCutOffByTheEndIsClosed)
{
    // the event comes first in the file, the to-do never ends: written again, the to-do
    // goes before the events and must not swallow them
    ReadCalendar first("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nBEGIN:X-PART\r\n"
                       "SUMMARY:cut");
    std::wstring text;
    WriteICalendar(first.calendar, text);
    EXPECT_EQ(Narrow(text), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nBEGIN:X-PART\r\nSUMMARY:cut\r\n"
                            "END:X-PART\r\nEND:VTODO\r\nBEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ReadCalendar second(Narrow(text));
    EXPECT_EQ(second.calendar.eventCount, 1u);
}

TEST(ICalWriter, ReadWriteReadKeepsTheModel)
{
    ReadCalendar first(EventCalendar("SUMMARY:a\\, b\\; c\\\\\r\nDESCRIPTION:l1\\nl2\r\nDTSTART:20100101T101500Z\r\n"
                                     "DURATION:PT45M\r\nRRULE:FREQ=MONTHLY;BYDAY=-1SU\r\n"
                                     "BEGIN:VALARM\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"));
    first.calendar.firstEvent->isModified = 1;
    std::wstring text;
    WriteICalendar(first.calendar, text);
    ReadCalendar second(Narrow(text));
    const ICalEvent* a = first.Event(0);
    const ICalEvent* b = second.Event(0);
    EXPECT_EQ(b->summary, a->summary);
    EXPECT_EQ(b->description, L"l1\nl2");
    EXPECT_EQ(b->startInstant, a->startInstant);
    EXPECT_EQ(b->endInstant, a->endInstant);
    EXPECT_EQ(b->alarmOffset, -60);
    std::wstring ruleA, ruleB;
    BuildRRule(a->rule, ruleA);
    BuildRRule(b->rule, ruleB);
    EXPECT_EQ(Narrow(ruleB), "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1SU;WKST=SU\r\n");
    EXPECT_EQ(ruleA, ruleB);
}

} // namespace

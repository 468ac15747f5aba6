// Sample output for the independent checks (check_ical.py), at UTC+02:00:
//   pimlink_ical_samples write DIR   DIR/writer.ics made by our writer and DIR/writer.expect,
//                                    one line per event: summary, description and location
//                                    as UTF-8 in hex, start, end, alarm minutes, RRULE value
//   pimlink_ical_samples rules       each stdin line "DTSTART RULE": the rule rebuilt through
//                                    a calendar record, as an RRULE value
//   pimlink_ical_samples zones FILE  the UTC start of each event of the calendar FILE
#include "records/calendar_record.h"
#include "folders/time_zone.h"
#include "convert/ical/ical_model.h"
#include "seams/timezone.h"
#include "text/charsets.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

DATE At(int year, int month, int day, int hour = 0, int minute = 0)
{
    DATE date = 0;
    CivilToDate(CivilTime{year, month, day, hour, minute, 0}, date);
    return date;
}

std::string Utf8(const std::wstring& text) { return WideToCharset(text, L"UTF-8"); }

std::string Hex(const std::wstring& text)
{
    std::string out;
    char pair[3];
    for (unsigned char c : Utf8(text)) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out.empty() ? "-" : out;
}

std::string Text(const std::wstring& text) { return Utf8(text); }

ICalEvent* AddEvent(ICalCalendar& calendar)
{
    ICalEvent* event = NewICalEvent();
    (calendar.lastEvent ? calendar.lastEvent->next : calendar.firstEvent) = event;
    calendar.lastEvent = event;
    ++calendar.eventCount;
    event->isModified = 1;
    event->stamp = At(2010, 5, 1, 9);
    return event;
}

bool WriteSamples(const std::string& dir)
{
    ICalCalendar calendar;
    ICalEvent* e = AddEvent(calendar);
    e->summary = L"Lunch, Bob; \\ test";
    e->description = L"Line 1\r\nLine 2\nLine 3, with; marks \\ end";
    e->location = L"Caf\u00e9 \u20ac";
    e->uid = L"u1";
    e->startInstant = At(2010, 6, 1, 8, 15);
    e->endInstant = At(2010, 6, 1, 9, 45);
    e->hasAlarm = 1;
    e->alarmOffset = -15;
    e->rule = ParseRRule("FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10");

    e = AddEvent(calendar);
    e->summary = L"Holiday";
    e->uid = L"u2";
    e->isAllDay = 1;
    e->startInstant = At(2010, 12, 24);
    e->endInstant = At(2010, 12, 26);
    e->hasAlarm = 1;
    e->alarmOffset = -1440;
    e->rule = ParseRRule("FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=24");

    e = AddEvent(calendar);
    e->summary = L"Last Sunday";
    // python3-icalendar 4.0.3 reads an escaped backslash before "n" as a line break: no such pair
    e->description = L"C:\\temp\\x; a, b";
    e->uid = L"\u00fc-3";
    e->url = L"http://example.com/\u00e4";
    e->startInstant = At(2010, 1, 31, 18);
    e->endInstant = At(2010, 1, 31, 19, 30);
    e->hasAlarm = 1;
    e->alarmOffset = -90;
    e->rule = ParseRRule("FREQ=MONTHLY;BYDAY=-1SU;UNTIL=20101231T180000Z");

    e = AddEvent(calendar);
    e->uid = L"u4";
    e->startInstant = At(2010, 2, 1, 7);
    e->endInstant = At(2010, 2, 1, 7, 30);
    e->rule = ParseRRule("FREQ=HOURLY;INTERVAL=2;COUNT=3");

    std::wstring text;
    WriteICalendar(calendar, text);
    const std::string bytes = Utf8(text);
    FILE* file = std::fopen((dir + "/writer.ics").c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    FILE* expect = std::fopen((dir + "/writer.expect").c_str(), "wb");
    if (!expect)
        return false;
    for (const ICalEvent* event = calendar.firstEvent; event; event = event->next) {
        std::wstring rule;
        BuildRRule(event->rule, rule);
        const std::string ruleValue = Text(rule).substr(6, rule.size() - 8);
        const std::string start = Text(event->isAllDay ? FormatICalDate(event->startInstant)
                                                       : FormatUtcDateTime(event->startInstant));
        const std::string end = Text(event->isAllDay ? FormatICalDate(event->endInstant)
                                                     : FormatUtcDateTime(event->endInstant));
        std::fprintf(expect, "%s %s %s %s %s %s %d %s\n", Hex(event->summary).c_str(),
                     Hex(event->description).c_str(), Hex(event->location).c_str(), Hex(event->uid).c_str(),
                     start.c_str(), end.c_str(), event->alarmOffset, ruleValue.c_str());
    }
    std::fclose(expect);
    FreeICalCalendar(calendar);
    return true;
}

// DTSTART and rule on each line; the rule goes through a record as the store hands it out
// and takes it back.
void RebuildRules()
{
    std::string start, rule;
    while (std::cin >> start >> rule) {
        const ICalTime t = ParseICalTime(start.c_str());
        const bool allDay = t.isDate != 0;
        const DATE instant = ICalTimeToDate(t);
        CalendarRecord record;
        record.allDayEvent = allDay ? 1 : 0;
        record.start = allDay ? instant : GetLocalTimeFromUTCTime(instant);
        RecurrenceToRecord(ParseRRule(rule.c_str()), instant, instant, record);
        ICalRecurrence back;
        RecurrenceFromRecord(record, back);
        std::wstring line;
        if (back.frequency != FREQ_NONE)
            BuildRRule(back, line);
        std::cout << (line.empty() ? std::string("-") : Text(line).substr(6, line.size() - 8)) << "\n";
    }
}

int ZoneStarts(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 2;
    ICalCalendar calendar;
    calendar.input.file = file;
    ReadICalendar(calendar);
    std::fclose(file);
    for (const ICalEvent* event = calendar.firstEvent; event; event = event->next)
        std::cout << Text(FormatUtcDateTime(event->startInstant)) << "\n";
    FreeICalCalendar(calendar);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    seams::FixedTimeZone zone(120);
    seams::SetTimeZone(&zone);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3)
        return WriteSamples(argv[2]) ? 0 : 1;
    if (command == "rules") {
        RebuildRules();
        return 0;
    }
    if (command == "zones" && argc == 3)
        return ZoneStarts(argv[2]);
    std::fprintf(stderr, "usage: pimlink_ical_samples write DIR | rules | zones FILE\n");
    return 2;
}

#pragma once
// Every edit a phone makes to one line of an event: our event without the line, with its value
// empty, with a new value (the event as our writer sends it so edited); each with the record a
// store must then hold. The line table names every field the vCalendar's own field table
// (carried::VCalendarFields) carries, so a field added there needs its line here. An event
// keeps its times when a time line comes empty, and loses its alarm or its rule when theirs
// does; a PRIORITY or an all-day line sent empty keeps its fields.

#include "convert/carried_fields.h"
#include "convert/vcal/vcal.h"
#include "convert/vcal/vcal_times.h"
#include "phone_text.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

struct EventEdit {
    std::string name;
    std::string text;
    CalendarRecord want;
};

namespace eventedits {

inline std::string EventOf(const CalendarRecord& record)
{
    VCal writer;
    writer.WriteVObject(const_cast<CalendarRecord*>(&record));
    return writer.m_text ? writer.m_text.get() : "";
}

// One line of our event (an alarm goes out twice): the carried fields it holds, the edit that
// gives it a new value, and what sent empty does to a record (none: it keeps them).
struct Line {
    std::vector<std::string> names;
    std::vector<std::string> fields;
    void (*edit)(CalendarRecord&);
    void (*emptied)(CalendarRecord&);
};

inline int32_t Minutes(DATE from, DATE to) { return int32_t(std::llround((to - from) * 1440)); }

// a timed item's time moves a quarter of an hour, an all-day item's a day
inline DATE Step(const CalendarRecord& r) { return r.allDayEvent ? 1.0 : 15.0 / 1440; }

inline const std::vector<Line>& Lines()
{
    static const std::vector<Line> lines = {
        {{"SUMMARY"},
         {"subject", "conversationTopic"},
         [](CalendarRecord& r) { r.subject = r.conversationTopic = L"Zq subject"; },
         [](CalendarRecord& r) { r.subject.clear(), r.conversationTopic.clear(); }},
        {{"DESCRIPTION"},
         {"body"},
         [](CalendarRecord& r) { r.body = L"Zq body"; },
         [](CalendarRecord& r) { r.body.clear(); }},
        {{"LOCATION"},
         {"location"},
         [](CalendarRecord& r) { r.location = L"Zq location"; },
         [](CalendarRecord& r) { r.location.clear(); }},
        {{"STATUS"},
         {"statusText"},
         [](CalendarRecord& r) { r.statusText = r.statusText == L"TENTATIVE" ? L"ACCEPTED" : L"TENTATIVE"; },
         [](CalendarRecord& r) { r.statusText.clear(); }},
        // sent empty, "undefined"
        {{"PRIORITY"},
         {"importance", "priorityText"},
         [](CalendarRecord& r) {
             r.importance = r.importance == 2 ? 0 : 2;
             r.priorityText = r.importance == 2 ? L"1" : L"3";
         },
         nullptr},
        // the alarm keeps its distance from the start; a series starts with its item
        {{"DTSTART"},
         {"start"},
         [](CalendarRecord& r) {
             const DATE step = Step(r);
             r.start += step;
             r.recurrence.startTime += r.hasRecurrence ? step : 0;
             r.duration = Minutes(r.start, r.end);
         },
         nullptr},
        {{"DTEND"},
         {"end", "duration"},
         [](CalendarRecord& r) {
             const DATE step = Step(r);
             r.end += step;
             r.recurrence.endTime += r.hasRecurrence ? step : 0;
             r.duration = Minutes(r.start, r.end);
         },
         nullptr},
        {{"DALARM", "AALARM"},
         {"hasAlarm", "reminderSet", "reminderMinutesBeforeStart"},
         [](CalendarRecord& r) {
             r.reminderMinutesBeforeStart = r.reminderSet ? r.reminderMinutesBeforeStart + 15 : 15;
             r.reminderSet = r.hasAlarm = 1;
         },
         [](CalendarRecord& r) { r.hasAlarm = r.reminderSet = r.reminderMinutesBeforeStart = 0; }},
        // a series repeats every other time; sent empty, the item is a single event
        {{"RRULE"},
         {"hasRecurrence", "recurrence"},
         [](CalendarRecord& r) { r.recurrence.interval += r.hasRecurrence ? 1 : 0; },
         [](CalendarRecord& r) { r.hasRecurrence = r.isRecurring = 0; }},
        // a timed item becomes its first day, an all-day one that day's 9 to 10
        {{"X-BLUETOOTH-ALLDAYEVENT"},
         {"allDayEvent"},
         [](CalendarRecord& r) {
             const DATE day = vcaltimes::DateOf(r.start);
             r.allDayEvent = !r.allDayEvent;
             r.start = r.allDayEvent ? day : day + 9.0 / 24;
             r.end = r.allDayEvent ? day + 1 : day + 10.0 / 24;
             r.duration = Minutes(r.start, r.end);
             r.recurrence.startTime = r.hasRecurrence ? r.start : r.recurrence.startTime;
             r.recurrence.endTime = r.hasRecurrence ? r.end : r.recurrence.endTime;
         },
         nullptr},
    };
    return lines;
}

// `r` as a store keeps it: each time to the second, the pattern's times as times of day.
inline CalendarRecord AsKept(CalendarRecord r)
{
    auto second = [](DATE& time) { time = std::round(time * 86400) / 86400; };
    for (DATE* time : {&r.start, &r.end, &r.created, &r.recurrence.patternStartDate, &r.recurrence.patternEndDate})
        second(*time);
    for (DATE* time : {&r.recurrence.startTime, &r.recurrence.endTime}) {
        second(*time);
        *time -= std::floor(*time);
    }
    return r;
}

// The edits of every line of `stored`'s event that the event holds.
inline std::vector<EventEdit> EditsOf(const CalendarRecord& stored)
{
    std::vector<EventEdit> edits;
    const std::string event = EventOf(stored);
    for (const Line& line : Lines()) {
        std::vector<std::string> begins;
        std::string empty;
        for (const std::string& name : line.names) {
            begins.push_back(name + ":");
            begins.push_back(name + ";");
            empty += name + ":\r\n";
        }
        const std::string without = AsThePhoneSends(event, begins, "", "END:VEVENT");
        if (without != event) {
            edits.push_back({line.names[0] + ": no line", without, stored});
            EventEdit emptied{line.names[0] + ": sent empty", AsThePhoneSends(event, begins, empty, "END:VEVENT"),
                              stored};
            if (line.emptied)
                line.emptied(emptied.want);
            edits.push_back(emptied);
        }
        CalendarRecord changed = stored;
        line.edit(changed);
        const std::string edited = EventOf(changed);
        if (edited != event)
            edits.push_back({line.names[0] + ": a new value", edited, changed});
    }
    return edits;
}

} // namespace eventedits

#pragma once
// The iCalendar 2.0 model of the Windows Calendar file: time zones with their observances,
// events with one reminder and one recurrence rule, and the reader's state. Instants leave
// the reader as DATE values (UTC for timed events, the floating date for all-day events).
//
// Besides the model the calendar keeps, as read, what the model does not hold (time-zone
// definitions, to-dos and other components, calendar properties, unread event properties),
// so that a rewrite of the file loses none of it.

#include "records/ole_date.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ICalTimeZone;

// A date-time as written in the file. The null time has every field zero and no zone.
struct ICalTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t isUtc;  // the value ended in "Z"
    int32_t isDate; // a value of date only
    const ICalTimeZone* zone;
};

struct ICalDuration {
    int32_t isNegative;
    int32_t days;
    int32_t weeks;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
};

// Every list ends with this marker; a list whose first entry is the marker is not given.
enum : int32_t { kICalAbsent = 0x7f7f7f7f };

enum ICalFrequency : int32_t {
    FREQ_SECONDLY = 0,
    FREQ_MINUTELY = 1,
    FREQ_HOURLY = 2,
    FREQ_DAILY = 3,
    FREQ_WEEKLY = 4,
    FREQ_MONTHLY = 5,
    FREQ_YEARLY = 6,
    FREQ_NONE = 7,
};

// One parsed RRULE. A BYDAY entry is sign x (weekday + 8 x position), weekday 1 Sunday to
// 7 Saturday (0 for a name not recognised), position 0 when none was given.
struct ICalRecurrence {
    int32_t frequency;
    int32_t count;
    int32_t interval;
    ICalTime until;
    uint32_t weekdayMask; // Sunday 1, Monday 2, ... Saturday 64
    int32_t bySecond[61];
    int32_t byMinute[61];
    int32_t byHour[25];
    int32_t byDay[364];
    int32_t byMonthDay[32];
    int32_t byYearDay[367];
    int32_t byWeekNo[54];
    int32_t byMonth[13];
    int32_t bySetPos[367];
};

enum ICalObservanceKind : int32_t { OBSERVANCE_DAYLIGHT = 0, OBSERVANCE_STANDARD = 1 };

struct ICalObservance {
    ICalObservance* next;
    int32_t kind;
    ICalTime onset; // its DTSTART, never converted
    ICalRecurrence rule;
    int32_t offset; // seconds east of UTC (TZOFFSETTO)
};

struct ICalTimeZone {
    ICalTimeZone* next;
    ICalObservance* firstObservance;
    ICalObservance* lastObservance;
    ICalObservance* currentObservance;
    std::wstring tzid;
    int32_t hasDaylight;
};

struct ICalEvent {
    ICalEvent* next;
    std::wstring description;
    std::wstring location;
    std::wstring summary;
    std::wstring uid;
    std::wstring url;
    DATE stamp; // DTSTAMP, UTC
    int32_t isAllDay;
    ICalTime start;
    ICalTime end;
    DATE startInstant;
    DATE endInstant;
    int32_t hasAlarm;
    int32_t alarmOffset; // minutes relative to the start, negative before it
    int32_t alarmAnchor; // what the alarm as read counts from (ICalAlarmAnchor)
    std::wstring ownText;
    ICalRecurrence rule;

    // What the reader saw: the duration, and whether DTEND and DURATION were given.
    ICalDuration duration;
    int32_t hasEnd;
    int32_t hasDuration;
    // The VEVENT as read (unfolded lines, CR LF each) while it is unchanged; an event that
    // was not read to its END, or that the store changed, is written from the model.
    std::string readText;
    int32_t isReadComplete;
    int32_t isModified;
    // Content lines the model does not hold (EXDATE, ATTENDEE, X- properties, rules that
    // could not be read, ...), kept for an event written from the model.
    std::vector<std::string> unreadLines;
    // The RRULE line as read, written in place of the built one while the rule stays.
    std::string ruleLine;
    // The VALARM blocks as read (unfolded lines, CR LF each), written in place of the built
    // block while the reminder stays the one read: an alarm on a date, a sound or a trigger
    // from the end is kept whole, though the model holds only its moment.
    std::string alarmText;
    // The reader's view of the first block's TRIGGER: read at all, its own minutes, and an
    // absolute moment; the offset follows from them once the instants are known.
    int32_t hasAlarmTrigger;
    int32_t alarmTrigger;
    ICalTime alarmAt;
};

// Where an alarm's trigger counts from. The offset is always from the start; an alarm that
// counts from the end moves with the end, one at a moment stays there.
enum ICalAlarmAnchor : int32_t { ALARM_FROM_START = 0, ALARM_FROM_END = 1, ALARM_AT_MOMENT = 2 };

enum class ICalReaderState : int32_t {
    Skip = 0,       // properties ignored until the next BEGIN or END
    Outside = 1,    // before the first or after the last VCALENDAR
    InCalendar = 2,
    InTimeZone = 3,
    InStandard = 4,
    InDaylight = 5,
    InEvent = 6,
    InAlarm = 7,
    InToDo = 8,
};

enum { kICalChunkSize = 80 };

// Where the line reader takes its bytes: an open C stream or bytes in memory.
struct ICalInput {
    FILE* file = nullptr;
    const char* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    bool hasFailed = false; // the stream reported a read error
};

struct ICalCalendar {
    ICalTimeZone* firstTimeZone = nullptr;
    ICalTimeZone* lastTimeZone = nullptr;
    ICalTimeZone* currentTimeZone = nullptr;
    ICalEvent* firstEvent = nullptr;
    ICalEvent* lastEvent = nullptr;
    ICalEvent* currentEvent = nullptr;
    uint32_t eventCount = 0;
    ICalReaderState state = ICalReaderState::Outside;

    int chunkSize = kICalChunkSize;
    char chunk[kICalChunkSize] = {};
    int isChunkFull = 0;
    int isContinuation = 0;
    ICalInput input;

    // Kept as read for the rewrite: calendar properties other than the fixed header, and
    // the text of every component beside the events (VTIMEZONE, VTODO, unknown ones).
    std::vector<std::string> keptProperties;
    std::string keptComponents;
    int keptDepth = 0;         // nesting inside a kept component; 0 outside
    std::vector<std::string> keptOpen; // names of the kept components not yet ended
    int isKeptTimeZone = 0;    // the kept component is a VTIMEZONE, which the model reads too
    int isInCalendarBlock = 0; // between BEGIN:VCALENDAR and its END
    int isInEventBlock = 0;    // between BEGIN:VEVENT and its END
    int isInAlarmBlock = 0;    // between BEGIN:VALARM and its END inside an event
};

// The next content line of the input, unfolded, without its line break; false at the end.
bool ReadICalLine(ICalCalendar& calendar, std::string& line);
// Applies one content line; null is the end of the input.
void ParseICalendar(const char* line, ICalCalendar& calendar);
// Reads the calendar's whole input with the two above.
void ReadICalendar(ICalCalendar& calendar);
// Replaces text with the event's VEVENT text, each line ended by CR LF.
void WriteVEvent(const ICalEvent& event, std::wstring& text);
// Replaces text with the calendar's text.
void WriteICalendar(const ICalCalendar& calendar, std::wstring& text);
void FreeICalCalendar(ICalCalendar& calendar);

// A new event with the values of creation (empty texts, zero dates, no rule).
ICalEvent* NewICalEvent();

ICalTime ParseICalTime(const char* text);
// <0, 0, >0 as a is earlier, equal, later than b (zones and UTC flags not looked at).
int CompareICalTime(const ICalTime& a, const ICalTime& b);
// A local date-time to UTC in place: by its zone's observances, a floating time by the
// computer's zone rules for its own date. Dates and UTC times stay.
void ICalTimeToUtc(ICalTime& time);
// A UTC instant as a date-time of the frame's kind: the local time of the frame's zone, UTC
// for a UTC frame, else floating (the computer's local time at that instant). The inverse of
// ICalTimeToUtc.
ICalTime ICalTimeFromUtc(DATE utc, const ICalTime& frame);
// The six fields as a DATE; zero when they form no valid date.
DATE ICalTimeToDate(const ICalTime& time);
DATE CurrentUtcDate();
std::wstring FormatUtcDateTime(DATE date);
std::wstring FormatICalDate(DATE date);
ICalDuration ParseICalDuration(const char* text);
int32_t ParseUtcOffset(const char* text);
std::string UnescapeICalText(const char* text);
std::wstring FormatAlarmOffset(int32_t minutes);

// Recurrence rules.
ICalRecurrence ParseRRule(const char* text);
// Replaces text with the RRULE line of the rule, CR LF included.
void BuildRRule(const ICalRecurrence& rule, std::wstring& text);
void ClearICalRecurrence(ICalRecurrence& rule);

class CalendarRecord;
// The record's recurrence fields from an event's rule and its start and end as the record
// holds them (local time; an all-day event's dates as they are).
void RecurrenceToRecord(const ICalRecurrence& rule, DATE start, DATE end, CalendarRecord& record);
// The rule of a record's recurrence fields.
void RecurrenceFromRecord(const CalendarRecord& record, ICalRecurrence& rule);
// The record's pattern of the rule repeats on the rule's days and no others: the rule holds no
// more than the pattern does (one day of the month, one position, one month, weekdays without
// positions; no BYHOUR, BYMINUTE, BYSECOND, BYYEARDAY or BYWEEKNO). Such a rule comes back
// from its record (RecurrenceFromRecord) as one again.
bool RecordHoldsRuleDays(const ICalRecurrence& rule);

// The RRULE line with its UNTIL value replaced by `until` (in the form it had: UTC, local or a
// date), the rest as it stands; a line without UNTIL as it is.
std::string RuleLineWithUntil(const std::string& line, const ICalTime& until);

// Occurrences named by date. The date-times of an EXDATE or RECURRENCE-ID line (`name`), each
// in the zone its TZID names; false for another line, and for one whose zone the calendar
// does not define or whose values do not read as dates.
bool ReadOccurrenceDates(const ICalCalendar& calendar, const std::string& line, const char* name,
                         std::vector<ICalTime>& times);
// The parameters of a content line besides VALUE and TZID (a RANGE, a property's own), as
// written, each with its ';'; empty for a line without a name.
std::string OtherParameters(const std::string& line);
// The EXDATE or RECURRENCE-ID line (without its line end) naming one occurrence of the event's
// series: a date for an all-day event, else the instant (UTC) in the frame of the event's
// start, as DTSTART is written.
std::string OccurrenceLine(const ICalEvent& event, const char* name, DATE instant);
struct CalendarRecurrence;
// After the event's series changed (its rule, its start or its kind; the event holds the new
// ones, `pattern` the new pattern): each kept exception date moves by the shift of the
// series' start (in the series' own local time) and is dropped when it then names no
// occurrence of the pattern; a rule kept with days the pattern does not hold (RecordHoldsRuleDays)
// keeps every moved date. Lines that need no change stay as read. An event without a rule
// keeps none.
void FollowExceptionDates(const ICalCalendar& calendar, ICalEvent& event, DATE startBefore, bool wasAllDay,
                          const CalendarRecurrence& pattern);
// After the series of an event whose rule is kept as read (its ruleLine) moved: its UNTIL
// stays on its day and moves by the change of the start's time of day, so the occurrence of
// the last day stays in; it becomes a date for an all-day series, and a date becomes the last
// day's start for a series made timed.
void FollowRuleEnd(ICalEvent& event, DATE startBefore, bool wasAllDay);
// After the series changed as for FollowExceptionDates: one of its changed occurrences (an
// event of the series' UID with a RECURRENCE-ID) has its id moved by the shift of the series'
// start, and its times with it while it stood at that id (changed only in its texts), a
// reminder at a fixed moment then kept at its distance from the start; it is
// marked modified when it changed. False when it then names no occurrence or the series has
// no rule any more: the occurrence is to go. An id that cannot be read stays.
bool FollowChangedOccurrence(const ICalCalendar& calendar, const ICalEvent& series, DATE startBefore, bool wasAllDay,
                             const CalendarRecurrence& pattern, ICalEvent& occurrence);

#include "convert/carried_fields.h"
#include "convert/vcal/recurrence_rule.h"
#include "convert/vcal/vcal.h"
#include "convert/vcal/vcal_times.h"
#include "datetime/local_time.h"
#include "text/charsets.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// the value after the first ":" of a content line; the whole line when it has none
std::wstring ValueOf(const std::wstring& line)
{
    CSmartList<StringBuilder> parts;
    SplitLines(parts, line, L":");
    return parts.size() > 1 ? parts[1] : std::wstring();
}

std::wstring Decoded(const std::wstring& line) { return DecodedValue(line); }

// A to-do component line; a value that mentions one is the user's text.
bool HasToDo(const CSmartList<StringBuilder>& lines)
{
    for (const StringBuilder& line : lines)
        if (line == L"BEGIN:VTODO")
            return true;
    return false;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    if (from.empty())
        return;
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// DTSTART or DTEND of a timed series: the local moment, and its time of day for the pattern.
void ReadSeriesTime(const std::wstring& value, DATE& target, DATE& patternTime, DATE* patternStart)
{
    DATE local;
    if (!vcaltimes::ReadTime(value, local))
        return;
    target = local;
    patternTime = vcaltimes::TimeOf(local);
    if (patternStart)
        *patternStart = vcaltimes::DateOf(local);
}

bool IsBlank(const std::wstring& value) { return value.find_first_not_of(L" \t") == std::wstring::npos; }

// A time the all-day form has, in local time (a date alone is its midnight): a start at
// midnight; an end at midnight (the next day's start), at its day's last second or, as some
// phones end a day, at its last minute.
bool IsAllDayTime(DATE local, bool isEnd)
{
    const long long second = std::llround(vcaltimes::TimeOf(local) * 86400);
    return second == 0 || (isEnd && (second == 86399 || second == 86340));
}

} // namespace

int VCal::ReadVObject(void* record)
{
    if (!IsVObjectOfKind(m_wideText, L"VCALENDAR") || HasToDo(m_lines))
        return 0;
    CalendarRecord& r = *static_cast<CalendarRecord*>(record);
    auto value = [this](const wchar_t* name) { return ValueOf(GetLine(name, 0)); };
    // a rule sent empty is none: the item is a single event
    const bool hasRule = !IsBlank(value(L"RRULE"));
    // a field whose line the text holds, empty or not; a field without one stays as stored,
    // as a phone leaves out what it does not keep (a rule, an alarm, the all-day line too)
    r.heldByText = 0;
    auto has = [this](const wchar_t* name) { return !GetLine(name, 0).empty(); };
    auto holds = [has, &r](const wchar_t* name, std::initializer_list<const void*> fields) {
        if (!name || !has(name))
            return;
        for (const void* field : fields)
            carried::VCalendarHolds(r, field);
    };
    // the alarm of the first alarm line with a value; alarm lines sent empty hold none
    const wchar_t* const alarmName = !IsBlank(value(L"DALARM")) ? L"DALARM"
                                     : !IsBlank(value(L"AALARM")) ? L"AALARM"
                                     : has(L"DALARM")             ? L"DALARM"
                                                                  : L"AALARM";
    holds(L"RRULE", {&r.hasRecurrence, &r.recurrence});
    holds(alarmName, {&r.hasAlarm, &r.reminderSet, &r.reminderMinutesBeforeStart});
    holds(L"SUMMARY", {&r.subject, &r.conversationTopic});
    holds(L"DESCRIPTION", {&r.body});
    holds(L"LOCATION", {&r.location});
    holds(L"STATUS", {&r.statusText});
    // an event cannot lose its times: a time line holds its field only when its value reads,
    // so one sent empty or garbled leaves the item's own (never 30 December 1899)
    auto readsTime = [&](const wchar_t* name) {
        DATE time;
        return vcaltimes::ReadTime(value(name), time);
    };
    holds(readsTime(L"DTSTART") ? L"DTSTART" : nullptr, {&r.start});
    holds(readsTime(L"DTEND") ? L"DTEND" : nullptr, {&r.end, &r.duration});
    // without its value the all-day flag is kept while the times it has keep the all-day form
    // (local midnight to 23:59:59, 23:59 or the next midnight), so a change to timed hours is
    // still carried; a text with no times at all keeps the item's
    auto inAllDayForm = [&](const wchar_t* name, bool isEnd) {
        DATE time;
        return !vcaltimes::ReadTime(value(name), time) || IsAllDayTime(time, isEnd);
    };
    const bool allDayForm = inAllDayForm(L"DTSTART", false) && inAllDayForm(L"DTEND", true);
    if (!IsBlank(value(L"X-BLUETOOTH-ALLDAYEVENT")) || !allDayForm)
        carried::VCalendarHolds(r, &r.allDayEvent);

    r.categories = value(L"CATEGORIES");
    r.messageClass = value(L"CLASS");
    vcaltimes::ReadTime(value(L"DCREATED"), r.created);
    vcaltimes::ReadTime(value(L"COMPLETED"), r.replyTime);
    r.body = Decoded(GetLine(L"DESCRIPTION", 0));
    ReplaceAll(r.body, m_marker, L"\r\n");
    r.allDayEvent = value(L"X-BLUETOOTH-ALLDAYEVENT") == L"TRUE" ? 1 : 0;
    if (r.allDayEvent) {
        vcaltimes::ReadAllDay(value(L"DTSTART"), value(L"DTEND"), r.start, r.end);
        if (hasRule)
            r.recurrence.patternStartDate = r.start;
    } else if (hasRule) {
        ReadSeriesTime(value(L"DTSTART"), r.start, r.recurrence.startTime, &r.recurrence.patternStartDate);
        ReadSeriesTime(value(L"DTEND"), r.end, r.recurrence.endTime, nullptr);
    } else {
        vcaltimes::ReadTime(value(L"DTSTART"), r.start);
        vcaltimes::ReadTime(value(L"DTEND"), r.end);
    }
    if (r.duration == 0 && r.start < r.end)
        r.duration = int32_t(localtime_ops::ElapsedSeconds(r.start, r.end) / 60);
    vcaltimes::ReadTime(value(L"LAST-MODIFIED"), r.lastModified);

    r.hasRecurrence = 0;
    if (hasRule) {
        const std::wstring rule = value(L"RRULE");
        ParseRecurrenceRule(vcaltimes::Narrow255(rule).c_str(), r.recurrence);
        // kept as peers expect it: a daily count of 1439 stands for 1440
        if (r.recurrence.recurrenceType == 0 && r.recurrence.occurrences == 1439)
            r.recurrence.occurrences = 1440;
        r.recurrence.patternEndDate = FindRuleEndDate(rule);
        r.recurrence.startTime = r.start;
        r.recurrence.endTime = r.end;
        r.hasRecurrence = 1;
    }

    r.resources = value(L"RESOURCES");
    r.netShowUrl = value(L"URL");
    r.entryId = value(L"UID");
    r.location = Decoded(GetLine(L"LOCATION", 0));
    ReplaceAll(r.location, m_marker, L"\r\n");
    r.priorityText = value(L"PRIORITY");
    const int priority = StringToInt(r.priorityText);
    // 0, or none given (an empty or unreadable value too), is vCalendar's "undefined": an
    // existing item keeps its importance, a new one is Normal
    r.importance = priority == 1 ? 2 : priority == 2 || priority <= 0 ? 1 : 0;
    if (priority > 0)
        holds(L"PRIORITY", {&r.importance, &r.priorityText});
    r.subject = Decoded(GetLine(L"SUMMARY", 0));
    r.conversationTopic = r.subject;
    r.statusText = value(L"STATUS");

    const std::wstring alarmValue = value(alarmName);
    if (IsBlank(alarmValue)) {
        r.hasAlarm = 0;
    } else {
        r.hasAlarm = 1;
        DATE alarm;
        // of an alarm value (run time; snooze; repeat; text) only the run time counts
        if (vcaltimes::ReadTime(SplitComponents(alarmValue)[0], alarm))
            r.reminderMinutesBeforeStart = int32_t(localtime_ops::ElapsedSeconds(alarm, r.start) / 60);
        r.reminderSet = 1;
    }
    return 1;
}

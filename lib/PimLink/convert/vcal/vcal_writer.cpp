#include "convert/vcal/recurrence_rule.h"
#include "convert/vcal/vcal.h"
#include "datetime/local_time.h"
#include "folders/time_zone.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

#include <cstdio>

namespace {

// out-of-range dates print as -1 fields, as the base's date format does
CivilTime Fields(DATE date)
{
    CivilTime t;
    if (!DateToCivil(date, t))
        t = {-1, -1, -1, -1, -1, -1};
    return t;
}

std::wstring Print(int year, int month, int day, int hour, int minute, int second, bool utc)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", year, month, day, hour, minute, second,
                  utc ? "Z" : "");
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring Local(DATE date)
{
    const CivilTime t = Fields(date);
    return Print(t.year, t.month, t.day, t.hour, t.minute, t.second, false);
}

std::wstring Utc(DATE local)
{
    const std::string text = FormatVDateTime(VDateTime{GetUTCTimeFromLocalTime(local), true});
    return std::wstring(text.begin(), text.end());
}

// the local date with the time of day of the pattern's time in UTC
std::wstring Split(DATE date, DATE patternTime)
{
    const CivilTime d = Fields(date);
    const CivilTime t = Fields(GetUTCTimeFromLocalTime(patternTime));
    return Print(d.year, d.month, d.day, t.hour, t.minute, t.second, true);
}

void AppendLine(std::wstring& out, const std::wstring& line)
{
    out += line;
    out += L"\r\n";
}

void AppendCalText(std::wstring& out, const wchar_t* name, const std::wstring& field)
{
    out += name;
    std::wstring value = field;
    EscapeValue(value);
    if (!IsPlainVObjectText(value))
        out += L";ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8";
    out += L':';
    AppendLine(out, VObjectTextOf(value));
}

std::wstring DateLine(const CalendarRecord& r, bool isStart)
{
    if (r.hasRecurrence)
        return isStart ? Split(r.start, r.recurrence.startTime) : Split(r.end, r.recurrence.endTime);
    if (r.allDayEvent) {
        const CivilTime t = Fields(isStart ? r.start : r.end - 1.0);
        return isStart ? Print(t.year, t.month, t.day, 0, 0, 0, false) : Print(t.year, t.month, t.day, 23, 59, 59, false);
    }
    return Utc(isStart ? r.start : r.end);
}

} // namespace

int VCal::WriteVObject(void* record)
{
    const CalendarRecord& r = *static_cast<const CalendarRecord*>(record);
    std::wstring out = L"BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n";
    AppendCalText(out, L"SUMMARY", r.subject);
    AppendCalText(out, L"DESCRIPTION", r.body);
    AppendLine(out, L"DTSTART:" + DateLine(r, true));
    AppendLine(out, L"DTEND:" + DateLine(r, false));
    if (r.hasRecurrence) {
        std::wstring rule;
        FormatRecurrenceRule(r.recurrence, rule);
        AppendLine(out, L"RRULE:" + rule);
    }
    AppendLine(out, L"CLASS:PUBLIC");
    AppendLine(out, L"STATUS:" + (r.statusText.empty() ? std::wstring(L"NEEDS ACTION") : r.statusText));
    AppendCalText(out, L"LOCATION", r.location);
    if (r.reminderSet) {
        const DATE alarm = localtime_ops::AddElapsedSeconds(r.start, -int64_t(r.reminderMinutesBeforeStart) * 60);
        const std::wstring when = r.allDayEvent ? Local(alarm) : Utc(alarm);
        AppendLine(out, L"DALARM:" + when);
        AppendLine(out, L"AALARM:" + when);
    }
    AppendLine(out, r.allDayEvent ? L"X-BLUETOOTH-ALLDAYEVENT:TRUE" : L"X-BLUETOOTH-ALLDAYEVENT:FALSE");
    AppendLine(out, r.importance == 2 ? L"PRIORITY:1" : r.importance == 1 ? L"PRIORITY:2" : L"PRIORITY:3");
    out += L"END:VEVENT\r\nEND:VCALENDAR\r\n";
    SetText(out);
    return 1;
}

#include "convert/vcal/recurrence_rule.h"
#include "convert/vcal/vcal.h"
#include "convert/vcal/vcal_times.h"
#include "datetime/local_time.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

namespace {

using namespace vcaltimes;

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

// An all-day item, a series too, goes by its days; a series' start and end by the date of
// the record's time and the time of day of the pattern's, as one local moment.
std::wstring DateLine(const CalendarRecord& r, bool isStart)
{
    if (r.allDayEvent)
        return isStart ? AllDayStartText(r.start) : AllDayEndText(AllDayEnd(r.start, r.end));
    if (r.hasRecurrence)
        return UtcText(isStart ? DateOf(r.start) + TimeOf(r.recurrence.startTime)
                               : DateOf(r.end) + TimeOf(r.recurrence.endTime));
    return UtcText(isStart ? r.start : r.end);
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
        const std::wstring when = r.allDayEvent ? LocalText(alarm) : UtcText(alarm);
        AppendLine(out, L"DALARM:" + when);
        AppendLine(out, L"AALARM:" + when);
    }
    AppendLine(out, r.allDayEvent ? L"X-BLUETOOTH-ALLDAYEVENT:TRUE" : L"X-BLUETOOTH-ALLDAYEVENT:FALSE");
    AppendLine(out, r.importance == 2 ? L"PRIORITY:1" : r.importance == 1 ? L"PRIORITY:2" : L"PRIORITY:3");
    out += L"END:VEVENT\r\nEND:VCALENDAR\r\n";
    SetText(out);
    return 1;
}

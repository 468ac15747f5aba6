#include "convert/vcal/recurrence_rule.h"
#include "convert/vcal/vcal.h"
#include "datetime/local_time.h"
#include "folders/time_zone.h"
#include "text/charsets.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

#include <cstring>

namespace {

// the value after the first ":" of a content line; the whole line when it has none
std::wstring ValueOf(const std::wstring& line)
{
    CSmartList<StringBuilder> parts;
    SplitLines(parts, line, L":");
    return parts.size() > 1 ? parts[1] : std::wstring();
}

std::wstring Decoded(const std::wstring& line)
{
    const std::wstring value = ValueOf(line);
    if (line.find(L";ENCODING=QUOTED-PRINTABLE") == std::wstring::npos && line.find(L";CHARSET=") == std::wstring::npos)
        return value;
    return DecodeQuotedPrintable(value, FindCharset(line), kQpVObject);
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    if (from.empty())
        return;
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// the narrow value as the readers' 256-byte buffers hold it
std::string Narrow255(const std::wstring& value)
{
    std::string narrow = WideToNarrow(value);
    if (narrow.size() > 255)
        narrow.resize(255);
    return narrow;
}

// Every date-time in the text is taken as UTC, "Z" or not; `convert` false keeps it as it is.
bool ReadDate(const std::wstring& value, DATE& target, bool convert = true)
{
    if (value.empty())
        return false;
    VDateTime parsed;
    ParseVDateTime(Narrow255(value).c_str(), &parsed);
    if (!parsed.isValid)
        return false;
    target = convert ? GetLocalTimeFromUTCTime(parsed.date) : parsed.date;
    return true;
}

// DTSTART or DTEND of an item with a rule: the date, and the time of day taken as UTC.
void ReadSplitDate(const std::wstring& value, DATE& target, DATE& patternTime, DATE* patternStart)
{
    int f[6] = {0, 0, 0, 0, 0, 0};
    ScanVDateFields(Narrow255(value).c_str(), f);
    DATE day, utc;
    if (!CivilToDate(CivilTime{f[0], f[1], f[2], 0, 0, 0}, day) ||
        !CivilToDate(CivilTime{f[0], f[1], f[2], f[3], f[4], f[5]}, utc))
        return;
    const DATE local = GetLocalTimeFromUTCTime(utc);
    CivilTime t;
    if (!DateToCivil(local, t))
        return;
    DATE timeOfDay = 0;
    CivilToDate(CivilTime{1899, 12, 30, t.hour, t.minute, t.second}, timeOfDay);
    target = local;
    patternTime = timeOfDay;
    if (patternStart)
        *patternStart = day;
}

} // namespace

int VCal::ReadVObject(void* record)
{
    if (m_text && std::strstr(m_text.get(), "BEGIN:VTODO"))
        return 0;
    CalendarRecord& r = *static_cast<CalendarRecord*>(record);
    const bool hasRule = CountLines(L"RRULE") > 0;
    auto value = [this](const wchar_t* name) { return ValueOf(GetLine(name, 0)); };

    r.categories = value(L"CATEGORIES");
    r.messageClass = value(L"CLASS");
    ReadDate(value(L"DCREATED"), r.created);
    ReadDate(value(L"COMPLETED"), r.replyTime);
    r.body = Decoded(GetLine(L"DESCRIPTION", 0));
    ReplaceAll(r.body, m_marker, L"\r\n");
    r.allDayEvent = value(L"X-BLUETOOTH-ALLDAYEVENT") == L"TRUE" ? 1 : 0;
    if (hasRule) {
        ReadSplitDate(value(L"DTSTART"), r.start, r.recurrence.startTime, &r.recurrence.patternStartDate);
        ReadSplitDate(value(L"DTEND"), r.end, r.recurrence.endTime, nullptr);
    } else {
        ReadDate(value(L"DTSTART"), r.start, r.allDayEvent != 1);
        ReadDate(value(L"DTEND"), r.end, r.allDayEvent != 1);
    }
    if (r.duration == 0 && r.start < r.end)
        r.duration = int32_t(localtime_ops::ElapsedSeconds(r.start, r.end) / 60);
    ReadDate(value(L"LAST-MODIFIED"), r.lastModified);

    r.hasRecurrence = 0;
    const std::wstring ruleLine = GetLine(L"RRULE", 0);
    if (!ruleLine.empty()) {
        const std::wstring rule = ValueOf(ruleLine);
        ParseRecurrenceRule(Narrow255(rule).c_str(), r.recurrence);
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
    r.importance = priority == 1 ? 2 : priority == 2 ? 1 : 0;
    r.subject = Decoded(GetLine(L"SUMMARY", 0));
    r.conversationTopic = r.subject;
    r.statusText = value(L"STATUS");

    std::wstring alarmLine = GetLine(L"DALARM", 0);
    if (alarmLine.empty())
        alarmLine = GetLine(L"AALARM", 0);
    if (alarmLine.empty()) {
        r.hasAlarm = 0;
    } else {
        r.hasAlarm = 1;
        DATE alarm;
        if (ReadDate(ValueOf(alarmLine), alarm))
            r.reminderMinutesBeforeStart = int32_t(localtime_ops::ElapsedSeconds(alarm, r.start) / 60);
        r.reminderSet = 1;
    }
    return 1;
}

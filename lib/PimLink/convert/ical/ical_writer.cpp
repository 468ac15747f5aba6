// Events and the whole calendar as iCalendar text. An event the store did not change is
// written as it was read; a changed one from the model, with the lines the model does not
// hold, and its rule and its alarms as read while they stay.

#include "convert/ical/ical_model.h"

#include "text/charsets.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const wchar_t kLineEnd[] = L"\r\n";

void AppendLine(std::wstring& out, const wchar_t* name, const std::wstring& value)
{
    out += name;
    out += value;
    out += kLineEnd;
}

void AppendTextLine(std::wstring& out, const wchar_t* name, const std::wstring& value)
{
    if (!value.empty())
        AppendLine(out, name, value);
}

std::wstring WideFromUtf8(const std::string& bytes)
{
    std::wstring wide;
    bool is7Bit = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            is7Bit = false;
    if (is7Bit)
        return std::wstring(bytes.begin(), bytes.end());
    CharsetToWide(bytes.c_str(), L"UTF-8", wide);
    return wide;
}

std::wstring Escape(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\\') {
            out += L"\\\\";
        } else if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            out += L"\\n";
            ++i;
        } else if (c == L'\n' || c == L'\r') {
            // a lone CR too: bare in a content line it ends the line for other readers
            out += L"\\n";
        } else if (c == L';') {
            out += L"\\;";
        } else if (c == L',') {
            out += L"\\,";
        } else {
            out += c;
        }
    }
    return out;
}

std::string PropertyName(const std::string& line)
{
    std::string name;
    for (char c : line) {
        if (c == ';' || c == ':')
            break;
        name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::wstring TzidParameter(const std::wstring& tzid)
{
    // a name with a separator of the line goes quoted
    if (tzid.find_first_of(L":;,") == std::wstring::npos)
        return L";TZID=" + tzid;
    return L";TZID=\"" + tzid + L"\"";
}

// A timed DTSTART or DTEND in the frame of the event's start as read: its zone's local time,
// floating local time, or UTC (also for an event without a start read, as a new one). The
// event's rule and its kept EXDATE lines repeat in that frame, so both times go in it too.
void AppendTimedLine(std::wstring& out, const wchar_t* name, const ICalTime& frame, DATE instant)
{
    out += name;
    const bool isFloating = !frame.zone && !frame.isUtc && !frame.isDate && frame.year != 0;
    if (!frame.zone && !isFloating) {
        out += L":";
        out += FormatUtcDateTime(instant);
        out += kLineEnd;
        return;
    }
    if (frame.zone)
        out += TzidParameter(frame.zone->tzid);
    const ICalTime t = ICalTimeFromUtc(instant, frame);
    char text[64];
    std::snprintf(text, sizeof text, ":%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    out += std::wstring(text, text + std::strlen(text));
    out += kLineEnd;
}

// Kept lines that would repeat or contradict what the model writes are left out.
bool IsWrittenFromModel(const std::string& name, const ICalEvent& event)
{
    static const char* const kNames[] = {"DESCRIPTION", "DTSTAMP", "DTSTART", "DTEND", "DURATION",
                                         "LOCATION",    "SUMMARY", "UID",     "URL"};
    for (const char* known : kNames)
        if (name == known)
            return true;
    return name == "RRULE" && event.rule.frequency != FREQ_NONE;
}

// The reminder as the model writes it.
std::wstring AlarmBlock(int32_t offset)
{
    std::wstring block = L"BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\n";
    AppendLine(block, L"TRIGGER:", FormatAlarmOffset(offset));
    return block + L"END:VALARM\r\n";
}

} // namespace

void WriteVEvent(const ICalEvent& event, std::wstring& text)
{
    text = L"BEGIN:VEVENT\r\n";
    AppendTextLine(text, L"DESCRIPTION:", event.description);
    AppendLine(text, L"DTSTAMP:", FormatUtcDateTime(event.stamp));
    if (event.isAllDay) {
        AppendLine(text, L"DTSTART;VALUE=DATE:", FormatICalDate(event.startInstant));
        AppendLine(text, L"DTEND;VALUE=DATE:", FormatICalDate(event.endInstant));
    } else {
        AppendTimedLine(text, L"DTSTART", event.start, event.startInstant);
        AppendTimedLine(text, L"DTEND", event.start, event.endInstant);
    }
    if (event.rule.frequency != FREQ_NONE) {
        std::wstring rule;
        BuildRRule(event.rule, rule);
        text += rule;
    }
    AppendTextLine(text, L"LOCATION:", event.location);
    AppendTextLine(text, L"SUMMARY:", event.summary);
    AppendTextLine(text, L"UID:", event.uid);
    AppendTextLine(text, L"URL:", event.url);
    if (event.hasAlarm)
        text += AlarmBlock(event.alarmOffset);
    text += L"END:VEVENT\r\n";
}

void WriteICalendar(const ICalCalendar& calendar, std::wstring& text)
{
    text = L"BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (const std::string& line : calendar.keptProperties) {
        text += WideFromUtf8(line);
        text += kLineEnd;
    }
    text += WideFromUtf8(calendar.keptComponents);
    std::wstring eventText;
    for (const ICalEvent* event = calendar.firstEvent; event; event = event->next) {
        if (event->isReadComplete && !event->isModified) {
            text += WideFromUtf8(event->readText);
            continue;
        }
        ICalEvent escaped{};
        escaped.description = Escape(event->description);
        escaped.location = Escape(event->location);
        escaped.summary = Escape(event->summary);
        escaped.uid = event->uid;
        escaped.url = event->url;
        escaped.stamp = event->stamp;
        escaped.isAllDay = event->isAllDay;
        escaped.start = event->start;
        escaped.startInstant = event->startInstant;
        escaped.endInstant = event->endInstant;
        escaped.hasAlarm = event->hasAlarm;
        escaped.alarmOffset = event->alarmOffset;
        escaped.rule = event->rule;
        WriteVEvent(escaped, eventText);
        if (!event->ruleLine.empty() && event->rule.frequency != FREQ_NONE) {
            std::wstring built;
            BuildRRule(event->rule, built);
            const size_t at = eventText.find(built);
            if (at != std::wstring::npos)
                eventText.replace(at, built.size(), WideFromUtf8(event->ruleLine) + kLineEnd);
        }
        if (event->hasAlarm && !event->alarmText.empty()) {
            const std::wstring built = AlarmBlock(event->alarmOffset);
            const size_t at = eventText.rfind(built);
            if (at != std::wstring::npos)
                eventText.replace(at, built.size(), WideFromUtf8(event->alarmText));
        }
        std::wstring kept;
        for (const std::string& line : event->unreadLines) {
            if (IsWrittenFromModel(PropertyName(line), *event))
                continue;
            kept += WideFromUtf8(line);
            kept += kLineEnd;
        }
        eventText.insert(eventText.size() - std::wcslen(L"END:VEVENT\r\n"), kept);
        text += eventText;
    }
    text += L"END:VCALENDAR\r\n";
}

std::string OccurrenceLine(const ICalEvent& event, const char* name, DATE instant)
{
    std::wstring line(name, name + std::strlen(name));
    if (event.isAllDay)
        AppendLine(line, L";VALUE=DATE:", FormatICalDate(instant));
    else
        AppendTimedLine(line, L"", event.start, instant);
    line.resize(line.size() - std::wcslen(kLineEnd));
    return WideToCharset(line, L"UTF-8");
}

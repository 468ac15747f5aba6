#pragma once
// Calendars read from text in memory, and time zones the tests install.

#include "convert/ical/ical_model.h"

#include "seams/timezone.h"

#include <memory>
#include <string>

// Owns a calendar read from text; frees it at the end.
class ReadCalendar {
public:
    explicit ReadCalendar(const std::string& text) : text_(text)
    {
        calendar.input.data = text_.data();
        calendar.input.size = text_.size();
        ReadICalendar(calendar);
    }
    ~ReadCalendar() { FreeICalCalendar(calendar); }
    ReadCalendar(const ReadCalendar&) = delete;
    ReadCalendar& operator=(const ReadCalendar&) = delete;

    const ICalEvent* Event(unsigned index) const
    {
        const ICalEvent* event = calendar.firstEvent;
        for (unsigned i = 0; event && i < index; ++i)
            event = event->next;
        return event;
    }

    ICalCalendar calendar;

private:
    std::string text_;
};

// A zone at +1 hour that keeps +2 hours from April to September (by the UTC or local
// month alike), so a time's own date decides its offset.
class SummerTimeZone : public seams::TimeZone {
public:
    int64_t OffsetAtUtc(int64_t utcSeconds) override { return OffsetIn(utcSeconds); }
    int64_t OffsetAtLocal(int64_t localSeconds) override { return OffsetIn(localSeconds); }

private:
    static int64_t OffsetIn(int64_t seconds)
    {
        // days since 1970 to the month, close enough away from the month's edges
        const int64_t days = seconds / 86400;
        const int64_t dayOfYear = (days % 1461) % 365;
        const int month = int(dayOfYear / 30.5) + 1;
        return month >= 4 && month <= 9 ? 7200 : 3600;
    }
};

// Installs a zone for one test and restores the system's afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(seams::TimeZone* zone) : zone_(zone) { seams::SetTimeZone(zone_.get()); }
    ~ZoneGuard() { seams::SetTimeZone(nullptr); }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::unique_ptr<seams::TimeZone> zone_;
};

inline std::string Utc(DATE date)
{
    const std::wstring text = FormatUtcDateTime(date);
    return std::string(text.begin(), text.end());
}

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A calendar around the lines of one event.
inline std::string EventCalendar(const std::string& eventLines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n" + eventLines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// An event's exception dates (its EXDATE lines, kept as read) after its series changed: each
// moves with the series by the shift of its start, so the occurrences the user deleted stay
// deleted, and one that then names no occurrence of the new series is dropped (judged by the
// record's pattern, where that holds the series' days).

#include "convert/ical/ical_model.h"

#include "civil_date.h"
#include "records/calendar_record.h"

#include <algorithm>
#include <cmath>

namespace {

const long long kDay = 86400;
// a DATE's day 0, 30 December 1899, in the days of civil_date.h
const long long kDaysFrom1899To1970 = 25569;

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Sunday 0 ... Saturday 6 of a day counted from 30 December 1899, a Saturday.
int WeekdayOf(long long day) { return int(((day + 6) % 7 + 7) % 7); }

civil::Date CivilOf(long long day) { return civil::CivilFromDays(day - kDaysFrom1899To1970); }

long long DayOf(int64_t year, unsigned month, unsigned day)
{
    return civil::DaysFromCivil(year, month, day) + kDaysFrom1899To1970;
}

int DaysInMonth(int64_t year, unsigned month)
{
    return int(DayOf(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) - DayOf(year, month, 1));
}

// The month's day `dayOfMonth` (a negative one counts from its end), or its last day when
// the month is shorter.
bool IsDayOfMonth(long long day, int dayOfMonth)
{
    const civil::Date c = CivilOf(day);
    const int last = DaysInMonth(c.year, c.month);
    const int wanted = std::min(dayOfMonth < 0 ? last + 1 + dayOfMonth : dayOfMonth, last);
    return wanted >= 1 && int(c.day) == wanted;
}

// The n-th (1 to 4, 5 the last) of the month's days whose weekday is in the mask.
bool IsNthOfMonth(long long day, uint32_t mask, int instance)
{
    const civil::Date c = CivilOf(day);
    const long long first = DayOf(c.year, c.month, 1);
    const int length = DaysInMonth(c.year, c.month);
    int seen = 0;
    long long lastSeen = -1;
    for (int i = 0; i < length; ++i) {
        if (!(mask & (1u << WeekdayOf(first + i))))
            continue;
        if (++seen == instance && instance <= 4)
            return first + i == day;
        lastSeen = first + i;
    }
    return instance == 5 && lastSeen == day;
}

// The day is one the pattern repeats on, the series beginning on `first`. Days are read as
// RecurrenceFromRecord writes the pattern's rule; a counted end is not looked at (an
// exception after it removes nothing).
bool IsPatternDay(const CalendarRecurrence& p, long long first, long long day)
{
    if (day < first)
        return false;
    long long endSeconds = 0;
    if (p.noEndDate == 0 && p.patternEndDate != 0 && DateToSeconds(p.patternEndDate, endSeconds) &&
        day > FloorDiv(endSeconds, kDay))
        return false;
    const int interval = std::max(1, p.interval);
    const civil::Date a = CivilOf(first), b = CivilOf(day);
    const long long months = (b.year - a.year) * 12 + (int(b.month) - int(a.month));
    const uint32_t mask = p.dayOfWeekMask != 0 ? uint32_t(p.dayOfWeekMask) : 1u << WeekdayOf(first);
    switch (p.recurrenceType) {
    case 0:
        return (day - first) % interval == 0;
    case 1: {
        // weeks begin on Sunday, as the written rules say (WKST=SU)
        const long long weeks = (day - WeekdayOf(day) - (first - WeekdayOf(first))) / 7;
        return (mask & (1u << WeekdayOf(day))) && weeks % interval == 0;
    }
    case 2:
        return months % interval == 0 && IsDayOfMonth(day, p.dayOfMonth != 0 ? p.dayOfMonth : int(a.day));
    case 3:
        return months % interval == 0 && IsNthOfMonth(day, mask, p.instance);
    case 5:
    case 6: {
        const int years = std::max(1, p.interval / 12);
        const int month = p.monthOfYear != 0 ? p.monthOfYear : int(a.month);
        if (int(b.month) != month || (b.year - a.year) % years != 0)
            return false;
        return p.recurrenceType == 5 ? IsDayOfMonth(day, p.dayOfMonth != 0 ? p.dayOfMonth : int(a.day))
                                     : IsNthOfMonth(day, mask, p.instance);
    }
    default:
        return false;
    }
}

// Times in the series' own clock, in seconds from 30 December 1899: an all-day series counts
// its dates, a timed one the fields of its start's frame (the zone, UTC or floating time its
// rule repeats in).
class SeriesClock {
public:
    explicit SeriesClock(const ICalEvent& event) : isAllDay_(event.isAllDay != 0), frame_(event.start)
    {
        if (isAllDay_)
            frame_ = ICalTime{};
    }

    bool FromInstant(DATE utc, long long& seconds) const
    {
        return DateToSeconds(ICalTimeToDate(ICalTimeFromUtc(utc, frame_)), seconds);
    }
    bool FromStart(DATE start, bool isAllDay, long long& seconds) const
    {
        return isAllDay ? DateToSeconds(std::trunc(start), seconds) : FromInstant(start, seconds);
    }
    bool FromValue(ICalTime value, long long& seconds) const
    {
        if (value.isDate)
            return DateToSeconds(ICalTimeToDate(value), seconds);
        ICalTimeToUtc(value);
        return FromInstant(ICalTimeToDate(value), seconds);
    }
    // The instant the event's lines hold: a date for an all-day series, else UTC.
    DATE Instant(long long seconds) const
    {
        DATE local = 0;
        CivilTime c;
        if (isAllDay_)
            seconds = FloorDiv(seconds, kDay) * kDay;
        if (!SecondsToDate(seconds, local) || isAllDay_ || !DateToCivil(local, c))
            return local;
        ICalTime t = frame_;
        t.year = c.year;
        t.month = c.month;
        t.day = c.day;
        t.hour = c.hour;
        t.minute = c.minute;
        t.second = c.second;
        ICalTimeToUtc(t);
        return ICalTimeToDate(t);
    }

private:
    bool isAllDay_;
    ICalTime frame_;
};

} // namespace

void FollowExceptionDates(const ICalCalendar& calendar, ICalEvent& event, DATE startBefore, bool wasAllDay,
                          const CalendarRecurrence& pattern)
{
    const SeriesClock clock(event);
    long long start = 0, oldStart = 0;
    if (!clock.FromStart(event.startInstant, event.isAllDay != 0, start) ||
        !clock.FromStart(startBefore, wasAllDay, oldStart))
        return;
    const long long shift = start - oldStart;
    const long long startDay = FloorDiv(start, kDay);
    // a rule kept as read may repeat on days the pattern does not hold (BYMONTHDAY=1,15 is
    // the pattern's 1st): its moved dates all stay, an occurrence the user deleted on the 15th
    // among them
    const bool isPatternRule = RecordHoldsRuleDays(event.rule);
    auto isOccurrence = [&](long long at) {
        if (!isPatternRule)
            return true;
        const long long day = FloorDiv(at, kDay);
        return (event.isAllDay || at - day * kDay == start - startDay * kDay) && IsPatternDay(pattern, startDay, day);
    };

    std::vector<std::string> lines;
    std::vector<ICalTime> values;
    for (const std::string& line : event.unreadLines) {
        // a line we cannot read (an unknown zone, a date list we do not know) stays as it is
        if (!ReadExceptionDates(calendar, line, values)) {
            lines.push_back(line);
            continue;
        }
        // without a rule the event is the one occurrence the phone shows
        if (event.rule.frequency == FREQ_NONE)
            continue;
        std::vector<long long> kept;
        bool isAsRead = true;
        bool isReadable = true;
        for (const ICalTime& value : values) {
            long long at = 0;
            if (!clock.FromValue(value, at)) {
                isReadable = false;
                break;
            }
            isAsRead = isAsRead && shift == 0 && (value.isDate != 0) == (event.isAllDay != 0);
            if (isOccurrence(at + shift))
                kept.push_back(at + shift);
            else
                isAsRead = false;
        }
        if (!isReadable || isAsRead) {
            lines.push_back(line);
            continue;
        }
        for (long long at : kept)
            lines.push_back(ExceptionDateLine(event, clock.Instant(at)));
    }
    event.unreadLines.swap(lines);
}

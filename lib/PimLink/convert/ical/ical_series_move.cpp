// What a series names by its start, after its start, rule or kind changed: its exception
// dates (EXDATE lines, kept as read) and its changed occurrences' RECURRENCE-ID move with the
// series by the shift of its start, each line with its other parameters (a RANGE among them),
// so the occurrences the user deleted stay deleted and an edited one stays edited; one that
// then names no occurrence of the new series goes (judged by the record's pattern, where that
// holds the series' days). The end of a rule kept as read stays on its day and moves with the
// start's time of day, so the last occurrence stays in.

#include "convert/ical/ical_model.h"

#include "civil_date.h"
#include "records/calendar_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A series' move from its start before: the shift in its own clock, and whether a time moved by
// it still names one of its occurrences.
class SeriesMove {
public:
    SeriesMove(const ICalEvent& event, DATE startBefore, bool wasAllDay, const CalendarRecurrence& pattern)
        : event_(event), clock_(event), pattern_(pattern), isPatternRule_(RecordHoldsRuleDays(event.rule))
    {
        isKnown_ = clock_.FromStart(event.startInstant, event.isAllDay != 0, start_) &&
                   clock_.FromStart(startBefore, wasAllDay, oldStart_);
        startDay_ = FloorDiv(start_, kDay);
    }

    bool IsKnown() const { return isKnown_; }
    const SeriesClock& Clock() const { return clock_; }
    long long Shift() const { return start_ - oldStart_; }
    // the change of the start's time of day
    long long DayTimeShift() const
    {
        return (start_ - startDay_ * kDay) - (oldStart_ - FloorDiv(oldStart_, kDay) * kDay);
    }
    // a rule kept as read may repeat on days the pattern does not hold (BYMONTHDAY=1,15 is
    // the pattern's 1st): each moved time of it stays, an occurrence on the 15th among them
    bool IsOccurrence(long long at) const
    {
        if (!isPatternRule_)
            return true;
        const long long day = FloorDiv(at, kDay);
        return (event_.isAllDay || at - day * kDay == start_ - startDay_ * kDay) &&
               IsPatternDay(pattern_, startDay_, day);
    }

private:
    const ICalEvent& event_;
    SeriesClock clock_;
    const CalendarRecurrence& pattern_;
    bool isPatternRule_;
    bool isKnown_ = false;
    long long start_ = 0, oldStart_ = 0, startDay_ = 0;
};

// The one RECURRENCE-ID of a changed occurrence, with where it stands among its lines.
bool FindOccurrenceId(const ICalCalendar& calendar, const ICalEvent& occurrence, size_t& line, ICalTime& id)
{
    std::vector<ICalTime> values;
    for (line = 0; line < occurrence.unreadLines.size(); ++line)
        if (ReadOccurrenceDates(calendar, occurrence.unreadLines[line], "RECURRENCE-ID", values))
            break;
    if (line == occurrence.unreadLines.size() || values.size() != 1)
        return false;
    id = values[0];
    return true;
}

// The line that names the moved occurrence in place of `line`: the new value in the series'
// form, with the other parameters `line` had.
std::string MovedLine(const ICalEvent& series, const char* name, DATE instant, const std::string& line)
{
    std::string moved = OccurrenceLine(series, name, instant);
    moved.insert(std::strlen(name), OtherParameters(line));
    return moved;
}

// The instant a value names: a date as it is, a date-time in UTC.
DATE InstantOf(ICalTime value)
{
    ICalTimeToUtc(value);
    return ICalTimeToDate(value);
}

} // namespace

void FollowExceptionDates(const ICalCalendar& calendar, ICalEvent& event, DATE startBefore, bool wasAllDay,
                          const CalendarRecurrence& pattern)
{
    const SeriesMove move(event, startBefore, wasAllDay, pattern);
    if (!move.IsKnown())
        return;
    const long long shift = move.Shift();
    std::vector<std::string> lines;
    std::vector<ICalTime> values;
    for (const std::string& line : event.unreadLines) {
        // a line we cannot read (an unknown zone, a date list we do not know) stays as it is
        if (!ReadOccurrenceDates(calendar, line, "EXDATE", values)) {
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
            if (!move.Clock().FromValue(value, at)) {
                isReadable = false;
                break;
            }
            isAsRead = isAsRead && shift == 0 && (value.isDate != 0) == (event.isAllDay != 0);
            if (move.IsOccurrence(at + shift))
                kept.push_back(at + shift);
            else
                isAsRead = false;
        }
        if (!isReadable || isAsRead) {
            lines.push_back(line);
            continue;
        }
        for (long long at : kept)
            lines.push_back(MovedLine(event, "EXDATE", move.Clock().Instant(at), line));
    }
    event.unreadLines.swap(lines);
}

void FollowRuleEnd(ICalEvent& event, DATE startBefore, bool wasAllDay)
{
    ICalRecurrence& rule = event.rule;
    if (rule.frequency == FREQ_NONE || event.ruleLine.empty() || rule.until.year == 0)
        return;
    const CalendarRecurrence anyPattern{};
    const SeriesMove move(event, startBefore, wasAllDay, anyPattern);
    long long until = 0;
    if (!move.IsKnown() || !move.Clock().FromValue(rule.until, until))
        return;
    ICalTime moved{};
    if (event.isAllDay) {
        // the last day, whatever time of it a timed series ended at
        if (rule.until.isDate)
            return;
        CivilTime day;
        if (!DateToCivil(move.Clock().Instant(until), day))
            return;
        moved.year = day.year;
        moved.month = day.month;
        moved.day = day.day;
        moved.isDate = 1;
    } else {
        // a date names the whole day while the series was timed already; once the series is
        // timed it ends at the last day's start
        if (rule.until.isDate && !wasAllDay)
            return;
        ICalTime utc{};
        utc.isUtc = 1;
        moved = ICalTimeFromUtc(move.Clock().Instant(until + move.DayTimeShift()), utc);
    }
    moved.zone = nullptr;
    if (moved.isDate == rule.until.isDate && InstantOf(moved) == InstantOf(rule.until))
        return;
    rule.until = moved;
    event.ruleLine = RuleLineWithUntil(event.ruleLine, moved);
}

bool FollowChangedOccurrence(const ICalCalendar& calendar, const ICalEvent& series, DATE startBefore, bool wasAllDay,
                             const CalendarRecurrence& pattern, ICalEvent& occurrence)
{
    if (series.rule.frequency == FREQ_NONE)
        return false;
    size_t line = 0;
    ICalTime id{};
    const SeriesMove move(series, startBefore, wasAllDay, pattern);
    long long at = 0;
    // an id we cannot read names nothing we could move: it stays as it is
    if (!FindOccurrenceId(calendar, occurrence, line, id) || !move.IsKnown() || !move.Clock().FromValue(id, at))
        return true;
    at += move.Shift();
    if (!move.IsOccurrence(at))
        return false;
    if (move.Shift() == 0 && (id.isDate != 0) == (series.isAllDay != 0))
        return true;
    const DATE instant = move.Clock().Instant(at);
    // an occurrence changed only in its texts starts at its own occurrence, and moves with it
    const DATE idInstant = InstantOf(id);
    const bool isKindKept = wasAllDay == (series.isAllDay != 0) && (occurrence.isAllDay != 0) == wasAllDay;
    if (isKindKept && std::fabs(occurrence.startInstant - idInstant) * 86400 < 0.5) {
        const DATE length = occurrence.endInstant - occurrence.startInstant;
        occurrence.startInstant = instant;
        occurrence.endInstant = instant + length;
        // a reminder at a fixed moment keeps its distance from the start it was set for
        if (occurrence.hasAlarm && occurrence.alarmAnchor == ALARM_AT_MOMENT) {
            occurrence.alarmText.clear();
            occurrence.alarmAnchor = ALARM_FROM_START;
        }
    }
    occurrence.unreadLines[line] = MovedLine(series, "RECURRENCE-ID", instant, occurrence.unreadLines[line]);
    occurrence.isModified = 1;
    return true;
}

// Local date-times to UTC by the calendar's VTIMEZONE observances, or, for a floating time,
// by the computer's zone rules for the time's own date.

#include "convert/ical/ical_model.h"

#include "datetime/local_time.h"
#include "seams/timezone.h"

#include <cmath>

namespace {

bool IsGiven(int32_t first) { return first != kICalAbsent; }

// 1 Sunday to 7 Saturday; 30 December 1899 was a Saturday.
int WeekdayOf(int year, int month, int day)
{
    DATE date;
    if (!CivilToDate(CivilTime{year, month, day, 0, 0, 0}, date))
        return 0;
    const long long k = ((long long)std::floor(date) % 7 + 7) % 7;
    return k == 0 ? 7 : int(k);
}

int DaysOfMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The day of the month on which the observance begins in the given year.
int TransitionDay(const ICalObservance& observance, int year, int month)
{
    const ICalRecurrence& rule = observance.rule;
    const int days = DaysOfMonth(year, month);
    if (IsGiven(rule.byDay[0]) && rule.byDay[0] != 0) {
        const int value = rule.byDay[0];
        const int magnitude = value < 0 ? -value : value;
        const int weekday = magnitude % 8;
        const int position = magnitude / 8;
        if (weekday != 0) {
            if (value < 0) {
                const int last = days - (WeekdayOf(year, month, days) - weekday + 7) % 7;
                const int day = last - 7 * (position - 1);
                return day < 1 ? 1 : day;
            }
            const int first = 1 + (weekday - WeekdayOf(year, month, 1) + 7) % 7;
            const int day = first + 7 * (position > 0 ? position - 1 : 0);
            return day > days ? days : day;
        }
    }
    if (IsGiven(rule.byMonthDay[0]) && rule.byMonthDay[0] != 0) {
        const int value = rule.byMonthDay[0];
        const int day = value > 0 ? value : days + 1 + value;
        return day < 1 ? 1 : (day > days ? days : day);
    }
    return observance.onset.day;
}

// Whether the time has reached the observance's transition in the time's own month. The
// onset's time of day counts: the local wall-clock time at which the change happens.
bool HasReachedTransition(const ICalObservance& observance, const ICalTime& time)
{
    const int day = TransitionDay(observance, time.year, time.month);
    if (time.day != day)
        return time.day > day;
    const long long at = time.hour * 3600LL + time.minute * 60 + time.second;
    const ICalTime& onset = observance.onset;
    return at >= onset.hour * 3600LL + onset.minute * 60 + onset.second;
}

int32_t OffsetOfZone(const ICalTimeZone& zone, const ICalTime& time)
{
    if (!zone.hasDaylight)
        return zone.firstObservance ? zone.firstObservance->offset : 0;

    int32_t standardOffset = 0, daylightOffset = 0;
    bool standardApplied = false, daylightApplied = false;
    bool standardSwitched = false, daylightSwitched = false;
    int32_t standardMonth = kICalAbsent, daylightMonth = kICalAbsent;
    for (const ICalObservance* o = zone.firstObservance; o; o = o->next) {
        const ICalTime& until = o->rule.until;
        if (CompareICalTime(o->onset, time) > 0 || (until.year != 0 && CompareICalTime(time, until) > 0))
            continue;
        const bool isStandard = o->kind == OBSERVANCE_STANDARD;
        (isStandard ? standardOffset : daylightOffset) = o->offset;
        (isStandard ? standardApplied : daylightApplied) = true;
        bool& switched = isStandard ? standardSwitched : daylightSwitched;
        const int32_t month = o->rule.byMonth[0];
        (isStandard ? standardMonth : daylightMonth) = month;
        if (!IsGiven(month))
            continue;
        if (time.month > month)
            switched = true;
        else if (time.month == month)
            switched = HasReachedTransition(*o, time);
    }

    if (!standardApplied && !daylightApplied) {
        // before every onset: the first standard observance, as other zone readers do
        for (const ICalObservance* o = zone.firstObservance; o; o = o->next)
            if (o->kind == OBSERVANCE_STANDARD)
                return o->offset;
        return zone.firstObservance ? zone.firstObservance->offset : 0;
    }
    const bool spansTurnOfYear = IsGiven(standardMonth) && IsGiven(daylightMonth) && standardMonth > 0 &&
                                 daylightMonth > standardMonth;
    if (spansTurnOfYear) {
        // south of the equator: daylight from its month to the end of the year and from
        // the start of the year to the standard month
        const bool isDaylight = daylightApplied && daylightSwitched == standardSwitched;
        return isDaylight ? daylightOffset : standardOffset;
    }
    return daylightSwitched && !standardSwitched ? daylightOffset : standardOffset;
}

// The offset's own seconds are dropped, as the zone readers of other calendars do.
long long WholeMinutes(int32_t offset) { return offset / 3600 * 3600LL + offset % 3600 / 60 * 60LL; }

void SetFields(ICalTime& time, DATE date)
{
    CivilTime t;
    if (!DateToCivil(date, t))
        return;
    time.year = t.year;
    time.month = t.month;
    time.day = t.day;
    time.hour = t.hour;
    time.minute = t.minute;
    time.second = t.second;
}

} // namespace

void ICalTimeToUtc(ICalTime& time)
{
    if (time.isUtc || time.isDate)
        return;
    DATE local;
    if (CivilToDate(CivilTime{time.year, time.month, time.day, time.hour, time.minute, time.second}, local)) {
        if (!time.zone) {
            const int64_t utc = seams::UtcFromLocal(localtime_ops::UnixSeconds(local));
            SetFields(time, localtime_ops::FromUnixSeconds(utc));
        } else {
            const long long shift = WholeMinutes(OffsetOfZone(*time.zone, time));
            long long seconds;
            DATE utc;
            if (DateToSeconds(local, seconds) && SecondsToDate(seconds - shift, utc))
                SetFields(time, utc);
        }
    }
    time.isUtc = 1;
}

ICalTime ICalTimeFromUtc(DATE utc, const ICalTime& frame)
{
    ICalTime time{};
    time.zone = frame.zone;
    long long seconds;
    if (!DateToSeconds(utc, seconds))
        return time;
    if (frame.zone) {
        // the zone's offsets are known by local time: take the offset at the UTC time read
        // as local, then once more at the local time it gives (a turn of the clock between)
        SetFields(time, utc);
        const long long first = WholeMinutes(OffsetOfZone(*frame.zone, time));
        DATE local;
        if (SecondsToDate(seconds + first, local))
            SetFields(time, local);
        const long long second = WholeMinutes(OffsetOfZone(*frame.zone, time));
        if (second != first && SecondsToDate(seconds + second, local))
            SetFields(time, local);
    } else if (frame.isUtc) {
        SetFields(time, utc);
        time.isUtc = 1;
    } else {
        SetFields(time, localtime_ops::FromUnixSeconds(seams::LocalFromUtc(localtime_ops::UnixSeconds(utc))));
    }
    return time;
}

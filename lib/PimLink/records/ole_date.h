#pragma once
// Date values of the item records: the OLE automation DATE, the eight-field system time of
// birthdays and anniversaries, and a DATE with a valid/invalid status for the vObject dates.

#include <cstdint>

// Days since 30 December 1899; the fraction is the time of day (for negative values the
// fraction counts forward from the day's start).
typedef double DATE;

// Same fields and layout as the platform's SYSTEMTIME.
struct PimSystemTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(PimSystemTime) == 16, "SYSTEMTIME layout");

// 1 January 4501: what Outlook's stores hold for "no date".
constexpr DATE kNoneDate = 949998.0;

// A DATE and whether it holds a date at all.
struct VDateTime {
    DATE date = 0;
    bool isValid = true;
};

struct CivilTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// Calendar fields of a DATE in the years 100 to 9999, milliseconds dropped; false outside.
bool DateToCivil(DATE date, CivilTime& out);

// The DATE of calendar fields; false when they make no valid date and time.
bool CivilToDate(const CivilTime& in, DATE& out);

// From 30 December 1899 00:00 (a DATE's 0) to 1 January 1970 00:00, in seconds.
constexpr long long kSecondsFrom1899To1970 = 25569LL * 86400;

// Seconds since 30 December 1899 00:00 of a DATE (milliseconds dropped), and back; false
// outside the years 100 to 9999.
bool DateToSeconds(DATE date, long long& seconds);
bool SecondsToDate(long long seconds, DATE& out);

#pragma once
// Shared by the calendar and message tests: a pinned time zone and dates by their fields.

#include "folders/time_zone.h"
#include "records/ole_date.h"
#include "seams/timezone.h"

#include <string>

// Pins the time zone to one fixed offset, or to a test's own daylight-saving rules.
class ZonePin {
public:
    explicit ZonePin(int offsetMinutes, seams::TimeZone* rules = nullptr) : fixed_(offsetMinutes)
    {
        seams::SetTimeZone(rules ? rules : &fixed_);
    }
    ~ZonePin() { seams::SetTimeZone(nullptr); }

private:
    seams::FixedTimeZone fixed_;
};

inline DATE Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    DATE date = 0;
    CivilToDate(CivilTime{year, month, day, hour, minute, second}, date);
    return date;
}

inline std::wstring W(const std::string& utf8ascii) { return std::wstring(utf8ascii.begin(), utf8ascii.end()); }

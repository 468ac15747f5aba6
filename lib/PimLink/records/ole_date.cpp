#include "records/ole_date.h"

#include "civil_date.h"

#include <cmath>

namespace {

constexpr long long kEpochDays = civil::DaysFromCivil(1899, 12, 30);
const double kMinDate = -657434.0;  // 1 January 100
const double kMaxDate = 2958466.0;  // 1 January 10000, excluded

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

bool DateToCivil(DATE date, CivilTime& out)
{
    if (!(date > kMinDate - 1 && date < kMaxDate))
        return false;
    double whole = std::trunc(date);
    long long day = (long long)whole;
    // round to milliseconds first so that 10:15:20 stored as 10:15:19.9999999 stays 20 s
    long long ms = std::llround(std::fabs(date - whole) * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        ++day;
    }
    long long seconds = ms / 1000;
    const civil::Date c = civil::CivilFromDays(day + kEpochDays);
    out.year = int(c.year);
    out.month = int(c.month);
    out.day = int(c.day);
    out.hour = int(seconds / 3600);
    out.minute = int(seconds / 60 % 60);
    out.second = int(seconds % 60);
    return out.year >= 100 && out.year <= 9999;
}

bool CivilToDate(const CivilTime& in, DATE& out)
{
    if (in.year < 100 || in.year > 9999 || in.month < 1 || in.month > 12 || in.day < 1 ||
        in.day > DaysInMonth(in.year, in.month) || in.hour < 0 || in.hour > 23 || in.minute < 0 ||
        in.minute > 59 || in.second < 0 || in.second > 59)
        return false;
    long long days = civil::DaysFromCivil(in.year, unsigned(in.month), unsigned(in.day)) - kEpochDays;
    double time = (in.hour * 3600 + in.minute * 60 + in.second) / 86400.0;
    out = days >= 0 ? double(days) + time : double(days) - time;
    return true;
}

bool DateToSeconds(DATE date, long long& seconds)
{
    CivilTime t;
    if (!DateToCivil(date, t))
        return false;
    long long days = civil::DaysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) - kEpochDays;
    seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return true;
}

bool SecondsToDate(long long seconds, DATE& out)
{
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    long long secondOfDay = seconds - days * 86400;
    if (days < -2000000 || days > 3000000)
        return false;
    CivilTime t;
    const civil::Date c = civil::CivilFromDays(days + kEpochDays);
    t.year = int(c.year);
    t.month = int(c.month);
    t.day = int(c.day);
    t.hour = int(secondOfDay / 3600);
    t.minute = int(secondOfDay / 60 % 60);
    t.second = int(secondOfDay % 60);
    return CivilToDate(t, out);
}

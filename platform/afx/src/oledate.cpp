/*
 * Converts between a DATE, calendar fields, time spans and text. The whole part of a DATE counts
 * days from 30 December 1899 and the fraction is the time of day, which runs away from zero even
 * for negative days, so arithmetic goes through Linear and back through FromLinear. SetDateTime
 * builds a value from fields, and Split takes one apart for the getters and Format. Failures are
 * kept in m_status and show up as -1 or a fixed text, not as exceptions.
 */
#include "afx.h"

#include "civil_date.h"

#include <cmath>
#include <mutex>

namespace {

constexpr double kMinDate = -657434.0;  // 1 January 100
constexpr double kMaxDate = 2958466.0;  // the day after 31 December 9999

const long long kEpoch = civil::DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

} // namespace

// Puts a DATE on an even number line. For -1.25, which is 06:00 on day -1, whole is -1 and the
// result is -1 + 0.25 = -0.75.
double COleDateTime::Linear(DATE dt)
{
    if (dt >= 0)
        return dt;
    double whole = std::ceil(dt);
    return whole - (dt - whole);
}

// The inverse of Linear: -0.75 has the floor -1 and the fraction 0.25, which gives -1.25 again.
DATE COleDateTime::FromLinear(double days)
{
    if (days >= 0)
        return days;
    double whole = std::floor(days);
    double frac = days - whole;
    if (frac == 0)
        return whole;
    return whole - frac;
}

void COleDateTime::CheckRange()
{
    if (m_dt < kMinDate || m_dt >= kMaxDate)
        m_status = invalid;
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec)
{
    // The month is tested before DaysInMonth is called, because that function indexes its table
    // with it unchecked.
    if (nYear < 100 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > DaysInMonth(nYear, nMonth) ||
        nHour < 0 || nHour > 23 || nMin < 0 || nMin > 59 || nSec < 0 || nSec > 59) {
        m_dt = 0;
        m_status = invalid;
        return 1;
    }
    long long days = civil::DaysFromCivil(nYear, unsigned(nMonth), unsigned(nDay)) - kEpoch;
    double frac = (nHour * 3600 + nMin * 60 + nSec) / 86400.0;
    // Before day 0 the time is subtracted: 06:00 on day -1 is -1 - 0.25 = -1.25.
    m_dt = days >= 0 ? double(days) + frac : double(days) - frac;
    m_status = valid;
    return 0;
}

bool COleDateTime::Split(Fields& f) const
{
    if (m_status != valid || m_dt < kMinDate || m_dt >= kMaxDate)
        return false;
    // Rounding to whole seconds keeps a tiny error in the fraction from showing 11:59:59 for noon.
    long long seconds = std::llround(Linear(m_dt) * 86400.0);
    // Division rounded down, so that ofDay is never negative: -64800 seconds give day -1 and 21600
    // seconds, which is 06:00.
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    long long ofDay = seconds - days * 86400;
    const civil::Date c = civil::CivilFromDays(days + kEpoch);
    f.year = int(c.year);
    f.month = int(c.month);
    f.day = int(c.day);
    f.hour = int(ofDay / 3600);
    f.minute = int(ofDay / 60 % 60);
    f.second = int(ofDay % 60);
    // Sunday is 1. Day 0 was a Saturday: (0 + 6) % 7 + 1 = 7. The second modulo keeps days before
    // it in range.
    f.dayOfWeek = int(((days + 6) % 7 + 7) % 7) + 1;
    f.dayOfYear = int(days + kEpoch - civil::DaysFromCivil(f.year, 1, 1)) + 1;
    return true;
}

#define AFX_OLEDATE_FIELD(name, field)                                                     \
    int COleDateTime::name() const                                                         \
    {                                                                                      \
        Fields f;                                                                          \
        return Split(f) ? f.field : -1;                                                    \
    }
// Each getter splits the date afresh and returns -1 when it is null, invalid or out of range.
AFX_OLEDATE_FIELD(GetYear, year)
AFX_OLEDATE_FIELD(GetMonth, month)
AFX_OLEDATE_FIELD(GetDay, day)
AFX_OLEDATE_FIELD(GetHour, hour)
AFX_OLEDATE_FIELD(GetMinute, minute)
AFX_OLEDATE_FIELD(GetSecond, second)
AFX_OLEDATE_FIELD(GetDayOfWeek, dayOfWeek)
AFX_OLEDATE_FIELD(GetDayOfYear, dayOfYear)

COleDateTime& COleDateTime::operator=(std::time_t timeSrc)
{
    // localtime hands out a shared buffer, so the lock is held until SetDateTime has read the
    // fields from it.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const std::tm* t = std::localtime(&timeSrc);
    if (!t) {
        m_dt = 0;
        m_status = invalid;
        return *this;
    }
    SetDateTime(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
    return *this;
}

COleDateTime COleDateTime::GetCurrentTime() { return COleDateTime(std::time(nullptr)); }

// Adding 0.5 to -1.25 goes through -0.75 and -0.25 to -1.75, which is 18:00 on the same day.
COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const
{
    COleDateTime r;
    if (m_status != valid || span.m_status != COleDateTimeSpan::valid) {
        r.m_status = invalid;
        return r;
    }
    r.m_dt = FromLinear(Linear(m_dt) + span.m_span);
    r.CheckRange();
    return r;
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const
{
    return *this + COleDateTimeSpan(-span.m_span);
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& date) const
{
    COleDateTimeSpan r(Linear(m_dt) - Linear(date.m_dt));
    if (m_status != valid || date.m_status != valid)
        r.m_status = COleDateTimeSpan::invalid;
    return r;
}

void COleDateTimeSpan::SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs)
{
    // The parts are not limited to their usual ranges: 36 hours simply make 1.5 days, and negative
    // parts subtract.
    m_span = lDays + nHours / 24.0 + nMins / 1440.0 + nSecs / 86400.0;
    m_status = valid;
}

CString COleDateTime::Format(LPCTSTR lpszFormat) const
{
    if (m_status == null)
        return CString();
    Fields f;
    if (!Split(f))
        return CString(L"Invalid DateTime");
    static const wchar_t* const kDays[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
    static const wchar_t* const kMonths[] = {L"January", L"February", L"March", L"April", L"May", L"June", L"July",
                                             L"August", L"September", L"October", L"November", L"December"};
    CString out;
    for (const wchar_t* p = lpszFormat ? lpszFormat : L""; *p; ++p) {
        if (*p != L'%' || !p[1]) {
            out += *p;
            continue;
        }
        wchar_t code = *++p;
        // The # flag is skipped without effect, so %#d gives the same two digits as %d.
        if (code == L'#' && p[1])
            code = *++p;
        CString part;
        switch (code) {
        case L'Y': part.Format(L"%04d", f.year); break;
        case L'y': part.Format(L"%02d", f.year % 100); break;
        case L'm': part.Format(L"%02d", f.month); break;
        case L'd': part.Format(L"%02d", f.day); break;
        case L'H': part.Format(L"%02d", f.hour); break;
        // Hours 0 and 12 both show as 12, and 13 shows as 01.
        case L'I': part.Format(L"%02d", f.hour % 12 == 0 ? 12 : f.hour % 12); break;
        case L'M': part.Format(L"%02d", f.minute); break;
        case L'S': part.Format(L"%02d", f.second); break;
        case L'p': part = f.hour < 12 ? L"AM" : L"PM"; break;
        case L'j': part.Format(L"%03d", f.dayOfYear); break;
        case L'a': part = CString(kDays[f.dayOfWeek - 1]).Left(3); break;
        case L'A': part = kDays[f.dayOfWeek - 1]; break;
        case L'b': part = CString(kMonths[f.month - 1]).Left(3); break;
        case L'B': part = kMonths[f.month - 1]; break;
        case L'%': part = L"%"; break;
        default: part = CString(L'%') + code; break;
        }
        out += part;
    }
    return out;
}

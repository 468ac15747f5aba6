#include "afx.h"

#include <cmath>
#include <mutex>

namespace {

constexpr double kMinDate = -657434.0;  // 1 January 100
constexpr double kMaxDate = 2958466.0;  // the day after 31 December 9999

// Days since 1 January 1970 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int((long long)yoe + era * 400 + (m <= 2));
}

const long long kEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

} // namespace

double COleDateTime::Linear(DATE dt)
{
    if (dt >= 0)
        return dt;
    double whole = std::ceil(dt);
    return whole - (dt - whole);
}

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
    if (nYear < 100 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > DaysInMonth(nYear, nMonth) ||
        nHour < 0 || nHour > 23 || nMin < 0 || nMin > 59 || nSec < 0 || nSec > 59) {
        m_dt = 0;
        m_status = invalid;
        return 1;
    }
    long long days = DaysFromCivil(nYear, unsigned(nMonth), unsigned(nDay)) - kEpoch;
    double frac = (nHour * 3600 + nMin * 60 + nSec) / 86400.0;
    m_dt = days >= 0 ? double(days) + frac : double(days) - frac;
    m_status = valid;
    return 0;
}

bool COleDateTime::Split(Fields& f) const
{
    if (m_status != valid || m_dt < kMinDate || m_dt >= kMaxDate)
        return false;
    long long seconds = std::llround(Linear(m_dt) * 86400.0);
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    long long ofDay = seconds - days * 86400;
    CivilFromDays(days + kEpoch, f.year, f.month, f.day);
    f.hour = int(ofDay / 3600);
    f.minute = int(ofDay / 60 % 60);
    f.second = int(ofDay % 60);
    f.dayOfWeek = int(((days + 6) % 7 + 7) % 7) + 1;
    f.dayOfYear = int(days + kEpoch - DaysFromCivil(f.year, 1, 1)) + 1;
    return true;
}

#define AFX_OLEDATE_FIELD(name, field)                                                     \
    int COleDateTime::name() const                                                         \
    {                                                                                      \
        Fields f;                                                                          \
        return Split(f) ? f.field : -1;                                                    \
    }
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
        if (code == L'#' && p[1])
            code = *++p;
        CString part;
        switch (code) {
        case L'Y': part.Format(L"%04d", f.year); break;
        case L'y': part.Format(L"%02d", f.year % 100); break;
        case L'm': part.Format(L"%02d", f.month); break;
        case L'd': part.Format(L"%02d", f.day); break;
        case L'H': part.Format(L"%02d", f.hour); break;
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

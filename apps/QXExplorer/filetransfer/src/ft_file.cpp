#include "filetransfer/ft_folder.h"

#include "civil_date.h"
#include "seams/timezone.h"

#include <cstdio>
#include <ctime>

namespace {

void StampFromSeconds(int64_t seconds, int32_t& date, int32_t& time)
{
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const civil::Date c = civil::CivilFromDays(days);
    const int y = int(c.year), m = int(c.month), d = int(c.day);
    date = y * 10000 + m * 100 + d;
    time = int32_t(rest / 3600 * 10000 + rest / 60 % 60 * 100 + rest % 60);
}

} // namespace

CQXFTFile::CQXFTFile(uint32_t attributes, const std::wstring& name, int32_t date, int32_t time, uint32_t size)
    : CQXOPFTFile(name, attributes, 0), m_bIsFolder((attributes & 0x10) ? 1 : 0), m_nDate(date),
      m_nTime(time), m_dwSize(size)
{
    // a listing's impossible stamp does not fail the entry: it gets the present moment
    if (!IsValidStamp(m_nDate, m_nTime))
        NowStamp(m_nDate, m_nTime);
}

bool CQXFTFile::IsValidStamp(int32_t date, int32_t time)
{
    const int32_t year = date / 10000, month = date / 100 % 100, day = date % 100;
    const int32_t hour = time / 10000, minute = time / 100 % 100, second = time % 100;
    return year >= 1901 && year <= 2999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

void CQXFTFile::NowStamp(int32_t& date, int32_t& time) { StampFromSeconds(seams::NowUtcSeconds(), date, time); }

int32_t CQXFTFile::DateFromFindData(const WIN32_FIND_DATAW& data)
{
    SYSTEMTIME t{};
    FileTimeToSystemTime(&data.ftLastWriteTime, &t);
    return t.wYear * 10000 + t.wMonth * 100 + t.wDay;
}

int32_t CQXFTFile::TimeFromFindData(const WIN32_FIND_DATAW& data)
{
    SYSTEMTIME t{};
    FileTimeToSystemTime(&data.ftLastWriteTime, &t);
    return t.wHour * 10000 + t.wMinute * 100 + t.wSecond;
}

HRESULT CQXFTFile::GetModifiedText(std::wstring& text) const
{
    text.clear();
    if (m_nDate == 0)
        return S_OK;
    const int32_t year = m_nDate / 10000, month = m_nDate / 100 % 100, day = m_nDate % 100;
    const int32_t hour = m_nTime / 10000, minute = m_nTime / 100 % 100, second = m_nTime % 100;
    const int64_t utc = civil::DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    const int64_t local = seams::LocalFromUtc(utc);
    if (local < 0) {
        // before 1970 there is no calendar time: the stored values as they are
        wchar_t buffer[64];
        swprintf(buffer, 64, L"%ld/%ld/%ld %02ld:%02ld:%02ld", long(month), long(day), long(year), long(hour),
                 long(minute), long(second));
        text = buffer;
        return S_OK;
    }
    int32_t localDate, localTime;
    StampFromSeconds(local, localDate, localTime);
    std::tm tm{};
    tm.tm_year = localDate / 10000 - 1900;
    tm.tm_mon = localDate / 100 % 100 - 1;
    tm.tm_mday = localDate % 100;
    tm.tm_hour = localTime / 10000;
    tm.tm_min = localTime / 100 % 100;
    tm.tm_sec = localTime % 100;
    tm.tm_wday = int((civil::DaysFromCivil(localDate / 10000, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)) % 7 + 11) % 7);
    wchar_t buffer[129];
    if (wcsftime(buffer, 128, L"%c", &tm) > 0)
        text = buffer;
    return S_OK;
}

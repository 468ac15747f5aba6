#include "convert/vcal/vcal_times.h"

#include "convert/iconvert.h"
#include "folders/time_zone.h"
#include "records/calendar_record.h"
#include "text/text_helpers.h"

#include <cstdio>

namespace vcaltimes {

namespace {

// out-of-range dates print as -1 fields, as the base's date format does
CivilTime Fields(DATE date)
{
    CivilTime t;
    if (!DateToCivil(date, t))
        t = {-1, -1, -1, -1, -1, -1};
    return t;
}

std::wstring Print(const CivilTime& t, bool utc)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", t.year, t.month, t.day, t.hour, t.minute, t.second,
                  utc ? "Z" : "");
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

bool ReadFields(const std::wstring& value, DATE& target)
{
    if (value.empty())
        return false;
    VDateTime parsed;
    ParseVDateTime(Narrow255(value).c_str(), &parsed);
    if (!parsed.isValid)
        return false;
    target = parsed.date;
    return true;
}

bool IsUtc(const std::wstring& value)
{
    const size_t last = value.find_last_not_of(L" \t");
    return last != std::wstring::npos && (value[last] == L'Z' || value[last] == L'z');
}

} // namespace

std::string Narrow255(const std::wstring& value)
{
    std::string narrow = WideToNarrow(value);
    if (narrow.size() > 255)
        narrow.resize(255);
    return narrow;
}

std::wstring UtcText(DATE local) { return Print(Fields(GetUTCTimeFromLocalTime(local)), true); }

std::wstring LocalText(DATE local) { return Print(Fields(local), false); }

std::wstring AllDayStartText(DATE start)
{
    CivilTime t = Fields(start);
    t.hour = t.minute = t.second = 0;
    return Print(t, false);
}

std::wstring AllDayEndText(DATE end)
{
    CivilTime t = Fields(end - 1.0);
    t.hour = 23;
    t.minute = t.second = 59;
    return Print(t, false);
}

bool ReadTime(const std::wstring& value, DATE& local)
{
    DATE read;
    if (!ReadFields(value, read))
        return false;
    local = IsUtc(value) ? GetLocalTimeFromUTCTime(read) : read;
    return true;
}

void ReadAllDay(const std::wstring& startValue, const std::wstring& endValue, DATE& start, DATE& end)
{
    DATE read;
    if (ReadFields(startValue, read))
        start = DateOf(read);
    if (ReadFields(endValue, read))
        end = AllDayEnd(start, read);
}

DATE DateOf(DATE local)
{
    CivilTime t;
    DATE out;
    if (!DateToCivil(local, t) || !CivilToDate(CivilTime{t.year, t.month, t.day, 0, 0, 0}, out))
        return local;
    return out;
}

DATE TimeOf(DATE local)
{
    CivilTime t;
    DATE out = 0;
    if (DateToCivil(local, t))
        CivilToDate(CivilTime{1899, 12, 30, t.hour, t.minute, t.second}, out);
    return out;
}

} // namespace vcaltimes

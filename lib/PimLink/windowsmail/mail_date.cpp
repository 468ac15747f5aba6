#include "windowsmail/mail_date.h"

#include "convert/mime/mime.h"
#include "datetime/local_time.h"
#include "folders/time_zone.h"
#include "os/codepage.h"

#include <cwctype>
#include <sstream>
#include <vector>

namespace {

const size_t kMaxDateText = 259;

bool IsMailDateDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The zone offset's position: the first "+", or the first "-" that begins a word of four
// digits ("18-Aug-2008" holds none).
size_t FindZoneOffset(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'+')
            return i;
        if (text[i] == L'-' && (i == 0 || text[i - 1] == L' ' || text[i - 1] == L'\t') && i + 4 < text.size() && IsMailDateDigit(text[i + 1]) && IsMailDateDigit(text[i + 2]) &&
            IsMailDateDigit(text[i + 3]) && IsMailDateDigit(text[i + 4]))
            return i;
    }
    return std::wstring::npos;
}

std::wstring TrimMailDate(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

bool ReadMailDateNumber(const std::wstring& text, int& value)
{
    if (text.empty() || text.size() > 4)
        return false;
    value = 0;
    for (wchar_t c : text) {
        if (!IsMailDateDigit(c))
            return false;
        value = value * 10 + (c - L'0');
    }
    return true;
}

int MailMonthOf(std::wstring name)
{
    static const wchar_t* const kMonths[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                             L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
    if (name.size() < 3)
        return 0;
    for (wchar_t& c : name)
        c = wchar_t(std::towlower(c));
    for (int m = 0; m < 12; ++m)
        if (name.compare(0, 3, kMonths[m]) == 0)
            return m + 1;
    return 0;
}

} // namespace

std::wstring CutMailDate(const std::wstring& text)
{
    if (text.size() > kMaxDateText)
        return {};
    const size_t comma = text.find(L',');
    const size_t start = comma == std::wstring::npos ? 0 : comma + 1;
    size_t end = text.size();
    const size_t offset = FindZoneOffset(text);
    if (offset != std::wstring::npos) {
        if (offset < start)
            return {};
        end = offset;
    }
    const size_t comment = text.find(L'(', start);
    if (comment != std::wstring::npos && comment < end)
        end = comment;
    std::wstring taken = TrimMailDate(text.substr(start, end - start));
    // a zone name after the time
    const size_t lastSpace = taken.find_last_of(L" \t");
    if (lastSpace != std::wstring::npos && taken.find(L':') < lastSpace) {
        bool letters = true;
        for (size_t i = lastSpace + 1; i < taken.size(); ++i)
            letters = letters && std::iswalpha(taken[i]);
        if (letters)
            taken = TrimMailDate(taken.substr(0, lastSpace));
    }
    return taken;
}

bool ParseDayMonthYear(const std::wstring& text, DATE& date)
{
    std::wistringstream words(text);
    std::vector<std::wstring> parts;
    for (std::wstring word; words >> word;)
        parts.push_back(word);
    if (parts.size() != 4)
        return false;
    CivilTime t{};
    if (!ReadMailDateNumber(parts[0], t.day) || !(t.month = MailMonthOf(parts[1])) || !ReadMailDateNumber(parts[2], t.year))
        return false;
    if (parts[2].size() == 2)
        t.year += t.year < 50 ? 2000 : 1900;
    else if (parts[2].size() != 4)
        return false;
    std::wistringstream clock(parts[3]);
    std::wstring field;
    int fields[3] = {0, 0, 0};
    int count = 0;
    while (std::getline(clock, field, L':')) {
        if (count == 3 || field.size() != 2 || !ReadMailDateNumber(field, fields[count]))
            return false;
        ++count;
    }
    if (count < 2)
        return false;
    t.hour = fields[0];
    t.minute = fields[1];
    t.second = fields[2];
    return CivilToDate(t, date);
}

DATE ParseMailDate(const char* text)
{
    std::wstring wide;
    if (!text || !pimos::MultiByteToWide(pimos::kAnsiCodePage, text, wide))
        return 0;
    const std::wstring taken = CutMailDate(wide);
    if (taken.empty())
        return 0;
    DATE date = 0;
    if (ParseDayMonthYear(taken, date) || PlatformDateFromText(taken, date))
        return date;
    return 0;
}

bool MailDateZone(const std::wstring& text, int& minutes)
{
    const size_t offset = FindZoneOffset(text);
    if (offset != std::wstring::npos) {
        int value = 0;
        const std::wstring digits = text.substr(offset + 1, 4);
        if (digits.size() != 4 || !ReadMailDateNumber(digits, value) || value % 100 > 59)
            return false;
        minutes = (value / 100) * 60 + value % 100;
        if (text[offset] == L'-')
            minutes = -minutes;
        return true;
    }
    // a zone name after the time, before any comment
    const std::wstring taken = TrimMailDate(text.substr(0, text.find(L'(')));
    const size_t lastSpace = taken.find_last_of(L" \t");
    if (lastSpace == std::wstring::npos || taken.find(L':') > lastSpace)
        return false;
    std::string name;
    for (size_t i = lastSpace + 1; i < taken.size(); ++i) {
        const wchar_t c = taken[i];
        if (!(c >= L'a' && c <= L'z') && !(c >= L'A' && c <= L'Z'))
            return false;
        name += char(c >= L'a' ? c - L'a' + L'A' : c);
    }
    return ZoneByName(name, minutes);
}

DATE ParseMailDateUtc(const char* text)
{
    const DATE written = ParseMailDate(text);
    if (written == 0)
        return 0;
    std::wstring wide;
    int minutes = 0;
    if (!pimos::MultiByteToWide(pimos::kAnsiCodePage, text, wide) || !MailDateZone(wide, minutes))
        return GetUTCTimeFromLocalTime(written); // no zone known: local as written
    return localtime_ops::FromUnixSeconds(localtime_ops::UnixSeconds(written) - minutes * 60LL);
}

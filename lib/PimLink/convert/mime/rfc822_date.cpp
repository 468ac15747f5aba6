#include "convert/mime/mime.h"

#include "datetime/local_time.h"
#include "seams/timezone.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool IsDateDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; } // the text is upper-cased first

int ReadNumber(const std::string& s, size_t& p)
{
    long n = 0;
    while (p < s.size() && IsDateDigit(s[p])) {
        if (n < 100000)
            n = n * 10 + (s[p] - '0');
        ++p;
    }
    return int(n);
}

bool HasNumber(const std::string& s, size_t p) { return p < s.size() && IsDateDigit(s[p]); }

// local minus UTC, in seconds, in force at a local wall-clock time
int64_t OffsetAtLocal(DATE local)
{
    const int64_t at = localtime_ops::UnixSeconds(local);
    return at - seams::UtcFromLocal(at);
}

void SplitOffset(int64_t seconds, bool& behind, int& hours, int& minutes)
{
    const int64_t offset = seconds / 60;
    behind = offset < 0;
    const int64_t magnitude = behind ? -offset : offset;
    hours = int(magnitude / 60);
    minutes = int(magnitude % 60);
}

} // namespace

bool ZoneByName(const std::string& name, int& minutes)
{
    static const struct {
        const char* name;
        int hours;
    } kZones[] = {{"UT", 0}, {"UTC", 0}, {"GMT", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6},
                  {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const auto& zone : kZones)
        if (name == zone.name) {
            minutes = zone.hours * 60;
            return true;
        }
    if (name.size() != 1)
        return false;
    const char c = name[0];
    if (c >= 'A' && c <= 'I')
        minutes = (c - 'A' + 1) * 60;
    else if (c >= 'K' && c <= 'M')
        minutes = (c - 'K' + 10) * 60;
    else if (c >= 'N' && c <= 'Y')
        minutes = -(c - 'N' + 1) * 60;
    else if (c == 'Z')
        minutes = 0;
    else
        return false;
    return true;
}

void GetLocalUtcOffset(bool& behind, int& hours, int& minutes)
{
    SplitOffset(seams::LocalMinusUtcNow(), behind, hours, minutes);
}

DATE ParseRfc822Date(const std::string& text)
{
    if (text.empty() || text.size() >= 1024)
        return 0;
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    size_t p = 0;
    if (s.size() >= 5 && IsLetter(s[0]) && IsLetter(s[1]) && IsLetter(s[2]) && s[3] == ',' && s[4] == ' ')
        p = 5;
    while (p < s.size() && s[p] == ' ')
        ++p;
    if (!HasNumber(s, p))
        return 0;
    const int first = ReadNumber(s, p);
    if (first == 0 || p >= s.size())
        return 0;

    int day, month, year;
    if (s[p] == '/') {
        month = first;
        if (!HasNumber(s, ++p))
            return 0;
        day = ReadNumber(s, p);
        if (day == 0 || p >= s.size() || s[p] != '/' || !HasNumber(s, ++p))
            return 0;
        year = ReadNumber(s, p);
        if (p != s.size())
            return 0;
    } else if (s[p] == ' ' || s[p] == '-') {
        day = first;
        const char separator = s[p];
        while (separator == ' ' && p + 1 < s.size() && s[p + 1] == ' ')
            ++p;
        ++p; // past the separator
        if (s.size() - p < 4)
            return 0;
        month = 0;
        for (int m = 0; m < 12; ++m)
            if (s.compare(p, 3, kMonths[m]) == 0)
                month = m + 1;
        if (month == 0)
            return 0;
        p += 3;
        if (p < s.size() && s[p] == separator) {
            ++p;
        } else {
            while (p < s.size() && IsLetter(s[p]))
                ++p;
            if (p >= s.size() || s[p] != separator)
                return 0;
            ++p;
        }
        while (p < s.size() && s[p] == ' ')
            ++p;
        if (!HasNumber(s, p))
            return 0;
        year = ReadNumber(s, p);
    } else {
        return 0;
    }
    if (day > 31 || month > 12)
        return 0;
    if (year < 49)
        year += 2000;
    else if (year < 999)
        year += 1900;
    if (year < 1970 || year > 2999)
        return 0;

    int hour = 0, minute = 0, second = 0;
    int zoneMinutes = 0;
    bool asLocal = false; // no zone, or one we do not know: the time is local as written
    if (p < s.size()) {
        ++p;
        hour = ReadNumber(s, p);
        if (p >= s.size() || s[p] != ':')
            return 0;
        ++p;
        minute = ReadNumber(s, p);
        if (p < s.size() && s[p] == ':') {
            ++p;
            second = ReadNumber(s, p);
        }
        if (hour > 23 || minute > 59 || second > 60)
            return 0;
        size_t q = p;
        while (q < s.size() && s[q] == ' ')
            ++q;
        if (q > p && q < s.size() && IsLetter(s[q])) {
            asLocal = !ZoneByName(s.substr(q), zoneMinutes);
        } else if (q == p && p < s.size() && s[p] == '-') {
            asLocal = !ZoneByName(s.substr(p + 1), zoneMinutes);
        } else if (q > p) {
            if (q < s.size() && (s[q] == '+' || s[q] == '-'))
                ++q;
            const bool negative = q > 0 && s[q - 1] == '-';
            if (s.size() - q >= 4 && IsDateDigit(s[q]) && IsDateDigit(s[q + 1]) && IsDateDigit(s[q + 2]) && s[q + 2] < '6' &&
                IsDateDigit(s[q + 3])) {
                const int value = ((s[q] - '0') * 10 + (s[q + 1] - '0')) * 60 + (s[q + 2] - '0') * 10 + (s[q + 3] - '0');
                zoneMinutes = negative ? -value : value;
            }
        } else {
            asLocal = true;
        }
    }

    DATE midnight;
    if (!CivilToDate(CivilTime{year, month, day, 0, 0, 0}, midnight))
        return 0;
    const int64_t written = localtime_ops::UnixSeconds(midnight) + hour * 3600LL + minute * 60LL + second;
    if (asLocal)
        return localtime_ops::FromUnixSeconds(written);
    // the local time of that moment, by the offset in force then (not today's)
    return localtime_ops::FromUnixSeconds(seams::LocalFromUtc(written - zoneMinutes * 60LL));
}

std::wstring FormatRfc822Date(DATE date)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    CivilTime t;
    if (!DateToCivil(date, t))
        t = CivilTime{1899, 12, 30, 0, 0, 0};
    const long long unixDays = localtime_ops::UnixSeconds(date) / 86400 - (localtime_ops::UnixSeconds(date) % 86400 < 0);
    const int weekday = int(((unixDays % 7) + 7 + 4) % 7); // 1 January 1970 was a Thursday
    bool behind;
    int hours, minutes;
    SplitOffset(OffsetAtLocal(date), behind, hours, minutes); // the offset in force at the date
    char text[96];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s%02d%02d", kDays[weekday], t.day,
                  kNames[t.month - 1], t.year, t.hour, t.minute, t.second, behind ? "-" : "+", hours, minutes);
    return std::wstring(text, text + std::strlen(text));
}

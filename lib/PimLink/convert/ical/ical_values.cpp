// Value types of the iCalendar text: date-times, durations, UTC offsets, escaped text and
// the alarm offset's duration form.

#include "convert/ical/ical_model.h"

#include "seams/timezone.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns each char into one wchar_t, which holds only for ASCII; the callers here pass snprintf
// output made of digits, signs and letters.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// A DATE that does not convert becomes -1 in every field, so the formatters print something no
// reader takes for a real day: FormatICalDate gives "-001-1-1".
CivilTime FieldsOrInvalid(DATE date)
{
    CivilTime t;
    if (!DateToCivil(date, t))
        t = {-1, -1, -1, -1, -1, -1};
    return t;
}

} // namespace

// The length alone picks the form: 8 or 10 characters for a date, 15 or 19 for a date-time, and
// one more for a closing Z. Text that does not fit its form gives an all-zero time, so year 0
// tells the caller that nothing was read.
ICalTime ParseICalTime(const char* text)
{
    ICalTime t{};
    const size_t length = std::strlen(text);
    char s[6] = {};
    int n = 0;
    switch (length) {
    case 8:
        n = std::sscanf(text, "%04d%02d%02d", &t.year, &t.month, &t.day);
        if (n != 3)
            return ICalTime{};
        t.isDate = 1;
        return t;
    case 10:
        n = std::sscanf(text, "%04d%c%02d%c%02d", &t.year, &s[0], &t.month, &s[1], &t.day);
        if (n != 5 || s[0] != '-' || s[1] != '-')
            return ICalTime{};
        t.isDate = 1;
        return t;
    case 15:
    case 16:
        n = std::sscanf(text, "%04d%02d%02d%c%02d%02d%02d", &t.year, &t.month, &t.day, &s[0], &t.hour, &t.minute,
                        &t.second);
        // The format ends at the seconds, so sscanf never looks at a 16th character; it has to be
        // tested separately.
        if (n != 7 || s[0] != 'T' || (length == 16 && text[15] != 'Z'))
            return ICalTime{};
        t.isUtc = length == 16;
        return t;
    case 19:
    case 20:
        n = std::sscanf(text, "%04d%c%02d%c%02d%c%02d%c%02d%c%02d", &t.year, &s[0], &t.month, &s[1], &t.day, &s[2],
                        &t.hour, &s[3], &t.minute, &s[4], &t.second);
        if (n != 11 || s[0] != '-' || s[1] != '-' || s[2] != 'T' || s[3] != ':' || s[4] != ':' ||
            (length == 20 && text[19] != 'Z'))
            return ICalTime{};
        t.isUtc = length == 20;
        return t;
    default:
        return ICalTime{};
    }
}

// Compares the fields as they stand, without regard to zone or isUtc, so both times must be in the
// same frame. On the same day a date without a time sorts first: 20240310 comes before
// 20240310T000000.
int CompareICalTime(const ICalTime& a, const ICalTime& b)
{
    const int32_t dateA[] = {a.year, a.month, a.day}, dateB[] = {b.year, b.month, b.day};
    for (int i = 0; i < 3; ++i)
        if (dateA[i] != dateB[i])
            return dateA[i] < dateB[i] ? -1 : 1;
    if (a.isDate || b.isDate)
        return a.isDate == b.isDate ? 0 : (a.isDate ? -1 : 1);
    const int32_t timeA[] = {a.hour, a.minute, a.second}, timeB[] = {b.hour, b.minute, b.second};
    for (int i = 0; i < 3; ++i)
        if (timeA[i] != timeB[i])
            return timeA[i] < timeB[i] ? -1 : 1;
    return 0;
}

// Converts the fields without applying the zone. The 0 returned on failure is also the DATE of 30
// December 1899.
DATE ICalTimeToDate(const ICalTime& time)
{
    DATE date = 0;
    if (!CivilToDate(CivilTime{time.year, time.month, time.day, time.hour, time.minute, time.second}, date))
        return 0;
    return date;
}

DATE CurrentUtcDate()
{
    DATE date = 0;
    SecondsToDate(seams::NowUtcSeconds() + kSecondsFrom1899To1970, date);
    return date;
}

// The Z is only appended, nothing is shifted: the caller must pass a date that is already UTC.
std::wstring FormatUtcDateTime(DATE date)
{
    const CivilTime t = FieldsOrInvalid(date);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%c%02d%02d%02d%c", t.year, t.month, t.day, 'T', t.hour, t.minute,
                  t.second, 'Z');
    return Widen(text);
}

std::wstring FormatICalDate(DATE date)
{
    const CivilTime t = FieldsOrInvalid(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
    return Widen(text);
}

// A number is held until its unit letter claims it: P1DT2H30M gives days 1, hours 2, minutes 30.
// Weeks exclude the other units, and a misplaced or repeated unit empties the whole result. The
// fields stay magnitudes; the sign is kept apart in isNegative.
ICalDuration ParseICalDuration(const char* text)
{
    ICalDuration d{};
    bool begun = false, inTime = false, weekForm = false;
    bool hasDays = false, hasHours = false, hasMinutes = false, hasSeconds = false;
    bool hasNumber = false;
    int32_t number = 0;
    for (size_t i = 0; text[i]; ++i) {
        const char c = text[i];
        if (c == '-' && i == 0) {
            d.isNegative = 1;
        } else if (c == 'P' && (i == 0 || i == 1) && !begun) {
            begun = true;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && begun) {
            if (!hasNumber) {
                // Reads the whole run of digits at its first one; hasNumber then makes the loop
                // pass over the rest.
                number = int32_t(std::strtol(text + i, nullptr, 10));
                hasNumber = true;
            }
        } else if (c == 'T' && begun) {
            inTime = true;
        } else if (c == 'W' && hasNumber && !inTime && !hasDays && !weekForm) {
            d.weeks = number;
            weekForm = true;
            hasNumber = false;
        } else if (c == 'D' && hasNumber && !inTime && !weekForm && !hasDays) {
            d.days = number;
            hasDays = true;
            hasNumber = false;
        } else if ((c == 'H' || c == 'M' || c == 'S') && hasNumber && inTime && !weekForm) {
            bool& seen = c == 'H' ? hasHours : c == 'M' ? hasMinutes : hasSeconds;
            if (seen)
                return ICalDuration{};
            seen = true;
            (c == 'H' ? d.hours : c == 'M' ? d.minutes : d.seconds) = number;
            hasNumber = false;
        } else {
            return ICalDuration{};
        }
    }
    return d;
}

int32_t ParseUtcOffset(const char* text)
{
    long long value = std::strtoll(text, nullptr, 10);
    const bool negative = value < 0;
    // far beyond any real offset: cap it so the arithmetic stays in range
    value = negative ? (value < -999999999 ? 999999999 : -value) : (value > 999999999 ? 999999999 : value);
    // A short value is hours and minutes, so it gets zero seconds: -0530 becomes 530, then 53000,
    // which splits into 5 h and 30 min and returns -19800.
    if (value < 9999)
        value *= 100;
    const long long seconds = value / 10000 * 3600 + value / 100 % 100 * 60 + value % 100;
    return int32_t(negative ? -seconds : seconds);
}

std::string UnescapeICalText(const char* text)
{
    std::string out;
    // Enough for any input, since no escape yields more characters than it takes up.
    out.reserve(std::strlen(text));
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case '\\': case ';': case ',': case '"': out += next; break;
        case 'n': case 'N': out += '\n'; break;
        case 'r': case 'R': out += '\r'; break;
        case 't': case 'T': out += '\t'; break;
        case 'b': case 'B': out += '\b'; break;
        case 'f': case 'F': out += '\f'; break;
        case '0': return out;
        // A backslash at the very end: i already stands on the terminator, and going on would step
        // past it.
        case '\0': out += ' '; return out;
        default: out += ' '; break;
        }
    }
    return out;
}

// Uses the largest unit that divides the minutes evenly, so one number is enough: -120 gives
// -PT2H, 1440 gives P1D, -90 gives -PT90M. Larger units are tested first because a whole week also
// divides by days and hours.
std::wstring FormatAlarmOffset(int32_t minutes)
{
    if (minutes == 0)
        return L"P0W";
    // Widened before the negation, as the lowest int32_t has no positive counterpart.
    const long long magnitude = minutes < 0 ? -(long long)minutes : minutes;
    char text[48];
    const char* sign = minutes < 0 ? "-" : "";
    if (magnitude % 10080 == 0)
        std::snprintf(text, sizeof text, "%sP%lld%c", sign, magnitude / 10080, 'W');
    else if (magnitude % 1440 == 0)
        std::snprintf(text, sizeof text, "%sP%lld%c", sign, magnitude / 1440, 'D');
    else if (magnitude % 60 == 0)
        std::snprintf(text, sizeof text, "%sP%c%lld%c", sign, 'T', magnitude / 60, 'H');
    else
        std::snprintf(text, sizeof text, "%sP%c%lld%c", sign, 'T', magnitude, 'M');
    return Widen(text);
}

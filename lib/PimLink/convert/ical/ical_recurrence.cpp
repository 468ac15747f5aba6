// RRULE values: read into ICalRecurrence, written back as an RRULE line, and mapped to and
// from the recurrence pattern of a CalendarRecord.

#include "convert/ical/ical_model.h"

#include "records/calendar_record.h"
#include "folders/time_zone.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns the text of a recurrence rule into an ICalRecurrence and back, and maps that struct to and
// from the recurrence pattern of a calendar record. ParseRRule fills the struct from text and
// RecurrenceToRecord carries it into the record; RecurrenceFromRecord and BuildRRule go the
// opposite way. The BY lists end at the first kICalAbsent, and weekdayMask has bit 0 for Sunday up
// to bit 6 for Saturday. A record holds less than a rule can say, so RecordHoldsRuleDays tells
// whether the pattern names the same days. RuleLineWithUntil works on the raw line instead, so the
// parts the struct would lose survive a changed end.
const char* const kFrequencies[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
const char* const kRuleWeekdays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

template <size_t N>
void ClearList(int32_t (&list)[N])
{
    for (int32_t& entry : list)
        entry = kICalAbsent;
}

template <size_t N>
bool IsGiven(const int32_t (&list)[N])
{
    // Lists are filled from index 0 without gaps, so the first entry alone tells whether the part
    // was there.
    return list[0] != kICalAbsent;
}

// Only `a` is upper-cased, so `b` must already be in capitals or it never matches.
bool RuleEqualsNoCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// A decimal number after an optional sign; text that is not a number gives 0.
int32_t ReadNumber(const char* text)
{
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    long long value = 0;
    // The bound stops the reading at nine digits, which keeps the result inside int32_t:
    // "12345678901" gives 123456789.
    while (std::isdigit(static_cast<unsigned char>(*text)) && value < 100000000)
        value = value * 10 + (*text++ - '0');
    return int32_t(negative ? -value : value);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    // The rest after the last separator is added even when empty, so an empty text gives one empty
    // part and a trailing separator gives an empty last one.
    parts.push_back(text.substr(from));
    return parts;
}

template <size_t N>
void ReadList(const std::string& value, int32_t (&list)[N])
{
    ClearList(list);
    size_t stored = 0;
    // The last slot is left at kICalAbsent, so a reader walking the list finds its end; items
    // beyond that are dropped. An empty value still stores one 0.
    for (const std::string& item : Split(value, ','))
        if (stored < N - 1)
            list[stored++] = ReadNumber(item.c_str());
}

// Packs an item into one number, sign * (weekday + 8 * position) with Sunday as 1. "2TU" becomes 3
// + 16 = 19 and "-1FR" becomes -(6 + 8) = -14; a plain "MO" is 2. Readers take the weekday back
// with % 8 and the position with / 8. The mask is only added to, so the rule must have been
// cleared before.
void ReadWeekdays(const std::string& value, ICalRecurrence& rule)
{
    ClearList(rule.byDay);
    size_t stored = 0;
    for (const std::string& item : Split(value, ',')) {
        const char* p = item.c_str();
        int sign = 1;
        if (*p == '-' || *p == '+')
            sign = *p++ == '-' ? -1 : 1;
        long long position = 0;
        // Position stays at six digits at the most, so 7 + 8 * 999999 = 7999999 fits the int32_t
        // entry.
        while (std::isdigit(static_cast<unsigned char>(*p)) && position < 100000)
            position = position * 10 + (*p++ - '0');
        // One space between the number and the weekday is accepted, as in "2 TU".
        if (*p == ' ')
            ++p;
        int weekday = 0;
        for (int d = 0; d < 7; ++d)
            if (RuleEqualsNoCase(p, kRuleWeekdays[d]))
                weekday = d + 1;
        // An unknown weekday sets no bit, but it is still stored below as a multiple of 8, which
        // RecordHoldsRuleDays refuses and AppendPositionPart does not write.
        if (weekday)
            rule.weekdayMask |= 1u << (weekday - 1);
        if (stored < 363)
            rule.byDay[stored++] = int32_t(sign * (weekday + 8 * position));
    }
}

void AppendAscii(std::wstring& out, const char* text) { out.append(text, text + std::strlen(text)); }

// The format must take exactly one int, and its result must fit 32 characters with the terminator;
// a longer one would be cut by snprintf.
void AppendF(std::wstring& out, const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    AppendAscii(out, text);
}

// Writes the days in Sunday-first order whatever order they were read in: mask 10 (bits 1 and 3)
// gives "BYDAY=MO,WE;". An empty mask writes nothing, since a BYDAY without days is no valid part.
void AppendWeekdayPart(std::wstring& out, uint32_t mask)
{
    if (!mask)
        return;
    AppendAscii(out, "BYDAY=");
    bool first = true;
    for (int d = 0; d < 7; ++d) {
        if (!(mask & (1u << d)))
            continue;
        if (!first)
            AppendAscii(out, ",");
        AppendAscii(out, kRuleWeekdays[d]);
        first = false;
    }
    AppendAscii(out, ";");
}

// Writes just one way of naming the day, in the order RecurrenceToRecord tests them: BYSETPOS,
// then BYMONTHDAY, then BYDAY. Of a list only the first entry is written, so BYMONTHDAY=1,15 comes
// out as BYMONTHDAY=1.
void AppendPositionPart(std::wstring& out, const ICalRecurrence& rule)
{
    if (IsGiven(rule.bySetPos)) {
        AppendWeekdayPart(out, rule.weekdayMask);
        // 0 is no position at all
        if (rule.bySetPos[0] != 0)
            AppendF(out, "BYSETPOS=%d;", rule.bySetPos[0]);
    } else if (IsGiven(rule.byMonthDay)) {
        AppendF(out, "BYMONTHDAY=%d;", rule.byMonthDay[0]);
    } else if (IsGiven(rule.byDay)) {
        const int value = rule.byDay[0];
        const int magnitude = value < 0 ? -value : value;
        // Undoes the packing of ReadWeekdays: -14 gives weekday 6 and position 1, written as
        // "-1FR".
        const int weekday = magnitude % 8, position = magnitude / 8;
        if (weekday == 0)
            return;
        AppendAscii(out, "BYDAY=");
        if (position != 0)
            AppendF(out, value < 0 ? "-%d" : "%d", position);
        AppendAscii(out, kRuleWeekdays[weekday - 1]);
        AppendAscii(out, ";");
    }
}

// An ICalTime with its date and time fields all 0 stands for "no end".
bool HasUntil(const ICalTime& t) { return t.year || t.month || t.day || t.hour || t.minute || t.second; }

void AppendEndPart(std::wstring& out, const ICalRecurrence& rule)
{
    const ICalTime& u = rule.until;
    // COUNT wins when both ends are set, because a rule may carry only one of COUNT and UNTIL.
    if (rule.count != 0) {
        AppendF(out, "COUNT=%d;", rule.count);
    } else if (HasUntil(u)) {
        char text[64];
        // a timed rule ends at its UTC instant, so the last occurrence stays in
        if (u.isDate)
            std::snprintf(text, sizeof text, "UNTIL=%04d%02d%02d;", u.year, u.month, u.day);
        else
            std::snprintf(text, sizeof text, "UNTIL=%04d%02d%02dT%02d%02d%02dZ;", u.year, u.month, u.day, u.hour,
                          u.minute, u.second);
        AppendAscii(out, text);
    }
}

// The record's 5 means the last one, which a rule writes as -1; RecurrenceFromRecord maps it back.
int InstanceOf(int32_t setPosition) { return setPosition == -1 ? 5 : setPosition; }
// Any negative position becomes 5, so -2FR (-22) would read as the last Friday too;
// RecordHoldsRuleDays returns false for such a rule. A plain weekday gives 0.
int InstanceOfWeekday(int32_t byDay) { return byDay < 0 ? 5 : byDay / 8; }

// A DATE before day 0 keeps its time as a magnitude: -1.25 is 06:00 on the day before, so the sign
// of the fraction must go.
DATE TimeOfDay(DATE date) { return std::fabs(date - std::trunc(date)); }

int MonthOf(DATE date)
{
    CivilTime t;
    return DateToCivil(date, t) ? t.month : 0;
}

// The date is only split into fields, so a timed one must be in UTC before the call. A date that
// cannot be converted gives all zeros, which HasUntil takes as no end.
ICalTime TimeOf(DATE date, bool isDate)
{
    ICalTime t{};
    CivilTime c;
    if (!DateToCivil(date, c))
        return t;
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    if (isDate) {
        t.isDate = 1;
    } else {
        t.hour = c.hour;
        t.minute = c.minute;
        t.second = c.second;
        t.isUtc = 1;
    }
    return t;
}

} // namespace

void ClearICalRecurrence(ICalRecurrence& rule)
{
    rule.frequency = FREQ_NONE;
    rule.count = 0;
    // An absent INTERVAL means 1, so the default must not be 0.
    rule.interval = 1;
    rule.until = ICalTime{};
    rule.weekdayMask = 0;
    ClearList(rule.bySecond);
    ClearList(rule.byMinute);
    ClearList(rule.byHour);
    ClearList(rule.byDay);
    ClearList(rule.byMonthDay);
    ClearList(rule.byYearDay);
    ClearList(rule.byWeekNo);
    ClearList(rule.byMonth);
    ClearList(rule.bySetPos);
}

// Gives either the whole rule or a cleared one with FREQ_NONE: a clause without '=' or with an
// unknown name discards what was read before it, rather than leaving a rule that repeats on the
// wrong days. A trailing ';' makes an empty clause and so clears the rule too.
ICalRecurrence ParseRRule(const char* text)
{
    ICalRecurrence rule;
    ClearICalRecurrence(rule);
    for (const std::string& clause : Split(text, ';')) {
        const size_t equals = clause.find('=');
        if (equals == std::string::npos) {
            ClearICalRecurrence(rule);
            return rule;
        }
        const std::string name = clause.substr(0, equals), value = clause.substr(equals + 1);
        if (RuleEqualsNoCase(name, "FREQ")) {
            rule.frequency = FREQ_NONE;
            // The index in kFrequencies is the stored frequency, and BuildRRule indexes the table
            // with it again, so its order must follow the FREQ_ constants.
            for (int f = 0; f < 7; ++f)
                if (RuleEqualsNoCase(value, kFrequencies[f]))
                    rule.frequency = f;
        } else if (RuleEqualsNoCase(name, "COUNT")) {
            rule.count = ReadNumber(value.c_str());
        } else if (RuleEqualsNoCase(name, "INTERVAL")) {
            rule.interval = ReadNumber(value.c_str());
        } else if (RuleEqualsNoCase(name, "UNTIL")) {
            rule.until = ParseICalTime(value.c_str());
            // After this the end is either a plain date or in UTC, which AppendEndPart relies on
            // when it writes the "Z".
            if (!rule.until.isUtc && !rule.until.isDate)
                ICalTimeToUtc(rule.until);
        } else if (RuleEqualsNoCase(name, "BYSECOND")) {
            ReadList(value, rule.bySecond);
        } else if (RuleEqualsNoCase(name, "BYMINUTE")) {
            ReadList(value, rule.byMinute);
        } else if (RuleEqualsNoCase(name, "BYHOUR")) {
            ReadList(value, rule.byHour);
        } else if (RuleEqualsNoCase(name, "BYMONTHDAY")) {
            ReadList(value, rule.byMonthDay);
        } else if (RuleEqualsNoCase(name, "BYYEARDAY")) {
            ReadList(value, rule.byYearDay);
        } else if (RuleEqualsNoCase(name, "BYWEEKNO")) {
            ReadList(value, rule.byWeekNo);
        } else if (RuleEqualsNoCase(name, "BYMONTH")) {
            ReadList(value, rule.byMonth);
        } else if (RuleEqualsNoCase(name, "BYSETPOS")) {
            ReadList(value, rule.bySetPos);
        } else if (RuleEqualsNoCase(name, "BYDAY")) {
            // WKST is accepted but its value is dropped; BuildRRule writes WKST=SU whatever was
            // read.
            ReadWeekdays(value, rule);
        } else if (!RuleEqualsNoCase(name, "WKST")) {
            ClearICalRecurrence(rule);
            return rule;
        }
    }
    return rule;
}

// Replaces what `text` held. The parts before WKST close with ';', so WKST has to stay last to end
// the line properly: weekly, interval 2, mask 10 and count 10 give
// "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=10;WKST=SU".
void BuildRRule(const ICalRecurrence& rule, std::wstring& text)
{
    text = L"RRULE:";
    // An interval of 0 is left out, and a reader then takes the default of 1.
    const bool hasInterval = rule.interval != 0;
    switch (rule.frequency) {
    case FREQ_DAILY:
    case FREQ_WEEKLY:
        if (rule.frequency == FREQ_DAILY && rule.weekdayMask == 0) {
            AppendAscii(text, "FREQ=DAILY;");
            if (hasInterval)
                AppendF(text, "INTERVAL=%d;", rule.interval);
        } else {
            AppendAscii(text, "FREQ=WEEKLY;");
            if (hasInterval)
                AppendF(text, "INTERVAL=%d;", rule.interval);
            AppendWeekdayPart(text, rule.weekdayMask);
        }
        break;
    case FREQ_MONTHLY:
    case FREQ_YEARLY:
        AppendAscii(text, rule.frequency == FREQ_MONTHLY ? "FREQ=MONTHLY;" : "FREQ=YEARLY;");
        if (hasInterval)
            AppendF(text, "INTERVAL=%d;", rule.interval);
        AppendPositionPart(text, rule);
        if (rule.frequency == FREQ_YEARLY && IsGiven(rule.byMonth))
            AppendF(text, "BYMONTH=%d;", rule.byMonth[0]);
        break;
    case FREQ_SECONDLY:
    case FREQ_MINUTELY:
    case FREQ_HOURLY:
        // the frequency itself, never a rule of WKST alone
        AppendAscii(text, "FREQ=");
        AppendAscii(text, kFrequencies[rule.frequency]);
        AppendAscii(text, ";");
        if (hasInterval)
            AppendF(text, "INTERVAL=%d;", rule.interval);
        break;
    default:
        break;
    }
    AppendEndPart(text, rule);
    AppendAscii(text, "WKST=SU\r\n");
}

// Swaps only the value of the first UNTIL and copies the rest as it stands: with 3 February 2024
// as a date, "RRULE:FREQ=DAILY;UNTIL=20240131;WKST=SU" ends in "UNTIL=20240203;WKST=SU". A line
// without a colon or without UNTIL comes back unchanged.
std::string RuleLineWithUntil(const std::string& line, const ICalTime& until)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return line;
    for (size_t from = colon + 1; from < line.size();) {
        size_t end = line.find(';', from);
        if (end == std::string::npos)
            end = line.size();
        const size_t equals = line.find('=', from);
        // The '=' found may belong to a later part, or there may be none (npos); comparing with
        // `end` rules out both.
        if (equals < end && RuleEqualsNoCase(line.substr(from, equals - from), "UNTIL")) {
            const std::string old = line.substr(equals + 1, end - equals - 1);
            // a local end (no "Z") was read in the computer's time: it is written back so
            ICalTime t = until;
            // A bare date has 8 characters, so a length above 10 means the old value had a time.
            if (!t.isDate && !old.empty() && old.back() != 'Z' && old.size() > 10) {
                DATE instant = ICalTimeToDate(t);
                t = ICalTimeFromUtc(instant, ICalTime{});
            }
            char text[32];
            if (t.isDate)
                std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
            else
                std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", t.year, t.month, t.day, t.hour,
                              t.minute, t.second, t.isUtc ? "Z" : "");
            return line.substr(0, equals + 1) + text + line.substr(end);
        }
        from = end + 1;
    }
    return line;
}

// A rule with FREQ_NONE leaves the record untouched. Of the BY lists only the first entries reach
// the pattern, so whether the result names the same days has to be asked of RecordHoldsRuleDays.
void RecurrenceToRecord(const ICalRecurrence& rule, DATE start, DATE end, CalendarRecord& record)
{
    if (rule.frequency == FREQ_NONE)
        return;
    CalendarRecurrence& p = record.recurrence;
    record.isRecurring = 1;
    record.hasRecurrence = 1;
    p.interval = rule.interval;
    p.occurrences = rule.count;
    // the start's day and month as the record holds it: a UTC day is a day off for a start
    // near midnight
    p.patternStartDate = std::trunc(start);
    p.startTime = TimeOfDay(start);
    p.endTime = TimeOfDay(end);
    if (HasUntil(rule.until)) {
        // the record holds local time, as the vCalendar side reads it
        const DATE until = ICalTimeToDate(rule.until);
        // A plain date is kept as it is, since a shift to local time could move it to the
        // neighbouring day.
        p.patternEndDate = rule.until.isDate || until == 0 ? until : GetLocalTimeFromUTCTime(until);
    } else {
        p.patternEndDate = 0;
        if (rule.count == 0)
            p.noEndDate = -1;
    }
    // without BYMONTH a yearly rule repeats in the start's month
    const int32_t month = IsGiven(rule.byMonth) ? rule.byMonth[0] : MonthOf(start);
    switch (rule.frequency) {
    case FREQ_DAILY:
    case FREQ_WEEKLY:
        // a daily rule limited to some weekdays is weekly on those days, as BuildRRule writes
        // it: a daily series would reach the phone with the other days too
        p.recurrenceType = rule.frequency == FREQ_DAILY && rule.weekdayMask == 0 ? 0 : 1;
        p.dayOfWeekMask = int32_t(rule.weekdayMask);
        break;
    case FREQ_MONTHLY:
    case FREQ_YEARLY: {
        const bool yearly = rule.frequency == FREQ_YEARLY;
        if (yearly) {
            p.monthOfYear = month;
            // a count of years whose months do not fit the record is kept at the largest that does
            const int32_t years = std::clamp(rule.interval, INT32_MIN / 12, INT32_MAX / 12);
            // The record counts yearly intervals in months, so every 2 years is stored as 24;
            // RecurrenceFromRecord divides by 12 again. The clamp above keeps this product from
            // overflowing.
            p.interval = years * 12;
        }
        if (IsGiven(rule.bySetPos)) {
            p.recurrenceType = yearly ? 6 : 3;
            p.dayOfWeekMask = int32_t(rule.weekdayMask);
            p.instance = InstanceOf(rule.bySetPos[0]);
        } else if (IsGiven(rule.byMonthDay)) {
            p.recurrenceType = yearly ? 5 : 2;
            p.dayOfMonth = rule.byMonthDay[0];
        } else if (IsGiven(rule.byDay)) {
            p.recurrenceType = yearly ? 6 : 3;
            p.dayOfWeekMask = int32_t(rule.weekdayMask);
            p.instance = InstanceOfWeekday(rule.byDay[0]);
        } else {
            // No part names a day here, so dayOfMonth is not set; the pattern reads a 0 there as
            // the start's own day.
            p.recurrenceType = yearly ? 5 : 2;
        }
        break;
    }
    default:
        break;
    }
}

// True when the pattern made by RecurrenceToRecord repeats on the same days as the rule.
// SeriesMove judges moved times by the pattern only then, and otherwise keeps them all.
bool RecordHoldsRuleDays(const ICalRecurrence& rule)
{
    if (IsGiven(rule.bySecond) || IsGiven(rule.byMinute) || IsGiven(rule.byHour) || IsGiven(rule.byYearDay) ||
        IsGiven(rule.byWeekNo))
        return false;
    // weekdays without a position, as a mask holds them
    bool isMask = true;
    // The walk depends on a kICalAbsent entry ending the list.
    for (const int32_t* day = rule.byDay; *day != kICalAbsent; ++day) {
        const int32_t magnitude = *day < 0 ? -*day : *day;
        if (magnitude % 8 == 0)
            return false;
        isMask = isMask && magnitude / 8 == 0;
    }
    const bool isYearly = rule.frequency == FREQ_YEARLY;
    switch (rule.frequency) {
    case FREQ_DAILY:
    // With a longer interval the two differ: DAILY;INTERVAL=2;BYDAY=MO,TU from a Monday falls on
    // days 0 and 8, while every second week on both days gives 0 and 1.
    case FREQ_WEEKLY:
        // a daily rule on some weekdays is read as weekly: the same days only every day
        return isMask && !IsGiven(rule.byMonthDay) && !IsGiven(rule.byMonth) && !IsGiven(rule.bySetPos) &&
               (rule.frequency == FREQ_WEEKLY || rule.weekdayMask == 0 || rule.interval <= 1);
    case FREQ_MONTHLY:
    case FREQ_YEARLY: {
        // one month of a yearly rule; without BYMONTH a yearly rule's days are the start's only
        // while no other part names them (BYMONTHDAY alone is every month's)
        const bool hasDays = IsGiven(rule.byMonthDay) || IsGiven(rule.byDay) || IsGiven(rule.bySetPos);
        // For a yearly rule a second month is refused, for a monthly one any BYMONTH, as the
        // monthly pattern has no month to hold it.
        if (isYearly ? rule.byMonth[1] != kICalAbsent || (hasDays && !IsGiven(rule.byMonth)) : IsGiven(rule.byMonth))
            return false;
        // 5 is refused although the record knows it: there it means the last, while a rule's fifth
        // weekday is missing in shorter months.
        auto isInstance = [](int32_t position) { return position == -1 || (position >= 1 && position <= 4); };
        if (IsGiven(rule.bySetPos))
            return rule.bySetPos[1] == kICalAbsent && isInstance(rule.bySetPos[0]) && isMask &&
                   rule.weekdayMask != 0 && !IsGiven(rule.byMonthDay);
        if (IsGiven(rule.byMonthDay))
            return rule.byMonthDay[1] == kICalAbsent && !IsGiven(rule.byDay);
        // Division rounds toward zero, so -14 (-1FR) gives -1 and passes, -22 (-2FR) gives -2 and
        // fails. A plain weekday gives 0 and fails as well, since it means all such days of the
        // month.
        if (IsGiven(rule.byDay))
            return rule.byDay[1] == kICalAbsent && isInstance(rule.byDay[0] / 8);
        return true;
    }
    default:
        return false;
    }
}

// Starts from a cleared rule, so a record without recurrence, or with a type not handled below,
// ends as FREQ_NONE.
void RecurrenceFromRecord(const CalendarRecord& record, ICalRecurrence& rule)
{
    ClearICalRecurrence(rule);
    if (record.isRecurring == 0 && record.hasRecurrence == 0)
        return;
    const CalendarRecurrence& p = record.recurrence;
    rule.interval = p.interval;
    // With noEndDate set, both the count and the end date are ignored, even if the record still
    // has them.
    if (p.noEndDate == 0) {
        rule.count = p.occurrences;
        CivilTime check;
        if (p.patternEndDate != 0 && DateToCivil(p.patternEndDate, check)) {
            DATE until = p.patternEndDate;
            // The pattern's end is in local time and TimeOf marks its result as UTC, so the
            // conversion has to come first. An all-day series keeps the plain date.
            if (record.allDayEvent == 0)
                until = GetUTCTimeFromLocalTime(PatternLastMoment(until));
            rule.until = TimeOf(until, record.allDayEvent != 0);
        }
    }
    const int32_t setPosition = p.instance == 5 ? -1 : p.instance;
    switch (p.recurrenceType) {
    case 0:
        rule.frequency = FREQ_DAILY;
        break;
    case 1:
        rule.frequency = FREQ_WEEKLY;
        rule.weekdayMask = uint32_t(p.dayOfWeekMask);
        break;
    case 2:
        rule.frequency = FREQ_MONTHLY;
        // A day of 0 is left out, so the rule falls back on the start's day.
        if (p.dayOfMonth != 0)
            rule.byMonthDay[0] = p.dayOfMonth;
        break;
    case 3:
        rule.frequency = FREQ_MONTHLY;
        rule.weekdayMask = uint32_t(p.dayOfWeekMask);
        // The position goes to BYSETPOS and the days to the mask: mask 2 with instance 2 is
        // written as "BYDAY=MO;BYSETPOS=2;", the second Monday.
        rule.bySetPos[0] = setPosition;
        break;
    case 5:
        rule.frequency = FREQ_YEARLY;
        rule.interval = p.interval / 12;
        // The day is written only together with its month, because a yearly BYMONTHDAY alone would
        // repeat in all twelve months.
        if (p.monthOfYear != 0) {
            rule.byMonth[0] = p.monthOfYear;
            if (p.dayOfMonth != 0)
                rule.byMonthDay[0] = p.dayOfMonth;
        }
        break;
    case 6:
        rule.frequency = FREQ_YEARLY;
        // Whole years only: 24 months give 2, and fewer than 12 give 0, which BuildRRule leaves
        // out.
        rule.interval = p.interval / 12;
        if (p.monthOfYear != 0)
            rule.byMonth[0] = p.monthOfYear;
        rule.weekdayMask = uint32_t(p.dayOfWeekMask);
        rule.bySetPos[0] = setPosition;
        break;
    default:
        rule.frequency = FREQ_NONE;
        break;
    }
}

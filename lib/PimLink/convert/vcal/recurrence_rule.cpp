#include "convert/vcal/recurrence_rule.h"
#include "text_convert.h"

#include "convert/iconvert.h"
#include "folders/time_zone.h"
#include "text/charsets.h"
#include "text/text_helpers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Weekday {
    const char* code;
    int bit;
};
const Weekday kWeekdays[] = {{"SU", 1}, {"MO", 2}, {"TU", 4}, {"WE", 8}, {"TH", 16}, {"FR", 32}, {"SA", 64}};


std::string Printf(const char* format, int value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string FormatDateTime(const char* format, DATE date)
{
    CivilTime p;
    if (!DateToCivil(date, p))
        return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, p.year, p.month, p.day, p.hour, p.minute, p.second);
    return buffer;
}

// The components of a rule are words joined by single blanks.
using Words = std::vector<std::string>;

void Add(Words& words, const Words& more) { words.insert(words.end(), more.begin(), more.end()); }

std::string Joined(const Words& words)
{
    std::string out;
    for (const auto& word : words)
        if (!word.empty())
            out += (out.empty() ? "" : " ") + word;
    return out;
}

Words WeekdayWords(int mask)
{
    Words out;
    for (const auto& day : kWeekdays)
        if (mask & day.bit)
            out.push_back(day.code);
    return out;
}

std::string DayWord(int dayOfMonth)
{
    if (dayOfMonth == -1)
        return "LD";
    if (dayOfMonth == 0)
        return {};
    if (dayOfMonth > 0)
        return Printf("%d", dayOfMonth);
    return Printf("%d-", dayOfMonth == INT_MIN ? INT_MAX : -dayOfMonth);
}

Words PositionWords(const CalendarRecurrence& r)
{
    Words out;
    if (r.instance == 5)
        out.push_back("1-");
    else if (r.instance > 0)
        out.push_back(Printf("%d+", r.instance));
    else
        out.push_back(Printf("%d-", r.instance == INT_MIN ? INT_MAX : -r.instance));
    Add(out, WeekdayWords(r.dayOfWeekMask));
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsEntry(char c) { return c == '\0' || IsBlank(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipBlanks(const char*& p)
{
    while (IsBlank(*p))
        ++p;
}

// decimal digits, saturating well below INT_MAX
int ReadNumber(const char*& p)
{
    long long n = 0;
    while (IsDigit(*p)) {
        if (n < 100000000)
            n = n * 10 + (*p - '0');
        ++p;
    }
    return int(n);
}

class RuleReader {
public:
    RuleReader(const char* text, CalendarRecurrence& r) : p_(text), r_(r) {}

    void Run()
    {
        while (*p_) {
            if (*p_ == 'D') {
                if (r_.recurrenceType != 5)
                    r_.recurrenceType = 0;
                ++p_;
                Interval();
                Duration();
            } else if (*p_ == 'W') {
                if (r_.recurrenceType != 5)
                    r_.recurrenceType = 1;
                ++p_;
                Interval();
                WeekdayList();
                Duration();
            } else if (Next("MD")) {
                if (r_.recurrenceType == 5) {
                    Interval();
                    DayList();
                } else {
                    r_.recurrenceType = 2;
                    Interval();
                    DayList();
                    Duration();
                }
            } else if (Next("MP")) {
                if (r_.recurrenceType == 5) {
                    r_.recurrenceType = 6;
                    Interval();
                    PositionList();
                } else {
                    r_.recurrenceType = 3;
                    Interval();
                    PositionList();
                    Duration();
                }
            } else if (Next("YM")) {
                r_.recurrenceType = 5;
                Interval();
                NumberList(13, 1, 12, &r_.monthOfYear);
                Duration();
            } else if (Next("YD")) {
                r_.recurrenceType = 6;
                Interval();
                NumberList(367, 1, 366, nullptr);
                Duration();
            } else {
                ++p_;
            }
        }
    }

private:
    bool Next(const char* two)
    {
        if (p_[0] != two[0] || p_[1] != two[1])
            return false;
        p_ += 2;
        return true;
    }

    void Interval()
    {
        const int n = ReadNumber(p_);
        SkipBlanks(p_);
        if (r_.interval != 0)
            return;
        if (n == 0)
            r_.interval = 1;
        else
            r_.interval = r_.recurrenceType == 5 || r_.recurrenceType == 6 ? int(std::min<long long>(n * 12LL, INT_MAX)) : n;
    }

    void Duration()
    {
        if (*p_ == '\0') {
            // no duration: the format's default count, and no end, as phones that leave
            // the duration out mean it; the store's no-end flag wins over the count
            r_.occurrences = 2;
            r_.noEndDate = -1;
            return;
        }
        if (*p_ == '#') {
            ++p_;
            r_.occurrences = ReadNumber(p_);
            if (r_.occurrences == 0)
                r_.noEndDate = -1;
            return;
        }
        std::wstring rest;
        for (const char* q = p_; *q; ++q)
            rest += wchar_t(static_cast<unsigned char>(*q));
        const DATE end = FindRuleEndDate(rest);
        CivilTime parts;
        if (DateToCivil(end, parts) && parts.year >= 1900 && parts.year <= 4400) {
            r_.patternEndDate = end;
        } else {
            r_.occurrences = 0;
            r_.noEndDate = -1;
        }
    }

    int WeekdayCodes()
    {
        int bits = 0;
        for (int count = 0; count < 364; ++count) {
            const Weekday* found = nullptr;
            for (const auto& day : kWeekdays)
                if (p_[0] == day.code[0] && p_[1] == day.code[1] && EndsEntry(p_[2]))
                    found = &day;
            if (!found)
                break;
            bits |= found->bit;
            p_ += 2;
            SkipBlanks(p_);
        }
        return bits;
    }

    void WeekdayList() { r_.dayOfWeekMask = WeekdayCodes(); }

    void DayList()
    {
        for (int count = 0; count < 32; ++count) {
            const char* q = p_;
            int value;
            if (q[0] == 'L' && q[1] == 'D') {
                value = -1;
                q += 2;
            } else {
                if (!IsDigit(*q))
                    break;
                value = ReadNumber(q);
                if (value < 1 || value > 31)
                    break;
                if (*q == '+') {
                    ++q;
                } else if (*q == '-') {
                    value = -value;
                    ++q;
                }
            }
            if (!EndsEntry(*q))
                break;
            p_ = q;
            SkipBlanks(p_);
            if (r_.dayOfMonth == 0)
                r_.dayOfMonth = value;
        }
    }

    void PositionList()
    {
        bool any = false;
        int first = 0;
        for (int count = 0; count < 364; ++count) {
            const char* q = p_;
            if (*q < '0' || *q > '5')
                break;
            int value = *q++ - '0';
            if (*q == '+') {
                ++q;
            } else if (*q == '-') {
                value = -value;
                ++q;
            }
            if (!EndsEntry(*q))
                break;
            p_ = q;
            SkipBlanks(p_);
            if (!any)
                first = value;
            any = true;
        }
        r_.dayOfWeekMask = WeekdayCodes();
        r_.instance = !any ? 0 : first < 0 ? 5 : first;
    }

    void NumberList(int most, int low, int high, int32_t* firstInto)
    {
        for (int count = 0; count < most; ++count) {
            const char* q = p_;
            if (!IsDigit(*q))
                break;
            const int value = ReadNumber(q);
            if (value < low || value > high || !EndsEntry(*q))
                break;
            p_ = q;
            SkipBlanks(p_);
            if (firstInto && *firstInto == 0)
                *firstInto = value;
        }
    }

    const char* p_;
    CalendarRecurrence& r_;
};

} // namespace

std::wstring FormatRuleEndDate(DATE date) { return text::Utf8ToWide(FormatDateTime("%d%02d%02dT%02d%02d%02dZ", date)); }

void FormatRecurrenceRule(const CalendarRecurrence& r, std::wstring& rule)
{
    rule.clear();
    const bool yearly = r.recurrenceType == 5 || r.recurrenceType == 6;
    const std::string interval = r.interval == 0 ? "1" : Printf("%d", yearly ? r.interval / 12 : r.interval);
    // the rule ends after its last day, so that day's occurrence, at any time, stays in
    const DATE endUtc = r.patternEndDate != 0 ? GetUTCTimeFromLocalTime(PatternLastMoment(r.patternEndDate)) : 0;

    // The end date goes into the rule once: as the duration when nothing is counted,
    // else after the count. Written twice it breaks the rule grammar for strict readers.
    bool endIsDuration = false;
    std::string duration;
    if (r.noEndDate != 0) {
        duration = "#0";
    } else if (r.occurrences != 0) {
        duration = Printf("#%d", r.occurrences);
    } else if (r.patternEndDate != 0) {
        duration = FormatDateTime("%d%02d%02dT%02d%02d%02dZ", endUtc);
        endIsDuration = true;
    }
    std::string end;
    if (r.noEndDate != -1 && r.patternEndDate != 0 && !endIsDuration)
        end = FormatDateTime("%04d%02d%02dT%02d%02d%02dZ", endUtc);

    // Every type carries its duration: a yearly rule keeps it after its month, before the
    // day or position part, where the reader takes it.
    Words words;
    switch (r.recurrenceType) {
    case 0:
    case 1:
        if (r.recurrenceType == 0 && r.dayOfWeekMask == 0) {
            words = {"D" + interval};
        } else {
            words = {"W" + interval};
            Add(words, WeekdayWords(r.dayOfWeekMask));
        }
        Add(words, {duration, end});
        break;
    case 2:
        words = {"MD" + interval, DayWord(r.dayOfMonth), duration, end};
        break;
    case 3:
        words = {"MP" + interval};
        Add(words, PositionWords(r));
        Add(words, {duration, end});
        break;
    case 5:
        if (r.monthOfYear >= 1 && r.monthOfYear <= 12) {
            words = {"YM" + interval, Printf("%d", r.monthOfYear), duration};
            if (r.dayOfMonth != 0)
                Add(words, {"MD1", DayWord(r.dayOfMonth)});
            words.push_back(end);
        } else {
            words = {"YM" + interval, duration, end};
        }
        break;
    case 6:
        words = {"YM" + interval, Printf("%d", r.monthOfYear), duration, "MP1"};
        Add(words, PositionWords(r));
        words.push_back(end);
        break;
    default:
        break;
    }
    rule = text::Utf8ToWide(Joined(words));
}

void ParseRecurrenceRule(const char* text, CalendarRecurrence& pattern)
{
    if (!text)
        return;
    RuleReader(text, pattern).Run();
}

DATE FindRuleEndDate(const std::wstring& rule)
{
    CSmartList<StringBuilder> words;
    SplitLines(words, rule, L" ");
    for (const auto& word : words) {
        if (word.empty() || word[0] < L'0' || word[0] > L'9')
            continue;
        VDateTime utc;
        ParseVDateTime(WideToCharset(word, L"UTF-8").c_str(), &utc);
        if (utc.isValid)
            return GetLocalTimeFromUTCTime(utc.date);
    }
    return 0;
}

#include "convert/vcal/recurrence_rule.h"

#include "calmsg_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

CalendarRecurrence Pattern(int type, int interval, int mask, int day, int instance, int month, int occurrences,
                           int noEnd, DATE end)
{
    CalendarRecurrence r{};
    r.recurrenceType = type;
    r.interval = interval;
    r.dayOfWeekMask = mask;
    r.dayOfMonth = day;
    r.instance = instance;
    r.monthOfYear = month;
    r.occurrences = occurrences;
    r.noEndDate = noEnd;
    r.patternEndDate = end;
    return r;
}

struct RuleCase {
    std::string name;
    CalendarRecurrence pattern;
    std::string rule;
};

// Each pattern writes its rule, and the rule reads back into the same pattern.
std::vector<RuleCase> BothWays()
{
    // the last day, local; its last second is 15 March 22:59:59 UTC at +01:00, so an
    // occurrence at any time of that day stays in
    const DATE kEnd = Date(2010, 3, 15);
    return {
    {"daily every second day, 10 times, end date", Pattern(0, 2, 0, 0, 0, 0, 10, 0, kEnd), "D2 #10 20100315T225959Z"},
    {"weekly Monday and Wednesday for ever", Pattern(1, 1, 2 | 8, 0, 0, 0, 0, -1, 0), "W1 MO WE #0"},
    {"monthly on the 15th for ever", Pattern(2, 1, 0, 15, 0, 0, 0, -1, 0), "MD1 15 #0"},
    {"monthly on the last day for ever", Pattern(2, 1, 0, -1, 0, 0, 0, -1, 0), "MD1 LD #0"},
    {"monthly third day from the end", Pattern(2, 1, 0, -3, 0, 0, 0, -1, 0), "MD1 3- #0"},
    {"second Tuesday monthly", Pattern(3, 1, 4, 0, 2, 0, 0, -1, 0), "MP1 2+ TU #0"},
    {"last Friday monthly", Pattern(3, 1, 32, 0, 5, 0, 0, -1, 0), "MP1 1- FR #0"},
    {"yearly 15 June", Pattern(5, 12, 0, 15, 0, 6, 0, -1, 0), "YM1 6 #0 MD1 15"},
    {"yearly second Sunday of March, 5 times, end date", Pattern(6, 12, 1, 0, 2, 3, 5, 0, kEnd),
     "YM1 3 #5 MP1 2+ SU 20100315T225959Z"},
    // written once, as the duration: the end date twice would break strict rule readers
    {"end date without a count", Pattern(0, 1, 0, 0, 0, 0, 0, 0, kEnd), "D1 20100315T225959Z"},
    };
}

// Every rule type with each way of ending: a count (with the end date the stores compute
// for it), an end date alone, no end. A yearly rule keeps its duration after the month.
std::vector<RuleCase> EveryTypeAndEnding()
{
    const DATE kEnd = Date(2010, 3, 15); // the last day: 15 March 22:59:59 UTC at +01:00
    const struct {
        const char* name;
        CalendarRecurrence pattern;
        const char* head;
        const char* tail;
    } kTypes[] = {
        {"daily", Pattern(0, 2, 0, 0, 0, 0, 0, 0, 0), "D2", ""},
        {"weekly", Pattern(1, 1, 2 | 8, 0, 0, 0, 0, 0, 0), "W1 MO WE", ""},
        {"monthly by position", Pattern(3, 1, 4, 0, 2, 0, 0, 0, 0), "MP1 2+ TU", ""},
        {"monthly by day", Pattern(2, 1, 0, 15, 0, 0, 0, 0, 0), "MD1 15", ""},
        {"yearly by month", Pattern(5, 12, 0, 0, 0, 4, 0, 0, 0), "YM1 4", ""},
        {"yearly by month and day", Pattern(5, 12, 0, 15, 0, 6, 0, 0, 0), "YM1 6", " MD1 15"},
        {"yearly by position", Pattern(6, 24, 1, 0, 2, 3, 0, 0, 0), "YM2 3", " MP1 2+ SU"},
    };
    std::vector<RuleCase> cases;
    for (const auto& t : kTypes) {
        RuleCase counted{std::string(t.name) + ", count", t.pattern, std::string(t.head) + " #5" + t.tail + " 20100315T225959Z"};
        counted.pattern.occurrences = 5;
        counted.pattern.patternEndDate = kEnd;
        RuleCase until{std::string(t.name) + ", end date", t.pattern, std::string(t.head) + " 20100315T225959Z" + t.tail};
        until.pattern.patternEndDate = kEnd;
        RuleCase endless{std::string(t.name) + ", no end", t.pattern, std::string(t.head) + " #0" + t.tail};
        endless.pattern.noEndDate = -1;
        cases.insert(cases.end(), {counted, until, endless});
    }
    return cases;
}

TEST(RecurrenceRule, WritesAndReadsThePatterns)
{
    ZonePin zone(60);
    std::vector<RuleCase> cases = BothWays();
    for (const auto& c : EveryTypeAndEnding())
        cases.push_back(c);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring rule = L"old";
        FormatRecurrenceRule(c.pattern, rule);
        EXPECT_EQ(rule, W(c.rule));

        CalendarRecurrence read{};
        ParseRecurrenceRule(c.rule.c_str(), read);
        read.patternEndDate = FindRuleEndDate(W(c.rule)); // the reader's end-date step
        EXPECT_EQ(read.recurrenceType, c.pattern.recurrenceType);
        EXPECT_EQ(read.interval, c.pattern.interval);
        EXPECT_EQ(read.dayOfWeekMask, c.pattern.dayOfWeekMask);
        EXPECT_EQ(read.dayOfMonth, c.pattern.dayOfMonth);
        EXPECT_EQ(read.instance, c.pattern.instance);
        EXPECT_EQ(read.monthOfYear, c.pattern.monthOfYear);
        EXPECT_EQ(read.occurrences, c.pattern.occurrences);
        EXPECT_EQ(read.noEndDate, c.pattern.noEndDate);
        // the end comes back on its day, at its last second
        EXPECT_DOUBLE_EQ(std::trunc(read.patternEndDate), c.pattern.patternEndDate);
    }
}

TEST(RecurrenceRule, ReadingTable)
{
    ZonePin zone(60);
    const struct {
        const char* name;
        const char* rule;
        int type, interval, mask, day, instance, month, occurrences, noEnd;
    } kCases[] = {
        {"count only", "D1 #5", 0, 1, 0, 0, 0, 0, 5, 0},
        // no duration: two occurrences and no end, as peers that leave it out mean it
        {"no duration", "D1", 0, 1, 0, 0, 0, 0, 2, -1},
        {"for ever", "D1 #0", 0, 1, 0, 0, 0, 0, 0, -1},
        {"weekly three days", "W2 MO WE FR #0", 1, 2, 42, 0, 0, 0, 0, -1},
        {"two positions, two days", "MP1 2+ TU WE #0", 3, 1, 12, 0, 2, 0, 0, -1},
        {"yearly by month", "YM1 6 #0", 5, 12, 0, 0, 0, 6, 0, -1},
        {"yearly by day of year", "YD1 100 #0", 6, 12, 0, 0, 0, 0, 0, -1},
        {"yearly n-th weekday without end", "YM1 3 #5 MP1 2+ SU ", 6, 12, 1, 0, 2, 3, 5, 0},
        {"interval 0 counts as 1", "D #3", 0, 1, 0, 0, 0, 0, 3, 0},
        {"second frequency keeps the interval", "W3 MO D5 #0", 0, 3, 2, 0, 0, 0, 0, -1},
        {"day out of range ends the list", "MD1 32 #4", 2, 1, 0, 0, 0, 0, 0, -1},
        {"lower case sets nothing", "d1 #5", 0, 0, 0, 0, 0, 0, 0, 0},
        {"huge interval saturates", "D99999999999999999999 #1", 0, 999999999, 0, 0, 0, 0, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CalendarRecurrence r{};
        ParseRecurrenceRule(c.rule, r);
        EXPECT_EQ(r.recurrenceType, c.type);
        EXPECT_EQ(r.interval, c.interval);
        EXPECT_EQ(r.dayOfWeekMask, c.mask);
        EXPECT_EQ(r.dayOfMonth, c.day);
        EXPECT_EQ(r.instance, c.instance);
        EXPECT_EQ(r.monthOfYear, c.month);
        EXPECT_EQ(r.occurrences, c.occurrences);
        EXPECT_EQ(r.noEndDate, c.noEnd);
    }
    CalendarRecurrence untouched{};
    untouched.interval = 7;
    ParseRecurrenceRule(nullptr, untouched);
    EXPECT_EQ(untouched.interval, 7);
}

TEST(RecurrenceRule, EndDates)
{
    ZonePin zone(60);
    CalendarRecurrence r{};
    ParseRecurrenceRule("D1 20101231T230000Z", r);
    EXPECT_DOUBLE_EQ(r.patternEndDate, Date(2011, 1, 1));
    EXPECT_EQ(r.noEndDate, 0);

    CalendarRecurrence distant{};
    ParseRecurrenceRule("D1 50000101T000000Z", distant);
    EXPECT_EQ(distant.occurrences, 0);
    EXPECT_EQ(distant.noEndDate, -1);
    EXPECT_EQ(distant.patternEndDate, 0);
    EXPECT_DOUBLE_EQ(FindRuleEndDate(L"D1 50000101T000000Z"), Date(5000, 1, 1, 1));

    EXPECT_EQ(FindRuleEndDate(L"MD1 15 2+ #5"), 0);
    EXPECT_EQ(FindRuleEndDate(L""), 0);
    EXPECT_DOUBLE_EQ(FindRuleEndDate(L"W1 MO 20100305"), Date(2010, 3, 5, 1));
    EXPECT_EQ(FormatRuleEndDate(Date(2010, 3, 5, 7, 8, 9)), L"20100305T070809Z");
}

TEST(RecurrenceRule, WritingOddPatterns)
{
    ZonePin zone(60);
    const DATE kEnd = Date(2010, 3, 15);
    const RuleCase kCases[] = {
        {"type 4", Pattern(4, 1, 0, 0, 0, 0, 0, -1, 0), ""},
        {"yearly without a month", Pattern(5, 12, 0, 0, 0, 0, 3, 0, 0), "YM1 #3"},
        {"daily with a weekday mask is weekly", Pattern(0, 1, 64, 0, 0, 0, 0, -1, 0), "W1 SA #0"},
        {"count and end date", Pattern(2, 3, 0, 5, 0, 0, 4, 0, kEnd), "MD3 5 #4 20100315T225959Z"},
        {"position 0", Pattern(3, 1, 2, 0, 0, 0, 0, -1, 0), "MP1 0- MO #0"},
        {"interval 0", Pattern(0, 0, 0, 0, 0, 0, 2, 0, 0), "D1 #2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::wstring rule;
        FormatRecurrenceRule(c.pattern, rule);
        EXPECT_EQ(rule, W(c.rule));
    }
}

} // namespace

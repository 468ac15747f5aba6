// The property dialog's size, date and name texts: sizes from 0 to 4294967295, dates folded
// into range at UTC+1, years past 9999, a format from a language library, names that fill
// their field.
#include "btfolder/property_texts.h"

#include "seams/timezone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace btfolder;

TEST(PropertyTexts, Sizes)
{
    const std::wstring format = L"%d KB  (%s bytes)";
    struct Case {
        uint32_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L""},
        {1, L"1 KB  (1 bytes)"},
        {1024, L"1 KB  (1,024 bytes)"},
        {1025, L"2 KB  (1,025 bytes)"},
        {4294967295u, L"4194304 KB  (4,294,967,295 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropertySizeText(c.bytes, format), c.text) << c.bytes;
    // a language library's format is filled in, never interpreted
    EXPECT_EQ(PropertySizeText(2048, L"%s bytes %n%x %d KB"), L"2,048 bytes %n%x 2 KB");
}

TEST(PropertyTexts, DatesFoldIntoRangeAndShowLocalTime)
{
    seams::FixedTimeZone zone(60);
    seams::SetTimeZone(&zone);
    struct Case {
        uint32_t date, time;
        const wchar_t* day;
        const wchar_t* clock;
    } cases[] = {
        {20090229, 120000, L"2009/02/01", L"13:00:00"},
        {20090431, 0, L"2009/04/01", L"01:00:00"},
        {20091200, 0, L"2009/12/31", L"01:00:00"},
        {20091301, 0, L"2009/01/01", L"01:00:00"},
        {20091231, 235959, L"2010/01/01", L"00:59:59"},
        {20091231, 256199, L"2009/12/31", L"02:01:39"}, // 25:61:99 folds to 01:01:39
        {99991231, 225959, L"9999/12/31", L"23:59:59"},
        // past 9999 local: nothing to show
        {99991231, 235959, L"Invalid DateTime", L"Invalid DateTime"},
        {100000101, 0, L"Invalid DateTime", L"Invalid DateTime"},
    };
    for (const Case& c : cases) {
        const PropertyMomentTexts t = PropertyMoment(c.date, c.time);
        EXPECT_EQ(t.date, c.day) << c.date << " " << c.time;
        EXPECT_EQ(t.time, c.clock) << c.date << " " << c.time;
    }
    seams::SetTimeZone(nullptr);
}

TEST(PropertyTexts, NamesStayInTheirFieldAndDoubleAmpersands)
{
    EXPECT_EQ(DoubledAmpersands(L"Report & Notes.txt", 260), L"Report && Notes.txt");
    std::vector<wchar_t> full(300, L'&');
    full[280] = 0;
    EXPECT_EQ(DoubledAmpersands(full.data(), 260), std::wstring(520, L'&'));
}

} // namespace

// Sizes, dates and shortened labels of remote entries.
#include "btfolder/language.h"
#include "btfolder/remote_texts.h"

#include "seams/timezone.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace btfolder;

// Sizes round up to whole kilobytes, so one byte already shows as 1 KB, while zero stays 0 KB.
TEST(RemoteTexts, Sizes)
{
    EXPECT_EQ(FormatRemoteSize(0), L"0 KB");
    EXPECT_EQ(FormatRemoteSize(1), L"1 KB");
    EXPECT_EQ(FormatRemoteSize(1024), L"1 KB");
    EXPECT_EQ(FormatRemoteSize(1025), L"2 KB");
    // 1048577 is 1024 * 1024 + 1, so the extra byte turns 1,024 KB into 1,025 KB.
    EXPECT_EQ(FormatRemoteSize(1048577), L"1,025 KB");
    EXPECT_EQ(FormatByteCount(4294967295u), L"4,294,967,295");
    EXPECT_EQ(FormatByteCount(999), L"999");
}

TEST(RemoteTexts, DatesFoldedIntoRangeAndShownInLocalTime)
{
    // The zone lies 90 minutes ahead of UTC, so 12:34:56 in the first case shows as 14:04:56.
    seams::FixedTimeZone zone(90);
    seams::SetTimeZone(&zone);
    struct Case {
        uint32_t date, time;
        const wchar_t* text;
    } cases[] = {
        {20090615, 123456, L"2009/06/15 14:04:56"},
        {20090231, 0, L"2009/02/03 01:30:00"},      // February has 28 days
        {20090015, 0, L"2009/12/15 01:30:00"},      // month 0 is December
        {20091315, 0, L"2009/01/15 01:30:00"},      // 13 is January
        {20090400, 0, L"2009/04/30 01:30:00"},      // day 0 is the month's last
        {20090431, 0, L"2009/04/01 01:30:00"},      // 31 in a 30-day month
        {20091231, 236060, L"2010/01/01 00:30:00"}, // 23:00:00 UTC: minutes and seconds folded
        {1000101, 0, L"2000/01/01 01:30:00"},       // year 100: 2000
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatRemoteDate(c.date, c.time), c.text) << c.date;
    // a year of 1900 would come after this year: this year
    const std::wstring shown = FormatRemoteDate(19000101, 0);
    // Midnight on 1 January plus 90 minutes is still the same day, so the shown year can be
    // compared with the UTC year.
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(shown.substr(0, 4), std::to_wstring(std::gmtime(&now)->tm_year + 1900));
    // The zone is a local whose address was handed over, so it is withdrawn before it goes out of
    // scope.
    seams::SetTimeZone(nullptr);
}

TEST(RemoteTexts, ShortenToWidthEndsForAnyWidth)
{
    // Every character counts 7 wide: the 20 characters need 140 and fit into 200, while 84 holds
    // 12, which is nine characters and three dots.
    const auto width = [](const std::wstring& text) { return int(text.size()) * 7; };
    EXPECT_EQ(ShortenToWidth(L"holiday pictures.jpg", 200, width), L"holiday pictures.jpg");
    EXPECT_EQ(ShortenToWidth(L"holiday pictures.jpg", 84, width), L"holiday p...");
    EXPECT_EQ(ShortenToWidth(L"holiday pictures.jpg", 5, width), L"...");
    EXPECT_EQ(ShortenToWidth(L"holiday pictures.jpg", 0, width), L"...");
    // Even at width 0 a text shorter than the dots comes back as it is.
    EXPECT_EQ(ShortenToWidth(L"ab", 0, width), L"ab");
}

TEST(RemoteTexts, HelpFileStaysBesideTheFolder)
{
    EXPECT_EQ(HelpFileToOpen(L"lumeway user guide_GER.chm"), L"lumeway user guide_GER.chm");
    // A value with a separator, a parent reference or no text at all gives way to the default
    // name.
    for (const wchar_t* value : {L"..\\..\\x.exe", L"C:\\x.chm", L"", L"..", L"a/b.chm"})
        EXPECT_EQ(HelpFileToOpen(value), L"lumeway user guide.chm") << value;
}

} // namespace

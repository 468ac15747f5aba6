/*
 * Turns the raw size, date and time numbers of a remote file into display text, and cuts text to a
 * pixel width. Sizes go through FormatRemoteSize to FormatByteCount; dates go through
 * RemoteLocalMoment, which brings each field into range before converting from UTC to local time.
 * No state is kept between calls.
 */
#include "btfolder/remote_texts.h"

#include "civil_date.h"
#include "seams/timezone.h"

#include <cstdio>

namespace btfolder {

namespace {

// Rounds down for a positive b, so moments before 1970 fall on the right day: -1 / 86400 is 0, but
// this gives -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0); }

} // namespace

std::wstring FormatByteCount(uint32_t number)
{
    std::wstring digits = std::to_wstring(number);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), 1, L',');
    return digits;
}

std::wstring FormatRemoteSize(uint32_t bytes)
{
    if (bytes == 0)
        return L"0 KB";
    // Rounds up without adding to bytes first, which could overflow: 1025 gives 1 + 1 = 2.
    const uint32_t kilobytes = bytes / 1024 + (bytes % 1024 != 0);
    return FormatByteCount(kilobytes) + L" KB";
}

RemoteMoment RemoteLocalMoment(uint32_t date, uint32_t time)
{
    static const unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t year = date / 10000;
    // Months wrap instead of failing: 13 becomes 1 and 0 becomes 12, so the index into kMonthDays
    // stays within 0 to 11.
    unsigned month = (date / 100) % 100 % 12;
    if (month == 0)
        month = 12;
    const unsigned length = kMonthDays[month - 1];
    unsigned day = date % 100 % length;
    if (day == 0)
        day = length;
    const unsigned hour = time / 10000 % 24, minute = time / 100 % 100 % 60, second = time % 100 % 60;

    const int64_t localNow = seams::LocalFromUtc(seams::NowUtcSeconds());
    const int64_t thisYear = civil::CivilFromDays(FloorDiv(localNow, 86400)).year;
    // Small years count from 1900, capped at the current local year: 99 gives 1999, but 1900 would
    // give 3800 and becomes this year.
    if (year <= 1900)
        year = year + 1900 < thisYear ? year + 1900 : thisYear;

    const int64_t utc = civil::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    const int64_t local = seams::LocalFromUtc(utc);
    const int64_t seconds = local - FloorDiv(local, 86400) * 86400;
    const civil::Date shown = civil::CivilFromDays(FloorDiv(local, 86400));
    return RemoteMoment{shown.year, shown.month, shown.day, unsigned(seconds / 3600), unsigned(seconds / 60 % 60),
                        unsigned(seconds % 60)};
}

std::wstring FormatRemoteDate(uint32_t date, uint32_t time)
{
    const RemoteMoment m = RemoteLocalMoment(date, time);
    wchar_t text[64];
    std::swprintf(text, 64, L"%04lld/%02u/%02u %02u:%02u:%02u", static_cast<long long>(m.year), m.month, m.day, m.hour,
                  m.minute, m.second);
    return text;
}

std::wstring ShortenToWidth(std::wstring text, int pixels, const std::function<int(const std::wstring&)>& width)
{
    while (width(text) > pixels) {
        // "..." alone, or less, cannot get narrower
        if (text.size() <= 3)
            break;
        // Dropping four characters and adding three dots makes each pass one character shorter, so
        // the loop ends.
        const size_t keep = text.size() >= 4 ? text.size() - 4 : 0;
        text = text.substr(0, keep) + L"...";
    }
    return text;
}

} // namespace btfolder

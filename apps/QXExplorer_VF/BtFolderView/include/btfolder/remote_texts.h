#pragma once
// Texts that describe remote files in the view's list.

#include <cstdint>
#include <functional>
#include <string>

namespace btfolder {

// "0 KB", "1 KB" up to 1024 bytes, then kilobytes rounded up with "," between thousands.
std::wstring FormatRemoteSize(uint32_t bytes);
// The number with "," between every three digits from the right.
std::wstring FormatByteCount(uint32_t number);
// A remote entry's moment in local time.
struct RemoteMoment {
    int64_t year;
    unsigned month, day, hour, minute, second;
};
// yyyymmdd and hhmmss (UTC) in local time, out-of-range parts folded back into range; local
// time through the time-zone seam.
RemoteMoment RemoteLocalMoment(uint32_t date, uint32_t time);
// The moment as "%Y/%m/%d %H:%M:%S".
std::wstring FormatRemoteDate(uint32_t date, uint32_t time);
// Drops four characters at a time and appends "..." while `width` measures the text wider than
// `pixels`; stops when nothing more can be dropped.
std::wstring ShortenToWidth(std::wstring text, int pixels, const std::function<int(const std::wstring&)>& width);

} // namespace btfolder

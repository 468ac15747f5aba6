#pragma once
// The texts of the remote file property dialog, apart from its window.

#include "btfolder/remote_texts.h"

#include <cstdint>
#include <string>

namespace btfolder {

// An entry of size 0 shows nothing; otherwise the format with its "%d" taken by the kilobytes
// (rounded up) and its "%s" by the byte count with thousands separators. The format comes from
// a language library: only those two are filled in, anything else stays as it is.
std::wstring PropertySizeText(uint32_t bytes, const std::wstring& format);

// The entry's moment as "%Y/%m/%d" and "%H:%M:%S" in local time, or "Invalid DateTime" in both
// when the year is after 9999.
struct PropertyMomentTexts {
    std::wstring date;
    std::wstring time;
};
PropertyMomentTexts PropertyMoment(uint32_t date, uint32_t time);

// The name field of an entry (at most `units` units, ending at its first zero) with every "&"
// doubled, so that the edit shows it as it is.
std::wstring DoubledAmpersands(const wchar_t* name, size_t units);

} // namespace btfolder

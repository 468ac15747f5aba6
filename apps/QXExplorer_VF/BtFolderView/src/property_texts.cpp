#include "btfolder/property_texts.h"

#include <cstdio>

namespace btfolder {

std::wstring PropertySizeText(uint32_t bytes, const std::wstring& format)
{
    if (bytes == 0)
        return L"";
    const uint32_t kilobytes = bytes / 1024 + (bytes % 1024 != 0);
    std::wstring text;
    bool numberDone = false, countDone = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const wchar_t next = i + 1 < format.size() ? format[i + 1] : 0;
        if (format[i] == L'%' && next == L'd' && !numberDone) {
            text += std::to_wstring(kilobytes);
            numberDone = true;
            ++i;
        } else if (format[i] == L'%' && next == L's' && !countDone) {
            text += FormatByteCount(bytes);
            countDone = true;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

PropertyMomentTexts PropertyMoment(uint32_t date, uint32_t time)
{
    const RemoteMoment m = RemoteLocalMoment(date, time);
    if (m.year > 9999 || m.year < 0)
        return {L"Invalid DateTime", L"Invalid DateTime"};
    wchar_t day[32], clock[32];
    std::swprintf(day, 32, L"%04lld/%02u/%02u", static_cast<long long>(m.year), m.month, m.day);
    std::swprintf(clock, 32, L"%02u:%02u:%02u", m.hour, m.minute, m.second);
    return {day, clock};
}

std::wstring DoubledAmpersands(const wchar_t* name, size_t units)
{
    std::wstring out;
    for (size_t i = 0; i < units && name[i]; ++i) {
        out += name[i];
        if (name[i] == L'&')
            out += L'&';
    }
    return out;
}

} // namespace btfolder

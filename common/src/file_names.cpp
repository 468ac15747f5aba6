#include "file_names.h"

namespace names {

namespace {

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

// Windows opens a device for these whatever extension follows, and ignores blanks before it.
bool IsDeviceName(const std::wstring& name)
{
    std::wstring base;
    for (wchar_t c : name) {
        if (c == L'.')
            break;
        base += Upper(c);
    }
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == device)
            return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

} // namespace

bool IsPlainFileName(const std::wstring& name)
{
    if (name.empty() || name.size() > 259)
        return false;
    for (wchar_t c : name)
        if (c < 0x20 || c == L'\\' || c == L'/' || c == L':')
            return false;
    // Windows drops trailing dots and blanks, so such a name would open another file
    // ("." and ".." included).
    if (name.back() == L'.' || name.back() == L' ')
        return false;
    return !IsDeviceName(name);
}

} // namespace names

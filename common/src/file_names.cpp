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

bool IsReservedCharacter(wchar_t c)
{
    return c < 0x20 || c == 0x7F || c == L'\\' || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'"' ||
           c == L'<' || c == L'>' || c == L'|';
}

} // namespace

std::wstring PlainFileName(const std::wstring& text)
{
    std::wstring name = text;
    for (wchar_t& c : name)
        if (IsReservedCharacter(c))
            c = L'_';
    const size_t start = name.find_first_not_of(L'.');
    name.erase(0, start == std::wstring::npos ? name.size() : start);
    if (!name.empty() && IsDeviceName(name))
        name.insert(name.begin(), L'_');
    return name;
}

std::wstring FreeFileName(const std::wstring& name, const std::function<bool(const std::wstring&)>& taken, int tries)
{
    const size_t dot = name.rfind(L'.');
    const std::wstring base = name.substr(0, dot), extension = dot == std::wstring::npos ? L"" : name.substr(dot);
    for (int n = 1; n <= tries; ++n) {
        const std::wstring candidate = n == 1 ? name : base + L" (" + std::to_wstring(n) + L")" + extension;
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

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

#include "code_page.h"

#include <windows.h>

namespace codepage {

bool MultiByteToWide(unsigned codePage, const char* bytes, std::wstring& out)
{
    out.clear();
    int needed = MultiByteToWideChar(codePage, 0, bytes, -1, nullptr, 0);
    if (needed <= 0)
        return false;
    std::wstring buffer(size_t(needed), L'\0');
    int written = MultiByteToWideChar(codePage, 0, bytes, -1, &buffer[0], needed);
    if (written <= 0)
        return false;
    buffer.resize(wcslen(buffer.c_str()));
    out.swap(buffer);
    return true;
}

bool WideToMultiByte(unsigned codePage, const std::wstring& text, std::string& out)
{
    out.clear();
    int needed = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return false;
    std::string buffer(size_t(needed), '\0');
    int written = WideCharToMultiByte(codePage, 0, text.c_str(), -1, &buffer[0], needed, nullptr, nullptr);
    if (written <= 0)
        return false;
    buffer.resize(strlen(buffer.c_str()));
    out.swap(buffer);
    return true;
}

} // namespace codepage

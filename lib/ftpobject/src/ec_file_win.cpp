/*
 * Windows side of two platform helpers: opening a file by wide name and turning ANSI bytes into
 * wide text.
 */
#include "ec_stream.h"

#include <windows.h>

namespace xml {

FILE* OpenFileWide(const wchar_t* name, const wchar_t* mode)
{
    FILE* file = nullptr;
    return _wfopen_s(&file, name, mode) == 0 ? file : nullptr;
}

std::wstring AnsiToWide(const char* text, size_t size)
{
    // This call only measures; empty or unconvertible input gives 0 and so an empty string.
    int units = MultiByteToWideChar(CP_ACP, 0, text, int(size), nullptr, 0);
    std::wstring out(size_t(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_ACP, 0, text, int(size), &out[0], units);
    return out;
}

} // namespace xml

#include "qx_charsets.h"

#include <windows.h>

std::wstring CodePageToWide(const std::string& bytes, unsigned codePage, bool& ok)
{
    ok = true;
    if (bytes.empty())
        return {};
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (size <= 0) {
        ok = false;
        return {};
    }
    std::wstring text(size_t(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), &text[0], size);
    return text;
}

std::string WideToCodePage(const std::wstring& text, unsigned codePage)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

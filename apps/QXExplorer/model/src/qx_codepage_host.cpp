#include "qx_charsets.h"

#include "text_convert.h"

// The host build knows UTF-8 and reads every other code page as Latin-1.
std::wstring CodePageToWide(const std::string& bytes, unsigned codePage, bool& ok)
{
    ok = true;
    if (codePage == 65001)
        return ::text::Utf8ToWide(bytes);
    std::wstring text;
    for (unsigned char c : bytes)
        text += wchar_t(c);
    return text;
}

std::string WideToCodePage(const std::wstring& text, unsigned codePage)
{
    if (codePage == 65001)
        return ::text::WideToUtf8(text);
    std::string bytes;
    for (wchar_t c : text)
        bytes += unsigned(c) < 256 ? char(c) : '?';
    return bytes;
}

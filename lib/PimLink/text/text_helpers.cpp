#include "text/text_helpers.h"

#include "os/codepage.h"
#include "seams/winver.h"
#include "text/charsets.h"

#include <climits>
#include <cstring>
#include <stdexcept>

std::string WideToNarrow(const std::wstring& text)
{
    // 7-bit text is the same bytes in UTF-8 and every ANSI code page; most ids are, and a
    // change listing narrows each item's id
    std::string ascii;
    ascii.reserve(text.size());
    for (wchar_t c : text) {
        if (c == 0)
            return ascii;
        if (unsigned(c) >= 0x80)
            break;
        ascii += char(c);
    }
    if (ascii.size() == text.size())
        return ascii;
    if (seams::GetWindowsVersion().major >= 6)
        return WideToCharset(text, L"UTF-8");
    std::string narrow;
    pimos::WideToMultiByte(pimos::kAnsiCodePage, text, narrow);
    return narrow;
}

char* WideToNarrow(const std::wstring& text, char* buffer, size_t size)
{
    std::string narrow = WideToNarrow(text);
    if (size == 0)
        return buffer;
    if (narrow.size() >= size)
        narrow.clear();
    memcpy(buffer, narrow.c_str(), narrow.size() + 1);
    return buffer;
}

int GetNarrowLength(const std::wstring& text)
{
    if (Is7Bit(text))
        return WideLength(text);
    // the UTF-8 converter's count for a NUL-terminated input: the NUL is included, and a
    // lone surrogate becomes U+FFFD (three bytes)
    size_t bytes = 1;
    for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        unsigned c = unsigned(text[i]);
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && unsigned(text[i + 1]) >= 0xDC00 &&
                 unsigned(text[i + 1]) < 0xE000)
            bytes += 4, ++i;
        else
            bytes += 3;
    }
    return int(bytes);
}

int WideLength(const std::wstring& text) { return int(text.size()); }

int StringToInt(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    if (i == text.size() || text[i] < L'0' || text[i] > L'9')
        return -1;
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        if (value <= INT_MAX)
            value = value * 10 + (text[i] - L'0');
    if (value > INT_MAX)
        value = negative ? -(long long)INT_MAX - 1 : INT_MAX;
    else if (negative)
        value = -value;
    return int(value);
}

std::wstring Substring(const std::wstring& text, int start, int count)
{
    if (start < 0)
        throw std::invalid_argument("Substring: negative start");
    if (text.empty() || count <= 0 || (long long)start + count > (long long)text.size())
        return std::wstring();
    return text.substr(size_t(start), size_t(count));
}

void SplitLines(CSmartList<StringBuilder>& list, const std::wstring& text, const std::wstring& delimiter)
{
    list.clear();
    if (text.empty())
        return;
    if (delimiter == L":") {
        size_t colon = text.find(L':');
        if (colon == std::wstring::npos) {
            list.push_back(std::wstring());
            list.push_back(text);
        } else {
            list.push_back(text.substr(0, colon));
            list.push_back(text.substr(colon + 1));
        }
        return;
    }
    // an empty delimiter would match at every position forever
    if (delimiter.empty()) {
        list.push_back(text);
        return;
    }
    size_t from = 0;
    for (size_t at; (at = text.find(delimiter, from)) != std::wstring::npos; from = at + delimiter.size())
        list.push_back(text.substr(from, at - from));
    list.push_back(text.substr(from));
}

int Is7Bit(const std::wstring& text)
{
    for (wchar_t c : text)
        if (unsigned(c) >= 0x80)
            return 0;
    return 1;
}

int Is7BitSingleLine(const std::wstring& text)
{
    return Is7Bit(text) && text.find_first_of(L"\r\n") == std::wstring::npos ? 1 : 0;
}

int HexDigitValue(unsigned char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return 0;
}

#include "text/quoted_printable.h"

#include "text/charsets.h"
#include "text/text_helpers.h"

#include <cstdint>

namespace {

void AppendEncoded(std::wstring& out, uint8_t byte)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += L'=';
    out += wchar_t(kHex[byte >> 4]);
    out += wchar_t(kHex[byte & 15]);
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

// The end of a soft line break at `equals`: "=", any blanks a transport added, and one line
// break (CR LF, LF or CR). What follows, blanks and empty lines too, is text. `equals` when
// no line break follows.
size_t SoftBreakEnd(const std::string& in, size_t equals)
{
    size_t p = equals + 1;
    while (p < in.size() && IsBlankByte(in[p]))
        ++p;
    if (p < in.size() && in[p] == '\r')
        return p + 1 < in.size() && in[p + 1] == '\n' ? p + 2 : p + 1;
    if (p < in.size() && in[p] == '\n')
        return p + 1;
    return equals;
}

} // namespace

std::wstring EncodeQuotedPrintable(const std::wstring& text, const std::wstring& charset, int mode)
{
    if (text.empty() || Is7BitSingleLine(text))
        return text;
    return QuotedPrintableOf(text, charset, mode);
}

std::wstring QuotedPrintableOf(const std::wstring& text, const std::wstring& charset, int mode)
{
    std::string bytes = WideToCharset(text, charset);
    std::wstring out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = uint8_t(bytes[i]);
        if (b < 0x20 || b == '=' || b > 0x7E) {
            AppendEncoded(out, b);
        } else if (b == '\\' && mode == kQpMime) {
            AppendEncoded(out, b);
        } else if (b == '\\') {
            // the value was escaped: keep the escaped character, drop any other backslash
            char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
            if (next == '\\') {
                out += L"=5C=5C";
                ++i;
            } else if (next == ';' || next == ':') {
                AppendEncoded(out, uint8_t(next));
                ++i;
            }
        } else if (b == ':' && mode == kQpMime) {
            AppendEncoded(out, b);
        } else {
            out += wchar_t(b);
        }
    }
    return out;
}

bool EndsInEncodedLineBreak(const std::wstring& text, size_t end)
{
    static const wchar_t kEnd[] = L"=0D=0A=";
    const size_t length = sizeof kEnd / sizeof *kEnd - 1;
    return end >= length && end <= text.size() && text.compare(end - length, length, kEnd) == 0;
}

bool IsPlainVObjectText(const std::wstring& text)
{
    return Is7Bit(text) && text.find_first_of(L"\r\n") == std::wstring::npos &&
           !EndsInEncodedLineBreak(text, text.size());
}

std::wstring VObjectTextOf(const std::wstring& escaped)
{
    return IsPlainVObjectText(escaped) ? escaped : QuotedPrintableOf(escaped, L"UTF-8", kQpVObject);
}

std::string DecodeQuotedPrintableBytes(const std::string& in, int mode)
{
    std::string bytes;
    bool keepNextEncoded = false;
    size_t n = in.size();
    for (size_t i = 0; i < n;) {
        char c = in[i];
        if (c == '=') {
            if (SoftBreakEnd(in, i) != i) {
                i = SoftBreakEnd(in, i);
                continue;
            }
            if (i + 2 >= n)
                break;
            char x = in[i + 1];
            char y = in[i + 2];
            i += 3;
            int value = HexDigitValue(uint8_t(x)) * 16 + HexDigitValue(uint8_t(y));
            if (value == 0 && !(x == '0' && y == '0')) {
                bytes += x;
                bytes += y;
            } else if (keepNextEncoded) {
                bytes += char(value);
                keepNextEncoded = false;
            } else if (mode == kQpVObject && value == '\\') {
                keepNextEncoded = true;
            } else {
                bytes += char(value);
            }
        } else if (c == '\\' && mode == kQpVObject && i + 1 < n &&
                   (in[i + 1] == '\\' || in[i + 1] == ';' || in[i + 1] == ':')) {
            bytes += in[i + 1];
            i += 2;
        } else {
            bytes += c;
            ++i;
        }
    }
    return bytes;
}

std::wstring DecodeQuotedPrintable(const std::wstring& text, const std::wstring& charset, int mode)
{
    if (text.empty())
        return text;
    std::wstring out;
    if (!Is7Bit(text)) {
        CharsetToWide(WideToCharset(text, charset).c_str(), charset, out);
        return out;
    }
    CharsetToWide(DecodeQuotedPrintableBytes(std::string(text.begin(), text.end()), mode).c_str(), charset, out);
    return out;
}

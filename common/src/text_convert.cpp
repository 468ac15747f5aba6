#include "text_convert.h"

#include <cstdint>

namespace text {

namespace {

enum : uint32_t { REPLACEMENT = 0xFFFD };

// The character at `at` and the position after it.
uint32_t DecodeUtf8(std::string_view s, size_t& at)
{
    const uint8_t lead = uint8_t(s[at++]);
    if (lead < 0x80)
        return lead;
    size_t more;
    uint32_t value, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return REPLACEMENT;
    }
    for (size_t i = 0; i < more; ++i) {
        if (at >= s.size() || (uint8_t(s[at]) & 0xC0) != 0x80)
            return REPLACEMENT; // the byte that broke the sequence starts the next character
        value = value << 6 | (uint8_t(s[at++]) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
        return REPLACEMENT;
    return value;
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::wstring Utf8ToWide(std::string_view utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const uint32_t c = DecodeUtf8(utf8, at);
        if (c >= 0x10000) {
            out += wchar_t(0xD800 + ((c - 0x10000) >> 10));
            out += wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += wchar_t(c);
        }
    }
    return out;
}

bool IsUtf8(std::string_view bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        const size_t start = at;
        // U+FFFD written out is a character like any other
        if (DecodeUtf8(bytes, at) == REPLACEMENT && bytes.substr(start, at - start) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::string WideToUtf8Prefix(std::wstring_view wide, size_t maxBytes)
{
    std::string out, character;
    out.reserve(wide.size() < maxBytes ? wide.size() : maxBytes);
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = uint32_t(wide[i]) & 0xFFFF;
        size_t units = 1;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            const uint32_t low = uint32_t(wide[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                units = 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = REPLACEMENT;
        character.clear();
        AppendUtf8(character, c);
        if (out.size() + character.size() > maxBytes)
            break;
        out += character;
        i += units - 1;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view wide) { return WideToUtf8Prefix(wide, SIZE_MAX); }

} // namespace text

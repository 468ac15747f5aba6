#include "xml_codecs.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace xml {

namespace {

struct Entity {
    const wchar_t* text;
    wchar_t character;
};

const Entity kEntities[] = {
    {L"&lt;", L'<'},   {L"&#60;", L'<'},  {L"&#x3c;", L'<'},  {L"&#x3C;", L'<'},
    {L"&gt;", L'>'},   {L"&#62;", L'>'},  {L"&#x3e;", L'>'},  {L"&#x3E;", L'>'},
    {L"&quot;", L'"'}, {L"&#34;", L'"'},  {L"&#x22;", L'"'},
    {L"&apos;", L'\''}, {L"&#39;", L'\''}, {L"&#x27;", L'\''},
    {L"&amp;", L'&'},  {L"&#38;", L'&'},  {L"&#x26;", L'&'},
};

} // namespace

std::wstring DecodeEntities(const std::wstring& text)
{
    std::wstring out;
    size_t at = 0;
    while (at < text.size()) {
        size_t amp = text.find(L'&', at);
        if (amp == std::wstring::npos)
            break;
        out.append(text, at, amp - at);
        const Entity* match = nullptr;
        for (const auto& e : kEntities) {
            if (text.compare(amp, std::wcslen(e.text), e.text) == 0) {
                match = &e;
                break;
            }
        }
        if (match) {
            out += match->character;
            at = amp + std::wcslen(match->text);
        } else {
            out += L'&';
            at = amp + 1;
        }
    }
    out.append(text, std::min(at, text.size()), std::wstring::npos);
    return out;
}

std::wstring EncodeEntities(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'\'': out += L"&apos;"; break;
        case L'"': out += L"&quot;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The character that starts at text[at] and the units it takes: a surrogate pair is one
// character; a half without its partner has no UTF-8 form and is written as U+FFFD. A unit
// above 0xFFFF (a 32-bit wchar_t) is a character of its own.
char32_t CharacterAt(const std::wstring& text, size_t at, size_t& units)
{
    const uint32_t c = uint32_t(text[at]);
    units = 1;
    if (IsHighSurrogate(c) && at + 1 < text.size() && IsLowSurrogate(uint32_t(text[at + 1]))) {
        units = 2;
        return char32_t(0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[at + 1]) - 0xDC00));
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF)
        return 0xFFFD;
    return char32_t(c);
}

void AppendUnits(std::wstring& out, char32_t c)
{
    if (c < 0x10000) {
        out += wchar_t(c);
        return;
    }
    out += wchar_t(0xD800 + ((c - 0x10000) >> 10));
    out += wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
}

} // namespace

size_t EncodeUtf8(const std::wstring& text, char* buffer, size_t room)
{
    size_t used = 0;
    for (size_t at = 0, units = 0; at < text.size(); at += units) {
        const uint32_t c = CharacterAt(text, at, units);
        const size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + need > room)
            break;
        char* out = buffer + used;
        switch (need) {
        case 1: out[0] = char(c); break;
        case 2:
            out[0] = char(0xC0 | c >> 6);
            out[1] = char(0x80 | (c & 0x3F));
            break;
        case 3:
            out[0] = char(0xE0 | c >> 12);
            out[1] = char(0x80 | (c >> 6 & 0x3F));
            out[2] = char(0x80 | (c & 0x3F));
            break;
        default:
            out[0] = char(0xF0 | c >> 18);
            out[1] = char(0x80 | (c >> 12 & 0x3F));
            out[2] = char(0x80 | (c >> 6 & 0x3F));
            out[3] = char(0x80 | (c & 0x3F));
            break;
        }
        used += need;
    }
    return used;
}

std::string EncodeUtf8(const std::wstring& text)
{
    std::string out(text.size() * 4, '\0');
    out.resize(EncodeUtf8(text, &out[0], out.size()));
    return out;
}

int DecodeUtf8Step(const uint8_t* bytes, char32_t& character, size_t& consumed)
{
    static const uint8_t kEmpty = 0;
    const uint8_t* p = bytes ? bytes : &kEmpty;
    consumed = 0;
    uint8_t lead = p[0];
    uint32_t c = 0;
    size_t length = 0;
    // the second byte's range where the lead alone does not rule out an overlong form, a
    // surrogate or a character above U+10FFFF
    uint8_t low = 0x80, high = 0xBF;
    if (lead < 0x80) {
        c = lead;
        length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        c = lead & 0x1F;
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        c = lead & 0x0F;
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        c = lead & 0x07;
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return UTF8_REFUSED;
    }
    for (size_t i = 1; i < length; ++i) {
        uint8_t b = p[i];
        // a terminating zero inside a sequence stops here too
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return UTF8_REFUSED;
        c = c << 6 | (b & 0x3F);
    }
    if ((c & 0xFFFE) == 0xFFFE && c < 0x10000)
        return UTF8_REFUSED;
    character = char32_t(c);
    consumed = length;
    return UTF8_OK;
}

bool DecodeUtf8(const uint8_t* bytes, size_t length, std::wstring& text)
{
    text.clear();
    if (!bytes)
        return length == 0;
    for (size_t at = 0; at < length;) {
        // the last few bytes are read from a zero-padded copy, so a sequence cut by the end
        // is refused without reading past it
        uint8_t tail[4] = {};
        const uint8_t* p = bytes + at;
        if (length - at < sizeof tail) {
            std::memcpy(tail, p, length - at);
            p = tail;
        }
        char32_t character = 0;
        size_t consumed = 0;
        // a zero is no character of a document: one inside would cut it there
        if (DecodeUtf8Step(p, character, consumed) != UTF8_OK || character == 0)
            return false;
        AppendUnits(text, character);
        at += consumed;
    }
    return true;
}

} // namespace xml

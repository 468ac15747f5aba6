#include "xml_codecs.h"

#include <algorithm>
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

size_t EncodeUtf8(const std::wstring& text, char* buffer, size_t room)
{
    size_t used = 0;
    for (wchar_t wc : text) {
        uint32_t c = uint32_t(wc) & 0xFFFF;
        size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (used + need > room)
            break;
        if (need == 1) {
            buffer[used] = char(c);
        } else if (need == 2) {
            buffer[used] = char(0xC0 | c >> 6);
            buffer[used + 1] = char(0x80 | (c & 0x3F));
        } else {
            buffer[used] = char(0xE0 | c >> 12);
            buffer[used + 1] = char(0x80 | (c >> 6 & 0x3F));
            buffer[used + 2] = char(0x80 | (c & 0x3F));
        }
        used += need;
    }
    return used;
}

std::string EncodeUtf8(const std::wstring& text)
{
    std::string out(text.size() * 3, '\0');
    out.resize(EncodeUtf8(text, &out[0], out.size()));
    return out;
}

int DecodeUtf8Step(const uint8_t* bytes, wchar_t& unit, size_t& consumed)
{
    static const uint8_t kEmpty = 0;
    const uint8_t* p = bytes ? bytes : &kEmpty;
    consumed = 0;
    uint8_t lead = p[0];
    uint32_t c = 0;
    size_t length = 0;
    if (lead < 0x80) {
        c = lead;
        length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        c = lead & 0x1F;
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        c = lead & 0x0F;
        length = 3;
    } else {
        return UTF8_REFUSED;
    }
    for (size_t i = 1; i < length; ++i) {
        uint8_t b = p[i];
        // a terminating zero inside a sequence stops here too
        if (b < 0x80 || b > 0xBF)
            return UTF8_REFUSED;
        if (i == 1 && lead == 0xE0 && b < 0xA0)
            return UTF8_REFUSED;
        c = c << 6 | (b & 0x3F);
    }
    if (c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return UTF8_REFUSED;
    unit = wchar_t(c);
    consumed = length;
    return UTF8_OK;
}

std::wstring DecodeUtf8(const uint8_t* bytes)
{
    std::wstring out;
    if (!bytes)
        return out;
    for (const uint8_t* p = bytes; *p;) {
        wchar_t unit = 0;
        size_t consumed = 0;
        if (DecodeUtf8Step(p, unit, consumed) != UTF8_OK)
            break;
        out += unit;
        p += consumed;
    }
    return out;
}

} // namespace xml

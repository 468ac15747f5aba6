#include "obex/obex_packet.h"

#include <cstring>

namespace obex {

Header Header::Unicode(uint8_t id, const std::u16string& text)
{
    Header h;
    h.id = id;
    // an empty text is sent as an empty header, without even the NUL
    if (text.empty())
        return h;
    for (char16_t c : text) {
        h.value.push_back(uint8_t(c >> 8));
        h.value.push_back(uint8_t(c));
    }
    h.value.push_back(0);
    h.value.push_back(0);
    return h;
}

Header Header::ByteSeq(uint8_t id, const void* data, size_t size)
{
    Header h;
    h.id = id;
    const auto* p = static_cast<const uint8_t*>(data);
    h.value.assign(p, p + size);
    return h;
}

Header Header::Text(uint8_t id, const std::string& text) { return ByteSeq(id, text.c_str(), text.size() + 1); }

Header Header::Four(uint8_t id, uint32_t value)
{
    Header h;
    h.id = id;
    h.number = value;
    return h;
}

Header Header::One(uint8_t id, uint8_t value)
{
    Header h;
    h.id = id;
    h.number = value;
    return h;
}

std::u16string Header::unicodeText() const
{
    std::u16string text;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        char16_t c = char16_t(value[i] << 8 | value[i + 1]);
        if (c == 0)
            break;
        text += c;
    }
    return text;
}

std::string Header::byteText() const
{
    std::string text;
    for (uint8_t b : value) {
        if (b == 0)
            break;
        text += char(b);
    }
    return text;
}

size_t Header::encodedSize() const
{
    switch (FormOf(id)) {
    case HeaderForm::OneByte: return 2;
    case HeaderForm::FourByte: return 5;
    default: return 3 + value.size();
    }
}

const Header* Find(const Headers& headers, uint8_t id)
{
    for (const auto& h : headers)
        if (h.id == id)
            return &h;
    return nullptr;
}

void EncodeHeaders(const Headers& headers, Bytes& out)
{
    for (const auto& h : headers) {
        out.push_back(h.id);
        switch (FormOf(h.id)) {
        case HeaderForm::OneByte:
            out.push_back(uint8_t(h.number));
            break;
        case HeaderForm::FourByte:
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(uint8_t(h.number >> shift));
            break;
        default: {
            size_t length = 3 + h.value.size();
            out.push_back(uint8_t(length >> 8));
            out.push_back(uint8_t(length));
            out.insert(out.end(), h.value.begin(), h.value.end());
        }
        }
    }
}

Bytes Encode(const Packet& packet)
{
    size_t size = 3 + packet.prefix.size();
    for (const auto& h : packet.headers)
        size += h.encodedSize();
    // one allocation: a body packet is up to 64 KiB
    Bytes out;
    out.reserve(size);
    out.insert(out.end(), {packet.code, 0, 0});
    out.insert(out.end(), packet.prefix.begin(), packet.prefix.end());
    EncodeHeaders(packet.headers, out);
    out[1] = uint8_t(out.size() >> 8);
    out[2] = uint8_t(out.size());
    return out;
}

bool DecodeHeaders(const uint8_t* data, size_t size, Headers& out)
{
    size_t at = 0;
    while (at < size) {
        Header h;
        h.id = data[at];
        switch (FormOf(h.id)) {
        case HeaderForm::OneByte:
            if (size - at < 2)
                return false;
            h.number = data[at + 1];
            at += 2;
            break;
        case HeaderForm::FourByte:
            if (size - at < 5)
                return false;
            h.number = uint32_t(data[at + 1]) << 24 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 8 |
                       data[at + 4];
            at += 5;
            break;
        default: {
            if (size - at < 3)
                return false;
            size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
            // the length counts the id and itself
            if (length < 3 || length > size - at)
                return false;
            h.value.assign(data + at + 3, data + at + length);
            if (FormOf(h.id) == HeaderForm::Unicode && h.value.size() % 2)
                return false;
            at += length;
        }
        }
        out.push_back(std::move(h));
    }
    return true;
}

size_t RequestPrefixSize(uint8_t opcode)
{
    switch (opcode) {
    case OP_CONNECT: return 4;
    case OP_SETPATH: return 2;
    default: return 0;
    }
}

size_t ResponsePrefixSize(uint8_t request) { return request == OP_CONNECT ? 4 : 0; }

std::u16string ToUtf16(const std::wstring& text)
{
    std::u16string out;
    for (wchar_t c : text) {
        uint32_t u = uint32_t(c);
        if (u > 0xFFFF) {
            u -= 0x10000;
            out += char16_t(0xD800 + (u >> 10));
            out += char16_t(0xDC00 + (u & 0x3FF));
        } else {
            out += char16_t(u);
        }
    }
    return out;
}

std::wstring FromUtf16(const std::u16string& text)
{
    // UTF-16 units stay units: on Windows that is the native form, elsewhere the callers
    // treat each wide character as one unit
    return std::wstring(text.begin(), text.end());
}

} // namespace obex

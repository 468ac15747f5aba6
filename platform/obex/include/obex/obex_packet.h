#pragma once
// IrOBEX packets and headers: a header list and the encoder, on the codes of obex_vocabulary.h.
// Shared by every OBEX client and server of the suite (file transfer, object push, GOEP).

#include "obex_vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace obex {

using Bytes = std::vector<uint8_t>;

// The two top bits of a header id say how its value is encoded.
enum class HeaderForm : uint8_t { Unicode = 0x00, ByteSeq = 0x40, OneByte = 0x80, FourByte = 0xC0 };
inline HeaderForm FormOf(uint8_t id) { return HeaderForm(id & 0xC0); }

constexpr uint16_t kMinPacket = 255;
constexpr uint16_t kMaxPacket = 0xFFFF;
constexpr uint8_t kVersion = 0x10;

struct Header {
    uint8_t id = 0;
    Bytes value;       // unicode: the UTF-16BE bytes as sent, with the terminating NUL; byte sequences
    uint32_t number = 0; // one- and four-byte headers

    static Header Unicode(uint8_t id, const std::u16string& text);
    static Header ByteSeq(uint8_t id, const void* data, size_t size);
    static Header Text(uint8_t id, const std::string& text); // a byte sequence with its NUL
    static Header Four(uint8_t id, uint32_t value);
    static Header One(uint8_t id, uint8_t value);

    // The text of a unicode header, without the terminating NUL.
    std::u16string unicodeText() const;
    // The text of a byte-sequence header, up to its first NUL.
    std::string byteText() const;
    size_t encodedSize() const;
};

using Headers = std::vector<Header>;

const Header* Find(const Headers& headers, uint8_t id);

struct Packet {
    uint8_t code = 0;  // opcode or response code, with the final bit
    Bytes prefix;      // CONNECT: version, flags, max packet (4); SETPATH request: flags, constants (2)
    Headers headers;
};

// The bytes of a packet; the length field counts the whole packet.
Bytes Encode(const Packet& packet);
// Appends the encoded headers to out.
void EncodeHeaders(const Headers& headers, Bytes& out);
// Reads a sequence of headers; false when one is malformed or runs past the end.
bool DecodeHeaders(const uint8_t* data, size_t size, Headers& out);

// How many prefix bytes a packet with this code carries (request, or response to `request`).
size_t RequestPrefixSize(uint8_t opcode);
size_t ResponsePrefixSize(uint8_t request);

std::u16string ToUtf16(const std::wstring& text);
std::wstring FromUtf16(const std::u16string& text);

} // namespace obex

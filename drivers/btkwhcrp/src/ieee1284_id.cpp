/*
 * Derives a short, stable identifier for a printer from its stored device ID. MakeIdentifier
 * bounds the text by the length field and the buffer, has ExtractField pull out manufacturer and
 * model, and appends the checksum of the two joined. The functions share no mutable state.
 */
#include "ieee1284_id.h"

#include "byte_layout.h"

namespace hcrp {

namespace {
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// the byte table of the reflected polynomial 0xA001 at the low nibble and at the high one
const uint16_t kLowNibble[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                                 0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
// A CRC table is linear over XOR, so two 16-entry tables replace one of 256. For the single byte
// 0x01 the result is 0xC0C1 ^ 0x0000 = 0xC0C1.
const uint16_t kHighNibble[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                  0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
} // namespace

bool ExtractField(const uint8_t* text, size_t length, const char* key, char* out, size_t outSize)
{
    if (outSize == 0)
        return false;
    out[0] = 0;
    // The first match wins wherever it stands, not just after a ";". Text shorter than 4 bytes
    // never enters the loop.
    for (size_t i = 0; i + 4 <= length; ++i) {
        bool match = true;
        for (size_t k = 0; k < 4 && match; ++k)
            match = Lower(text[i + k]) == Lower(uint8_t(key[k]));
        if (!match)
            continue;
        size_t end = i + 4;
        while (end < length && text[end] != ';')
            ++end;
        size_t n = 0;
        for (size_t j = i + 4; j < end && n + 1 < outSize; ++j)
            out[n++] = char(text[j]);
        out[n] = 0;
        // an empty value before ";" fails; a key that ends the text reads as an empty value
        return end > i + 4 || i + 4 == length;
    }
    return false;
}

uint16_t Crc16Arc(const uint8_t* data, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t index = uint8_t(crc ^ data[i]);
        crc = uint16_t(crc >> 8 ^ kLowNibble[index & 0xF] ^ kHighNibble[index >> 4]);
    }
    return crc;
}

bool MakeIdentifier(const uint8_t* stored, size_t storedBytes, char (&identifier)[kIdentifierBytes],
                    char (&model)[128])
{
    identifier[0] = 0;
    model[0] = 0;
    if (storedBytes < 2)
        return false;
    size_t length = bytes::ReadBE16(stored);
    if (length < 2)
        return false;
    // A declared length of 300 with 64 bytes stored is cut to 64, leaving 62 bytes of text.
    size_t limit = storedBytes < kStoredIdBytes ? storedBytes : kStoredIdBytes;
    if (length > limit)
        length = limit;
    const uint8_t* text = stored + 2;
    const size_t textBytes = length - 2;
    char manufacturer[128];
    if (!ExtractField(text, textBytes, "MFG:", manufacturer, sizeof manufacturer) ||
        !ExtractField(text, textBytes, "MDL:", model, sizeof model))
        return false;
    char joined[128];
    size_t n = 0;
    for (const char* p = manufacturer; *p && n + 1 < sizeof joined; ++p)
        joined[n++] = *p;
    for (const char* p = model; *p && n + 1 < sizeof joined; ++p)
        joined[n++] = *p;
    joined[n] = 0;
    const uint16_t crc = Crc16Arc(reinterpret_cast<const uint8_t*>(joined), n);
    // The CRC covers the uncut text, so names that differ after character 20 can still be told
    // apart. At most 20 + 4 digits + terminator fill the 25 bytes.
    size_t cut = n < 20 ? n : 20;
    for (size_t i = 0; i < cut; ++i)
        identifier[i] = joined[i] == ' ' ? '_' : joined[i];
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i)
        identifier[cut + i] = kHex[crc >> (12 - 4 * i) & 0xF];
    identifier[cut + 4] = 0;
    return true;
}

} // namespace hcrp

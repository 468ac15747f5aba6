#pragma once
// IEEE 1284 device IDs: field extraction and the child printer's identifier. Plain bytes in
// and out, no kernel services, so the readers are fuzzed on their own.

#include <cstddef>
#include <cstdint>

namespace hcrp {

// Finds the 4-character key (compared without regard to case) in text[0..length) and copies
// its value, up to the next ";" or the end of the text, cut to outSize - 1 bytes and
// terminated. False when the key is missing or the value is empty.
bool ExtractField(const uint8_t* text, size_t length, const char* key, char* out, size_t outSize);

// CRC-16/ARC (polynomial 0x8005 reflected, initial value 0, no final inversion).
uint16_t Crc16Arc(const uint8_t* data, size_t length);

constexpr size_t kStoredIdBytes = 64;
constexpr size_t kIdentifierBytes = 25;

// The child printer's identifier from a stored ID (big-endian length that counts itself,
// then the text; `stored` holds at most 64 bytes): manufacturer and model joined, cut to 20
// characters with spaces made "_", then the 4 hexadecimal digits of the joined text's CRC.
// Also returns the model name. False when the ID or one of its fields is missing.
bool MakeIdentifier(const uint8_t* stored, size_t storedBytes, char (&identifier)[kIdentifierBytes],
                    char (&model)[128]);

} // namespace hcrp

#pragma once
// Application Parameters: tag-length-value triplets, gathered in the channel's 255-byte buffer
// while a header arrives in pieces.

#include <cstddef>
#include <cstdint>

namespace bpp {

enum : uint8_t { TAG_OFFSET = 0x01, TAG_COUNT = 0x02, TAG_JOB_ID = 0x03, TAG_FILE_SIZE = 0x04 };

enum class Gathered { Pending, Complete, Overflow };

// Adds piece to buffer (fill bytes so far) toward the header's announced length. A header
// announced longer than the buffer is Overflow, and nothing is written past the buffer.
Gathered GatherParams(uint8_t* buffer, size_t capacity, uint16_t& fill, const uint8_t* piece, size_t length,
                      size_t announced);

// The 4-byte big-endian value of tag in the triplets; false when absent or not 4 bytes long.
bool FindParam(const uint8_t* params, size_t length, uint8_t tag, uint32_t& value);

// One triplet of a 4-byte value, big-endian: 6 bytes at out.
void WriteParam(uint8_t* out, uint8_t tag, uint32_t value);

} // namespace bpp

// Application Parameters gathered in pieces into the 255-byte buffer, then read.
#include "app_params.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Gathers the input through GatherParams in pieces of 1 to 40 bytes, and looks up tags 1 to 4
// whenever a gathering is complete.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Nine bits, 0 to 511, so lengths beyond the buffer's 255 are announced too: FF 01 gives 511.
    const size_t announced = size_t(data[0]) << 1 | (data[1] & 1);
    data += 2;
    size -= 2;
    uint8_t buffer[255];
    uint16_t fill = 0;
    size_t at = 0;
    while (at < size) {
        size_t piece = 1 + data[at] % 40;
        if (piece > size - at)
            piece = size - at;
        const bpp::Gathered gathered = bpp::GatherParams(buffer, sizeof buffer, fill, data + at, piece, announced);
        at += piece;
        if (gathered == bpp::Gathered::Overflow)
            break;
        if (gathered == bpp::Gathered::Complete) {
            uint32_t value = 0;
            for (uint8_t tag = 1; tag <= 4; ++tag)
                (void)bpp::FindParam(buffer, fill, tag, value);
            // The next gathering starts at the buffer's beginning.
            fill = 0;
        }
    }
    return 0;
}

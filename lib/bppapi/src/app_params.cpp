#include "app_params.h"

#include "byte_layout.h"

#include <cstring>

namespace bpp {

Gathered GatherParams(uint8_t* buffer, size_t capacity, uint16_t& fill, const uint8_t* piece, size_t length,
                      size_t announced)
{
    if (announced > capacity || fill + length > announced)
        return Gathered::Overflow;
    if (length)
        std::memcpy(buffer + fill, piece, length);
    fill = uint16_t(fill + length);
    return fill == announced ? Gathered::Complete : Gathered::Pending;
}

bool FindParam(const uint8_t* params, size_t length, uint8_t tag, uint32_t& value)
{
    for (size_t at = 0; at + 2 <= length && at + 2 + params[at + 1] <= length; at += 2 + params[at + 1]) {
        if (params[at] == tag && params[at + 1] == 4) {
            value = bytes::ReadBE32(params + at + 2);
            return true;
        }
    }
    return false;
}

void WriteParam(uint8_t* out, uint8_t tag, uint32_t value)
{
    out[0] = tag;
    out[1] = 4;
    bytes::WriteBE32(out + 2, value);
}

} // namespace bpp

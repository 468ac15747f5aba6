/*
 * Turns a caller's raw bytes into an OBEX header, the id alone deciding which of four forms they
 * are read as.
 */
#include "goep_state.h"

#include <algorithm>
#include <cstring>

namespace goep {

obex::Header MakeHeader(uint8_t id, const void* data, uint16_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (obex::FormOf(id)) {
    case obex::HeaderForm::Unicode: {
        std::u16string text;
        for (size_t i = 0; i + 1 < length; i += 2) {
            char16_t c;
            std::memcpy(&c, bytes + i, 2);
            // Text ends at the first zero character or at the length; an odd last byte is dropped.
            if (c == 0)
                break;
            text.push_back(c);
        }
        return obex::Header::Unicode(id, text);
    }
    case obex::HeaderForm::ByteSeq:
        return obex::Header::ByteSeq(id, bytes, length);
    case obex::HeaderForm::OneByte:
        return obex::Header::One(id, length ? bytes[0] : 0);
    case obex::HeaderForm::FourByte:
    default: {
        uint32_t value = 0;
        // Bytes are taken in host order, and missing ones stay zero.
        std::memcpy(&value, bytes, std::min<size_t>(length, 4));
        return obex::Header::Four(id, value);
    }
    }
}

} // namespace goep

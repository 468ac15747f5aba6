#include "metadata_packet.h"

#include "byte_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The check on any bytes: it reads only what arrived (ASan sees the exact-size copy), and a
// packet it passes has at most seven counted texts of at most 127 bytes and no addresses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> packet(data, data + size);
    uint8_t* bytes = packet.empty() ? nullptr : packet.data();
    if (!bytes || !CheckMetadataPacket(bytes, size) || size <= MDP_MEDIA_COUNT ||
        bytes::ReadLE32(bytes) != AVRCP_CMD_TG_SET_MDA_MEDIA_INFO)
        return 0;
    if (bytes[MDP_MEDIA_COUNT] > AVRCP_MEDIA_COUNT_MAX)
        __builtin_trap();
    for (size_t i = 0; i < AVRCP_MEDIA_COUNT_MAX; ++i) {
        const size_t entry = MDP_MEDIA_ENTRIES + i * AVRCP_MEDIA_ENTRY_SIZE;
        if (entry + AVRCP_MEDIA_ENTRY_LENGTH + 2 <= size &&
            bytes::ReadLE16(bytes + entry + AVRCP_MEDIA_ENTRY_LENGTH) > AVRCP_MEDIA_TEXT_MAX - 1)
            __builtin_trap();
        for (size_t b = entry + AVRCP_MEDIA_ENTRY_TEXT; b < entry + AVRCP_MEDIA_ENTRY_TEXT + 8 && b < size; ++b)
            if (bytes[b] != 0)
                __builtin_trap();
    }
    return 0;
}

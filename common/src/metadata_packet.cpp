#include "metadata_packet.h"

#include "byte_layout.h"

#include <cstring>

bool CheckMetadataPacket(uint8_t* packet, size_t length)
{
    if (!packet || length < MDP_BODY)
        return packet != nullptr;
    if (bytes::ReadLE32(packet + MDP_COMMAND) != AVRCP_CMD_TG_SET_MDA_MEDIA_INFO || length <= MDP_MEDIA_COUNT)
        return true;
    if (packet[MDP_MEDIA_COUNT] > AVRCP_MEDIA_COUNT_MAX)
        return false;
    // every entry is checked, counted or not: the stack reads all seven
    for (size_t i = 0; i < AVRCP_MEDIA_COUNT_MAX; ++i) {
        const size_t entry = MDP_MEDIA_ENTRIES + i * AVRCP_MEDIA_ENTRY_SIZE;
        if (entry + AVRCP_MEDIA_ENTRY_LENGTH + 2 <= length &&
            bytes::ReadLE16(packet + entry + AVRCP_MEDIA_ENTRY_LENGTH) > AVRCP_MEDIA_TEXT_MAX - 1)
            return false;
    }
    // another process's addresses mean nothing here
    for (size_t i = 0; i < AVRCP_MEDIA_COUNT_MAX; ++i) {
        const size_t field = MDP_MEDIA_ENTRIES + i * AVRCP_MEDIA_ENTRY_SIZE + AVRCP_MEDIA_ENTRY_TEXT;
        if (field < length)
            std::memset(packet + field, 0, field + 8 <= length ? 8 : length - field);
    }
    return true;
}

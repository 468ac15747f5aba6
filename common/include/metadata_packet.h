#pragma once
// MetadataPacket: what the media-player plug-in sends the main window ("Quaxon Manager") as
// WM_COPYDATA with dwData 25 and wParam 0. Bytes 8 on are the body of a BtCoreRequest from its
// offset 16 on, laid out as the matching target request lays it out; little-endian.

#include "bt_avrcp_layout.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kMetadataPacketCommand = 25;   // the WM_COPYDATA dwData

enum : size_t {
    METADATA_PACKET_SIZE = 1712,
    MDP_COMMAND = 0,
    MDP_BODY = 8,                                   // request offset = packet offset + 8
    MDP_VALUE = MDP_BODY,                           // a mask, status, track or position
    MDP_LENGTH = MDP_BODY + 4,                      // the track length of a play position
    MDP_MEDIA_COUNT = MDP_BODY,
    MDP_MEDIA_ENTRIES = AVREQ_MEDIA_ENTRIES - AVREQ_BODY + MDP_BODY,   // seven of 24 bytes
    MDP_MEDIA_TEXTS = AVREQ_MEDIA_TEXTS - AVREQ_BODY + MDP_BODY,       // seven of 128 bytes
};
static_assert(MDP_MEDIA_ENTRIES == 16 && MDP_MEDIA_TEXTS == 184, "media info layout");
static_assert(MDP_MEDIA_TEXTS + AVRCP_MEDIA_COUNT_MAX * AVRCP_MEDIA_TEXT_MAX <= METADATA_PACKET_SIZE,
              "the texts fit the packet");
static_assert(METADATA_PACKET_SIZE - MDP_BODY <= AVRCP_PASSBY_MAX, "the body fits a pass-by request");

#pragma pack(push, 1)
struct MetadataPacket {
    uint32_t command;
    uint32_t zero;
    uint8_t body[METADATA_PACKET_SIZE - MDP_BODY];
};
#pragma pack(pop)
static_assert(sizeof(MetadataPacket) == METADATA_PACKET_SIZE, "MetadataPacket is 1712 bytes");
static_assert(offsetof(MetadataPacket, body) == MDP_BODY, "the body follows the 8-byte header");

// The packet of another process before it is forwarded: a media-info packet whose count is
// above 7 or one of whose counted texts is longer than 127 bytes (or does not fit what
// arrived) is refused; the entries' address fields are cleared. Reads only `length` bytes.
bool CheckMetadataPacket(uint8_t* packet, size_t length);

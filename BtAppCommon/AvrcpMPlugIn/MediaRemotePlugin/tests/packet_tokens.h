/*
 * Turns MetadataPackets into short text, so that a whole sequence of sends can be compared as one
 * string. Tokens() joins the result of Token() for each packet with single spaces, and Token()
 * picks the fields by the packet's command, reading them as little-endian bytes at fixed offsets.
 * An unknown command becomes "?", so it still shows in the sequence.
 */
#pragma once
// One short token per MetadataPacket, so a test states a sequence of sends in one line:
// EVM PLM ATM SET(a b c d) MI(title) MI0 PS(x) POS(p,l) TRK(n).

#include "metadata_packet.h"
#include "byte_layout.h"

#include <string>
#include <vector>

namespace {

const uint8_t* Raw(const MetadataPacket& p) { return reinterpret_cast<const uint8_t*>(&p); }

std::string Token(const MetadataPacket& packet)
{
    const uint8_t* p = Raw(packet);
    const uint32_t value = bytes::ReadLE32(p + MDP_VALUE);
    switch (packet.command) {
    case AVRCP_CMD_TG_MDA_EVENT_MASK: return "EVM";
    case AVRCP_CMD_TG_MDA_PLAYER_MASK: return "PLM";
    case AVRCP_CMD_TG_MDA_ATTRIB_MASK: return "ATM";
    case AVRCP_CMD_TG_SET_MDA_PLAYER:
        return "SET(" + std::to_string(p[8]) + " " + std::to_string(p[9]) + " " + std::to_string(p[10]) + " " +
               std::to_string(p[11]) + ")";
    case AVRCP_CMD_TG_SET_MDA_MEDIA_INFO: {
        // The first entry's length alone decides: 0 gives MI0, otherwise that many bytes are taken
        // from the start of the texts, with no terminator needed.
        const uint16_t length = bytes::ReadLE16(p + MDP_MEDIA_ENTRIES + AVRCP_MEDIA_ENTRY_LENGTH);
        return length ? "MI(" + std::string(reinterpret_cast<const char*>(p + MDP_MEDIA_TEXTS), length) + ")" : "MI0";
    }
    case AVRCP_CMD_TG_SET_MDA_PLAY_STATUS: return "PS(" + std::to_string(p[8]) + ")";
    case AVRCP_CMD_TG_SET_MDA_PLAY_POS:
        return "POS(" + std::to_string(value) + "," + std::to_string(bytes::ReadLE32(p + MDP_LENGTH)) + ")";
    case AVRCP_CMD_TG_SET_MDA_TRACK: return "TRK(" + std::to_string(value) + ")";
    default: return "?";
    }
}

std::string Tokens(const std::vector<MetadataPacket>& packets, size_t from = 0)
{
    std::string out;
    // A `from` at or past the end gives an empty string.
    for (size_t i = from; i < packets.size(); ++i)
        out += (out.empty() ? "" : " ") + Token(packets[i]);
    return out;
}

} // namespace

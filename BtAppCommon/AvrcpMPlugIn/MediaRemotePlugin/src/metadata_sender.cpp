/*
 * Builds the packets for the remote-control target. Each Send method passes a command code and a
 * small fill function to SendPacket, which starts from a zeroed packet, writes the code, lets the
 * function write its fields and passes the result to the sink. Fields are written by byte offset
 * in little-endian order. The track counter is the state carried from one packet to the next.
 */
#include "mediaremote/metadata_sender.h"

#include "mediaremote/player_values.h"

#include "bt_avrcp_layout.h"
#include "byte_layout.h"
#include "text_convert.h"

#include <cstring>

namespace mediaremote {

// The order fixes the entry and text slot of each attribute in the packet, since both are
// addressed by index.
const MediaAttribute kMediaAttributes[kMediaInfoCount] = {
    {AVRCP_MEDIA_TITLE, L"Title"},          {AVRCP_MEDIA_ARTIST, L"Artist"}, {AVRCP_MEDIA_ALBUM, L"Album"},
    {AVRCP_MEDIA_TRACK_NUMBER, L"TrackNumber"}, {AVRCP_MEDIA_TOTAL_TRACKS, L"UserPlayCount"},
    {AVRCP_MEDIA_GENRE, L"Genre"},          {AVRCP_MEDIA_PLAYING_TIME, L"duration"},
};

MediaInfoSet EmptyMediaInfoSet()
{
    MediaInfoSet set;
    for (size_t i = 0; i < kMediaInfoCount; ++i)
        set[i].attribute = kMediaAttributes[i].id;
    return set;
}

// The send is not made under the packet lock: a request of the main program that comes while
// it waits is handled on this thread and may send a packet of its own.
template <class Fill> void MetadataSender::SendPacket(uint32_t code, Fill fill)
{
    // Zeroed, so fields a fill function leaves alone are 0 and shorter texts end in a zero byte.
    MetadataPacket packet{};
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto* raw = reinterpret_cast<uint8_t*>(&packet);
        bytes::WriteLE32(raw + MDP_COMMAND, code);
        fill(raw);
    }
    sink_.Send(packet);
}

void MetadataSender::SendEventMask()
{
    SendPacket(AVRCP_CMD_TG_MDA_EVENT_MASK, [](uint8_t* p) { p[MDP_VALUE] = 151; });
}

void MetadataSender::SendPlayerMask()
{
    SendPacket(AVRCP_CMD_TG_MDA_PLAYER_MASK, [](uint8_t* p) { p[MDP_VALUE] = 6; });
}

void MetadataSender::SendAttributeMask()
{
    SendPacket(AVRCP_CMD_TG_MDA_ATTRIB_MASK, [](uint8_t* p) { p[MDP_VALUE] = 103; });
}

void MetadataSender::SendPlayerSettings(const std::array<uint8_t, 4>& settings)
{
    SendPacket(AVRCP_CMD_TG_SET_MDA_PLAYER, [&](uint8_t* p) { std::memcpy(p + MDP_VALUE, settings.data(), 4); });
}

// Writes just the bytes it needs and clears nothing, so the caller must pass a zeroed packet.
void MetadataSender::FillMediaInfo(MetadataPacket& packet, const MediaInfoSet& set)
{
    auto* p = reinterpret_cast<uint8_t*>(&packet);
    p[MDP_MEDIA_COUNT] = uint8_t(kMediaInfoCount);
    for (size_t i = 0; i < kMediaInfoCount; ++i) {
        uint8_t* entry = p + MDP_MEDIA_ENTRIES + AVRCP_MEDIA_ENTRY_SIZE * i;
        bytes::WriteLE32(entry + AVRCP_MEDIA_ENTRY_ATTRIBUTE, set[i].attribute);
        // Bounds the conversion work for long tags; the byte limit comes separately below, as 128
        // units can become 384 bytes of UTF-8.
        std::wstring value = set[i].value.substr(0, kMediaValueUnits);
        // the playing time travels as whole seconds in milliseconds
        if (set[i].attribute == AVRCP_MEDIA_PLAYING_TIME && !value.empty()) {
            // "200.9" becomes "200000", six characters. Text that is no number becomes "0", while
            // an empty value stays empty, so a cleared set does not claim a length of zero.
            const std::string ms = std::to_string(DurationMilliseconds(value));
            value.assign(ms.begin(), ms.end());
        }
        // One byte of the slot is left for the terminating zero; the cut falls between characters.
        const std::string utf8 = text::WideToUtf8Prefix(value, AVRCP_MEDIA_TEXT_MAX - 1);
        bytes::WriteLE16(entry + AVRCP_MEDIA_ENTRY_LENGTH, uint16_t(utf8.size()));
        std::memcpy(p + MDP_MEDIA_TEXTS + AVRCP_MEDIA_TEXT_MAX * i, utf8.data(), utf8.size());
    }
}

void MetadataSender::SendMediaInfo(const MediaInfoSet& set)
{
    SendPacket(AVRCP_CMD_TG_SET_MDA_MEDIA_INFO,
               [&](uint8_t* p) { FillMediaInfo(*reinterpret_cast<MetadataPacket*>(p), set); });
}

void MetadataSender::SendPlayStatus(uint8_t status)
{
    SendPacket(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS, [&](uint8_t* p) { p[MDP_VALUE] = status; });
}

void MetadataSender::SendPlayPosition(uint32_t position, uint32_t length)
{
    // Both values are in milliseconds and travel in one packet, so position and length match.
    SendPacket(AVRCP_CMD_TG_SET_MDA_PLAY_POS, [&](uint8_t* p) {
        bytes::WriteLE32(p + MDP_VALUE, position);
        bytes::WriteLE32(p + MDP_LENGTH, length);
    });
}

void MetadataSender::SendTrack()
{
    SendPacket(AVRCP_CMD_TG_SET_MDA_TRACK, [&](uint8_t* p) {
        bytes::WriteLE32(p + MDP_VALUE, track_);
        // Runs inside the fill, so under the lock: two sends cannot carry the same count. The
        // first packet holds 1, and 999 is followed by 0.
        track_ = (track_ + 1) % 1000;
    });
}

} // namespace mediaremote

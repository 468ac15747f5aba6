#include "metadata_packet.h"

#include "byte_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes MediaInfo(uint8_t count, std::vector<uint16_t> lengths)
{
    Bytes p(METADATA_PACKET_SIZE, 0);
    bytes::WriteLE32(p.data(), AVRCP_CMD_TG_SET_MDA_MEDIA_INFO);
    p[MDP_MEDIA_COUNT] = count;
    for (size_t i = 0; i < lengths.size(); ++i) {
        uint8_t* entry = p.data() + MDP_MEDIA_ENTRIES + i * AVRCP_MEDIA_ENTRY_SIZE;
        bytes::WriteLE32(entry, uint32_t(i + 1));
        bytes::WriteLE64(entry + AVRCP_MEDIA_ENTRY_TEXT, 0x1122334455667788ull); // the sender's address
        bytes::WriteLE16(entry + AVRCP_MEDIA_ENTRY_LENGTH, lengths[i]);
    }
    return p;
}

TEST(MetadataPacketCheck, RefusesWhatTheStackCannotHoldAndClearsAddresses)
{
    Bytes status(METADATA_PACKET_SIZE, 0);
    bytes::WriteLE32(status.data(), AVRCP_CMD_TG_SET_MDA_PLAY_STATUS);
    status[MDP_VALUE] = 0xFF; // any value of another command passes
    const struct {
        const char* name;
        Bytes packet;
        size_t length;
        bool passes;
    } rows[] = {
        {"seven texts of 127 bytes", MediaInfo(7, {127, 127, 127, 127, 127, 127, 127}), METADATA_PACKET_SIZE, true},
        {"a count of 8", MediaInfo(8, {1}), METADATA_PACKET_SIZE, false},
        {"a count of 255", MediaInfo(255, {}), METADATA_PACKET_SIZE, false},
        {"a text of 128 bytes", MediaInfo(2, {5, 128}), METADATA_PACKET_SIZE, false},
        {"an uncounted entry of 65535 bytes", MediaInfo(1, {5, 65535}), METADATA_PACKET_SIZE, false},
        {"cut inside the entries", MediaInfo(3, {5, 9, 9}), MDP_MEDIA_ENTRIES + 30, true},
        {"cut before the count", MediaInfo(9, {}), MDP_MEDIA_COUNT, true},
        {"another command", status, METADATA_PACKET_SIZE, true},
        {"a bare header", status, 4, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // an exact-size copy: ASan sees a read past what arrived
        Bytes arrived(row.packet.begin(), row.packet.begin() + row.length);
        EXPECT_EQ(CheckMetadataPacket(arrived.data(), arrived.size()), row.passes);
        if (!row.passes || bytes::ReadLE32(arrived.data()) != AVRCP_CMD_TG_SET_MDA_MEDIA_INFO)
            continue;
        for (size_t i = 0; i < AVRCP_MEDIA_COUNT_MAX; ++i) {
            const size_t field = MDP_MEDIA_ENTRIES + i * AVRCP_MEDIA_ENTRY_SIZE + AVRCP_MEDIA_ENTRY_TEXT;
            for (size_t b = field; b < field + 8 && b < arrived.size(); ++b)
                EXPECT_EQ(arrived[b], 0) << "entry " << i;
        }
    }
    EXPECT_FALSE(CheckMetadataPacket(nullptr, 0));
}

} // namespace

#pragma once
// The packets the plug-in sends the AV remote-control target: one 1712-byte MetadataPacket
// filled per send under the packet lock, then handed to the send step with the lock let go.

#include "metadata_packet.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace mediaremote {

// One media attribute: its id and the player's value (UTF-16, at most 128 units).
struct MediaInfoEntry {
    uint32_t attribute = 0;
    std::wstring value;
};
constexpr size_t kMediaInfoCount = 7;
using MediaInfoSet = std::array<MediaInfoEntry, kMediaInfoCount>;
constexpr size_t kMediaValueUnits = 128;

struct MediaAttribute {
    uint32_t id;
    const wchar_t* playerName; // the player's item attribute
};
extern const MediaAttribute kMediaAttributes[kMediaInfoCount];

// The ids of the table with every value empty (the set that clears the remote side).
MediaInfoSet EmptyMediaInfoSet();

// The send step: hands one whole packet to the receiver the OS class chose.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual void Send(const MetadataPacket& packet) = 0;
};

class MetadataSender {
public:
    explicit MetadataSender(PacketSink& sink) : sink_(sink) {}

    void SendEventMask();
    void SendPlayerMask();
    void SendAttributeMask();
    void SendPlayerSettings(const std::array<uint8_t, 4>& settings);
    void SendMediaInfo(const MediaInfoSet& set);
    void SendPlayStatus(uint8_t status);
    void SendPlayPosition(uint32_t position, uint32_t length);
    // The track counter, which then moves on (modulo 1000).
    void SendTrack();

    // Fills `packet` with the media info as SendMediaInfo sends it.
    static void FillMediaInfo(MetadataPacket& packet, const MediaInfoSet& set);

private:
    template <class Fill> void SendPacket(uint32_t code, Fill fill);

    PacketSink& sink_;
    std::mutex lock_; // guards the track counter while a packet is filled
    uint32_t track_ = 1;
};

} // namespace mediaremote

#pragma once
// The simulated AV remote control layer (request class 0xB, event class 5): channels in the
// target role, whose metadata the local player feeds, and in the controller role, whose
// requests the simulated device's player answers.

#include "bt_avrcp_layout.h"
#include "stack_sim/world.h"

#include <string>
#include <string_view>

namespace stacksim {

// An AV remote control event (class 5) for a channel; the event starts at record offset 12.
BtCoreEventRecord AvrcpEventRecord(uint32_t channel, uint8_t type, BtStatus status, uint8_t operation = 0);
enum : size_t { AVRCP_EVENT_IN_RECORD = BtCoreEventRecord::kPayload + AVPAY_EVENT };

// What a target channel has been told about the local player.
struct TargetMetadata {
    uint8_t eventMask = 0, playerSettingsMask = 0, mediaAttributesMask = 0;
    uint8_t playerSetting[8] = {};
    std::map<uint32_t, std::string> media;      // attribute -> text
    uint8_t playStatus = 0;
    uint32_t position = 0, length = 0, track = 0;
    uint8_t battery = 0, system = 0;
    uint16_t charSet = 0;
    int trackStarts = 0, trackEnds = 0;
    std::vector<std::vector<uint8_t>> passedBy; // bodies of plug-in requests (opcode first)
};

// The player of a simulated device, as a controller channel sees it.
struct RemotePlayer {
    uint8_t supportedEvents = 0xFF;
    uint8_t settingsPresent = 0x0F;
    uint8_t settings[4] = {1, 1, 1, 1};         // equalizer, repeat, shuffle, scan
    std::map<uint32_t, std::string> media = {{1, "Simulated Song"}, {2, "Veltora"}, {3, "Stack"},
                                             {4, "1"}, {5, "10"}, {6, "Test"}, {7, "180000"}};
    uint32_t length = 180000, position = 42000;
    uint8_t status = 1;
};

// A player file ("avrcp-player FILE" of a scenario device): lines "key = value" with the keys
// title, artist, album, track, tracks, genre (texts), length, position (ms), status (stopped,
// playing, paused), equalizer, repeat, shuffle, scan (AVRCP 1.3 values) and events (the mask of
// supported notifications). False with the line and why on a fault.
bool ParseRemotePlayer(std::string_view text, RemotePlayer& player, std::string& why);

struct RemoteControlChannel {
    uint32_t opener = 0;
    uint16_t serviceClass = 0;
    bool bound = false;
    bool connected = false;
    bool connectPending = false;
    _BD_ADDR peer{};
    TargetMetadata target;
    std::vector<std::vector<uint8_t>> frames;   // frames and operands sent by the channel
    std::vector<uint32_t> controllerRequests;   // opcodes of the controller requests
};

class RemoteControls : public RequestFamily {
public:
    void Answer(Exchange& x) override;
    RemoteControlChannel* Find(uint32_t channel);
    RemotePlayer& Player() { return player_; }
    // A remote controller ("avrcp-controller FOLDER", a stereo headset) connected to the PC's
    // target: it reads every change the PC makes to its player's data and writes what it
    // learned, one line each, to FOLDER/transcript.
    void SetController(const _BD_ADDR& device, const std::string& transcriptPath);
    // A device's own player; devices without one share Player().
    void SetPlayer(const _BD_ADDR& device, const RemotePlayer& player);
    RemotePlayer& PlayerOf(const _BD_ADDR& device);

    void RemoteAsksToConnect(StackWorld& world, uint32_t channel, const _BD_ADDR& address);
    // The remote controller presses (or releases) a panel key of the target channel.
    void RemotePanelKey(StackWorld& world, uint32_t channel, uint16_t operation, bool pressed);
    // A remote AV/C command with its operands.
    void RemoteCommand(StackWorld& world, uint32_t channel, const uint8_t frame[AVRCP_FRAME_SIZE],
                       const std::vector<uint8_t>& operands);
    // A registered notification of the remote player fires.
    void RemoteNotifies(StackWorld& world, uint32_t channel, uint8_t event, uint32_t value);

private:
    void ControllerAnswer(StackWorld& world, uint32_t id, RemoteControlChannel& c, const BtCoreRequest& in);
    std::map<uint32_t, RemoteControlChannel> channels_;
    RemotePlayer player_;
    std::map<uint64_t, RemotePlayer> players_;
    std::string controllerTranscript_;   // empty: no remote controller
    void TellController(uint32_t opcode, const TargetMetadata& t);
};

} // namespace stacksim

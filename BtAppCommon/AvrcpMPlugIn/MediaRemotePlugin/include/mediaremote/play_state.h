#pragma once
// The plug-in's play-state machine: player events and the remote side's requests in, the
// packets of MetadataSender out, in the order the remote side expects them.

#include "mediaremote/metadata_sender.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace mediaremote {

enum MetadataState : int { UNKNOWN = 0, STOPPED = 1, PLAYING = 2, PAUSED = 3 };

enum PlayerEventCode : uint8_t {
    EVENT_PLAY = 1,
    EVENT_STOP = 2,
    EVENT_PAUSE = 3,
    EVENT_POSITION = 4,
    EVENT_CURRENT_ITEM = 7,
    EVENT_REPORT_ALL = 8,       // the remote side asks for everything
    EVENT_CLEAR = 9,            // the remote side asks to clear
    EVENT_SET_MODES = 11,       // shuffle and repeat from the remote side
};

struct PlayerEvent {
    uint8_t code = 0;
    uint8_t shuffle = 0;
    uint8_t repeat = 0;
    uint32_t position = 0;      // ms
    uint32_t length = 0;        // ms
};

// What the machine reads from the player and sets on it; a failing call leaves defaults.
class PlayerAccess {
public:
    virtual ~PlayerAccess() = default;
    virtual MediaInfoSet ReadMediaInfo() = 0;
    virtual void ReadPosition(uint32_t* position, uint32_t* length) = 0;
    // Shuffle setting 3 with 2 on / 1 off, repeat setting 2 with 3 on / 1 off; zeros without a player.
    virtual std::array<uint8_t, 4> ReadSettings() = 0;
    // Loop first, then shuffle.
    virtual void SetModes(bool loop, bool shuffle) = 0;
};

// What lives once per process: the first-play flag and the tick when the player handed over
// its core (the seams' clock).
struct PlayerProcess {
    bool firstPlay = true;
    uint64_t startTickMs = 0;
};

class PlayStateMachine {
public:
    using Log = std::function<void(const std::string&)>;
    PlayStateMachine(MetadataSender& sender, PlayerAccess& player, PlayerProcess& process, Log log = nullptr);

    // At construction of the plug-in: the masks and a zero position, then STOPPED.
    void Start();
    // Once, at the end: STOPPED and the remote side cleared.
    void Finish();
    void Dispatch(const PlayerEvent& event);
    MetadataState State();

    // Outside the state machine (ModeChange): the player's settings as they are now.
    void SendSettings();

private:
    void OnStopped(const PlayerEvent& event);
    void OnPlaying(const PlayerEvent& event);
    void OnPaused(const PlayerEvent& event);
    void EarlyPlayCheck();
    void MediaInfo();
    void ClearMediaInfo();
    void ReadAndSendPosition();
    void SendZeroPositionWithLength();
    // What every state but UNKNOWN does alike with the controller's leaving and the player's
    // modes; true when the event was one of them.
    bool OnEventOfEveryState(const PlayerEvent& event);
    // No media, position 0 of 0, stopped.
    void SendCleared();
    // Playing, the player's position, the track.
    void SendPlaying();

    MetadataSender& sender_;
    PlayerAccess& player_;
    PlayerProcess& process_;
    Log log_;
    std::recursive_mutex lock_;
    MetadataState state_ = UNKNOWN;
};

// The remote side's 5-byte request (any length read safely): event 1 asks for everything
// (`sleepFirst`: after 2 s), 3 to clear, 17 to set the modes (bytes 3 and 4; at least 5 bytes).
// False for anything else.
bool ReadMetadataEvent(const uint8_t* data, size_t size, PlayerEvent* event, bool* sleepFirst);

} // namespace mediaremote

#pragma once
// What the plug-in keeps once per process: the OS class, the packet buffer with its lock and
// the send step, the play state, the first-play flag and start tick, and the log switch.

#include "mediaremote/play_state.h"

#include <windows.h>
#include <wmp.h>

#include <string>

namespace mediaremote {

// The player as the state machine reads it, through the core the player handed over.
class CorePlayer : public PlayerAccess {
public:
    void SetCore(IWMPCore* core) { core_ = core; }
    MediaInfoSet ReadMediaInfo() override;
    void ReadPosition(uint32_t* position, uint32_t* length) override;
    std::array<uint8_t, 4> ReadSettings() override;
    void SetModes(bool loop, bool shuffle) override;

private:
    IWMPCore* core_ = nullptr; // held by the plug-in object
};

// The send step: the receiver the OS class chose, found by title, or nothing.
class WindowSink : public PacketSink {
public:
    explicit WindowSink(int osClass) : osClass_(osClass) {}
    void Send(const MetadataPacket& packet) override;

private:
    int osClass_;
};

struct PluginProcess {
    PluginProcess();
    int osClass;
    bool logging = false;
    WindowSink sink;
    MetadataSender sender{sink};
    CorePlayer player;
    PlayerProcess values;
    PlayStateMachine machine;
};

PluginProcess& Process();
void Log(const char* format, ...);

} // namespace mediaremote

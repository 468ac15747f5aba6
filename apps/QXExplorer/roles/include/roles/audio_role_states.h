#pragma once
// The connection states the three audio roles share, and each role's current state as the
// others read it before they connect.

#include <cstdint>
#include <string>
#include <vector>

namespace qxroles {

enum HfState : uint32_t {
    HFSTATE_NONE = 0,             // channel not registered
    HFSTATE_CLOSING = 1,          // uninitialising: waits for the link to go before deregistering
    HFSTATE_IDLE = 2,
    HFSTATE_INCOMING = 3,         // the peer asked to connect
    HFSTATE_CONNECTING = 4,       // the PC asked to connect
    HFSTATE_CONNECT_REQUEST = 5,  // the incoming link is up and waits for the user
    HFSTATE_CONNECTED = 6,
    HFSTATE_DISCONNECTING = 7,
};

enum class AudioRole { HandsfreeGateway = 0, HandsfreeUnit = 1, HeadsetGateway = 2 };

uint32_t AudioRoleState(AudioRole role);
void PublishAudioRoleState(AudioRole role, uint32_t state);

// Refills `renders` with the DirectSound playback descriptions; true when one of them contains
// the SCO service's device name (an empty name is found nowhere).
bool FindScoRenderDevice(const std::wstring& scoName, std::vector<std::wstring>& renders);

} // namespace qxroles

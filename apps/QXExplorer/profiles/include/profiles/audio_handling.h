#pragma once
// The main frame's side of the three audio roles: the question for an incoming
// hands-free or headset connection (at once for the default headset), the document's devices
// and services kept in step with the links, the popups, the headset's notices to the voice
// agent's audio window, the default headset's connection when a call starts, and "Set as
// default". GUI thread only. The roles post copies of what they hand over (an address, the
// voice application's name): the handlers get those copies, so a later event of a role cannot
// change what a handler reads.

#include "profiles/profile_events.h"

#include <cstdint>
#include <string>

namespace qxprofiles {

// The role a message comes from, with its local and remote service classes.
enum class AudioRoleKind { Gateway, Unit, Headset };

class CAudioHandling {
public:
    explicit CAudioHandling(ProfileContext& context) : c_(context) {}

    // WM_HF_PROFILE_CONNECTED, WM_HANDFREE_HF_PROFILE_CONNECTED, WM_HS_PROFILE_CONNECTED.
    intptr_t OnConnected(AudioRoleKind role, uintptr_t wParam, const _BD_ADDR& address);
    // WM_HF_PROFILE_CONNECT_REQUEST, WM_HS_PROFILE_CONNECT_REQUEST (gateway or headset).
    intptr_t OnConnectRequest(AudioRoleKind role, const _BD_ADDR& address);
    // WM_HF_PROFILE_DISCONNECTED, WM_HS_PROFILE_DISCONNECTED (gateway or headset).
    intptr_t OnDisconnected(AudioRoleKind role, uintptr_t wParam, const _BD_ADDR& address);
    // WM_HS_PROFILE_SCO_CONNECTED, _SCO_DISCONNECTED, _KEY_PRESSED.
    intptr_t OnHeadsetScoConnected(const _BD_ADDR& address);
    intptr_t OnHeadsetScoDisconnected(const _BD_ADDR& address);
    intptr_t OnHeadsetKeyPressed(const _BD_ADDR& address);
    // WM_HF_PROFILE_CONNECT_HEADSET.
    intptr_t OnConnectDefaultHeadset();
    // WM_HF_PROFILE_VOIP_CONNECTED and _DISCONNECTED with the voice application's name (null:
    // none came).
    intptr_t OnVoipConnected(const std::wstring* name);
    intptr_t OnVoipDisconnected(const std::wstring* name);
    intptr_t OnCallStatus();
    // Command 32821 ("Set as default").
    void OnCmdSetAsDefault();

private:
    ProfileContext& c_;
};

} // namespace qxprofiles

#pragma once
// What the three audio roles share in handling their channel: the stack's callback passing the
// channel's gate to the role that owns it, the event's log lines, the message a link's end
// gives, the messages' address copies and the SCO server's endpoint.

#include "roles/audio_role_states.h"
#include "roles/callback_gate.h"
#include "roles/owner_messages.h"

#include "bt_types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qxroles {

// The stack's callback for a role's channel: the event reaches the role registered under the
// channel's key, once no teardown has closed it, and only for that role's own channel.
template <class Role, class Channel, class Parms>
void PassToRole(Channel* channel, const Parms* parms, void (Role::*handle)(const Parms&))
{
    CallbackGate::Pass inside(RoleChannels(), channel);
    auto* role = static_cast<Role*>(inside.Object());
    if (!role || !parms || channel != role->Channel())
        return;
    (role->*handle)(*parms);
}

// "HANDLER Event(N), Status(S) " (when a handler is named) and "Error(E) \n".
void LogRoleEvent(const char* handler, unsigned event, BtStatus status, uint8_t error);

// "ROLE::OnSCOEnabled" or "ROLE::OnSCODisabled": the manager's notice of the role's SCO server.
void LogScoServerSwitch(const char* role, uint32_t enabled);

// The message a link's end gives in `state`: a connection that failed while it was being made
// reports as a connection, anything else as a disconnection.
regmsg::Id LinkGoneMessage(uint32_t state, uint8_t error, regmsg::Id disconnected, regmsg::Id connected);

// A copy of the address to the window; without a window the copy would never be claimed.
void PostAddressToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address);

// The local resource (the audio endpoint) of the profile manager's SCO server of the type.
std::wstring ScoServerEndpoint(_BtProfileType type);

// Whether the SCO server's endpoint is among the DirectSound playback devices (refilled into
// `renders`); a found endpoint is remembered in `present`, its name in `name`.
bool ScoEndpointPresent(std::mutex& lock, std::atomic<uint32_t>& present, std::wstring& name,
                        std::vector<std::wstring>& renders, _BtProfileType type);

} // namespace qxroles

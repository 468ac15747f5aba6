#pragma once
// The profile, audio-role and audio-switching handlers of the main frame, with the registered
// messages and commands they answer. A message's lParam is read only as the sender can give
// it: a plain value (service ids, classes, flags), a payload claimed once (ClaimPosted: the
// audio roles' address and name copies, the A2DP question's address) or a send borrowed for
// its duration (BorrowSent: the status body). A made-up lParam from another process reads
// and frees nothing.

#include "profiles/audio_handling.h"
#include "profiles/audio_switching.h"
#include "profiles/profile_events.h"

#include "discovery/discovery_flow.h"

#include "registered_messages.h"

#include <cstdint>

namespace qxprofiles {

enum : uint32_t { kCmdServiceConnect = 32792, kCmdServiceDisconnect = 32793, kCmdSetAsDefault = 32821 };

class CProfileFlow {
public:
    CProfileFlow(CDeviceStates& states, BringUpHost& host, DiscoveryHost& frame, ProfileHost& profiles,
                 CDiscoveryFlow& discovery, qxavrcp::CQXAVRCProfile& avrcp);
    ~CProfileFlow();
    CProfileFlow(const CProfileFlow&) = delete;
    CProfileFlow& operator=(const CProfileFlow&) = delete;

    // True when the message is one of this area's (its result in *result).
    bool HandleMessage(regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result);
    // True when the command is one of this area's.
    bool HandleCommand(uint32_t id);

    CProfileEvents& Events() { return events_; }
    CAudioHandling& Audio() { return audioRoles_; }
    CAudioSwitching& Switching() { return switching_; }
    RequestDialogs& Dialogs() { return dialogs_; }

private:
    RequestDialogs dialogs_;
    ProfileContext context_;
    CAudioSwitching switching_;
    CProfileEvents events_;
    CAudioHandling audioRoles_;
};

} // namespace qxprofiles

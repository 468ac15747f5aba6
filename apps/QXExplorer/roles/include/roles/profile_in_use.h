#pragma once
// The main program's process-wide flags of the profile connections that other parts read:
// each 0 or 1, set and cleared by the frame's profile connection handlers. The
// profile-manager settings page refuses changes while one of the in-use flags is set; the
// hands-free gateway reads the source's audio flag when its own link ends.

#include <atomic>
#include <cstdint>

namespace qxroles {

// An A2DP source connection (the PC plays to a Bluetooth device) is up.
extern std::atomic<uint32_t> A2dpSourceInUse;
// An A2DP sink connection (a device streams into the PC) is up.
extern std::atomic<uint32_t> A2dpSinkInUse;
// An AV remote control target connection is up.
extern std::atomic<uint32_t> AvrcpTargetInUse;
// Set and cleared with A2dpSourceInUse: the flag the hands-free gateway reads
// (g_a2dpSourceLinkUp of handsfree_ag.h; one flag under two names).
std::atomic<uint32_t>& A2dpSourceAudioActive();

} // namespace qxroles

/*
 * Holds process-wide atomic use markers for the audio and remote control roles, zero at start.
 */
#include "roles/profile_in_use.h"

#include "roles/handsfree_ag.h"

namespace qxroles {

std::atomic<uint32_t> A2dpSourceInUse{0};
std::atomic<uint32_t> A2dpSinkInUse{0};
std::atomic<uint32_t> AvrcpTargetInUse{0};

std::atomic<uint32_t>& A2dpSourceAudioActive() { return g_a2dpSourceLinkUp; }

} // namespace qxroles

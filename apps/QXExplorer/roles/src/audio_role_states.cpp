#include "roles/audio_role_states.h"

#include <atomic>

namespace qxroles {
namespace {
std::atomic<uint32_t> g_states[3];
}

uint32_t AudioRoleState(AudioRole role)
{
    return g_states[static_cast<int>(role)].load();
}

void PublishAudioRoleState(AudioRole role, uint32_t state)
{
    g_states[static_cast<int>(role)].store(state);
}

} // namespace qxroles

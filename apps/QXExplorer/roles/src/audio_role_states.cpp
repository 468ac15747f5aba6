/*
 * Keeps one atomic state number per audio role, so PublishAudioRoleState and AudioRoleState can
 * run on different threads without a lock, and looks up playback devices by name.
 */
#include "roles/audio_role_states.h"

#include "seams/audio_devices.h"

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

bool FindScoRenderDevice(const std::wstring& scoName, std::vector<std::wstring>& renders)
{
    renders.clear();
    for (const seams::DirectSoundDevice& device : seams::Audio().DirectSoundPlayback())
        renders.push_back(device.description);
    // Checked after the list is filled, because find would match an empty name in any description.
    if (scoName.empty())
        return false;
    for (const std::wstring& description : renders)
        if (description.find(scoName) != std::wstring::npos)
            return true;
    return false;
}

} // namespace qxroles

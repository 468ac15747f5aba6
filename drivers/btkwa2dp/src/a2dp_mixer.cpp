/*
 * Answers mixer reads from memory and records writes there, with each node index checked against
 * kMixerNodes first, so an index of 20 or more gets a fallback or is ignored.
 */
#include "a2dp_mixer.h"

namespace a2dp {

void ResetMixerCache(A2dpMixer* mixer)
{
    for (uint32_t node = 0; node < kMixerNodes; ++node) {
        mixer->nodeVolume[node] = -1;
        mixer->nodeMute[node] = 0;
    }
    mixer->globalMute = 0;
    mixer->muxSource = 2;
}

int32_t IsMuted(const A2dpMixer* mixer) { return mixer->globalMute; }

int32_t ReadNodeMute(const A2dpMixer* mixer, uint32_t node) { return node < kMixerNodes ? mixer->nodeMute[node] : 0; }

void WriteNodeMute(A2dpMixer* mixer, uint32_t node, int32_t value)
{
    if (node >= kMixerNodes)
        return;
    mixer->nodeMute[node] = value;
    // The global mute follows the latest accepted write, whichever node it was for.
    mixer->globalMute = value;
}

int32_t ReadNodeVolume(const A2dpMixer* mixer, uint32_t node)
{
    return node < kMixerNodes ? mixer->nodeVolume[node] : mixer->lastVolume;
}

void WriteNodeVolume(A2dpMixer* mixer, uint32_t node, uint32_t, int32_t value)
{
    if (node >= kMixerNodes)
        return;
    mixer->nodeVolume[node] = value;
    mixer->lastVolume = value;
}

} // namespace a2dp

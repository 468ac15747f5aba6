#pragma once
// The adapter's mixer cache: the topology's volume and mute per node, read and written by the
// property handlers, the global mute read by the render stream. Single aligned 32-bit values,
// no lock.

#include <cstdint>

namespace a2dp {

constexpr uint32_t kMixerNodes = 20;

struct A2dpMixer {
    volatile int32_t nodeMute[kMixerNodes];
    volatile int32_t nodeVolume[kMixerNodes]; // 1/65536 dB
    volatile int32_t lastVolume;
    volatile uint32_t muxSource;
    volatile int32_t globalMute; // non-zero: the render path writes silence
};

// every volume -1 (all bits set), every mute 0, the global mute 0, the mux source 2
void ResetMixerCache(A2dpMixer* mixer);
int32_t IsMuted(const A2dpMixer* mixer);
// 0 for a node above 19
int32_t ReadNodeMute(const A2dpMixer* mixer, uint32_t node);
// stores the node's mute and the global mute; nothing for a node above 19
void WriteNodeMute(A2dpMixer* mixer, uint32_t node, int32_t value);
// the last volume written to any node for a node above 19
int32_t ReadNodeVolume(const A2dpMixer* mixer, uint32_t node);
// stores the node's volume and the last volume; the channel is not used
void WriteNodeVolume(A2dpMixer* mixer, uint32_t node, uint32_t channel, int32_t value);

} // namespace a2dp

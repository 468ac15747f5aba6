#pragma once
// Bit allocation: bitneed, bits and levels from the scale factors and the bitpool, shared by
// the encoder and the decoder. Local to each file that includes it, so that each encoder form
// compiles it for its own instruction set.

#include "sbc_internal.h"

namespace sbc {
namespace {

// Hands out bits over `channels` channels (both at once in stereo and joint stereo), with
// the standard's slicing and its two passes over what is left.
void Distribute(SbcCodecState& s, int first, int channels, int bitpool)
{
    const int m = s.subbands;
    int maxBitneed = 0;
    for (int ch = first; ch < first + channels; ++ch)
        for (int sb = 0; sb < m; ++sb)
            if (s.bitneed[ch][sb] > maxBitneed)
                maxBitneed = s.bitneed[ch][sb];

    // Each slice counts the needs just above it once and the need right at it twice; the
    // needs are counted by value, so each slice takes two counts in and one out. Needs lie
    // in -5 to 16 and the slicing ends 16 below the least, so the values stay in -32 to 31.
    uint8_t needCount[64] = {}; // at most 16 each
    for (int ch = first; ch < first + channels; ++ch)
        for (int sb = 0; sb < m; ++sb)
            ++needCount[s.bitneed[ch][sb] + 32];
    auto countOf = [&needCount](int need) { return need >= -32 && need < 32 ? needCount[need + 32] : 0; };
    int bitcount = 0, slicecount = 0, bitslice = maxBitneed + 1;
    int above = 0; // needs over bitslice + 1 and under bitslice + 16
    do {
        --bitslice;
        above += countOf(bitslice + 2) - countOf(bitslice + 16);
        bitcount += slicecount;
        slicecount = above + 2 * countOf(bitslice + 1);
    } while (bitcount + slicecount < bitpool);
    if (bitcount + slicecount == bitpool) {
        bitcount += slicecount;
        --bitslice;
    }

    for (int ch = first; ch < first + channels; ++ch)
        for (int sb = 0; sb < m; ++sb) {
            int need = s.bitneed[ch][sb];
            s.bits[ch][sb] = uint8_t(need < bitslice + 2 ? 0 : need - bitslice > 16 ? 16 : need - bitslice);
        }

    // channels alternate inside each subband
    for (int i = 0; bitcount < bitpool && i < m * channels; ++i) {
        int ch = first + i % channels, sb = i / channels;
        uint8_t& bits = s.bits[ch][sb];
        if (bits >= 2 && bits < 16) {
            ++bits;
            ++bitcount;
        } else if (s.bitneed[ch][sb] == bitslice + 1 && bitpool > bitcount + 1) {
            bits = 2;
            bitcount += 2;
        }
    }
    for (int i = 0; bitcount < bitpool && i < m * channels; ++i) {
        uint8_t& bits = s.bits[first + i % channels][i / channels];
        if (bits < 16) {
            ++bits;
            ++bitcount;
        }
    }
}

// Sets bitneed, bits and levels from the scale factors and the bitpool.
void AllocateBits(SbcCodecState& s)
{
    const int m = s.subbands;
    const int8_t* offset = m == 4 ? kLoudnessOffset4[s.samplingFrequencyIndex] : kLoudnessOffset8[s.samplingFrequencyIndex];
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < m; ++sb) {
            int factor = s.scaleFactor[ch][sb];
            int need = factor;
            if (s.allocationMethod == SBC_ALLOCATION_LOUDNESS) {
                int loudness = factor - offset[sb];
                need = factor == 0 ? -5 : loudness > 0 ? loudness >> 1 : loudness;
            }
            s.bitneed[ch][sb] = int8_t(need);
        }

    // A bitpool above what the subbands can take (16 bits each) would never end the slicing
    // loop; the allocation stops once every subband has its 16 bits.
    const bool perChannel = s.channelMode == SBC_MODE_MONO || s.channelMode == SBC_MODE_DUAL_CHANNEL;
    const int limit = (perChannel ? 16 : 32) * m;
    const int bitpool = s.bitpool < limit ? s.bitpool : limit;
    if (perChannel) {
        for (int ch = 0; ch < s.channels; ++ch)
            Distribute(s, ch, 1, bitpool);
    } else {
        Distribute(s, 0, 2, bitpool);
    }

    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < m; ++sb)
            s.levels[ch][sb] = uint16_t((1u << s.bits[ch][sb]) - 1);
}

} // namespace
} // namespace sbc

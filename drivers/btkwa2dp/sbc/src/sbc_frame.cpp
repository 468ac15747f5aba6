// Frame geometry, header byte, CRC-8 and bit allocation, shared by the encoder and the
// decoder.

#include "sbc_internal.h"

namespace sbc {

uint8_t CrcBits(uint8_t crc, uint8_t bits, int count)
{
    for (int i = 0; i < count; ++i, bits = uint8_t(bits << 1)) {
        bool top = ((crc ^ bits) & 0x80) != 0;
        crc = uint8_t(crc << 1);
        if (top)
            crc ^= 0x1D;
    }
    return crc;
}

bool ConfigIsValid(SbcCodecState& state)
{
    state.channels = state.channelMode == SBC_MODE_MONO ? 1 : 2;
    return state.channelMode <= SBC_MODE_JOINT_STEREO && state.samplingFrequencyIndex <= SBC_FREQ_48000 &&
           state.allocationMethod <= SBC_ALLOCATION_SNR &&
           (state.blocks == 4 || state.blocks == 8 || state.blocks == 12 || state.blocks == 16) &&
           (state.subbands == 4 || state.subbands == 8);
}

uint16_t FrameSampleBytes(const SbcCodecState& state)
{
    return uint16_t(state.blocks * state.subbands * state.channels * 2);
}

uint32_t SampleBits(const SbcCodecState& state)
{
    uint32_t bits = uint32_t(state.blocks) * state.bitpool;
    if (state.channelMode == SBC_MODE_MONO || state.channelMode == SBC_MODE_DUAL_CHANNEL)
        bits *= state.channels;
    return bits;
}

uint8_t HeaderByte(const SbcCodecState& state)
{
    return uint8_t(state.samplingFrequencyIndex << 6 | (state.blocks / 4 - 1) << 4 | state.channelMode << 2 |
                   state.allocationMethod << 1 | (state.subbands == 8 ? 1 : 0));
}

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

} // namespace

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

} // namespace sbc

uint16_t SbcFrameLength(SbcCodecState* state)
{
    if (!state || !sbc::ConfigIsValid(*state))
        return 0;
    uint32_t bits = sbc::SampleBits(*state);
    if (state->channelMode == SBC_MODE_JOINT_STEREO)
        bits += state->subbands;
    return uint16_t(4 + state->subbands * state->channels / 2 + (bits + 7) / 8);
}

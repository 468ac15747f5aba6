// Frame geometry, header byte and CRC-8, shared by the encoder and the decoder.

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

// SbcEncode: 16-bit PCM into SBC frames.

#include "sbc_encode_frame.h"

namespace sbc {

void EncodeFramePortable(SbcCodecState& s, const uint8_t* pcm, uint8_t* frame)
{
    EncodeFrameWith(s, pcm, frame, AnalyzeFramePortable);
}

#if SBC_VECTOR_ANALYSIS
void EncodeFrameSse2(SbcCodecState& s, const uint8_t* pcm, uint8_t* frame)
{
    EncodeFrameWith(s, pcm, frame, AnalyzeFrameSse2);
}
#endif

} // namespace sbc

BtStatus SbcEncode(SbcCodecState* state, const SbcPcmBuffer* pcm, uint16_t* consumed, uint8_t* output,
                   uint16_t* outputLength, uint16_t capacity)
{
    if (consumed)
        *consumed = 0;
    if (outputLength)
        *outputLength = 0;
    if (!state || !pcm || !consumed || !outputLength || (!output && capacity) || (!pcm->samples && pcm->byteCount))
        return BT_STATUS_INVALID_PARM;
    uint16_t frameLength = SbcFrameLength(state);
    if (!frameLength)
        return BT_STATUS_INVALID_PARM;
    if (capacity < frameLength)
        return BT_STATUS_FAILED;
    const uint16_t framePcm = sbc::FrameSampleBytes(*state);
    if (pcm->byteCount < framePcm)
        return BT_STATUS_SDP_CONT_STATE;

    const sbc::FrameEncoder encode = sbc::SelectedFrameEncoder();
    uint32_t used = 0, written = 0;
    while (pcm->byteCount - used >= framePcm && capacity - written >= frameLength) {
        encode(*state, pcm->samples + used, output + written);
        used += framePcm;
        written += frameLength;
    }
    *consumed = uint16_t(used);
    *outputLength = uint16_t(written);
    return BT_STATUS_SUCCESS;
}

// SbcEncode: 16-bit PCM into SBC frames.

#include "sbc_bits.h"
#include "sbc_internal.h"

#include <cstring>

#if SBC_VECTOR_ANALYSIS
#include <emmintrin.h>
#endif

namespace sbc {

namespace {

inline int16_t PcmSample(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

// number of halvings that bring the largest magnitude, in PCM units, down to 1
inline uint8_t ScaleFactorOf(uint32_t largest)
{
    uint32_t m = largest >> 15;
    return m > 1 ? uint8_t(31 - __builtin_clz(m)) : 0;
}

inline uint32_t Magnitude(int32_t v)
{
    uint32_t sign = uint32_t(v >> 31);
    return (uint32_t(v) ^ sign) - sign;
}

// The window of a channel's next block in its history. The history is moved to its end when
// less than `room` blocks are left before its start; the windows' contents do not depend on
// where they lie.
int16_t* NextWindow(SbcEncoderExtent& e, int ch, int m, int room)
{
    uint16_t& position = e.historyPosition[ch];
    int16_t* history = e.history[ch];
    if (position < room * m) {
        std::memmove(history + 160 - 9 * m, history + position + m, sizeof(int16_t) * 9 * m);
        position = uint16_t(160 - 10 * m);
    }
    int16_t* window = history + position;
    position = uint16_t(position - m);
    return window;
}

#if SBC_VECTOR_ANALYSIS
// 16 bytes of PCM, newest sample first: mono (w0 ... w7) becomes (w7 ... w0); stereo
// (L0 R0 L1 R1 L2 R2 L3 R3) becomes (L3 L2 L1 L0 R3 R2 R1 R0).
inline __m128i Reverse4(__m128i v, bool stereo)
{
    if (stereo) {
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(1, 3, 0, 2)), _MM_SHUFFLE(1, 3, 0, 2));
        return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 3, 0, 2));
    }
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

inline __m128i LoadPcm(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreLow(int16_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
#endif

// A block's samples, newest first, into the first m places of its window (of each channel).
void PutBlock(const uint8_t* pcm, int m, int channels, int16_t* const* windows)
{
#if SBC_VECTOR_ANALYSIS
    if (channels == 2 && m == 8) {
        __m128i early = Reverse4(LoadPcm(pcm), true), late = Reverse4(LoadPcm(pcm + 16), true);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(windows[0]), _mm_unpacklo_epi64(late, early));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(windows[1]), _mm_unpackhi_epi64(late, early));
        return;
    }
    if (channels == 2) {
        __m128i v = Reverse4(LoadPcm(pcm), true);
        StoreLow(windows[0], v);
        StoreLow(windows[1], _mm_unpackhi_epi64(v, v));
        return;
    }
    if (m == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(windows[0]), Reverse4(LoadPcm(pcm), false));
        return;
    }
#endif
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < m; ++i)
            windows[ch][m - 1 - i] = PcmSample(pcm + (i * channels + ch) * 2);
}

// Two windows at a time: both channels of a block, or two blocks of the one channel.
void Analyze(SbcCodecState& s, const uint8_t* pcm)
{
    SbcEncoderExtent& e = s.encoder;
    const int m = s.subbands, channels = s.channels;
    const size_t blockBytes = size_t(m) * channels * 2;
    for (int blk = 0; blk < s.blocks; blk += 3 - channels) {
        int16_t* windows[2];
        int32_t* out[2];
        if (channels == 2) {
            windows[0] = NextWindow(e, 0, m, 1);
            windows[1] = NextWindow(e, 1, m, 1);
            PutBlock(pcm + blk * blockBytes, m, 2, windows);
            out[0] = s.subbandSample[blk][0];
            out[1] = s.subbandSample[blk][1];
        } else {
            windows[0] = NextWindow(e, 0, m, 2);
            windows[1] = NextWindow(e, 0, m, 1);
            PutBlock(pcm + blk * blockBytes, m, 1, windows);
            PutBlock(pcm + (blk + 1) * blockBytes, m, 1, windows + 1);
            out[0] = s.subbandSample[blk][0];
            out[1] = s.subbandSample[blk + 1][0];
        }
        const int16_t* const constWindows[2] = {windows[0], windows[1]};
        AnalyzeBlockPair(m, constWindows, e.partialSum, out);
    }
}

// The scale factors of every subband, and in joint stereo of each subband's sum and
// difference. A scale factor depends only on the highest bit of the largest magnitude, which
// the OR of all magnitudes shares; all 8 places of a channel are taken at once (those not
// in use are ignored), so that the loops vectorise.
void FindScaleFactors(SbcCodecState& s, uint32_t* sumBits, uint32_t* diffBits)
{
    uint32_t bits[2 * 8] = {};
    for (int blk = 0; blk < s.blocks; ++blk)
        for (int ch = 0; ch < s.channels; ++ch) {
            const int32_t* samples = s.subbandSample[blk][ch];
            for (int n = 0; n < 8; ++n)
                bits[8 * ch + n] |= Magnitude(samples[n]);
        }
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < s.subbands; ++sb)
            s.scaleFactor[ch][sb] = ScaleFactorOf(bits[8 * ch + sb]);
    if (s.channelMode != SBC_MODE_JOINT_STEREO)
        return;
    for (int blk = 0; blk < s.blocks; ++blk) {
        const int32_t* left = s.subbandSample[blk][0];
        const int32_t* right = s.subbandSample[blk][1];
        for (int sb = 0; sb < 8; ++sb) {
            sumBits[sb] |= Magnitude((left[sb] >> 1) + (right[sb] >> 1));
            diffBits[sb] |= Magnitude((left[sb] >> 1) - (right[sb] >> 1));
        }
    }
}

// Codes a subband as sum and difference when their scale factors add up to less.
void DecideJoint(SbcCodecState& s, const uint32_t* sumBits, const uint32_t* diffBits)
{
    std::memset(s.join, 0, sizeof s.join);
    if (s.channelMode != SBC_MODE_JOINT_STEREO)
        return;
    SbcEncoderExtent& e = s.encoder;
    for (int sb = 0; sb < s.subbands - 1; ++sb) {
        e.jointScaleFactorSum[sb] = ScaleFactorOf(sumBits[sb]);
        e.jointScaleFactorDiff[sb] = ScaleFactorOf(diffBits[sb]);
        if (s.scaleFactor[0][sb] + s.scaleFactor[1][sb] > e.jointScaleFactorSum[sb] + e.jointScaleFactorDiff[sb]) {
            s.join[sb] = 1;
            s.scaleFactor[0][sb] = e.jointScaleFactorSum[sb];
            s.scaleFactor[1][sb] = e.jointScaleFactorDiff[sb];
            for (int blk = 0; blk < s.blocks; ++blk) {
                int32_t left = s.subbandSample[blk][0][sb] >> 1, right = s.subbandSample[blk][1][sb] >> 1;
                e.jointSamples[blk][0] = left + right;
                e.jointSamples[blk][1] = left - right;
                s.subbandSample[blk][0][sb] = e.jointSamples[blk][0];
                s.subbandSample[blk][1][sb] = e.jointSamples[blk][1];
            }
        }
    }
}

// The samples of a channel in a block as sample / scale + 1 with 30 fractional bits (n,
// below 2^31 as the scale factor bounds the sample), times levels / 2, floored: levels n /
// 2^31, taken in 16-bit halves of n so that every step stays within 32 bits. All 8 places
// at once (those not coded have levels 0), so that the loop vectorises.
inline void QuantizeChannel(const int32_t* samples, const uint32_t* scale, const uint32_t* levels, uint32_t* out)
{
#pragma GCC unroll 2
    for (int n = 0; n < 8; ++n) {
        uint32_t v = uint32_t(samples[n] >> 1) * scale[n] + (1u << 30);
        out[n] = (levels[n] * (v >> 16) + ((levels[n] * (v & 0xFFFF)) >> 16)) >> 15;
    }
}

void Pack(SbcCodecState& s, uint8_t* frame)
{
    const int m = s.subbands;
    frame[0] = SBC_SYNC_WORD;
    frame[1] = HeaderByte(s);
    frame[2] = s.bitpool;
    frame[3] = 0;
    BitWriter writer(frame + 4);
    int checked = 0;
    if (s.channelMode == SBC_MODE_JOINT_STEREO) {
        for (int sb = 0; sb < m; ++sb)
            writer.Put(s.join[sb], 1);
        checked += m;
    }
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < m; ++sb)
            writer.Put(s.scaleFactor[ch][sb], 4);
    checked += 4 * m * s.channels;

    // the subbands that carry bits, in frame order within a block
    struct Coded {
        uint8_t index, bits; // index 8 ch + sb
    } coded[16];
    int count = 0;
    uint32_t scale[2 * 8] = {}, levels[2 * 8] = {};
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < m; ++sb)
            if (s.bits[ch][sb]) {
                const int n = 8 * ch + sb;
                coded[count++] = {uint8_t(n), s.bits[ch][sb]};
                scale[n] = 1u << (15 - s.scaleFactor[ch][sb]);
                levels[n] = s.levels[ch][sb];
            }
    for (int blk = 0; blk < s.blocks; ++blk) {
        uint32_t quantized[2 * 8];
        for (int ch = 0; ch < s.channels; ++ch)
            QuantizeChannel(s.subbandSample[blk][ch], scale + 8 * ch, levels + 8 * ch, quantized + 8 * ch);
        for (int i = 0; i < count; ++i)
            writer.PutFitting(quantized[coded[i].index], coded[i].bits); // below levels
    }
    writer.Finish();

    uint8_t crc = CrcByte(CrcByte(0x0F, frame[1]), frame[2]);
    const uint8_t* p = frame + 4;
    for (; checked >= 8; checked -= 8)
        crc = CrcByte(crc, *p++);
    frame[3] = checked ? CrcBits(crc, *p, checked) : crc;
    s.crc = frame[3];
}

void EncodeFrame(SbcCodecState& s, const uint8_t* pcm, uint8_t* frame)
{
    Analyze(s, pcm);
    uint32_t sumBits[8] = {}, diffBits[8] = {};
    FindScaleFactors(s, sumBits, diffBits);
    DecideJoint(s, sumBits, diffBits);
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < s.subbands; ++sb)
            s.scale[ch][sb] = 1 << (s.scaleFactor[ch][sb] + 1);
    AllocateBits(s);
    Pack(s, frame);
}

} // namespace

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

    uint32_t used = 0, written = 0;
    while (pcm->byteCount - used >= framePcm && capacity - written >= frameLength) {
        sbc::EncodeFrame(*state, pcm->samples + used, output + written);
        used += framePcm;
        written += frameLength;
    }
    *consumed = uint16_t(used);
    *outputLength = uint16_t(written);
    return BT_STATUS_SUCCESS;
}

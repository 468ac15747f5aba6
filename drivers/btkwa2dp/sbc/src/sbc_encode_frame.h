#pragma once
// One frame of the encoder: analysis (the form given), scale factors, the joint-stereo
// decision, bit allocation, quantising and packing. Each encoder form's file instantiates it,
// compiled for its own instruction set.

#include "sbc_allocation.h"
#include "sbc_bits.h"
#include "sbc_internal.h"

#include <cstring>

namespace sbc {
namespace {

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

// The scale factors of every subband, and in joint stereo of each subband's sum and
// difference. A scale factor depends only on the highest bit of the largest magnitude, which
// the OR of all magnitudes shares; all 8 places of a channel are taken at once (those not
// in use are ignored), so that the loops vectorise.
void FindScaleFactors(SbcCodecState& s, uint32_t* sumBits, uint32_t* diffBits)
{
    for (int ch = 0; ch < s.channels; ++ch) {
        uint32_t bits[8] = {};
        for (int blk = 0; blk < s.blocks; ++blk)
            for (int n = 0; n < 8; ++n)
                bits[n] |= Magnitude(s.subbandSample[blk][ch][n]);
        for (int sb = 0; sb < s.subbands; ++sb)
            s.scaleFactor[ch][sb] = ScaleFactorOf(bits[sb]);
    }
    if (s.channelMode != SBC_MODE_JOINT_STEREO)
        return;
    uint32_t sum[8] = {}, difference[8] = {};
    for (int blk = 0; blk < s.blocks; ++blk) {
        const int32_t* left = s.subbandSample[blk][0];
        const int32_t* right = s.subbandSample[blk][1];
        for (int sb = 0; sb < 8; ++sb) {
            sum[sb] |= Magnitude((left[sb] >> 1) + (right[sb] >> 1));
            difference[sb] |= Magnitude((left[sb] >> 1) - (right[sb] >> 1));
        }
    }
    std::memcpy(sumBits, sum, sizeof sum);
    std::memcpy(diffBits, difference, sizeof difference);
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
    int count = 0, blockBits = 0;
    uint32_t scale[2 * 8] = {}, levels[2 * 8] = {};
    for (int ch = 0; ch < s.channels; ++ch)
        for (int sb = 0; sb < m; ++sb)
            if (s.bits[ch][sb]) {
                const int n = 8 * ch + sb;
                coded[count++] = {uint8_t(n), s.bits[ch][sb]};
                blockBits += s.bits[ch][sb];
                scale[n] = 1u << (15 - s.scaleFactor[ch][sb]);
                levels[n] = s.levels[ch][sb];
            }
    // A block of at most 64 bits is put together in one word first: each value's place,
    // counted from the block's end (places not coded hold 0).
    uint32_t place[2 * 8] = {};
    for (int i = 0, after = blockBits; i < count; ++i) {
        after -= coded[i].bits;
        place[coded[i].index] = uint32_t(after);
    }
    for (int blk = 0; blk < s.blocks; ++blk) {
        uint32_t quantized[2 * 8];
        for (int ch = 0; ch < s.channels; ++ch)
            QuantizeChannel(s.subbandSample[blk][ch], scale + 8 * ch, levels + 8 * ch, quantized + 8 * ch);
        if (blockBits <= 64) {
            uint64_t word = 0;
            for (int ch = 0; ch < s.channels; ++ch)
                for (int n = 8 * ch; n < 8 * ch + 8; ++n)
                    word |= uint64_t(quantized[n]) << place[n];
            if (blockBits > 32)
                writer.PutFitting(uint32_t(word >> 32), blockBits - 32);
            writer.PutFitting(uint32_t(word), blockBits < 32 ? blockBits : 32);
        } else {
            for (int i = 0; i < count; ++i)
                writer.PutFitting(quantized[coded[i].index], coded[i].bits); // below levels
        }
    }
    writer.Finish();

    uint8_t crc = CrcByte(CrcByte(0x0F, frame[1]), frame[2]);
    const uint8_t* p = frame + 4;
    for (; checked >= 8; checked -= 8)
        crc = CrcByte(crc, *p++);
    frame[3] = checked ? CrcBits(crc, *p, checked) : crc;
    s.crc = frame[3];
}

// analyze(s, pcm) runs the frame's analysis with one form of the filter bank.
template <class Analyze>
inline void EncodeFrameWith(SbcCodecState& s, const uint8_t* pcm, uint8_t* frame, Analyze analyze)
{
    analyze(s, pcm);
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

#pragma once
// A frame's analysis: the blocks' PCM into each channel's history and the windows through a
// form of the filter bank, two windows a call (both channels of a block, or two blocks of the
// one channel). Each form's file instantiates it with its own pair of windows, so that the
// filter bank is inlined into the frame loop.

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

// The window of a channel's next block in its history. The history is moved to its end when
// less than `room` blocks are left before its start; the windows' contents do not depend on
// where they lie.
inline int16_t* NextWindow(SbcEncoderExtent& e, int ch, int m, int room)
{
    uint16_t& position = e.historyPosition[ch];
    int16_t* history = e.history[ch];
    if (__builtin_expect(position < room * m, 0)) {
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
inline void PutBlock(const uint8_t* pcm, int m, int channels, int16_t* const* windows)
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

// Pair(windows, partialSum, out) analyses windows[0] into out[0] and windows[1] into out[1]
// for M subbands.
template <int M, class Pair>
inline void AnalyzeFrameWith(SbcCodecState& s, const uint8_t* pcm, Pair pair)
{
    SbcEncoderExtent& e = s.encoder;
    const int channels = s.channels;
    const size_t blockBytes = size_t(M) * channels * 2;
    for (int blk = 0; blk < s.blocks; blk += 3 - channels) {
        int16_t* windows[2];
        int32_t* out[2];
        if (channels == 2) {
            windows[0] = NextWindow(e, 0, M, 1);
            windows[1] = NextWindow(e, 1, M, 1);
            PutBlock(pcm + blk * blockBytes, M, 2, windows);
            out[0] = s.subbandSample[blk][0];
            out[1] = s.subbandSample[blk][1];
        } else {
            windows[0] = NextWindow(e, 0, M, 2);
            windows[1] = NextWindow(e, 0, M, 1);
            PutBlock(pcm + blk * blockBytes, M, 1, windows);
            PutBlock(pcm + (blk + 1) * blockBytes, M, 1, windows + 1);
            out[0] = s.subbandSample[blk][0];
            out[1] = s.subbandSample[blk + 1][0];
        }
        const int16_t* const constWindows[2] = {windows[0], windows[1]};
        pair(constWindows, e.partialSum, out);
    }
}

} // namespace
} // namespace sbc

// AVX2 form of the encoder: the whole frame encoder compiled for AVX2 and BMI2 (this file
// only), with the analysis filter bank taking two windows at a time, one per 128-bit half.
// Chosen at run time; user-mode builds only.

#include "sbc_internal.h"

#if SBC_WIDE_ANALYSIS

#include <immintrin.h>

#include "sbc_analysis_frame.h"
#include "sbc_analysis_vector.h"
#include "sbc_encode_frame.h"

namespace sbc {

namespace {

struct Avx2 {
    using V = __m256i;
    static V Zero() { return _mm256_setzero_si256(); }
    static constexpr int kCopies = 2;
    static V Table(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static V LoadWindows(const int16_t* const* w, int n)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w[0] + n))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[1] + n)), 1);
    }
    static V Set1(int16_t v) { return _mm256_set1_epi16(v); }
    static V MulHi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    template <int A, int B, int C, int D>
    static V Shuffle32(V a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(A, B, C, D)); }
    static V LowLaneFrom(V a, V b) { return _mm256_blend_epi32(a, b, 0x11); }
    static V LowHalfFrom(V a, V b) { return _mm256_blend_epi32(a, b, 0x33); }
    static V ShiftOutLane(V a) { return _mm256_srli_si256(a, 4); }
    template <int N>
    static V Srai32(V a) { return _mm256_srai_epi32(a, N); }
    template <int N>
    static V Slli32(V a) { return _mm256_slli_epi32(a, N); }
    template <int N>
    static V Srli16(V a) { return _mm256_srli_epi16(a, N); }
    static V Packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    // the second window's Y
    static void StoreLast(int32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(v, 1)); }
    static void Store(int32_t* const* out, int at, V v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + at), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + at), _mm256_extracti128_si256(v, 1));
    }
};

void AnalyzeFrameAvx2(SbcCodecState& s, const uint8_t* pcm)
{
    if (s.subbands == 4)
        AnalyzeFrameWith<4>(s, pcm, [](const int16_t* const* windows, int32_t* partialSum, int32_t* const* out) {
            AnalyzeWindows<Avx2, 4>(kTables4<2>, windows, partialSum, out);
        });
    else
        AnalyzeFrameWith<8>(s, pcm, [](const int16_t* const* windows, int32_t* partialSum, int32_t* const* out) {
            AnalyzeWindows<Avx2, 8>(kTables8<2>, windows, partialSum, out);
        });
}

} // namespace

void EncodeFrameAvx2(SbcCodecState& s, const uint8_t* pcm, uint8_t* frame)
{
    EncodeFrameWith(s, pcm, frame, AnalyzeFrameAvx2);
}

} // namespace sbc

#endif

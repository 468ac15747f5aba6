// SSE2 form of the analysis filter bank: one window at a time.

#include "sbc_internal.h"

#if SBC_VECTOR_ANALYSIS

#include <emmintrin.h>

#include "sbc_analysis_frame.h"
#include "sbc_analysis_vector.h"

namespace sbc {

namespace {

// The operations AnalyzeWindows is written over, for one window per vector.
struct Sse2 {
    using V = __m128i;
    static V Zero() { return _mm_setzero_si128(); }
    // Selects the tables that hold each row once, and makes AnalyzeWindows advance through them by
    // eight lanes a vector.
    static constexpr int kCopies = 1;
    // An aligned load, so p must lie on a 16-byte boundary. The tables are aligned to 32 bytes and
    // read in whole rows of eight 16-bit values, which keeps to that.
    static V Table(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    // Unaligned, because with 4 subbands successive windows start only 8 bytes apart in the
    // history.
    static V LoadWindows(const int16_t* const* w, int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[0] + n)); }
    static V Set1(int16_t v) { return _mm_set1_epi16(v); }
    // The floor of the product over 2^16, also for negative products: -1 times 1 gives -1, as the
    // shifts of the portable form would.
    static V MulHi(V a, V b) { return _mm_mulhi_epi16(a, b); }
    // Multiplies eight 16-bit lanes and adds neighbouring products, leaving four 32-bit sums.
    static V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    // lanes (a[d], a[c], a[b], a[a]) for Shuffle32<a, b, c, d>, as _MM_SHUFFLE names them
    template <int A, int B, int C, int D>
    static V Shuffle32(V a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(A, B, C, D)); }
    // lane 0 of b, lanes 1 to 3 of a
    static V LowLaneFrom(V a, V b) { return _mm_castps_si128(_mm_move_ss(_mm_castsi128_ps(a), _mm_castsi128_ps(b))); }
    // lanes 0 and 1 of b, 2 and 3 of a
    static V LowHalfFrom(V a, V b) { return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(a), _mm_castsi128_pd(b))); }
    // lanes 1 to 3 down one, zero in lane 3
    static V ShiftOutLane(V a) { return _mm_srli_si128(a, 4); }
    // Keeps the sign, so a negative y is split into a floored high part and a non-negative low
    // part, as in the scalar Product.
    template <int N>
    static V Srai32(V a) { return _mm_srai_epi32(a, N); }
    template <int N>
    static V Slli32(V a) { return _mm_slli_epi32(a, N); }
    // Shifts zeros in: by 15 it turns a negative lane into 1, which is how AnalyzeWindows gets the
    // carry of a wrapped 2l. For l = 20000, 2l = 40000 is seen as -25536 and the carry is 1.
    template <int N>
    static V Srli16(V a) { return _mm_srli_epi16(a, N); }
    // Saturates to 16 bits. The low parts are sign-extended from 16 bits beforehand, so they pass
    // unchanged.
    static V Packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static void StoreLast(int32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void Store(int32_t* const* out, int at, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + at), v); }
};

} // namespace

// The addresses of the two parameters serve as arrays of one window and one output, which is all
// the Sse2 operations read.
void AnalyzeBlock4(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    AnalyzeWindows<Sse2, 4>(kTables4<1>, &window, partialSum, &out);
}

void AnalyzeBlock8(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    AnalyzeWindows<Sse2, 8>(kTables8<1>, &window, partialSum, &out);
}

void AnalyzeFrameSse2(SbcCodecState& s, const uint8_t* pcm)
{
    if (s.subbands == 4)
        AnalyzeFrameWith<4>(s, pcm, [](const int16_t* const* windows, int32_t* partialSum, int32_t* const* out) {
            // One window after the other, so partialSum is left with the sums of windows[1], as in
            // the portable form.
            for (int w = 0; w < 2; ++w)
                AnalyzeWindows<Sse2, 4>(kTables4<1>, windows + w, partialSum, out + w);
        });
    else
        AnalyzeFrameWith<8>(s, pcm, [](const int16_t* const* windows, int32_t* partialSum, int32_t* const* out) {
            for (int w = 0; w < 2; ++w)
                AnalyzeWindows<Sse2, 8>(kTables8<1>, windows + w, partialSum, out + w);
        });
}

} // namespace sbc

#endif

// SSE2 form of the analysis filter bank, equal to the portable form to the last bit.
//
// Both 15-bit-split products come down to 16 x 16-bit multiplications. For a coefficient
// c = h 2^15 + l (0 <= l < 2^15) and a 16-bit x, floor(x l / 2^15) is the high half of
// x times 2l; when 2l does not fit a signed 16-bit lane the multiplication sees 2l - 2^16,
// which takes x off the result, so that x is added back through h + 1. The same holds for
// the low half of a sub-band value y = h 2^15 + l against a coefficient's high part.

#include "sbc_internal.h"

#if SBC_VECTOR_ANALYSIS

#include <emmintrin.h>
#include <xmmintrin.h>

namespace sbc {

namespace {

template <int M>
struct VectorTables {
    // windowing, per tap n: 2l as a signed 16-bit value, and the pairs (1, h + carry)
    alignas(16) int16_t windowLow[10 * M];
    alignas(16) int16_t windowPairs[20 * M];
    // matrixing, per subband i, the inputs e in lanes (unused lanes zero): h + carry, h, 2l
    alignas(16) int16_t cosPlusCarry[M][8];
    alignas(16) int16_t cosHigh[M][8];
    alignas(16) int16_t cosLow[M][8];
};

template <int M>
constexpr VectorTables<M> MakeTables(const int32_t* prototype, const int32_t (*cosines)[M - 1])
{
    VectorTables<M> t{};
    for (int n = 0; n < 10 * M; ++n) {
        int32_t low = prototype[n] & 0x7FFF;
        t.windowLow[n] = int16_t(low < 16384 ? 2 * low : 2 * low - 65536);
        t.windowPairs[2 * n] = 1;
        t.windowPairs[2 * n + 1] = int16_t((prototype[n] >> 15) + (low >= 16384 ? 1 : 0));
    }
    for (int i = 0; i < M; ++i)
        for (int e = 0; e < M - 1; ++e) {
            int32_t a = cosines[i][e], low = a & 0x7FFF, high = a >> 15;
            t.cosPlusCarry[i][e] = int16_t(high + (low >= 16384 ? 1 : 0));
            t.cosHigh[i][e] = int16_t(high);
            t.cosLow[i][e] = int16_t(low < 16384 ? 2 * low : 2 * low - 65536);
        }
    return t;
}

constexpr VectorTables<4> kTables4 = MakeTables<4>(kPrototype4, kAnalysisCos4);
constexpr VectorTables<8> kTables8 = MakeTables<8>(kPrototype8, kAnalysisCos8);

inline __m128i Load(const int16_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// The four 32-bit lanes of each of a, b, c, d summed: (sum a, sum b, sum c, sum d).
inline __m128i SumLanes(__m128i a, __m128i b, __m128i c, __m128i d)
{
    __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Sum over the inputs e (in lanes) of the split product for subband i: adjacent lanes are
// summed by each multiply-add, leaving four partial sums.
template <int M>
inline __m128i SubbandPartials(const VectorTables<M>& t, int i, __m128i yHigh, __m128i yLow2, __m128i yCarry)
{
    const __m128i ones = _mm_set1_epi16(1);
    // both high products are at most 2^14 in size, so their 16-bit sum cannot overflow
    __m128i fractions = _mm_add_epi16(_mm_mulhi_epi16(yHigh, Load(t.cosLow[i])), _mm_mulhi_epi16(yLow2, Load(t.cosHigh[i])));
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(yHigh, Load(t.cosPlusCarry[i])), _mm_madd_epi16(yCarry, Load(t.cosHigh[i])));
    return _mm_add_epi32(sum, _mm_madd_epi16(fractions, ones));
}

template <int M>
void Analyze(const VectorTables<M>& t, const int16_t* window, int32_t* y, int32_t* out)
{
    // Y[k] = sum over j of floor(x[k + 2Mj] c[k + 2Mj] / 2^15), eight k per vector
    constexpr int kVectors = 2 * M / 8 > 0 ? 2 * M / 8 : 1;
    __m128i acc[2 * kVectors];
    for (__m128i& a : acc)
        a = _mm_setzero_si128();
    // unrolled, so that the sums stay in registers
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j)
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; ++v) {
            const int n = 2 * M * j + 8 * v;
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + n));
            __m128i low = _mm_mulhi_epi16(x, Load(t.windowLow + n));
            acc[2 * v] = _mm_add_epi32(acc[2 * v], _mm_madd_epi16(_mm_unpacklo_epi16(low, x), Load(t.windowPairs + 2 * n)));
            acc[2 * v + 1] =
                _mm_add_epi32(acc[2 * v + 1], _mm_madd_epi16(_mm_unpackhi_epi16(low, x), Load(t.windowPairs + 2 * n + 8)));
        }
    for (int v = 0; v < 2 * kVectors; ++v)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 4 * v), acc[v]);

    // the matrix inputs: equal cosines added, opposite ones subtracted; lanes past M - 1
    // meet zero coefficients
    __m128i inLow, inHigh, middle;
    if (M == 8) {
        // (y0 + y8, y1 + y7, y2 + y6, y3 + y5) and (y9 - y15, y10 - y14, y11 - y13, -)
        __m128i mirrored = _mm_shuffle_epi32(acc[1], _MM_SHUFFLE(1, 2, 3, 0));
        mirrored = _mm_castps_si128(_mm_move_ss(_mm_castsi128_ps(mirrored), _mm_castsi128_ps(acc[2])));
        inLow = _mm_add_epi32(acc[0], mirrored);
        inHigh = _mm_sub_epi32(_mm_srli_si128(acc[2], 4), _mm_shuffle_epi32(acc[3], _MM_SHUFFLE(0, 1, 2, 3)));
        middle = _mm_shuffle_epi32(acc[1], 0);
    } else {
        inLow = _mm_setr_epi32(y[0] + y[4], y[1] + y[3], y[5] - y[7], 0);
        inHigh = _mm_setzero_si128();
        middle = _mm_set1_epi32(y[2]);
    }
    // y = h 2^15 + l: h, and 2l as a signed 16-bit value with its wrap (l >= 2^14) apart
    __m128i yHigh = _mm_packs_epi32(_mm_srai_epi32(inLow, 15), _mm_srai_epi32(inHigh, 15));
    __m128i yLow2 = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(inLow, 17), 16), _mm_srai_epi32(_mm_slli_epi32(inHigh, 17), 16));
    __m128i yCarry = _mm_srli_epi16(yLow2, 15);

    __m128i p[M];
#pragma GCC unroll 8
    for (int i = 0; i < M; ++i)
        p[i] = SubbandPartials<M>(t, i, yHigh, yLow2, yCarry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(middle, SumLanes(p[0], p[1], p[2], p[3])));
    if (M == 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_add_epi32(middle, SumLanes(p[4 % M], p[5 % M], p[6 % M], p[7 % M])));
}

} // namespace

void AnalyzeBlock4(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    Analyze<4>(kTables4, window, partialSum, out);
}

void AnalyzeBlock8(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    Analyze<8>(kTables8, window, partialSum, out);
}

} // namespace sbc

#endif

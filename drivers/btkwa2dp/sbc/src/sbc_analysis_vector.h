#pragma once
// The vector form of the analysis filter bank, written once over a set of vector operations:
// 128-bit SSE2 vectors take one window, 256-bit AVX2 vectors two (one per 128-bit half, each
// half computed as the SSE2 form computes it). Equal to the portable form to the last bit.
//
// Both 15-bit-split products come down to 16 x 16-bit multiplications. For a coefficient
// c = h 2^15 + l (0 <= l < 2^15) and a 16-bit x, floor(x l / 2^15) is the high half of
// x times 2l; when 2l does not fit a signed 16-bit lane the multiplication sees 2l - 2^16,
// which takes x off the result, so that x is added back through h + 1. The same holds for
// the low half of a sub-band value y = h 2^15 + l against a coefficient's high part.
//
// Included only by the files of the vector forms, each compiled for its own instruction set.

#include "sbc_filter_tables.h"

#include <cstdint>

namespace sbc {
namespace {

// Every row of eight 16-bit lanes is held C times in a row, so that a vector of C 128-bit
// halves loads it with one plain load.
template <int M, int C>
struct VectorTables {
    // windowing, per tap n: 2l as a signed 16-bit value, and the pairs (1, h + carry)
    alignas(32) int16_t windowLow[10 * M * C];
    alignas(32) int16_t windowPairs[20 * M * C];
    // matrixing, per subband i, the inputs e in lanes (unused lanes zero): h + carry, h, and
    // 2l (4 subbands) or l (8 subbands, see kDoubledInputs)
    alignas(32) int16_t cosPlusCarry[M][8 * C];
    alignas(32) int16_t cosHigh[M][8 * C];
    alignas(32) int16_t cosLow[M][8 * C];
};

// lane `lane` of the row starting at value `at`, in a table whose rows are held C times
template <int C>
constexpr int Place(int at, int lane)
{
    return at * C + lane;
}

template <int M, int C>
constexpr VectorTables<M, C> MakeTables(const int32_t* prototype, const int32_t (*cosines)[M - 1])
{
    VectorTables<M, C> t{};
    for (int n = 0; n < 10 * M; ++n)
        for (int c = 0; c < C; ++c) {
            const int row = n - n % 8, lane = n % 8 + 8 * c;
            int32_t low = prototype[n] & 0x7FFF;
            t.windowLow[Place<C>(row, lane)] = int16_t(low < 16384 ? 2 * low : 2 * low - 65536);
            // the pair of tap n sits at 2n: rows of the pairs table hold four taps
            const int pair = 2 * n, pairRow = pair - pair % 8, pairLane = pair % 8 + 8 * c;
            t.windowPairs[Place<C>(pairRow, pairLane)] = 1;
            t.windowPairs[Place<C>(pairRow, pairLane + 1)] = int16_t((prototype[n] >> 15) + (low >= 16384 ? 1 : 0));
        }
    for (int i = 0; i < M; ++i)
        for (int e = 0; e < M - 1; ++e)
            for (int c = 0; c < C; ++c) {
                int32_t a = cosines[i][e], low = a & 0x7FFF, high = a >> 15;
                t.cosPlusCarry[i][e + 8 * c] = int16_t(high + (low >= 16384 ? 1 : 0));
                t.cosHigh[i][e + 8 * c] = int16_t(high);
                t.cosLow[i][e + 8 * c] = int16_t(M == 8 ? low : low < 16384 ? 2 * low : 2 * low - 65536);
            }
    return t;
}

template <int C>
constexpr VectorTables<4, C> kTables4 = MakeTables<4, C>(kPrototype4, kAnalysisCos4);
template <int C>
constexpr VectorTables<8, C> kTables8 = MakeTables<8, C>(kPrototype8, kAnalysisCos8);

// Sums the four 32-bit lanes of each of a, b, c, d (within each 128-bit half):
// (sum a, sum b, sum c, sum d).
template <class Ops>
inline typename Ops::V SumLanes(typename Ops::V a, typename Ops::V b, typename Ops::V c, typename Ops::V d)
{
    auto ab = Ops::Add32(Ops::UnpackLo32(a, b), Ops::UnpackHi32(a, b));
    auto cd = Ops::Add32(Ops::UnpackLo32(c, d), Ops::UnpackHi32(c, d));
    return Ops::Add32(Ops::UnpackLo64(ab, cd), Ops::UnpackHi64(ab, cd));
}

// With 8 subbands the matrix inputs stay below 2^29 in size (the prototype's taps bound
// them), so twice an input's high part fits 16 bits: floor(h l / 2^15) is then the high half
// of 2h times l, with no wrap to take back, and the input's own wrap folds into h + carry.
template <int M>
constexpr bool kDoubledInputs = M == 8;

// Sum over the inputs e (in lanes) of the split product for subband i: adjacent lanes are
// summed by each multiply-add, leaving four partial sums. yHigh is h (2h with doubled
// inputs), yCarry the carry (h + carry with doubled inputs).
template <class Ops, int M>
inline typename Ops::V SubbandPartials(const VectorTables<M, Ops::kCopies>& t, int i, typename Ops::V yHigh, typename Ops::V yLow2,
                                       typename Ops::V yCarry)
{
    // both high products are below 2^14 in size, so their 16-bit sum cannot overflow
    auto fractions = Ops::Add16(Ops::MulHi(yHigh, Ops::Table(t.cosLow[i])), Ops::MulHi(yLow2, Ops::Table(t.cosHigh[i])));
    auto sum = kDoubledInputs<M>
                   ? Ops::Madd(yCarry, Ops::Table(t.cosHigh[i]))
                   : Ops::Add32(Ops::Madd(yHigh, Ops::Table(t.cosPlusCarry[i])), Ops::Madd(yCarry, Ops::Table(t.cosHigh[i])));
    return Ops::Add32(sum, Ops::Madd(fractions, Ops::Set1(1)));
}

// One block of analysis per window: the 10 x M history samples of each window (newest
// first) into M subband samples. partialSum receives the 2M values Y of the last window.
template <class Ops, int M>
void AnalyzeWindows(const VectorTables<M, Ops::kCopies>& t, const int16_t* const* windows, int32_t* partialSum, int32_t* const* out)
{
    using V = typename Ops::V;
    constexpr int C = Ops::kCopies;
    // Y[k] = sum over j of floor(x[k + 2Mj] c[k + 2Mj] / 2^15), eight k per vector
    constexpr int kVectors = 2 * M / 8 > 0 ? 2 * M / 8 : 1;
    V acc[2 * kVectors];
    for (V& a : acc)
        a = Ops::Zero();
    // unrolled, so that the sums stay in registers
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j)
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; ++v) {
            const int n = 2 * M * j + 8 * v;
            V x = Ops::LoadWindows(windows, n);
            V low = Ops::MulHi(x, Ops::Table(t.windowLow + Place<C>(n, 0)));
            acc[2 * v] = Ops::Add32(acc[2 * v], Ops::Madd(Ops::UnpackLo16(low, x), Ops::Table(t.windowPairs + Place<C>(2 * n, 0))));
            acc[2 * v + 1] = Ops::Add32(acc[2 * v + 1], Ops::Madd(Ops::UnpackHi16(low, x), Ops::Table(t.windowPairs + Place<C>(2 * n + 8, 0))));
        }
    for (int v = 0; v < 2 * kVectors; ++v)
        Ops::StoreLast(partialSum + 4 * v, acc[v]);

    // the matrix inputs: equal cosines added, opposite ones subtracted; lanes past M - 1
    // meet zero coefficients
    V inLow, inHigh, middle;
    if (M == 8) {
        // (y0 + y8, y1 + y7, y2 + y6, y3 + y5) and (y9 - y15, y10 - y14, y11 - y13, -)
        V mirrored = Ops::LowLaneFrom(Ops::template Shuffle32<1, 2, 3, 0>(acc[1]), acc[2 % (2 * kVectors)]);
        inLow = Ops::Add32(acc[0], mirrored);
        inHigh = Ops::Sub32(Ops::ShiftOutLane(acc[2 % (2 * kVectors)]),
                            Ops::template Shuffle32<0, 1, 2, 3>(acc[3 % (2 * kVectors)]));
        middle = Ops::template Shuffle32<0, 0, 0, 0>(acc[1]);
    } else {
        // (y0 + y4, y1 + y3, y5 - y7, -)
        V a = Ops::UnpackLo64(acc[0], Ops::template Shuffle32<1, 1, 1, 1>(acc[1]));
        V b = Ops::UnpackLo32(Ops::template Shuffle32<0, 0, 3, 0>(acc[1]), Ops::template Shuffle32<3, 3, 3, 3>(acc[0]));
        inLow = Ops::LowHalfFrom(Ops::Sub32(a, b), Ops::Add32(a, b));
        inHigh = Ops::Zero();
        middle = Ops::template Shuffle32<2, 2, 2, 2>(acc[0]);
    }
    // y = h 2^15 + l: h, and 2l as a signed 16-bit value with its wrap (l >= 2^14) apart
    V yHigh = Ops::Packs32(Ops::template Srai32<15>(inLow), Ops::template Srai32<15>(inHigh));
    V yLow2 = Ops::Packs32(Ops::template Srai32<16>(Ops::template Slli32<17>(inLow)),
                           Ops::template Srai32<16>(Ops::template Slli32<17>(inHigh)));
    V yCarry = Ops::template Srli16<15>(yLow2);
    if (kDoubledInputs<M>) {
        yCarry = Ops::Add16(yHigh, yCarry);
        yHigh = Ops::Add16(yHigh, yHigh);
    }

    V p[M];
#pragma GCC unroll 8
    for (int i = 0; i < M; ++i)
        p[i] = SubbandPartials<Ops, M>(t, i, yHigh, yLow2, yCarry);
    Ops::Store(out, 0, Ops::Add32(middle, SumLanes<Ops>(p[0], p[1], p[2], p[3])));
    if (M == 8)
        Ops::Store(out, 4, Ops::Add32(middle, SumLanes<Ops>(p[4 % M], p[5 % M], p[6 % M], p[7 % M])));
}

} // namespace
} // namespace sbc

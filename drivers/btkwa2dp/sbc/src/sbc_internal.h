#pragma once
// Pieces shared by the encoder and the decoder: tables, CRC-8, bit allocation and the two
// filter banks.

#include "sbc_codec.h"
#include "sbc_filter_tables.h"

#include <cstdint>

// The analysis filter bank has an SSE2 form where the target has SSE2; 64-bit user-mode builds
// also have the whole frame encoder in AVX2, chosen at run time (kernel code keeps to the SSE2
// state the system saves for it).
#if defined(__SSE2__)
#define SBC_VECTOR_ANALYSIS 1
#else
#define SBC_VECTOR_ANALYSIS 0
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KM_WDM)
#define SBC_WIDE_ANALYSIS 1
#else
#define SBC_WIDE_ANALYSIS 0
#endif

namespace sbc {

extern const uint8_t kCrcTable[256];
extern const int8_t kLoudnessOffset4[4][4];
extern const int8_t kLoudnessOffset8[4][8];

// Inline helpers are local to each file (unnamed namespace): the AVX2 encoder's file compiles
// them for its own instruction set, and a shared copy could reach callers on processors
// without it.
namespace {

// Wrapping 32-bit arithmetic: a forged frame may overflow anywhere, and that must stay
// defined behaviour.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t AddW(int32_t a, int32_t b) { return Wrap(uint32_t(a) + uint32_t(b)); }
inline int32_t SubW(int32_t a, int32_t b) { return Wrap(uint32_t(a) - uint32_t(b)); }
inline int32_t MulW(int32_t a, int32_t b) { return Wrap(uint32_t(a) * uint32_t(b)); }
inline int32_t ShlW(int32_t a, unsigned n) { return Wrap(uint32_t(a) << n); }

inline int32_t Saturate(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

inline uint8_t CrcByte(uint8_t crc, uint8_t byte) { return kCrcTable[crc ^ byte]; }

} // namespace

// The top `count` bits of `bits`, most significant first.
uint8_t CrcBits(uint8_t crc, uint8_t bits, int count);

// Checks the configuration fields and sets channels; false for an invalid configuration.
bool ConfigIsValid(SbcCodecState& state);
uint16_t FrameSampleBytes(const SbcCodecState& state);
// Bits of one frame's sample part.
uint32_t SampleBits(const SbcCodecState& state);
// Header byte 1 from the configuration.
uint8_t HeaderByte(const SbcCodecState& state);

// One block of analysis: the 10 x M history samples of window (newest first) into M subband
// samples, PCM x 2^15. partialSum receives the 2M values Y.
void AnalyzeBlock4(const int16_t* window, int32_t* partialSum, int32_t* out);
void AnalyzeBlock8(const int16_t* window, int32_t* partialSum, int32_t* out);
// The portable forms, kept for comparison with the vector forms.
void AnalyzeBlock4Scalar(const int16_t* window, int32_t* partialSum, int32_t* out);
void AnalyzeBlock8Scalar(const int16_t* window, int32_t* partialSum, int32_t* out);

// The encoder's forms: the portable filter bank, the SSE2 filter bank, and the whole frame
// encoder compiled for AVX2 and BMI2 (with its filter bank in 256-bit vectors).
enum class EncoderForm : uint8_t { Portable, Sse2, Avx2 };
// The forms this build and processor can run, best last.
int AvailableEncoderForms(EncoderForm* forms);
// The form the encoder uses: the best available unless a test chose another.
void SelectEncoderForm(EncoderForm form);
EncoderForm SelectedEncoderForm();

// One frame of PCM into one frame of SBC.
using FrameEncoder = void (*)(SbcCodecState& state, const uint8_t* pcm, uint8_t* frame);
FrameEncoder SelectedFrameEncoder();
void EncodeFramePortable(SbcCodecState& state, const uint8_t* pcm, uint8_t* frame);
// A frame's analysis: the state's blocks of PCM into subbandSample.
void AnalyzeFramePortable(SbcCodecState& state, const uint8_t* pcm);
#if SBC_VECTOR_ANALYSIS
void EncodeFrameSse2(SbcCodecState& state, const uint8_t* pcm, uint8_t* frame);
void AnalyzeFrameSse2(SbcCodecState& state, const uint8_t* pcm);
#endif
#if SBC_WIDE_ANALYSIS
void EncodeFrameAvx2(SbcCodecState& state, const uint8_t* pcm, uint8_t* frame);
#endif

// One block of synthesis for one channel: shifts the channel's V vector, adds M subband
// samples and windows them into M PCM samples.
void SynthesizeBlock(int32_t* v, int subbands, const int32_t* in, int16_t* out);

} // namespace sbc

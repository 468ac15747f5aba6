// Analysis filter bank of the encoder: polyphase windowing and matrixing, one block of one
// channel at a time.

#include "sbc_analysis_frame.h"
#include "sbc_internal.h"

namespace sbc {

namespace {

// x times a prototype coefficient c (x 2^30), as PCM x 2^15
inline int32_t Window(int32_t x, int32_t c)
{
    // Splitting c keeps the products in 32 bits: a 16-bit x times the 15-bit low part stays below
    // 2^30. The result is exactly floor(x c / 2^15): x = 3, c = -1 gives -3 + (98301 >> 15) = -3 +
    // 2 = -1.
    return x * (c >> 15) + ((x * (c & 0x7FFF)) >> 15);
}

// a (x 2^30) times y by 15-bit halves, the low-by-low term dropped
inline int32_t Product(int32_t a, int32_t y)
{
    int32_t aHigh = a >> 15, yHigh = y >> 15;
    // Each cross term is floored by its own shift, so the vector forms must floor them separately
    // too to match to the last bit.
    return aHigh * yHigh + (((a & 0x7FFF) * yHigh) >> 15) + (((y & 0x7FFF) * aHigh) >> 15);
}

template <int M>
void Analyze(const int16_t* window, const int32_t* prototype, const int32_t (*cosines)[M - 1], int32_t* y,
             int32_t* out)
{
    for (int k = 0; k < 2 * M; ++k) {
        int32_t sum = 0;
        // Five taps, 2M apart in both window and prototype, fold the 10M samples into 2M sums.
        for (int j = 0; j < 5; ++j)
            sum += Window(window[k + 2 * M * j], prototype[k + 2 * M * j]);
        y[k] = sum;
    }
    // equal cosines are added first, opposite ones subtracted; Y[3M/2] has cosine 0
    int32_t in[M - 1];
    for (int k = 0; k < M / 2; ++k)
        in[k] = y[k] + y[M - k];
    for (int k = 1; k < M / 2; ++k)
        in[M / 2 - 1 + k] = y[M + k] - y[2 * M - k];
    for (int i = 0; i < M; ++i) {
        // Y[M/2] goes into each subband with weight one, so it needs no product and no column
        // among the M - 1 cosines.
        int32_t sum = y[M / 2];
        for (int e = 0; e < M - 1; ++e)
            sum += Product(cosines[i][e], in[e]);
        out[i] = sum;
    }
}

} // namespace

void AnalyzeBlock4Scalar(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    Analyze<4>(window, kPrototype4, kAnalysisCos4, partialSum, out);
}

void AnalyzeBlock8Scalar(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    Analyze<8>(window, kPrototype8, kAnalysisCos8, partialSum, out);
}

namespace {

// 0 until the first use picks the best form; then the form plus one
uint8_t g_selectedForm = 0;

bool HasAvx2()
{
#if SBC_WIDE_ANALYSIS
    // Fills the data that __builtin_cpu_supports reads, so that the answer does not depend on
    // constructors having run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

} // namespace

// The caller provides room for three entries. The order matters: SelectedEncoderForm takes the
// last one as the best.
int AvailableEncoderForms(EncoderForm* forms)
{
    int count = 0;
    forms[count++] = EncoderForm::Portable;
    if (SBC_VECTOR_ANALYSIS)
        forms[count++] = EncoderForm::Sse2;
    if (HasAvx2())
        forms[count++] = EncoderForm::Avx2;
    return count;
}

void SelectEncoderForm(EncoderForm form)
{
    // The form is not checked against the processor here, so it has to come from
    // AvailableEncoderForms. Relaxed order is enough because the byte publishes no other data.
    __atomic_store_n(&g_selectedForm, uint8_t(uint8_t(form) + 1), __ATOMIC_RELAXED);
}

EncoderForm SelectedEncoderForm()
{
    uint8_t selected = __atomic_load_n(&g_selectedForm, __ATOMIC_RELAXED);
    if (selected)
        return EncoderForm(selected - 1);
    EncoderForm forms[3];
    // The portable form is always listed, so the index is at least 0.
    EncoderForm best = forms[AvailableEncoderForms(forms) - 1];
    SelectEncoderForm(best);
    return best;
}

void AnalyzeFramePortable(SbcCodecState& s, const uint8_t* pcm)
{
    // Turns a one-window function into the pair AnalyzeFrameWith calls. Both windows share
    // partialSum, which ends up with the sums of windows[1].
    auto pair = [](auto analyze) {
        return [analyze](const int16_t* const* windows, int32_t* partialSum, int32_t* const* out) {
            analyze(windows[0], partialSum, out[0]);
            analyze(windows[1], partialSum, out[1]);
        };
    };
    if (s.subbands == 4)
        AnalyzeFrameWith<4>(s, pcm, pair(AnalyzeBlock4Scalar));
    else
        AnalyzeFrameWith<8>(s, pcm, pair(AnalyzeBlock8Scalar));
}

FrameEncoder SelectedFrameEncoder()
{
    switch (SelectedEncoderForm()) {
#if SBC_WIDE_ANALYSIS
    case EncoderForm::Avx2:
        return EncodeFrameAvx2;
#endif
#if SBC_VECTOR_ANALYSIS
    case EncoderForm::Sse2:
        return EncodeFrameSse2;
#endif
    // Also takes a form that this build has no case for.
    default:
        return EncodeFramePortable;
    }
}

#if !SBC_VECTOR_ANALYSIS
// Without the SSE2 file's definitions these names forward to the scalar form, so callers link in
// either build.
void AnalyzeBlock4(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    AnalyzeBlock4Scalar(window, partialSum, out);
}

void AnalyzeBlock8(const int16_t* window, int32_t* partialSum, int32_t* out)
{
    AnalyzeBlock8Scalar(window, partialSum, out);
}
#endif

} // namespace sbc

// Every configuration's encoding against digests of the frames the portable encoder made
// from the same input, so a faster form of any stage (analysis, scale factors, joint
// decision, quantising, packing) cannot change a bit of the output.

#include "sbc_internal.h"
#include "sbc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Integer-only input (no libm), varied over the stream: quiet and loud triangles with
// channels apart or alike (so joint stereo goes both ways), noise, full-scale square waves
// with -32768, and silence.
std::vector<int16_t> MakeVariedPcm(int channels, int samplesPerChannel)
{
    std::vector<int16_t> out;
    uint32_t noise = 12345;
    for (int n = 0; n < samplesPerChannel; ++n) {
        const int segment = n / 256 % 6;
        for (int ch = 0; ch < channels; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            int32_t random = int32_t(noise >> 16) - 32768;
            int period = 37 + 23 * ch, phase = n % period;
            int32_t triangle = (phase < period / 2 ? phase : period - phase) * 65536 / period - 16384;
            int32_t v = 0;
            switch (segment) {
            case 0: v = triangle / 8 + random / 64; break;
            case 1: v = 2 * triangle + random / 4; break;
            case 2: v = ch == 0 ? triangle + random / 16 : triangle + random / 15; break;
            case 3: v = random; break;
            case 4: v = (n / (3 + ch)) % 2 ? 32767 : -32768; break;
            case 5: v = 0; break;
            }
            out.push_back(int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
        }
    }
    return out;
}

uint64_t Fnv1a(const Bytes& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

struct DigestCase {
    uint8_t subbands, blocks, mode, allocation;
    uint64_t digest; // of the streams at every frequency and at bitpools low, usual and highest
};

const DigestCase kDigests[] = {
#include "sbc_encode_digests.inc"
};

// Whole frames, one to three a call.
Bytes EncodeInCalls(const SbcConfig& config, const std::vector<int16_t>& pcm)
{
    SbcCodecState state = MakeState(config);
    const uint16_t frameLength = SbcFrameLength(&state);
    const size_t framePcm = size_t(config.blocks) * config.subbands * Channels(config) * 2;
    Bytes input = ToBytes(pcm), out(input.size() / framePcm * frameLength);
    size_t at = 0, written = 0;
    for (int call = 0; at + framePcm <= input.size(); ++call) {
        const size_t frames = std::min<size_t>(call % 3 + 1, (input.size() - at) / framePcm);
        SbcPcmBuffer buffer{0, 0, uint16_t(frames * framePcm), input.data() + at};
        uint16_t consumed = 0, length = 0;
        EXPECT_EQ(SbcEncode(&state, &buffer, &consumed, out.data() + written, &length, uint16_t(frames * frameLength)),
                  BT_STATUS_SUCCESS);
        EXPECT_EQ(consumed, frames * framePcm);
        at += frames * framePcm;
        written += length;
    }
    out.resize(written);
    return out;
}

uint64_t EncodeDigest(const DigestCase& c)
{
    const int channels = c.mode == SBC_MODE_MONO ? 1 : 2;
    const bool perChannel = c.mode == SBC_MODE_MONO || c.mode == SBC_MODE_DUAL_CHANNEL;
    const int highest = (perChannel ? 16 : 32) * c.subbands;
    const std::vector<int16_t> pcm = MakeVariedPcm(channels, 6 * 256 + 128 * 3);
    Bytes all;
    for (uint8_t frequency = SBC_FREQ_16000; frequency <= SBC_FREQ_48000; ++frequency)
        for (int bitpool : {2, 35, highest < 250 ? highest : 250}) {
            SbcConfig config{"", frequency, c.blocks, c.subbands, c.mode, c.allocation, uint8_t(bitpool), 0};
            Bytes stream = EncodeInCalls(config, pcm);
            all.insert(all.end(), stream.begin(), stream.end());
        }
    return Fnv1a(all);
}

// Each form of the encoder this build and processor have (portable, SSE2, AVX2), the
// selection put back afterwards.
TEST(SbcEncode, OutputEqualsThePortableEncoderInEveryConfiguration)
{
    const sbc::EncoderForm selected = sbc::SelectedEncoderForm();
    sbc::EncoderForm forms[3];
    const int count = sbc::AvailableEncoderForms(forms);
    for (int f = 0; f < count; ++f) {
        sbc::SelectEncoderForm(forms[f]);
        for (const DigestCase& c : kDigests)
            EXPECT_EQ(EncodeDigest(c), c.digest) << "form " << int(forms[f]) << " subbands " << int(c.subbands)
                                                 << " blocks " << int(c.blocks) << " mode " << int(c.mode)
                                                 << " allocation " << int(c.allocation);
    }
    sbc::SelectEncoderForm(selected);
}

} // namespace

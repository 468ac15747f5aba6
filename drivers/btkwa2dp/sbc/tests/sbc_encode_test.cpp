#include "sbc_internal.h"
#include "sbc_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Encoded {
    BtStatus status;
    uint16_t consumed;
    uint16_t length;
    Bytes out;
};

Encoded EncodeOnce(SbcCodecState state, const Bytes& pcm, uint16_t capacity)
{
    Encoded e{};
    e.out.assign(capacity, 0xEE);
    Bytes input = pcm;
    SbcPcmBuffer buffer{0x77, 0x77, uint16_t(input.size()), input.data()};
    e.consumed = e.length = 0xFFFF;
    e.status = SbcEncode(&state, &buffer, &e.consumed, e.out.data(), &e.length, capacity);
    e.out.resize(e.status == BT_STATUS_SUCCESS ? e.length : 0);
    return e;
}

} // namespace

TEST(SbcEncode, StatusesAndCounts)
{
    const SbcConfig& hq = kSbcConfigs[0]; // 119-byte frames of 512 PCM bytes
    const Bytes pcm = ToBytes(MakeTones(hq, 5 * 128 / 2));
    const uint16_t frame = 119, framePcm = 512;
    SbcConfig badMode = hq;
    badMode.mode = 4;
    const struct {
        const char* name;
        SbcConfig config;
        size_t pcmBytes;
        uint16_t capacity;
        BtStatus want;
        uint16_t wantConsumed;
        uint16_t wantLength;
    } kCases[] = {
        {"one frame of PCM, room for one", hq, framePcm, frame, BT_STATUS_SUCCESS, framePcm, frame},
        {"two frames of PCM, room for one and a half", hq, 2 * framePcm, frame + frame / 2, BT_STATUS_SUCCESS,
         framePcm, frame},
        {"two and a half frames of PCM, room for three", hq, 2 * framePcm + framePcm / 2, 3 * frame,
         BT_STATUS_SUCCESS, 2 * framePcm, 2 * frame},
        {"invalid configuration", badMode, 2 * framePcm, 3 * frame, BT_STATUS_INVALID_PARM, 0, 0},
        {"room for less than a frame", hq, 2 * framePcm, frame - 1, BT_STATUS_FAILED, 0, 0},
        {"less than a frame of PCM", hq, framePcm - 2, 3 * frame, BT_STATUS_SDP_CONT_STATE, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Encoded e = EncodeOnce(MakeState(c.config), Bytes(pcm.begin(), pcm.begin() + long(c.pcmBytes)), c.capacity);
        EXPECT_EQ(e.status, c.want);
        EXPECT_EQ(e.consumed, c.wantConsumed);
        EXPECT_EQ(e.length, c.wantLength);
    }
}

TEST(SbcEncode, HeaderBytes)
{
    const struct {
        const char* name;
        SbcConfig config;
        uint8_t wantByte1;
        uint16_t wantLength;
    } kCases[] = {
        {"44.1k 16 blocks joint loudness 8 subbands", {"", SBC_FREQ_44100, 16, 8, SBC_MODE_JOINT_STEREO, 0, 53, 0}, 0xBD, 119},
        {"32k 4 blocks mono loudness 4 subbands, bitpool 2", {"", SBC_FREQ_32000, 4, 4, SBC_MODE_MONO, 0, 2, 0}, 0x40, 7},
        {"48k 8 blocks dual SNR 8 subbands", {"", SBC_FREQ_48000, 8, 8, SBC_MODE_DUAL_CHANNEL, 1, 30, 0}, 0xD7, 72},
        {"16k 12 blocks stereo loudness 4 subbands", {"", SBC_FREQ_16000, 12, 4, SBC_MODE_STEREO, 0, 18, 0}, 0x28, 35},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes frames = EncodeAll(c.config, MakeTones(c.config, 2 * c.config.blocks * c.config.subbands));
        ASSERT_EQ(frames.size(), 2u * c.wantLength);
        for (size_t at = 0; at < frames.size(); at += c.wantLength) {
            EXPECT_EQ(frames[at], 0x9C);
            EXPECT_EQ(frames[at + 1], c.wantByte1);
            EXPECT_EQ(frames[at + 2], c.config.bitpool);
        }
    }
}

// 4-subband joint stereo: 4 join bits, the first scale factor in the low nibble of the
// same byte, the last scale factor in a high nibble that the CRC covers, and the samples
// starting in its low nibble.
TEST(SbcEncode, FourSubbandJointStereoLayout)
{
    const SbcConfig c = {"", SBC_FREQ_44100, 4, 4, SBC_MODE_JOINT_STEREO, SBC_ALLOCATION_LOUDNESS, 31, 0};
    SbcConfig mono = c;
    mono.mode = SBC_MODE_MONO;
    std::vector<int16_t> pcm;
    for (int16_t s : MakeTones(mono, 16))
        pcm.insert(pcm.end(), {s, s}); // equal channels: every subband but the last is joined
    Bytes frame = EncodeAll(c, pcm);
    ASSERT_EQ(frame.size(), 24u);
    EXPECT_EQ(frame[4] >> 4, 0xE);

    const struct {
        const char* name;
        size_t byte;
        uint8_t flip;
        BtStatus want;
    } kCases[] = {
        {"untouched", 0, 0, BT_STATUS_SUCCESS},
        {"join bit of subband 0", 4, 0x80, BT_STATUS_FAILED},
        {"first scale factor", 4, 0x01, BT_STATUS_FAILED},
        {"last scale factor", 8, 0x10, BT_STATUS_FAILED},
        {"first sample bits", 8, 0x01, BT_STATUS_SUCCESS},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        Bytes input = frame;
        input[k.byte] ^= k.flip;
        SbcCodecState state{};
        Bytes out(4 * 4 * 2 * 2);
        SbcPcmBuffer buffer{0, 0, 0, out.data()};
        uint16_t consumed = 0;
        EXPECT_EQ(SbcDecode(&state, input.data(), uint16_t(input.size()), &consumed, &buffer, uint16_t(out.size())),
                  k.want);
        EXPECT_EQ(state.join[0], k.flip == 0x80 ? 0 : 1);
        EXPECT_EQ(state.join[3], 0);
    }
}

TEST(SbcAnalysis, VectorFormEqualsPortableForm)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int round = 0; round < 2000; ++round) {
        int16_t window[80];
        for (int16_t& x : window) // some rounds at full scale only
            x = int16_t(round % 4 == 0 ? (any(random) < 0 ? -32768 : 32767) : any(random));
        if (round < 16) // the largest matrix inputs: full scale along the taps' signs, each half either way
            for (int n = 0; n < 80; ++n) {
                const int32_t tap = round < 8 ? sbc::kPrototype8[n] : sbc::kPrototype4[n % 40];
                const bool flip = (round >> (n / (round < 8 ? 8 : 4) % 2 + 1)) & 1;
                window[n] = int16_t((tap >= 0) != flip ? 32767 : -32768);
            }
        int32_t y[16], yWant[16], out[8], want[8];
        sbc::AnalyzeBlock8(window, y, out);
        sbc::AnalyzeBlock8Scalar(window, yWant, want);
        ASSERT_TRUE(std::equal(out, out + 8, want)) << round;
        sbc::AnalyzeBlock4(window, y, out);
        sbc::AnalyzeBlock4Scalar(window, yWant, want);
        ASSERT_TRUE(std::equal(out, out + 4, want)) << round;
    }
}

#include "sbc_allocation.h"
#include "sbc_internal.h"
#include "sbc_test_support.h"

#include <gtest/gtest.h>

TEST(SbcFrameLength, FromTheConfiguration)
{
    const struct {
        const char* name;
        SbcConfig config;
        uint16_t want;
        uint8_t wantChannels;
    } kCases[] = {
        {"mono 4x4 bitpool 2: 4 + 2 + 1", {"", 2, 4, 4, SBC_MODE_MONO, 0, 2, 0}, 7, 1},
        {"joint 16x8 bitpool 53", {"", 2, 16, 8, SBC_MODE_JOINT_STEREO, 0, 53, 0}, 119, 2},
        {"joint 4x4 bitpool 31: join bits and samples share bytes", {"", 2, 4, 4, SBC_MODE_JOINT_STEREO, 0, 31, 0}, 24, 2},
        {"stereo 8x4 bitpool 20", {"", 1, 8, 4, SBC_MODE_STEREO, 1, 20, 0}, 28, 2},
        {"dual 16x8 bitpool 32", {"", 3, 16, 8, SBC_MODE_DUAL_CHANNEL, 1, 32, 0}, 140, 2},
        {"mode above 3", {"", 2, 16, 8, 4, 0, 32, 0}, 0, 2},
        {"frequency above 3", {"", 4, 16, 8, SBC_MODE_MONO, 0, 32, 0}, 0, 1},
        {"allocation above 1", {"", 2, 16, 8, SBC_MODE_MONO, 2, 32, 0}, 0, 1},
        {"blocks not a multiple of 4", {"", 2, 6, 8, SBC_MODE_MONO, 0, 32, 0}, 0, 1},
        {"blocks 0", {"", 2, 0, 8, SBC_MODE_MONO, 0, 32, 0}, 0, 1},
        {"subbands 6", {"", 2, 16, 6, SBC_MODE_MONO, 0, 32, 0}, 0, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SbcCodecState state = MakeState(c.config);
        EXPECT_EQ(SbcFrameLength(&state), c.want);
        EXPECT_EQ(state.channels, c.wantChannels);
    }
    EXPECT_EQ(SbcFrameLength(nullptr), 0);
}

TEST(SbcCrc, TableStepEqualsEightBitSteps)
{
    for (int crc = 0; crc < 256; ++crc)
        for (int byte = 0; byte < 256; ++byte)
            ASSERT_EQ(sbc::CrcByte(uint8_t(crc), uint8_t(byte)), sbc::CrcBits(uint8_t(crc), uint8_t(byte), 8))
                << crc << " " << byte;
}

TEST(SbcBitAllocation, BitpoolAboveWhatTheSubbandsTakeGivesSixteenBitsEach)
{
    const struct {
        const char* name;
        uint8_t mode, subbands, bitpool, allocation;
    } kCases[] = {
        {"mono 8 subbands, 250 > 128", SBC_MODE_MONO, 8, 250, SBC_ALLOCATION_LOUDNESS},
        {"dual 4 subbands, 65 > 64", SBC_MODE_DUAL_CHANNEL, 4, 65, SBC_ALLOCATION_SNR},
        {"stereo 4 subbands, 255 > 128", SBC_MODE_STEREO, 4, 255, SBC_ALLOCATION_SNR},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SbcCodecState state = MakeState({"", SBC_FREQ_44100, 16, c.subbands, c.mode, c.allocation, c.bitpool, 0});
        ASSERT_NE(SbcFrameLength(&state), 0);
        state.scaleFactor[0][1] = 9;
        state.scaleFactor[1][0] = 3;
        sbc::AllocateBits(state);
        for (int ch = 0; ch < state.channels; ++ch)
            for (int sb = 0; sb < c.subbands; ++sb) {
                EXPECT_EQ(state.bits[ch][sb], 16);
                EXPECT_EQ(state.levels[ch][sb], 65535);
            }
    }
}

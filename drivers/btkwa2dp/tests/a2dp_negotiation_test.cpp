// SBC negotiation: requests against the local capabilities, the configuration built for a
// stream format, the codec state programmed from it.

#include "a2dp_fixture.h"

#include <cstring>

namespace a2dp_test {
namespace {

using namespace a2dp;

// Checks the SBC negotiation on plain four-byte arrays, with no link involved. Byte 0 holds the
// sampling frequencies (high nibble) and channel modes (low nibble), byte 1 the block lengths,
// subbands and allocation methods, bytes 2 and 3 the lowest and highest bitpool. Capabilities may
// set several bits in a field, a configuration sets one. The tests follow a negotiation: requests
// are checked, remote capabilities are cut down to the local ones, a configuration is built from
// them for a PCM format, and codec state is programmed from such bytes. This source offers 48 kHz
// alone and bitpools 18 to 33.
const uint8_t kSource[4] = {0x1F, 0xFF, 0x12, 0x21};
// Differs from the source in the high nibble of byte 0 alone: 0xF takes all four SBC frequencies,
// 0x1 only 48 kHz.
const uint8_t kSink[4] = {0xFF, 0xFF, 0x12, 0x21};

// Owns the bytes that info.elements points to, so a copied Info would still point into the object
// it was copied from. The constructor copies four bytes without looking at the vector's size, so
// it must hold at least four.
struct Info {
    uint8_t e[4];
    stackbus::CodecInfo info{};
    Info(Bytes bytes, uint8_t type = 0)
    {
        std::memcpy(e, bytes.data(), 4);
        info.codecType = type;
        info.length = 4;
        info.elements = e;
    }
};

TEST(A2dpNegotiation, RemoteConfigurationChecks)
{
    // Each refused row spoils one field of the accepted request (48 kHz joint stereo, 16 blocks, 8
    // subbands, loudness), and the code tells which. Bitpool 2 lies below the local minimum 0x12 =
    // 18, bitpool 53 above the local maximum 0x21 = 33.
    struct Case {
        const char* name;
        const uint8_t* local;
        Bytes request;
        uint8_t code;
    } const kCases[] = {
        {"accepted", kSource, {0x11, 0x15, 0x12, 0x21}, 0},
        {"44.1 kHz on the source", kSource, {0x21, 0x15, 0x12, 0x21}, 0xC4},
        {"44.1 kHz on the sink", kSink, {0x21, 0x15, 0x12, 0x21}, 0},
        {"no channel mode", kSource, {0x10, 0x15, 0x12, 0x21}, 0xC6},
        {"no subbands", kSource, {0x11, 0x11, 0x12, 0x21}, 0xC8},
        {"no allocation", kSource, {0x11, 0x14, 0x12, 0x21}, 0xCA},
        {"minimum bitpool 2", kSource, {0x11, 0x15, 0x02, 0x21}, 0xCC},
        {"maximum bitpool 53", kSource, {0x11, 0x15, 0x12, 0x35}, 0xCE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckRemoteConfiguration(c.local, c.request.data()), c.code);
    }
}

TEST(A2dpNegotiation, ReconfigurationKeepsFrequencyAndMono)
{
    Info current({0x18, 0x15, 0x12, 0x21}); // 48 kHz mono
    Info none({0, 0, 0, 0});
    // The sink takes every frequency, so the refusal of 0x88 (16 kHz mono) can only come from the
    // current configuration. Blocks and bitpool may change: the first row goes from 16 blocks to
    // 12 and from bitpool 33 to 32. All-zero elements leave nothing to keep.
    struct Case {
        const char* name;
        const stackbus::CodecInfo& now;
        Bytes request;
        uint8_t code;
    } const kCases[] = {
        {"same", current.info, {0x18, 0x25, 0x12, 0x20}, 0},
        {"other frequency", current.info, {0x88, 0x15, 0x12, 0x21}, 0xC4},
        {"mono to stereo", current.info, {0x12, 0x15, 0x12, 0x21}, 0xC6},
        {"no configuration yet", none.info, {0x82, 0x15, 0x12, 0x21}, 0},
        {"still checked against the capabilities", current.info, {0x18, 0x15, 0x12, 0x35}, 0xCE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckReconfiguration(kSink, c.now, c.request.data()), c.code);
    }
}

TEST(A2dpNegotiation, ReducedCapabilitiesBuildTheConfiguration)
{
    Info remote({0, 0, 0, 0});
    const uint8_t received[4] = {0xFF, 0xFF, 0x02, 0x35};
    // The first two bytes are ANDed with the local ones and the bitpool ranges intersected: max(2,
    // 18) = 18 and min(53, 33) = 33.
    ReduceRemoteCapabilities(kSource, &remote.info, received, 0, 7);
    EXPECT_EQ(remote.info.length, 4);
    EXPECT_EQ(Bytes(remote.e, remote.e + 4), (Bytes{0x1F, 0xFF, 0x12, 0x21}));

    Info built({0, 0, 0, 0});
    // Of the bits left, 0x1F becomes 0x11 (48 kHz, joint stereo) and 0xFF becomes 0x15 (16 blocks,
    // 8 subbands, loudness); the bitpool range is taken over.
    ASSERT_EQ(BuildConfiguration(remote.info, Pcm(48000, 2), &built.info), STATUS_SUCCESS);
    EXPECT_EQ(Bytes(built.e, built.e + 4), (Bytes{0x11, 0x15, 0x12, 0x21}));
    EXPECT_TRUE(ConfigurationIsValid(built.info));
    EXPECT_EQ(CheckConfiguration(built.info, Pcm(48000, 2)), STATUS_SUCCESS);

    // other codecs: ANDed byte by byte (type 1) or kept (others)
    Info mpeg({0, 0, 0, 0});
    const uint8_t bytes[4] = {0xF0, 0xF0, 0xF0, 0xF0};
    // No bitpool rule applies here: 0xF0 & 0x12 = 0x10, where the larger of the two would be 0xF0.
    ReduceRemoteCapabilities(kSource, &mpeg.info, bytes, 1, 4);
    EXPECT_EQ(Bytes(mpeg.e, mpeg.e + 4), (Bytes{0x10, 0xF0, 0x10, 0x20}));
    ReduceRemoteCapabilities(kSource, &mpeg.info, bytes, 2, 4);
    EXPECT_EQ(Bytes(mpeg.e, mpeg.e + 4), Bytes(bytes, bytes + 4));
}

TEST(A2dpNegotiation, BuildChoices)
{
    // Taking away the preferred bits shows the order: joint stereo, stereo, dual channel. The
    // block length has no such fallback: 0xEF still offers 4, 8 and 12 blocks, yet the build
    // fails. 22050 Hz has no SBC frequency bit, so offering all four does not help.
    struct Case {
        const char* name;
        Bytes remote;
        StreamFormat format;
        NTSTATUS status;
        Bytes built;
    } const kCases[] = {
        {"stereo when no joint", {0x1E, 0xFF, 0x12, 0x21}, Pcm(48000, 2), STATUS_SUCCESS, {0x12, 0x15, 0x12, 0x21}},
        {"dual last", {0x1C, 0xFF, 0x12, 0x21}, Pcm(48000, 2), STATUS_SUCCESS, {0x14, 0x15, 0x12, 0x21}},
        {"4 subbands, SNR", {0x1F, 0x1A, 0x12, 0x21}, Pcm(48000, 2), STATUS_SUCCESS, {0x11, 0x1A, 0x12, 0x21}},
        {"rate not offered", {0x1F, 0xFF, 0x12, 0x21}, Pcm(44100, 2), STATUS_INVALID_PARAMETER, {}},
        {"odd rate", {0xFF, 0xFF, 0x12, 0x21}, Pcm(22050, 2), STATUS_INVALID_PARAMETER, {}},
        {"no 16 blocks", {0x1F, 0xEF, 0x12, 0x21}, Pcm(48000, 2), STATUS_INVALID_PARAMETER, {}},
        // the block alignment of mono 16-bit PCM is 2, of 8-bit mono 1: never built
        {"mono", {0x1F, 0xFF, 0x12, 0x21}, Pcm(48000, 1), STATUS_INVALID_PARAMETER, {}},
        {"three channels", {0x1F, 0xFF, 0x12, 0x21}, Pcm(48000, 3), STATUS_INVALID_PARAMETER, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Info remote(c.remote);
        // Zeroed so that a failed build can be seen to leave the output untouched.
        Info built({0, 0, 0, 0});
        EXPECT_EQ(BuildConfiguration(remote.info, c.format, &built.info), c.status);
        if (c.status == STATUS_SUCCESS)
            EXPECT_EQ(Bytes(built.e, built.e + 4), c.built);
        else
            EXPECT_EQ(Bytes(built.e, built.e + 4), Bytes(4, 0));
    }
}

TEST(A2dpNegotiation, CheckConfigurationAgainstTheFormat)
{
    Info stereo({0x11, 0x15, 0x12, 0x21});
    // An empty format gets a status of its own, apart from that of a format that disagrees with
    // the configuration.
    EXPECT_EQ(CheckConfiguration(stereo.info, StreamFormat{}), NTSTATUS(0x80000025L));
    EXPECT_EQ(CheckConfiguration(stereo.info, Pcm(44100, 2)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(CheckConfiguration(stereo.info, Pcm(48000, 1)), STATUS_INVALID_PARAMETER);
    // The check accepts mono PCM for a mono configuration, although BuildConfiguration refuses to
    // build one from it.
    Info mono({0x18, 0x15, 0x12, 0x21});
    EXPECT_EQ(CheckConfiguration(mono.info, Pcm(48000, 1)), STATUS_SUCCESS);
}

TEST(A2dpNegotiation, Validity)
{
    EXPECT_TRUE(ConfigurationIsValid(Info({0x11, 0x15, 0x12, 0x21}).info));
    EXPECT_FALSE(ConfigurationIsValid(Info({0x31, 0x15, 0x12, 0x21}).info)); // two frequencies
    EXPECT_FALSE(ConfigurationIsValid(Info({0x11, 0x15, 0x22, 0x21}).info)); // minimum above maximum
    // These bytes pass as type 0 above; the codec type alone makes them invalid.
    EXPECT_FALSE(ConfigurationIsValid(Info({0x11, 0x15, 0x12, 0x21}, 1).info));
    EXPECT_FALSE(ConfigurationIsValid(Info({0x11, 0x17, 0x12, 0x21}).info)); // two allocations
}

TEST(A2dpNegotiation, ProgramCodecKeepsFieldsWithoutAMatch)
{
    SbcCodecState state{};
    // A leftover position shows that programming also restarts the encoder's history.
    state.encoder.historyPosition[0] = 7;
    // 16 kHz dual channel, 4 blocks, no subband bit, SNR, bitpools 2 to 16.
    const uint8_t c[4] = {0x84, 0x82, 0x02, 0x10};
    ProgramCodec(&state, c, 0);
    EXPECT_EQ(state.encoder.historyPosition[0], 0);
    EXPECT_EQ(state.samplingFrequencyIndex, SBC_FREQ_16000);
    EXPECT_EQ(state.channelMode, SBC_MODE_DUAL_CHANNEL);
    EXPECT_EQ(state.channels, 2);
    EXPECT_EQ(state.blocks, 4);
    EXPECT_EQ(state.subbands, 0); // no subband bit: kept
    EXPECT_EQ(state.allocationMethod, SBC_ALLOCATION_SNR);
    // The codec runs at the top of the bitpool range, byte 3, not at the minimum in byte 2.
    EXPECT_EQ(state.bitpool, 0x10);
}

} // namespace
} // namespace a2dp_test

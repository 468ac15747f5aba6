// Checks against Debian's independent SBC codec tools (sbc-tools): sbcinfo reads the headers
// we write, sbcdec decodes our frames, and our decoder decodes sbcenc's frames.

#include "sbc_test_support.h"
#include "sbc_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace sbc_tools;

// "Name<tabs>value" lines of sbcinfo
std::map<std::string, std::string> SbcInfo(const std::string& path, bool* ok)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(RunTool("sbcinfo '" + path + "'", ok));
    std::string line;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        size_t value = line.find_first_not_of('\t', tab);
        fields[line.substr(0, tab)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

const char* const kModeNames[] = {"Mono", "Dual Channel", "Stereo", "Joint Stereo"};
const char* const kFrequencyNames[] = {"16 kHz", "32 kHz", "44.1 kHz", "48 kHz"};

std::string SbcencOptions(const SbcConfig& c)
{
    std::string options = " -s " + std::to_string(c.subbands) + " -B " + std::to_string(c.blocks) + " -b " +
                          std::to_string(c.bitpool);
    if (c.mode == SBC_MODE_JOINT_STEREO)
        options += " -j";
    if (c.mode == SBC_MODE_DUAL_CHANNEL)
        options += " -d";
    if (c.allocation == SBC_ALLOCATION_SNR)
        options += " -S";
    return options;
}

} // namespace

TEST(SbcInterop, OurFramesDecodeWithSbcdec)
{
    Workspace work;
    ASSERT_TRUE(work.ok());
    for (size_t i = 0; i < kSbcConfigCount; ++i) {
        const SbcConfig& c = kSbcConfigs[i];
        SCOPED_TRACE(c.name);
        auto pcm = MakeTones(c, 8192);
        Bytes frames = EncodeAll(c, pcm);
        SbcCodecState state = MakeState(c);
        const uint16_t frameLength = SbcFrameLength(&state);
        ASSERT_EQ(frames.size() % frameLength, 0u);
        WriteFile(work.Path("ours.sbc"), frames);

        bool ok = false;
        auto info = SbcInfo(work.Path("ours.sbc"), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(info["Subbands"], std::to_string(c.subbands));
        EXPECT_EQ(info["Block length"], std::to_string(c.blocks));
        EXPECT_EQ(info["Sampling frequency"], kFrequencyNames[c.frequency]);
        EXPECT_EQ(info["Channel mode"], kModeNames[c.mode]);
        EXPECT_EQ(info["Allocation method"], c.allocation == SBC_ALLOCATION_SNR ? "SNR" : "Loudness");
        EXPECT_EQ(info["Bitpool"], std::to_string(c.bitpool));
        EXPECT_EQ(info["Number of frames"], std::to_string(frames.size() / frameLength));
        EXPECT_EQ(info["Frame length"], std::to_string(frameLength) + " Bytes");

        RunTool("sbcdec -f '" + work.Path("ours.au") + "' '" + work.Path("ours.sbc") + "'", &ok);
        ASSERT_TRUE(ok);
        auto decoded = ReadAu(work.Path("ours.au"));
        EXPECT_EQ(decoded.size(), frames.size() / frameLength * c.blocks * c.subbands * Channels(c));
        EXPECT_GE(BestSnrDb(pcm, decoded, Channels(c), 200, 300), c.minSnrDb);
    }
}

TEST(SbcInterop, SbcencFramesDecodeLikeSbcdec)
{
    Workspace work;
    ASSERT_TRUE(work.ok());
    for (size_t i = 0; i < kSbcConfigCount; ++i) {
        const SbcConfig& c = kSbcConfigs[i];
        SCOPED_TRACE(c.name);
        auto pcm = MakeTones(c, 8192);
        WriteAu(work.Path("source.au"), pcm, SampleRate(c.frequency), Channels(c));
        bool ok = false;
        RunTool("sbcenc" + SbcencOptions(c) + " '" + work.Path("source.au") + "' > '" + work.Path("theirs.sbc") + "'", &ok);
        ASSERT_TRUE(ok);
        Bytes frames = ReadFile(work.Path("theirs.sbc"));
        ASSERT_FALSE(frames.empty());
        RunTool("sbcdec -f '" + work.Path("theirs.au") + "' '" + work.Path("theirs.sbc") + "'", &ok);
        ASSERT_TRUE(ok);
        auto reference = ReadAu(work.Path("theirs.au"));

        std::vector<BtStatus> statuses;
        auto ours = DecodeAll(frames, &statuses);
        EXPECT_TRUE(statuses.empty());
        ASSERT_EQ(ours.size(), reference.size());
        // both decoders differ only by their filter banks' rounding
        EXPECT_GE(SnrDb(reference, ours, Channels(c), 0, 0), 60.0);
        EXPECT_GE(BestSnrDb(pcm, ours, Channels(c), 200, 300), c.minSnrDb);
    }
}

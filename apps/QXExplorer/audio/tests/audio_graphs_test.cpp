#include "audio/audio_graphs.h"

#include "seams/audio_devices.h"
#include "seams/clock.h"

#include <gtest/gtest.h>

#include <objbase.h>

namespace {

class PauseCounter : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override
    {
        now += ms;
        pauses.push_back(ms);
    }
    uint64_t now = 0;
    std::vector<uint32_t> pauses;
};

class Graphs : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        seams::SetClock(&clock);
        devices.playback = {L"Speakers"};
        devices.playbackValue = L"Speakers";
        seams::SetAudioDevices(&devices);
    }
    void TearDown() override
    {
        seams::SetAudioDevices(nullptr);
        seams::SetClock(nullptr);
        CoUninitialize();
    }
    PauseCounter clock;
    seams::DeclaredAudioDevices devices;
};

TEST_F(Graphs, AFailedBuildKeepsNothingAndSearchesAgainNextTime)
{
    qxaudio::CQXCaptureGraph graph;
    EXPECT_EQ(graph.GRAPH_Initialize(0x1234, L"Quaxon Missing Endpoint"), 0);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        clock.pauses.clear();
        EXPECT_EQ(graph.GRAPH_Run(), 0);
        EXPECT_FALSE(graph.GRAPH_IsRun());
        EXPECT_FALSE(graph.SetVolume(-10000)); // nothing of the graph is left
        // six passes over the capture category, 200 ms apart
        EXPECT_EQ(clock.pauses, std::vector<uint32_t>(5, 200));
    }
    EXPECT_EQ(graph.GRAPH_Stop(), 0);
    EXPECT_FALSE(graph.GRAPH_IsRun());
}

TEST_F(Graphs, APlayGraphWithoutItsDevicesIsNotBuilt)
{
    qxaudio::CQXPlayGraph graph;
    EXPECT_FALSE(graph.IsInitialized());
    EXPECT_EQ(graph.GRAPH_Initialize(0, L"Quaxon Missing Microphone", L"Quaxon Missing Endpoint"), 0);
    EXPECT_TRUE(graph.IsInitialized());
    EXPECT_EQ(graph.GRAPH_Run(), 0);
    EXPECT_FALSE(graph.IsBuilt());
    graph.GRAPH_Stop();
    EXPECT_TRUE(graph.IsInitialized());

    qxaudio::CQXPlayGraph unnamed;
    unnamed.GRAPH_Initialize(0, L"", L"Speakers");
    EXPECT_EQ(unnamed.GRAPH_Run(), 0);
    EXPECT_TRUE(clock.pauses.empty());
}

} // namespace

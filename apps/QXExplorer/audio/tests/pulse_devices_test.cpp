// The system's devices through Wine's winepulse, against the private server of
// testing/scripts/pulse_audio_server.sh (the qxaudio_pulse_tests entry starts it).
#include "audio/win_mm.h"

#include "seams/audio_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using seams::AudioKind;

class PulseDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "runs as qxaudio_pulse_tests, beside its server";
    }
    int Find(AudioKind kind, const std::wstring& name)
    {
        const unsigned count = seams::Audio().Count(kind);
        for (unsigned n = 0; n < count; ++n)
            if (seams::Audio().Name(kind, n) == name)
                return int(n);
        return -1;
    }
};

TEST_F(PulseDevices, TheEndpointsAreListedAndTheDefaultIsThePreferredDevice)
{
    for (const wchar_t* name : {L"Speakers", L"Bluetooth A2DP Source Device", L"Bluetooth Hands-free Audio",
                                L"Bluetooth Audio Gateway"})
        EXPECT_GE(Find(AudioKind::Playback, name), 0) << std::string(name, name + wcslen(name));
    EXPECT_GE(Find(AudioKind::Recording, L"Bluetooth A2DP Sink Device"), 0);
    // Wine keeps no Sound Mapper values; the mapper's preferred device names the default:
    // Wine's first device, "PulseAudio", which follows the server's default sink
    EXPECT_EQ(seams::Audio().SoundMapperValue(AudioKind::Playback), L"");
    EXPECT_EQ(seams::Audio().Name(AudioKind::Playback, 0), L"PulseAudio");
    EXPECT_EQ(qxaudio::CurrentDefaultName(seams::Audio(), AudioKind::Playback), L"PulseAudio");

    qxaudio::CWinMM mm;  // a default that is no Bluetooth endpoint stays and is saved
    EXPECT_EQ(mm.SavedPlayback(), L"PulseAudio");
    EXPECT_TRUE(mm.FindPlaybackDevice(L"a2dp source"));
}

TEST_F(PulseDevices, AnEmptyBufferThroughTheSourceEndpointComesBack)
{
    const int source = Find(AudioKind::Playback, L"Bluetooth A2DP Source Device");
    ASSERT_GE(source, 0);
    EXPECT_TRUE(seams::Audio().WriteEmptyBuffer(unsigned(source), 2000));
    qxaudio::CWinMM mm;
    mm.AudioNewStream();
}

TEST_F(PulseDevices, TheEndpointsMixerTakesVolumeAndMute)
{
    qxaudio::CWinMM mm;
    mm.InitialMixer(L"Bluetooth A2DP Source Device");
    ASSERT_TRUE(mm.MixerOpen());
    EXPECT_TRUE(mm.SetMixerVolume(0));
    EXPECT_TRUE(mm.SetMixerVolume(-3932160)); // below -40 dB: the lowest fifth, not the loudest
    mm.UnmuteWavMixer(L"Bluetooth A2DP Source Device");
    mm.CloseMixer();
    EXPECT_FALSE(mm.MixerOpen());
}

} // namespace

#include "audio/audio_graphs.h"
#include "seams/clock.h"

#include <objbase.h>

namespace {

// The capture filters of AudioEndpointStandIn.dll, registered or not, for one test.
class EndpointFilters {
public:
    EndpointFilters() : module_(LoadLibraryW(L"AudioEndpointStandIn.dll")) {}
    ~EndpointFilters()
    {
        Call("DllUnregisterServer");
        if (module_)
            FreeLibrary(module_);
    }
    HRESULT Call(const char* name)
    {
        using Export = HRESULT(WINAPI*)();
        auto call = module_ ? reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
        return call ? call() : E_FAIL;
    }

private:
    HMODULE module_;
};

// Waits of the graphs pass at once: live graphs answer Run with S_FALSE while they start.
class NoWaitClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint64_t now = 0;
};

TEST_F(PulseDevices, TheSinkGraphFindsAnEndpointRegisteredAfterAFailedRun)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    NoWaitClock clock;
    seams::SetClock(&clock);
    EndpointFilters filters;
    filters.Call("DllUnregisterServer");
    {
        qxaudio::CQXCaptureGraph graph;
        graph.GRAPH_Initialize(0, L"Bluetooth A2DP Sink");
        EXPECT_EQ(graph.GRAPH_Run(), 0);
        EXPECT_FALSE(graph.GRAPH_IsRun());

        ASSERT_EQ(filters.Call("DllRegisterServer"), S_OK);
        ASSERT_EQ(graph.GRAPH_Run(), 1);
        EXPECT_TRUE(graph.GRAPH_IsRun());
        EXPECT_FALSE(graph.HasRenderFilter()); // the default is no Bluetooth device: the default renderer
        EXPECT_TRUE(graph.SetVolume(-10000));
        EXPECT_TRUE(graph.SetVolume(0));
        EXPECT_FALSE(graph.SetVolume(1));

        // a stop releases everything; the next run builds from the name again
        EXPECT_EQ(graph.GRAPH_Stop(), 0);
        EXPECT_FALSE(graph.SetVolume(0));
        EXPECT_EQ(graph.GRAPH_Run(), 1);
        EXPECT_TRUE(graph.SetVolume(-2000));
        graph.GRAPH_Stop();
    }
    seams::SetClock(nullptr);
    CoUninitialize();
}

} // namespace


#include "testing/script_steps.h"

namespace {

// The A2DP sink graph plays its endpoint's tone on the default device ("Speakers"), silent
// at -100 dB and audible again at 0, as the script recording the sink's monitor asks.
TEST_F(PulseDevices, TheSinkGraphPlaysItsToneAsTheScriptAsks)
{
    const testing_support::ScriptSteps steps("VLT_CAPTURE_STEPS");
    if (!steps.Active())
        GTEST_SKIP() << "runs from sink_capture_test.py";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EndpointFilters filters;
    ASSERT_EQ(filters.Call("DllRegisterServer"), S_OK);
    {
        qxaudio::CQXCaptureGraph graph;
        graph.GRAPH_Initialize(0, L"Bluetooth A2DP Sink");
        ASSERT_EQ(graph.GRAPH_Run(), 1);
        steps.Answer("running");
        ASSERT_TRUE(steps.Await("mute"));
        EXPECT_TRUE(graph.SetVolume(-10000));
        steps.Answer("muted");
        ASSERT_TRUE(steps.Await("unmute"));
        EXPECT_TRUE(graph.SetVolume(0));
        steps.Answer("unmuted");
        ASSERT_TRUE(steps.Await("stop"));
        graph.GRAPH_Stop();
        steps.Answer("stopped");
    }
    CoUninitialize();
}

} // namespace

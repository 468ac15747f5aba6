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

#include "audio/win_mm.h"

#include "seams/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qxaudio::CWinMM;
using seams::AudioKind;
using seams::DeclaredAudioDevices;
using Names = std::vector<std::wstring>;

const std::wstring kGateway = L"Bluetooth Audio Gateway";
const std::wstring kHandsFree = L"Bluetooth Hands-free Audio";
const std::wstring kA2dpSource = L"Bluetooth A2DP Source Device";

class WinMM : public ::testing::Test {
protected:
    void SetUp() override
    {
        seams::SetAudioDevices(&devices);
        qxaudio::ForgetDefaultsBeforeBluetooth();
    }
    void TearDown() override { seams::SetAudioDevices(nullptr); }
    // playback and recording get the same names; the default is set before construction
    void Declare(const Names& names, const std::wstring& current)
    {
        devices.playback = names;
        devices.recording = names;
        devices.playbackValue = current;
        devices.recordValue = current;
    }
    std::vector<unsigned> SetsOf(AudioKind kind)
    {
        std::vector<unsigned> out;
        for (const auto& s : devices.sets)
            if (s.kind == kind)
                out.push_back(s.device);
        return out;
    }
    DeclaredAudioDevices devices;
};

TEST_F(WinMM, ConstructionKeepsTheUsersDefaultAndSavesTheOwnDevice)
{
    const struct {
        const char* name;
        Names devices;
        std::wstring current;
        std::vector<unsigned> sets;  // each kind
        std::wstring saved;
    } rows[] = {
        {"a non-Bluetooth default survives", {L"Speakers", L"USB Speakers", kGateway}, L"USB Speakers", {}, L"USB Speakers"},
        {"a voice endpoint stays, the first other device is saved", {kGateway, kA2dpSource, L"Speakers", L"USB Speakers"}, kGateway, {}, L"Speakers"},
        {"an unknown default is left, saved skips voice endpoints", {kHandsFree, kGateway, L"Speakers"}, L"", {}, L"Speakers"},
        {"all Bluetooth: nothing changes, the last is saved", {kGateway, kHandsFree}, kGateway, {}, kHandsFree},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        devices.sets.clear();
        qxaudio::ForgetDefaultsBeforeBluetooth();
        Declare(row.devices, row.current);
        CWinMM mm;
        EXPECT_EQ(SetsOf(AudioKind::Playback), row.sets);
        EXPECT_EQ(SetsOf(AudioKind::Recording), row.sets);
        EXPECT_EQ(mm.SavedPlayback(), row.saved);
        EXPECT_EQ(mm.SavedRecording(), row.saved);
    }
}

TEST_F(WinMM, GiveBackOnlyWhileTheEndpointIsStillTheDefault)
{
    devices.mixers = {{kGateway}};
    const struct {
        const char* name;
        Names devices;
        std::wstring userChoiceMeanwhile;  // empty: the endpoint stays the default
        std::wstring after;
        std::wstring givenBack = kGateway;  // the endpoint the role names (empty: it never learnt it)
    } rows[] = {
        {"still default: back to the saved device", {L"Speakers", kGateway, L"USB Speakers"}, L"", L"Speakers"},
        {"the user chose another: left alone", {L"Speakers", kGateway, L"USB Speakers"}, L"USB Speakers", L"USB Speakers"},
        {"all Bluetooth: nothing changes", {kHandsFree, kGateway}, L"", kGateway},
        {"no endpoint named, the user chose another: left alone", {L"Speakers", kGateway, L"USB Speakers"},
         L"USB Speakers", L"USB Speakers", L""},
        {"no endpoint named: nothing is given back", {L"Speakers", kGateway, L"USB Speakers"}, L"", kGateway, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Declare(row.devices, row.devices[0]);
        CWinMM mm;
        ASSERT_TRUE(mm.SetCurrentPlaybackDevice(kGateway, true));
        mm.SetCurrentRecordingDevice(kGateway);
        EXPECT_EQ(mm.GetCurrentPlaybackDevice(), kGateway);
        EXPECT_TRUE(mm.MixerOpen());
        if (!row.userChoiceMeanwhile.empty()) {
            devices.playbackValue = row.userChoiceMeanwhile;
            devices.recordValue = row.userChoiceMeanwhile;
        }
        mm.UnSetCurrentPlaybackDevice(row.givenBack);
        mm.UnSetCurrentRecordingDevice(row.givenBack);
        EXPECT_EQ(devices.playbackValue, row.after);
        EXPECT_EQ(devices.recordValue, row.after);
        EXPECT_EQ(mm.MixerOpen(), row.after == kGateway || !row.userChoiceMeanwhile.empty());
        mm.CloseMixer();
    }
}

// The device given back is the default the user had just before the switch, also when the user
// chose it after the roles started; a switch from one Bluetooth device to another keeps it.
TEST_F(WinMM, GivesBackTheDefaultOfBeforeTheSwitch)
{
    devices.mixers = {{kGateway}};
    Declare({L"Speakers", L"USB Speakers", kGateway, kA2dpSource}, L"Speakers");
    CWinMM mm;
    devices.playbackValue = L"USB Speakers";
    devices.recordValue = L"USB Speakers";
    ASSERT_TRUE(mm.SetCurrentPlaybackDevice(kGateway, true));
    mm.SetCurrentRecordingDevice(kGateway);
    ASSERT_TRUE(mm.SetCurrentPlaybackDevice(kA2dpSource, true));
    ASSERT_TRUE(mm.SetCurrentPlaybackDevice(kGateway, true));
    mm.UnSetCurrentPlaybackDevice(kGateway);
    mm.UnSetCurrentRecordingDevice(kGateway);
    EXPECT_EQ(devices.playbackValue, L"USB Speakers");
    EXPECT_EQ(devices.recordValue, L"USB Speakers");
    mm.CloseMixer();
}

// The instances of the roles and of the main frame share the device to give back: the user's
// choice made after the start, saved by whichever switched first, comes back when the last
// Bluetooth default is given back, whichever instance gives back.
TEST_F(WinMM, TheLastGiveBackOfAnyInstanceRestoresTheDefaultOfBeforeTheFirstSwitch)
{
    const struct {
        const char* name;
        bool callFirst;      // the gateway switches to its endpoint before the stereo link
        bool callEndsFirst;
    } rows[] = {
        {"call, stereo, call ends, stereo ends", true, true},
        {"stereo, call, stereo ends, call ends", false, false},
    };
    devices.mixers = {{kGateway}, {kA2dpSource}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qxaudio::ForgetDefaultsBeforeBluetooth();
        Declare({L"Speakers", L"USB Speakers", kGateway, kA2dpSource}, L"Speakers");
        CWinMM frame;    // the main frame's, made at the start
        CWinMM gateway;  // the hands-free gateway's
        devices.playbackValue = L"USB Speakers";
        devices.recordValue = L"USB Speakers";
        const auto call = [&] {
            gateway.SetCurrentRecordingDevice(kGateway);
            ASSERT_TRUE(gateway.SetCurrentPlaybackDevice(kGateway, true));
        };
        const auto stereo = [&] { ASSERT_TRUE(frame.SetCurrentPlaybackDevice(kA2dpSource, true)); };
        if (row.callFirst) {
            call();
            stereo();
        } else {
            stereo();
            call();
        }
        const std::wstring during = devices.playbackValue;
        const auto callEnds = [&] {
            gateway.UnSetCurrentPlaybackDevice(kGateway);
            gateway.UnSetCurrentRecordingDevice(kGateway);
        };
        const auto stereoEnds = [&] { frame.UnSetCurrentPlaybackDevice(kA2dpSource); };
        if (row.callEndsFirst) {
            callEnds();
            EXPECT_EQ(devices.playbackValue, during) << "the other link's default stays";
            stereoEnds();
        } else {
            stereoEnds();
            EXPECT_EQ(devices.playbackValue, during) << "the other link's default stays";
            callEnds();
        }
        EXPECT_EQ(devices.playbackValue, L"USB Speakers");
        EXPECT_EQ(devices.recordValue, L"USB Speakers");
        frame.CloseMixer();
        gateway.CloseMixer();
    }
}

// An instance made while a headset's call holds the defaults (the capture thread's, when a phone
// starts streaming to the PC) moves neither default, and forgets nothing of the user's device.
TEST_F(WinMM, AnInstanceMadeDuringACallChangesNoDefault)
{
    devices.mixers = {{kGateway}};
    Declare({L"Speakers", L"USB Speakers", kGateway, kA2dpSource}, L"USB Speakers");
    CWinMM gateway;
    gateway.SetCurrentRecordingDevice(kGateway);
    ASSERT_TRUE(gateway.SetCurrentPlaybackDevice(kGateway, true));
    devices.sets.clear();
    {
        CWinMM capture;
        EXPECT_TRUE(devices.sets.empty());
        EXPECT_EQ(devices.playbackValue, kGateway);
        EXPECT_EQ(devices.recordValue, kGateway);
        // the stream's start moves playback off Bluetooth for a moment and puts the call back
        const std::wstring previous = capture.SetPlaybackDeviceToNoneBt();
        capture.UnSetPlaybackDeviceToNoneBt(previous);
        EXPECT_EQ(devices.playbackValue, kGateway);
    }
    gateway.UnSetCurrentPlaybackDevice(kGateway);
    gateway.UnSetCurrentRecordingDevice(kGateway);
    EXPECT_EQ(devices.playbackValue, L"USB Speakers");
    EXPECT_EQ(devices.recordValue, L"USB Speakers");
    gateway.CloseMixer();
}

TEST_F(WinMM, UnknownNamesChangeNothing)
{
    Declare({L"Speakers", kGateway}, L"Speakers");
    CWinMM mm;
    devices.sets.clear();
    EXPECT_FALSE(mm.SetCurrentPlaybackDevice(L"bluetooth audio gateway", true)); // whole and case-sensitive
    mm.SetCurrentRecordingDevice(L"Bluetooth");
    EXPECT_TRUE(devices.sets.empty());
    EXPECT_EQ(mm.GetDeviceName(1, 1), kGateway);
    EXPECT_EQ(mm.GetDeviceName(1, 2), L"");
}

TEST_F(WinMM, ToNoneBtAnswersAndMatchesInLowerCase)
{
    Declare({kA2dpSource, L"Speakers", L"USB Speakers"}, kA2dpSource);
    devices.playbackValue = L"USB Speakers";
    CWinMM mm;
    devices.playbackValue = kA2dpSource;
    devices.sets.clear();
    const std::wstring previous = mm.SetPlaybackDeviceToNoneBt();
    EXPECT_EQ(previous, L"bluetooth a2dp source device");
    EXPECT_EQ(devices.playbackValue, L"Speakers");
    mm.UnSetPlaybackDeviceToNoneBt(previous);
    EXPECT_EQ(devices.playbackValue, kA2dpSource);

    // a non-Bluetooth default stays and comes back as it is
    EXPECT_EQ(mm.SetPlaybackDeviceToNoneBt(), L"bluetooth a2dp source device");
    devices.playbackValue = L"USB Speakers";
    devices.sets.clear();
    EXPECT_EQ(mm.SetPlaybackDeviceToNoneBt(), L"usb speakers");
    EXPECT_TRUE(devices.sets.empty());
    mm.UnSetCaptureDeviceToNoneBt(L"usb speakers");
    EXPECT_EQ(devices.recordValue, L"USB Speakers");
}

// A default moved off Bluetooth comes back only while the default is still the one the move
// left: one that another part chose meanwhile stays.
TEST_F(WinMM, ToNoneBtGivesBackOnlyWhatItLeft)
{
    const struct {
        const char* name;
        std::wstring before;
        std::wstring meanwhile;  // empty: nobody switches
        std::wstring after;
    } rows[] = {
        {"moved off Bluetooth, nothing else: given back", kA2dpSource, L"", kA2dpSource},
        {"moved off Bluetooth, another switch meanwhile: it stays", kA2dpSource, L"USB Speakers", L"USB Speakers"},
        {"not moved, nothing else: unchanged", L"USB Speakers", L"", L"USB Speakers"},
        {"not moved, a switch to Bluetooth meanwhile: it stays", L"USB Speakers", kA2dpSource, kA2dpSource},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Declare({kA2dpSource, L"Speakers", L"USB Speakers"}, L"USB Speakers");
        CWinMM mm;
        devices.playbackValue = row.before;
        const std::wstring previous = mm.SetPlaybackDeviceToNoneBt();
        if (!row.meanwhile.empty())
            devices.playbackValue = row.meanwhile;
        mm.UnSetPlaybackDeviceToNoneBt(previous);
        EXPECT_EQ(devices.playbackValue, row.after);
    }
}

TEST_F(WinMM, WithoutSoundMapperValuesThePreferredDeviceIsTheDefault)
{
    Declare({L"Speakers", kGateway}, L"");
    devices.refuseSet = true;
    devices.preferredPlayback = 1;
    CWinMM mm;
    EXPECT_EQ(mm.GetCurrentPlaybackDevice(), kGateway);
    EXPECT_EQ(mm.SavedPlayback(), L"Speakers");
    EXPECT_EQ(mm.GetNoneBtPlaybackDevice(), L"Speakers");
    EXPECT_EQ(mm.GetCurrentRecordDevice(), L"");  // the mapper names no recording device
}

TEST_F(WinMM, MixerVolumeFollowsTheLevelAndFloorsAtMinus40dB)
{
    const uint32_t min = 100, max = 65535;
    const struct {
        const char* name;
        int32_t level;
        uint32_t value;
    } rows[] = {
        {"silence", INT32_MIN, min},
        {"-60 dB does not wrap to the loudest", -3932160, min},
        {"-40 dB", -2621440, min},
        {"-20 dB: 10 %", -1310720, 6553},
        {"0 dB: 20 %", 0, 13107},
        {"+7 dB: 60 %", 458752, 39321},
        {"+14 dB: the maximum", 917504, max},
        {"above +14 dB", INT32_MAX, max},
    };
    devices.mixers = {{L"Other"}, {kGateway, seams::MixerStep::Done, min, max}};
    Declare({kGateway}, L"Speakers");
    CWinMM mm;
    EXPECT_FALSE(mm.SetMixerVolume(0)); // no mixer yet
    mm.InitialMixer(kGateway);
    ASSERT_TRUE(mm.MixerOpen());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qxaudio::MixerValueForLevel(row.level, min, max), row.value);
        ASSERT_TRUE(mm.SetMixerVolume(row.level));
        EXPECT_EQ(devices.mixers[1].value, row.value);
    }
    mm.CloseMixer();
    EXPECT_FALSE(devices.mixers[1].open);
    EXPECT_FALSE(mm.SetMixerVolume(0));
}

TEST_F(WinMM, MixerFailuresKeepNoHandle)
{
    Declare({kGateway}, L"Speakers");
    for (seams::MixerStep step : {seams::MixerStep::OpenFailed, seams::MixerStep::LineFailed,
                                  seams::MixerStep::ControlFailed}) {
        devices.mixers = {{kGateway, step}};
        CWinMM mm;
        mm.InitialMixer(kGateway);
        EXPECT_FALSE(mm.MixerOpen());
        mm.InitialMixer(L"Missing");
        EXPECT_FALSE(mm.MixerOpen());
        mm.UnmuteWavMixer(kGateway);
        EXPECT_TRUE(devices.mixers[0].muted);
    }
    devices.mixers = {{kGateway}};
    CWinMM mm;
    mm.UnmuteWavMixer(kGateway);
    EXPECT_FALSE(devices.mixers[0].muted);
    EXPECT_FALSE(mm.MixerOpen()); // the instance's own mixer is not touched
}

class CountingClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override
    {
        now += ms;
        ++sleeps;
    }
    uint64_t now = 0;
    int sleeps = 0;
};

TEST_F(WinMM, WaitsForAGoneDeviceAtMostTenTimesAndStreamsOnlyToTheSource)
{
    Declare({L"Speakers", kA2dpSource}, L"Speakers");
    CWinMM mm;
    CountingClock clock;
    seams::SetClock(&clock);
    mm.WaitPlaybackDeviceGone(L"a2dp source");
    EXPECT_EQ(clock.sleeps, 10);
    EXPECT_EQ(clock.now, 5000u);
    clock.sleeps = 0;
    mm.WaitPlaybackDeviceGone(L"Missing");
    EXPECT_EQ(clock.sleeps, 0);
    seams::SetClock(nullptr);

    mm.AudioNewStream();
    EXPECT_EQ(devices.emptyWrites, std::vector<unsigned>{1});
    devices.playback = {L"Speakers"};
    mm.AudioNewStream();
    EXPECT_EQ(devices.emptyWrites.size(), 1u);
}

} // namespace

// Audio switching and the A2DP sink's capture, on a manual clock and declared
// audio devices.
#include "profile_fixture.h"

#include "qx_settings.h"
#include "roles/handsfree_ag.h"
#include "roles/profile_in_use.h"
#include "seams/winver.h"

#include "btcoreapi/bt_pmgr.h"
#include "cookie_table.h"
#include "roles/owner_messages.h"
#include "stack_sim/audio_channels.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace {

using namespace profiletest;
using regmsg::Id;

const wchar_t kSource[] = L"Bluetooth A2DP Source Device";
const wchar_t kSco[] = L"Bluetooth Hands-free Audio";

class AudioSwitching : public ProfileTest {
protected:
    void SetUp() override
    {
        seams::SetClock(&clock);
        // Windows 5: the defaults are switched (6 opens the sound control panel instead)
        seams::PinWindowsVersion(5, 1);
        ProfileTest::SetUp();
        source = Server(ProfA2dpSrc, "A2DP Source");
        sink = Server(ProfA2dpSnk, "A2DP Sink");
        Drop();
        page = QXSettings().GetHandsfreePage();
        ASSERT_NE(page, nullptr);
        page->m_bStereoAsk = FALSE;
        page->m_bStereoSwitch = TRUE;
        qxroles::A2dpSourceInUse = 1;
        ClearLog();
    }
    void TearDown() override
    {
        ProfileTest::TearDown();
        seams::SetClock(nullptr);
        seams::UnpinWindowsVersion();
    }
    // The playback devices' numbers the mapper was asked to prefer, in order.
    std::vector<std::wstring> Preferred()
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        std::vector<std::wstring> out;
        for (const auto& set : devices.sets)
            if (set.kind == seams::AudioKind::Playback)
                out.push_back(set.device < devices.playback.size() ? devices.playback[set.device] : L"?");
        return out;
    }
    void AddEndpoint()
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.playback.push_back(kSource);
        devices.mixers.push_back({kSource});
    }
    // Moves the clock by `ms` once a timer waits on it.
    void AdvanceWhenWaiting(uint32_t ms)
    {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() > 0; }));
        clock.Advance(ms);
    }
    // A unit connects to the gateway from the device `last`.
    void UnitConnects(qxroles::CQXHandsfree_AG& gateway, uint8_t last)
    {
        const uint32_t cookie = cookies::ToCookie(gateway.Channel());
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, cookie, Addr(last)); });
    }
    // The retries posted so far (each handled as it is delivered).
    size_t Retries() { return Entries({"msg WM_PM_SWITCH_AUDIO_REQUEST 4"}).size(); }

    seams::ManualClock clock;
    uint32_t source = 0, sink = 0;
    CPrefHandsfree* page = nullptr;
};

// Ask 0 and switch 1: "Bluetooth A2DP Source Device" becomes the default without a question,
// unmuted, with one empty buffer through it.
TEST_F(AudioSwitching, TheSourceEndpointBecomesTheDefaultAtOnce)
{
    AddEndpoint();
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    EXPECT_TRUE(profiles.dialogs.empty());
    EXPECT_EQ(Preferred(), std::vector<std::wstring>{kSource});
    std::lock_guard<std::mutex> guard(devices.lock);
    EXPECT_EQ(devices.emptyWrites, std::vector<unsigned>{2u});
    EXPECT_FALSE(devices.mixers.back().muted);
    EXPECT_EQ(flow->Switching().A2dpAudioDevice(), kSource);
}

// The endpoint shows up after 1 s: about five retries, each from the timer, 200 ms apart.
TEST_F(AudioSwitching, ALateEndpointIsRetriedFromTheTimer)
{
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    EXPECT_EQ(flow->Switching().RetriesLeft(), 19);
    for (uint32_t elapsed = 200; elapsed <= 1000; elapsed += 200) {
        if (elapsed == 1000)
            AddEndpoint();
        AdvanceWhenWaiting(200);
        ASSERT_TRUE(Deliver(Id::WM_PM_SWITCH_AUDIO_REQUEST, elapsed / 200));
    }
    EXPECT_EQ(Retries(), 5u);
    EXPECT_EQ(Preferred(), std::vector<std::wstring>{kSource});
    EXPECT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() == 0; })) << "no retry left pending";
}

// The endpoint never shows up: exactly 20 attempts, then the request is dropped.
TEST_F(AudioSwitching, AMissingEndpointIsTriedExactlyTwentyTimes)
{
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    for (size_t retry = 1; retry <= 20; ++retry) {
        AdvanceWhenWaiting(200);
        ASSERT_TRUE(Deliver(Id::WM_PM_SWITCH_AUDIO_REQUEST, retry));
    }
    EXPECT_EQ(flow->Switching().RetriesLeft(), -1) << "20 attempts, the 21st request ends at once";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() == 0; }));
    EXPECT_EQ(Retries(), 20u);
    EXPECT_TRUE(Preferred().empty());
    // the source's disconnection ends pending retries
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    SendToFrame(Id::WM_PM_SWITCH_AUDIO_REQUEST, 6, nullptr, 0);
    EXPECT_EQ(flow->Switching().RetriesLeft(), 0);
    // the killed timer's thread leaves its wait at its next look; no retry comes any more
    EXPECT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() == 0; })) << "the retry timer was killed";
    clock.Advance(1000);
    Deliver();
    EXPECT_EQ(Retries(), 20u);
}

// No with the check box stores 0 in both A2DP settings: never switched, never asked again.
TEST_F(AudioSwitching, NoWithTheBoxStoresZeroInBothSettings)
{
    AddEndpoint();
    page->m_bStereoAsk = TRUE;
    profiles.switchAnswer = {false, true};
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"switch a2dp"});
    EXPECT_EQ(page->m_bStereoSwitch, FALSE);
    EXPECT_EQ(page->m_bStereoAsk, FALSE);
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    EXPECT_EQ(profiles.dialogs.size(), 1u);
    EXPECT_TRUE(Preferred().empty());
    // Yes without the box: switched, asked again next time
    page->m_bStereoAsk = TRUE;
    profiles.switchAnswer = {true, false};
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    EXPECT_EQ(Preferred(), std::vector<std::wstring>{kSource});
    EXPECT_EQ(page->m_bStereoAsk, TRUE);
}

// A stream already on the A2DP endpoint: a hands-free connection with the switch setting 1
// does not switch; on the PC's own speakers it does.
TEST_F(AudioSwitching, AnA2dpDefaultBlocksTheHandsfreeSwitch)
{
    Server(ProfScoAG, "Sco Hands-free Audio");
    Drop();
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
    ASSERT_EQ(gateway.QXHFG_Initialize(kOwner, L"Skype"), 1);
    AddEndpoint();
    page->m_bHandsfreeAsk = FALSE;
    page->m_bHandsfreeSwitch = TRUE;
    devices.playbackValue = kSource;
    // the default headset's unit connects: its connection's own request finds the A2DP default
    CDevice* carKit = AddDevice(0x05, "Car Kit", {0x111E});
    QXSettings().SetDefaultHeadset(ServiceOf(carKit, 0x111E));
    UnitConnects(gateway, 0x05);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST));
    EXPECT_TRUE(profiles.dialogs.empty());
    const auto before = Preferred();
    EXPECT_EQ(std::count(before.begin(), before.end(), std::wstring(kSco)), 0);

    devices.playbackValue = L"Speakers (Onboard)";
    PostToFrame(Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x05)));
    const auto preferred = Preferred();
    EXPECT_EQ(std::count(preferred.begin(), preferred.end(), std::wstring(kSco)), 1);
    // asked: the answer and the check box go to the hands-free settings
    page->m_bHandsfreeAsk = TRUE;
    profiles.switchAnswer = {false, true};
    PostToFrame(Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 2, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x05)));
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"switch hf"});
    EXPECT_EQ(page->m_bHandsfreeSwitch, FALSE);
    EXPECT_EQ(page->m_bHandsfreeAsk, FALSE);
}

// The switch question is answered after the unit dropped its link (the give-back has run): the
// answer moves no default to the endpoint.
TEST_F(AudioSwitching, ASwitchAnsweredAfterTheLinkEndedChangesNoDefault)
{
    Server(ProfScoAG, "Sco Hands-free Audio");
    Drop();
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
    ASSERT_EQ(gateway.QXHFG_Initialize(kOwner, L"Skype"), 1);
    CDevice* carKit = AddDevice(0x05, "Car Kit", {0x111E});
    QXSettings().SetDefaultHeadset(ServiceOf(carKit, 0x111E));
    devices.playbackValue = L"Speakers (Onboard)";
    page->m_bHandsfreeAsk = TRUE;
    profiles.switchAnswer = {true, false};
    // the unit drops the link while the question is open
    profiles.switchDuring = [&] {
        const uint32_t cookie = cookies::ToCookie(gateway.Channel());
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, cookie, HFG_EVENT_SERVICE_DISCONNECTED, 0); });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; }));
    };
    UnitConnects(gateway, 0x05);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST));
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"switch hf"});
    const auto preferred = Preferred();
    EXPECT_EQ(std::count(preferred.begin(), preferred.end(), std::wstring(kSco)), 0);
    profiles.switchDuring = nullptr;
}

// A switch request arriving while its kind's question is open (the link came again) asks
// nothing more: the open question answers, and the hands-free one for the latest request's
// link (here a headset of another address, which the gateway does not hold: no switch).
TEST_F(AudioSwitching, ASwitchQuestionIsAskedOnceAtATime)
{
    AddEndpoint();
    page->m_bStereoAsk = TRUE;
    page->m_bHandsfreeAsk = TRUE;
    profiles.switchAnswer = {true, false};
    profiles.switchDuring = [&] {
        profiles.switchDuring = nullptr;
        PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    };
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"switch a2dp"});
    EXPECT_EQ(Preferred(), std::vector<std::wstring>{kSource}) << "the open question's Yes still switches";

    profiles.dialogs.clear();
    devices.playbackValue = L"Speakers (Onboard)";
    profiles.switchDuring = [&] {
        profiles.switchDuring = nullptr;
        PostToFrame(Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 2, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x07)));
    };
    PostToFrame(Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x05)));
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"switch hf"});
    const auto preferred = Preferred();
    EXPECT_EQ(std::count(preferred.begin(), preferred.end(), std::wstring(kSco)), 0);
}

// The A2DP source goes while the hands-free gateway is up: the default playback device moves
// to the gateway's audio endpoint.
TEST_F(AudioSwitching, TheSourcesEndWithTheGatewayUpMovesToTheGatewaysEndpoint)
{
    Server(ProfScoAG, "Sco Hands-free Audio");
    Drop();
    AddEndpoint();
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    ASSERT_EQ(Preferred(), std::vector<std::wstring>{kSource});
    qxroles::g_handsfreeLinkUp = 1;
    SendToFrame(Id::WM_PM_SWITCH_AUDIO_REQUEST, 6, nullptr, 0);
    EXPECT_EQ(Preferred(), (std::vector<std::wstring>{kSource, kSco}));
    // without the gateway the default goes back to the PC's own device
    qxroles::g_handsfreeLinkUp = 0;
    devices.playbackValue = kSource;
    SendToFrame(Id::WM_PM_SWITCH_AUDIO_REQUEST, 6, nullptr, 0);
    EXPECT_EQ(Preferred().back(), L"Speakers (Onboard)");
}

// A hands-free connection that failed is no link: when the A2DP source then goes, the default
// goes back to the PC's own speakers, not to the idle gateway's endpoint.
TEST_F(AudioSwitching, AFailedHandsfreeConnectLeavesTheSourcesEndItsGiveBack)
{
    Server(ProfScoAG, "Sco Hands-free Audio");
    Drop();
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
    ASSERT_EQ(gateway.QXHFG_Initialize(kOwner, L"Skype"), 1);
    const _BD_ADDR nobody{{0x99, 0x99, 0x99, 0x99, 0x99, 0x99}};
    ASSERT_EQ(gateway.QXHFG_Connect(nobody), 1);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECTED));
    Settle();  // the failed connection's event has been handled to its end
    ASSERT_EQ(gateway.State(), qxroles::HFSTATE_IDLE);

    AddEndpoint();
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    ASSERT_EQ(Preferred(), std::vector<std::wstring>{kSource});
    devices.playbackValue = kSource;
    SendToFrame(Id::WM_PM_SWITCH_AUDIO_REQUEST, 6, nullptr, 0);
    EXPECT_EQ(Preferred(), (std::vector<std::wstring>{kSource, L"Speakers (Onboard)"}));
}

// Windows 6 opens the sound control panel instead of switching.
TEST_F(AudioSwitching, WindowsSixOpensTheSoundControlPanel)
{
    std::vector<std::wstring> runs;
    qxroles::SetShellRunner([&](const std::wstring& verb, const std::wstring& file, const std::wstring& parameters) {
        runs.push_back(verb + L" " + file.substr(file.size() - 11) + L" " + parameters);
    });
    seams::PinWindowsVersion(6, 1);
    AddEndpoint();
    PostValue(Id::WM_PM_SWITCH_AUDIO_REQUEST, 4, 0);
    EXPECT_TRUE(qxroles::WaitForShellLaunches(30000));
    seams::PinWindowsVersion(5, 1);
    qxroles::SetShellRunner(nullptr);
    EXPECT_EQ(runs, std::vector<std::wstring>{L"runas control.exe /name Microsoft.AudioDevicesAndSoundThemes"});
    EXPECT_TRUE(Preferred().empty());
}

// The A2DP notice: 3000 ms after the source's connection, once.
TEST_F(AudioSwitching, TheNoticeFollowsTheSourcesConnectionByThreeSeconds)
{
    page->m_bStereoSwitch = FALSE;
    AddDevice(0x02, "Headset", {0x110B});
    RemoteConnects(source, 0x02, 0x110B);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    AdvanceWhenWaiting(2999);
    EXPECT_TRUE(Entries({"audio window notice"}).empty());
    clock.Advance(1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Entries({"audio window notice"}).size() == 1; }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return flow->Events().A2dpNoticeTimer() == 0; }));
}

// A capture start indication that never comes delays the graph by 5 s; one that comes starts
// it at once. The thread builds the graph with the PC's own default, sets the panel's volume
// and pauses the sink server.
TEST_F(AudioSwitching, TheCaptureWaitsFiveSecondsForItsStartIndication)
{
    profiles.panelVolume = true;
    profiles.panelVolumeValue = uint32_t(-1200);
    PostValue(Id::QXWM_APP_CAPTURE_ARRIVAL, 0, 0);
    AdvanceWhenWaiting(4999);
    EXPECT_TRUE(Entries({"graph run"}).empty());
    clock.Advance(1);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !flow->Switching().Capture().ThreadRunning(); }));
    EXPECT_EQ(Entries({"graph"}), (std::vector<std::string>{"graph thread in", "graph run", "graph volume -1200",
                                                           "graph thread out"}));
    bool paused = false;
    Act([&](stacksim::StackWorld&) { paused = families.profiles->Find(sink)->paused; });
    EXPECT_TRUE(paused);

    ClearLog();
    PostValue(Id::QXWM_APP_CAPTURE_ARRIVAL, 0, 0);
    PostValue(Id::QXWM_APP_CAPTURE_STARTIND, 0, 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !flow->Switching().Capture().ThreadRunning(); }));
    EXPECT_EQ(Entries({"graph run"}).size(), 1u);
    EXPECT_FALSE(flow->Switching().Capture().StartEventSet()) << "reset after the run";
    // the capture endpoint goes: the running graph stops
    PostValue(Id::QXWM_APP_CAPTURE_REMOVED, 0, 0);
    EXPECT_EQ(Entries({"graph stop"}).size(), 1u);
    EXPECT_FALSE(profiles.graph.IsRun());
}

// A switch of the default made while the capture runs its graph (a stereo headset's link came
// meanwhile) is kept: the capture thread gives back only the default it left itself.
TEST_F(AudioSwitching, ASwitchMadeWhileTheCaptureRunsIsKept)
{
    AddEndpoint();
    profiles.graph.duringRun = [&] {
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.playbackValue = kSource;
    };
    PostValue(Id::QXWM_APP_CAPTURE_ARRIVAL, 0, 0);
    PostValue(Id::QXWM_APP_CAPTURE_STARTIND, 0, 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !flow->Switching().Capture().ThreadRunning(); }));
    profiles.graph.duringRun = nullptr;
    ASSERT_EQ(Entries({"graph run"}).size(), 1u);
    std::lock_guard<std::mutex> guard(devices.lock);
    EXPECT_EQ(devices.playbackValue, kSource);
}

// A new arrival while a thread waits asks it to stop and joins it (nothing is killed); one
// that comes while a graph runs waits for that run to end whole.
TEST_F(AudioSwitching, AnArrivalStopsAndJoinsTheWaitingThread)
{
    PostValue(Id::QXWM_APP_CAPTURE_ARRIVAL, 0, 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() > 0; }));
    PostValue(Id::QXWM_APP_CAPTURE_ARRIVAL, 0, 0);
    EXPECT_TRUE(Entries({"graph run"}).empty()) << "the first thread ended without a run";
    EXPECT_EQ(Entries({"graph thread out"}).size(), 1u);
    EXPECT_TRUE(flow->Switching().Capture().ThreadRunning());

    // the second thread runs its graph; an arrival meanwhile waits for the run's end
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released(release.get_future());
    profiles.graph.duringRun = [&] {
        inside.set_value();
        released.wait();
    };
    PostValue(Id::QXWM_APP_CAPTURE_STARTIND, 0, 0);
    inside.get_future().wait();
    std::atomic<bool> arrived{false};
    std::thread third([&] {
        intptr_t result = 0;
        flow->HandleMessage(Id::QXWM_APP_CAPTURE_ARRIVAL, 0, 0, &result);
        arrived = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(arrived.load()) << "the run in progress is not cut short";
    profiles.graph.duringRun = nullptr;
    release.set_value();
    third.join();
    EXPECT_TRUE(arrived.load());
    EXPECT_EQ(Entries({"graph run"}).size(), 1u);
    flow->Switching().Capture().Stop();
    EXPECT_FALSE(flow->Switching().Capture().ThreadRunning());
}

} // namespace

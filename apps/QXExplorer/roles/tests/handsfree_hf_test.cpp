// The hands-free unit role against the simulated phone, with its graphs and COM recorded.

#include "held_consent_panel.h"
#include "role_fixture.h"

#include "roles/audio_role_links.h"
#include "roles/gateway_audio.h"
#include "roles/handsfree_hf.h"
#include "roles/profile_manager.h"
#include "seams/audio_devices.h"
#include "seams/prompt.h"
#include "seams/winver.h"

#include "btcoreapi/bt_pmgr.h"
#include "cookie_table.h"

#include <cstring>

namespace {

using namespace rolestest;
using qxroles::CQXHandsfree_HF;

// What the role asked of its graphs and of COM, in order.
struct AudioCalls {
    std::mutex lock;
    std::vector<std::string> calls;
    std::wstring microphone;
    bool comRefused = false;  // the thread holds another threading model
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(calls, {});
    }
};

class RecordedAudio : public qxroles::UnitAudio {
public:
    explicit RecordedAudio(std::shared_ptr<AudioCalls> calls) : calls_(std::move(calls)) {}
    void Initialize(qxroles::OwnerWindow, const std::wstring& endpoint, const std::wstring& microphone) override
    {
        calls_->microphone = microphone;
        play_ = !microphone.empty();
        calls_->Add(endpoint == L"Bluetooth Audio Gateway" ? "initialize" : "initialize elsewhere");
    }
    bool PlayInitialized() override { return play_; }
    void RunCapture() override { calls_->Add("capture run"); }
    void RunPlay() override { calls_->Add("play run"); }
    void StopCapture() override { calls_->Add("capture stop"); }
    void StopPlay() override { calls_->Add("play stop"); }
    void Release() override { calls_->Add("release"); }
    bool InitializeCom() override
    {
        calls_->Add("com");
        return !calls_->comRefused;
    }
    void UninitializeCom() override { calls_->Add("uncom"); }

private:
    std::shared_ptr<AudioCalls> calls_;
    bool play_ = false;
};

using Calls = std::vector<std::string>;

class HandsfreeUnit : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        devices.directSound = {{false, L"Primary Sound Driver"}, {true, L"Speakers (Onboard)"},
                               {true, L"Speakers (Bluetooth Audio Gateway)"}};
        devices.playback = {L"Speakers (Onboard)", L"Bluetooth Audio Gateway"};
        devices.recording = recording;
        seams::SetAudioDevices(&devices);
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            std::lock_guard<std::mutex> guard(promptLock);
            prompts.push_back(request.text);
            answer.result = 1;
            return true;
        });
        ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
        uint32_t id = 0;
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeService(id, ProfScoHF));
        ASSERT_TRUE(manager.AddServiceInstance(id, PROFILESTATE_CREATION));
        ASSERT_EQ(manager.EnableService(id, false), 1);
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_ENABLED));
        recorder.Clear();
        unit = std::make_unique<CQXHandsfree_HF>(std::make_unique<RecordedAudio>(audio));
        ASSERT_EQ(unit->QXHF_Initialize(kOwner), 1);
        ASSERT_EQ(unit->State(), qxroles::HFSTATE_IDLE);
        channel = cookies::ToCookie(unit->Channel());
    }
    void TearDown() override
    {
        unit.reset();
        manager.SetScoCallback(nullptr, ProfScoHF, _BD_ADDR{});
        manager.PM_UnInitialize();
        for (auto role : {qxroles::AudioRole::HandsfreeGateway, qxroles::AudioRole::HeadsetGateway,
                          qxroles::AudioRole::HandsfreeUnit})
            qxroles::PublishAudioRoleState(role, qxroles::HFSTATE_NONE);
        seams::ClearPromptScript();
        seams::SetAudioDevices(nullptr);
        RoleTest::TearDown();
    }
    // The phone at `last` connects by itself.
    void PhoneConnects(uint8_t last)
    {
        const size_t before = recorder.Named(regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED).size();
        Act([&](stacksim::StackWorld& w) { families.handsFree->GatewayConnects(w, channel, Addr(last)); });
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED, before + 1));
    }
    // The phone's audio link goes up or down; the calls it caused.
    Calls AudioLink(bool up, size_t expected)
    {
        Act([&](stacksim::StackWorld& w) {
            families.handsFree->GatewayEvent(w, channel, up ? HF_EVENT_AUDIO_CONNECTED : HF_EVENT_AUDIO_DISCONNECTED,
                                             BEC_NO_ERROR);
        });
        Calls seen;
        testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> guard(audio->lock);
            return audio->calls.size() >= expected;
        });
        return audio->Take();
    }

    std::vector<std::wstring> recording = {L"Microphone (Onboard)", L"Bluetooth Audio Gateway"};
    seams::DeclaredAudioDevices devices;
    CQXProfileManager& manager = CQXProfileManager::Manager();
    std::shared_ptr<AudioCalls> audio = std::make_shared<AudioCalls>();
    std::unique_ptr<CQXHandsfree_HF> unit;
    uint32_t channel = 0;
    std::mutex promptLock;
    std::vector<std::wstring> prompts;
};

_BD_ADDR AddressOf(const Delivered& d)
{
    auto* posted = dynamic_cast<qxroles::Posted<_BD_ADDR>*>(d.posted.get());
    return posted ? posted->value : _BD_ADDR{{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
}

// A phone that connects by itself is taken without a question: the state before the event in
// the high word, the switch request with 1; its going reports 0x40000 and the error.
// The unit switches audio as the gateways do: on Windows 6 the sound control panel opens instead;
// elsewhere the recording default goes to the endpoint before the playback default.
TEST_F(HandsfreeUnit, SwitchAudioDevicesAsTheGateways)
{
    std::vector<std::wstring> launched;
    qxroles::SetShellRunner([&](const std::wstring& verb, const std::wstring&, const std::wstring& parameters) {
        launched = {verb, parameters};
    });
    seams::PinWindowsVersion(6, 0);
    EXPECT_EQ(unit->SwitchAudioDevices(0), 1);
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(unit->SwitchAudioDevices(1), 0);
    ASSERT_TRUE(qxroles::WaitForShellLaunches(30000));
    EXPECT_EQ(launched, (std::vector<std::wstring>{L"runas", L"/name Microsoft.AudioDevicesAndSoundThemes"}));
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        EXPECT_TRUE(devices.sets.empty());
    }

    seams::PinWindowsVersion(5, 1);
    launched.clear();
    EXPECT_EQ(unit->SwitchAudioDevices(1), 1);
    EXPECT_TRUE(launched.empty());
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        ASSERT_EQ(devices.sets.size(), 2u);
        EXPECT_EQ(devices.sets[0].kind, seams::AudioKind::Recording);
        EXPECT_EQ(devices.sets[1].kind, seams::AudioKind::Playback);
        EXPECT_EQ(devices.sets[0].device, 1u);
        EXPECT_EQ(devices.sets[1].device, 1u);
    }
    seams::UnpinWindowsVersion();
    qxroles::SetShellRunner(nullptr);
}

// While the Windows 6 panel waits for the user's consent, the phone's audio link still reaches
// the unit (the audio lock is not held across the question) and the window that asked goes on.
TEST_F(HandsfreeUnit, TheAudioLinkComesWhileThePanelWaitsForConsent)
{
    HeldConsentPanel panel;
    PhoneConnects(0x03);
    ASSERT_TRUE(panel.Ask(6, 0, [&] { return unit->SwitchAudioDevices(1); }));

    Act([&](stacksim::StackWorld& w) {
        families.handsFree->GatewayEvent(w, channel, HF_EVENT_AUDIO_CONNECTED, BEC_NO_ERROR);
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return unit->AudioLinkUp(); })) << "the audio link waited for the user";
    EXPECT_TRUE(panel.WindowWentOn()) << "the window waited for the user";

    EXPECT_TRUE(panel.Answer());
    EXPECT_EQ(panel.Switched(), 0);
}

TEST_F(HandsfreeUnit, PhoneConnectsItselfAndIsAccepted)
{
    EXPECT_EQ(audio->microphone, L"microphone (onboard)");
    PhoneConnects(0x03);
    EXPECT_EQ(unit->State(), qxroles::HFSTATE_CONNECTED);
    const auto connected = recorder.Named(regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED);
    EXPECT_EQ(connected[0].wParam, 0x30000u);
    EXPECT_EQ(std::memcmp(AddressOf(connected[0]).addr, Addr(0x03).addr, 6), 0);
    const auto switched = recorder.Named(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].wParam, 1u);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(unit->QXHF_IsConnected(), 1);

    EXPECT_EQ(unit->QXHF_Disconnect(), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HANDFREE_HF_PROFILE_DISCONNECTED));
    EXPECT_TRUE(unit->WaitDisconnected(10000));
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HANDFREE_HF_PROFILE_DISCONNECTED)[0].wParam, 0x40000u + BEC_LOCAL_TERMINATED);
    EXPECT_EQ(unit->State(), qxroles::HFSTATE_IDLE);

    // no link: unlike the gateway, nothing is said
    recorder.Clear();
    EXPECT_EQ(unit->QXHF_Disconnect(), 1);
    EXPECT_TRUE(recorder.Messages().empty());
}

// The audio link runs both graphs with COM this role initialised on the callback thread,
// whatever services the computer offers, and undoes exactly that; a thread in another
// threading model is left as it is. Accepted again while the audio is up, the graphs restart
// without COM work.
TEST_F(HandsfreeUnit, AudioLinkRunsTheGraphs)
{
    PhoneConnects(0x03);
    audio->Take();
    EXPECT_EQ(AudioLink(true, 3), (Calls{"com", "capture run", "play run"}));
    EXPECT_TRUE(unit->HoldsAudioCom());

    unit->SetState(qxroles::HFSTATE_INCOMING);
    unit->SetState(qxroles::HFSTATE_CONNECTED);
    EXPECT_EQ(audio->Take(), (Calls{"capture stop", "play stop", "capture run", "play run"}));

    EXPECT_EQ(AudioLink(false, 3), (Calls{"capture stop", "play stop", "uncom"}));
    EXPECT_FALSE(unit->HoldsAudioCom());

    audio->comRefused = true;
    EXPECT_EQ(AudioLink(true, 3), (Calls{"com", "capture run", "play run"}));
    EXPECT_EQ(AudioLink(false, 2), (Calls{"capture stop", "play stop"})) << "nothing of its own to undo";
}

// A tear-down that finds the phone's link already gone takes the audio flag with it: the phone
// connecting again starts no graphs until its own audio link comes.
TEST_F(HandsfreeUnit, ATearDownWithoutALinkTakesTheAudioFlag)
{
    PhoneConnects(0x03);
    audio->Take();
    EXPECT_EQ(AudioLink(true, 3), (Calls{"com", "capture run", "play run"}));
    ASSERT_TRUE(unit->HoldsAudioCom());
    LoseAudioLinkSilently(*families.handsFree, channel);
    ASSERT_EQ(unit->QXHF_UnInitialize(), 1);
    EXPECT_FALSE(unit->HoldsAudioCom());

    ASSERT_EQ(unit->QXHF_Initialize(kOwner), 1);
    channel = cookies::ToCookie(unit->Channel());
    audio->Take();
    PhoneConnects(0x03);
    Settle();
    EXPECT_EQ(audio->Take(), Calls{}) << "no audio link, no graphs";
    EXPECT_FALSE(unit->HoldsAudioCom());
}

// The main program's later roles answer for the unit: an A2DP server enabled while the audio is
// up makes the profile manager restart the graphs through them, without COM work. The link
// states are the states the roles publish.
TEST_F(HandsfreeUnit, LaterRolesAndLinkStatesAnswerForTheUnit)
{
    struct FrameRoles : qxroles::HandsFreeLaterRoles {
        using HandsFreeLaterRoles::HandsFreeLaterRoles;
        qxroles::OwnerWindow GetRegisteredClientWindow() override { return 0; }
        BtStatus AvrcpConnect(const _BD_ADDR&) override { return BT_STATUS_FAILED; }
        BtStatus AvrcpDisconnect(const _BD_ADDR&) override { return BT_STATUS_FAILED; }
    } roles(unit.get());
    struct DocumentLinks : qxroles::AudioRoleLinkStates {
        bool ServerPeerMatches(unsigned short, const _BD_ADDR&) override { return false; }
        bool IsInstanceConnected(const CService&) override { return false; }
    } links;
    qxroles::SetLaterRoles(&roles);
    PhoneConnects(0x03);
    audio->Take();
    EXPECT_FALSE(roles.HandsFreeHoldsAudioCom());
    EXPECT_EQ(AudioLink(true, 3), (Calls{"com", "capture run", "play run"}));
    EXPECT_TRUE(roles.HandsFreeHoldsAudioCom());

    uint32_t id = 0;
    ASSERT_EQ(PMGR_ServiceCreate(&id, ProfA2dpSnk, 1), BT_STATUS_SUCCESS);
    ASSERT_TRUE(manager.AddServiceInstance(id, PROFILESTATE_CREATION));
    ASSERT_EQ(manager.EnableService(id, false), 1);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(audio->lock);
        return audio->calls.size() >= 4;
    }));
    EXPECT_EQ(audio->Take(), (Calls{"capture stop", "play stop", "capture run", "play run"}));
    EXPECT_TRUE(roles.HandsFreeHoldsAudioCom());
    qxroles::SetLaterRoles(nullptr);

    EXPECT_EQ(links.HandsfreeUnitState(), int(qxroles::HFSTATE_CONNECTED));
    EXPECT_EQ(links.HeadsetGatewayState(), int(qxroles::HFSTATE_NONE));
    qxroles::PublishAudioRoleState(qxroles::AudioRole::HandsfreeGateway, qxroles::HFSTATE_CONNECT_REQUEST);
    EXPECT_EQ(links.HandsfreeGatewayState(), int(qxroles::HFSTATE_CONNECT_REQUEST));
}

// Every recording device is a Bluetooth one: no play graph, the phone hears nothing from the PC.
class HandsfreeUnitWithoutMicrophone : public HandsfreeUnit {
protected:
    void SetUp() override
    {
        recording = {L"Bluetooth Audio Gateway"};
        HandsfreeUnit::SetUp();
    }
};

TEST_F(HandsfreeUnitWithoutMicrophone, NoPlayGraph)
{
    EXPECT_EQ(audio->microphone, L"");
    PhoneConnects(0x03);
    audio->Take();
    EXPECT_EQ(AudioLink(true, 2), (Calls{"com", "capture run"}));
}

// The unit's own microphone is the recording default of when the unit starts, also one the user
// chose after the system's devices were first read.
class HandsfreeUnitWithTwoMicrophones : public HandsfreeUnit {
protected:
    void SetUp() override
    {
        recording = {L"Microphone (Onboard)", L"USB Microphone", L"Bluetooth Audio Gateway"};
        HandsfreeUnit::SetUp();
    }
};

TEST_F(HandsfreeUnitWithTwoMicrophones, TheOwnMicrophoneIsTheCurrentDefault)
{
    EXPECT_EQ(audio->microphone, L"microphone (onboard)");
    ASSERT_EQ(unit->QXHF_UnInitialize(), 1);
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.recordValue = L"USB Microphone";
    }
    ASSERT_EQ(unit->QXHF_Initialize(kOwner), 1);
    EXPECT_EQ(audio->microphone, L"usb microphone");
}

// Busy roles and a missing endpoint refuse with a box and send nothing.
TEST_F(HandsfreeUnit, RefusedConnects)
{
    qxroles::PublishAudioRoleState(qxroles::AudioRole::HandsfreeGateway, qxroles::HFSTATE_CONNECTING);
    sim.ClearRequests();
    EXPECT_EQ(unit->QXHF_Connect(Addr(0x03)), 0);
    qxroles::PublishAudioRoleState(qxroles::AudioRole::HandsfreeGateway, qxroles::HFSTATE_NONE);
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.directSound.pop_back();
    }
    EXPECT_EQ(unit->QXHF_Connect(Addr(0x03)), 0);
    size_t sent = 0;
    for (const auto& logged : sim.Requests())
        sent += logged.request.opcode() == HF_CREATE_SERVICE_LINK;
    EXPECT_EQ(sent, 0u);
    std::lock_guard<std::mutex> guard(promptLock);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[0].find(L"please wait a moment"), std::wstring::npos);
    EXPECT_NE(prompts[1].find(L"Handsfree Terminal"), std::wstring::npos);
}

// Outgoing: pending, then connected with the state before (4) in the high word; uninitialising
// while connected waits for the link to go.
TEST_F(HandsfreeUnit, ConnectsAndUninitialises)
{
    ASSERT_EQ(unit->QXHF_Connect(Addr(0x03)), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED));
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED)[0].wParam, 0x40000u);
    EXPECT_EQ(unit->ConnectTimer(), 0u);
    EXPECT_EQ(unit->QXHF_UnInitialize(), 0);
    EXPECT_TRUE(unit->WaitUninitialised(10000));
    EXPECT_EQ(unit->State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(unit->QXHF_Initialize(kOwner), 1) << "registers again";
}

// A disconnect that finds the phone's link already gone ends the unit as a lost link does: the
// graphs stop, the disconnection is told, and the phone connects again.
TEST_F(HandsfreeUnit, ADisconnectThatFindsNoLinkEndsTheUnit)
{
    PhoneConnects(0x03);
    audio->Take();
    EXPECT_EQ(AudioLink(true, 3), (Calls{"com", "capture run", "play run"}));
    recorder.Clear();
    LoseAudioLinkSilently(*families.handsFree, channel);
    ASSERT_EQ(unit->QXHF_Disconnect(), 1);
    // the graphs stop here; COM is undone only on the callback thread that initialised it
    EXPECT_EQ(audio->Take(), (Calls{"capture stop", "play stop"}));
    EXPECT_EQ(unit->State(), qxroles::HFSTATE_IDLE);
    EXPECT_FALSE(unit->LinkUp());
    EXPECT_FALSE(unit->HoldsAudioCom());
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HANDFREE_HF_PROFILE_DISCONNECTED).size(), 1u);

    PhoneConnects(0x03);
    EXPECT_EQ(unit->QXHF_IsConnected(), 1);
}

} // namespace

// The headset gateway role against a simulated headset.

#include "role_fixture.h"

#include "roles/headset_ag.h"
#include "roles/profile_manager.h"
#include "seams/audio_devices.h"
#include "seams/prompt.h"

#include "btcoreapi/bt_pmgr.h"
#include "cookie_table.h"

#include <cstring>
#include <thread>

namespace {

using namespace rolestest;
using qxroles::CQXHeadset_AG;

class HeadsetGateway : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        devices.directSound = {{true, L"Speakers (Onboard)"}, {true, L"Speakers (Bluetooth Hands-free Audio)"}};
        devices.playback = {L"Speakers (Onboard)", L"Bluetooth Hands-free Audio"};
        devices.recording = {L"Microphone (Onboard)", L"Bluetooth Hands-free Audio"};
        seams::SetAudioDevices(&devices);
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            std::lock_guard<std::mutex> guard(promptLock);
            prompts.push_back(request.text);
            answer.result = 1;
            return true;
        });
        ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
        uint32_t id = 0;
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeService(id, ProfScoAG));
        ASSERT_TRUE(manager.AddServiceInstance(id, PROFILESTATE_CREATION));
        ASSERT_EQ(manager.EnableService(id, false), 1);
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_ENABLED));
        recorder.Clear();
        ASSERT_EQ(gateway->QXHSG_Initialize(kOwner), 1);
        channel = cookies::ToCookie(gateway->Channel());
    }
    void TearDown() override
    {
        gateway.reset();
        manager.SetScoCallback(nullptr, ProfScoAG, _BD_ADDR{});
        manager.PM_UnInitialize();
        for (auto role : {qxroles::AudioRole::HandsfreeGateway, qxroles::AudioRole::HandsfreeUnit,
                          qxroles::AudioRole::HeadsetGateway})
            qxroles::PublishAudioRoleState(role, qxroles::HFSTATE_NONE);
        seams::ClearPromptScript();
        seams::SetAudioDevices(nullptr);
        RoleTest::TearDown();
    }
    std::vector<std::string> Heard()
    {
        std::vector<std::string> sent;
        Act([&](stacksim::StackWorld&) {
            if (stacksim::AudioChannel* c = families.gateways->Find(channel))
                sent = c->sent;
        });
        return sent;
    }
    size_t Sent(uint32_t opcode)
    {
        size_t n = 0;
        for (const auto& logged : sim.Requests())
            n += logged.request.opcode() == opcode;
        return n;
    }
    void AcceptedHeadset(uint8_t last)
    {
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, Addr(last)); });
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_CONNECT_REQUEST));
        ASSERT_EQ(gateway->RespondConnectRequest(Addr(last), true), 1);
        ASSERT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTED);
    }

    seams::DeclaredAudioDevices devices;
    CQXProfileManager& manager = CQXProfileManager::Manager();
    std::unique_ptr<CQXHeadset_AG> gateway = std::make_unique<CQXHeadset_AG>();
    uint32_t channel = 0;
    std::mutex promptLock;
    std::vector<std::wstring> prompts;
};

// The channel is a headset gateway's; a headset connecting by itself is asked about, accepted
// with 0x60000 and the switch request 2; its button opens the SCO link, then closes it, each
// press answered OK and told to the window.
TEST_F(HeadsetGateway, ButtonTogglesTheAudioLink)
{
    size_t headsetRegistrations = 0;
    for (const auto& logged : sim.Requests())
        headsetRegistrations += logged.request.opcode() == HFG_REGISTER_HEADSET;
    EXPECT_EQ(headsetRegistrations, 1u);
    AcceptedHeadset(0x04);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_CONNECT_REQUEST)[0].wParam, 0x50000u);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_CONNECTED)[0].wParam, 0x60000u);
    const auto switched = recorder.Named(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].wParam, 2u);

    auto press = [&] { Act([&](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, channel, HFG_EVENT_HEADSET_BUTTON, 0); }); };
    press();
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED));
    EXPECT_TRUE(gateway->ScoLinkUp());
    press();
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED));
    EXPECT_FALSE(gateway->ScoLinkUp());
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_KEY_PRESSED).size(), 2u);
    size_t oks = 0;
    for (const std::string& line : Heard())
        oks += line == "OK";
    EXPECT_EQ(oks, 2u);

    Act([&](stacksim::StackWorld& w) { families.gateways->UnitSendsAt(w, channel, "AT+CKPD=200"); });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Heard().empty() && Heard().back() == "+CME ERROR: 4"; }));
}

// A link that ends with no audio event takes the audio flag with it: the headset dropping its
// link, or a tear-down whose disconnect finds none. The voice agent's open then hears of no
// audio link, and the next headset's first button press opens its own.
TEST_F(HeadsetGateway, AnEndedLinkTakesItsAudioFlagWithIt)
{
    const struct {
        const char* name;
        bool tearDown;
    } kCases[] = {{"the headset drops its link", false}, {"a tear-down finds no link", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        AcceptedHeadset(0x04);
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, channel, HFG_EVENT_HEADSET_BUTTON, 0); });
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED));
        ASSERT_TRUE(gateway->ScoLinkUp());
        if (c.tearDown) {
            // the stack forgot the link, and its audio, without a word
            LoseAudioLinkSilently(*families.gateways, channel);
            ASSERT_EQ(gateway->QXHSG_UnInitialize(), 1);
            ASSERT_EQ(gateway->QXHSG_Initialize(kOwner), 1);
            channel = cookies::ToCookie(gateway->Channel());
        } else {
            Act([&](stacksim::StackWorld& w) { families.gateways->UnitDisconnects(w, channel, BEC_USER_TERMINATED); });
            ASSERT_TRUE(gateway->WaitDisconnected(10000));
        }
        EXPECT_FALSE(gateway->ScoLinkUp());

        recorder.Clear();
        gateway->OpenAudioLink(nullptr);
        EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED).empty()) << "no headset, no audio";

        recorder.Clear();
        AcceptedHeadset(0x02);
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, channel, HFG_EVENT_HEADSET_BUTTON, 0); });
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED)) << "the first press acts";
        EXPECT_TRUE(gateway->ScoLinkUp());
        ASSERT_EQ(gateway->QXHSG_Disconnect(), 1);
        ASSERT_TRUE(gateway->WaitDisconnected(10000));
    }
}

// The voice agent's audio-link commands name the headset connected when they arrived: while
// the role holds another headset's link they leave it alone and only say the named one has no
// audio link; for the held headset (or naming none) they act as before.
TEST_F(HeadsetGateway, AudioLinkCommandsActOnlyForTheirHeadset)
{
    AcceptedHeadset(0x04);
    const _BD_ADDR held = Addr(0x04), other = Addr(0x02);
    EXPECT_TRUE(std::memcmp(gateway->HeldPeer().addr, held.addr, 6) == 0);
    const struct {
        const char* name;
        bool open;
        const _BD_ADDR* headset;
        uint32_t request;  // 0: none
    } kCases[] = {
        {"open for another headset", true, &other, 0},
        {"open for the held one", true, &held, HFG_CREATE_AUDIO_LINK},
        {"close for another headset", false, &other, 0},
        {"close naming none", false, nullptr, HFG_DISCONNECT_AUDIO_LINK},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        sim.ClearRequests();
        if (c.open)
            gateway->OpenAudioLink(c.headset);
        else
            gateway->CloseAudioLink(c.headset);
        EXPECT_EQ(Sent(HFG_CREATE_AUDIO_LINK) + Sent(HFG_DISCONNECT_AUDIO_LINK), c.request ? 1u : 0u);
        if (c.request) {
            EXPECT_EQ(Sent(c.request), 1u);
            ASSERT_TRUE(recorder.WaitFor(c.open ? regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED
                                                : regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED));
            EXPECT_EQ(gateway->ScoLinkUp(), c.open);
        } else {
            const auto told = recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(std::memcmp(PostedAddress(told[0]).addr, other.addr, 6) == 0);
            EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED).empty());
        }
        EXPECT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTED);
    }
}

// Outgoing connections: up with the state after (6), failed with 2 and the error; a disconnect
// without a link says nothing; a busy hands-free gateway refuses with the box, sending nothing.
TEST_F(HeadsetGateway, OutgoingConnections)
{
    ASSERT_EQ(gateway->QXHSG_Connect(Addr(0x04)), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_CONNECTED));
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_CONNECTED)[0].wParam, 0x60000u);
    EXPECT_EQ(gateway->QXHSG_Disconnect(), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_DISCONNECTED));
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_DISCONNECTED)[0].wParam, 0x40000u + BEC_LOCAL_TERMINATED);

    recorder.Clear();
    const _BD_ADDR nobody{{0x99, 0x99, 0x99, 0x99, 0x99, 0x99}};
    ASSERT_EQ(gateway->QXHSG_Connect(nobody), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_CONNECTED));
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_CONNECTED)[0].wParam, 0x20000u + BEC_PAGE_TIMEOUT);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);

    recorder.Clear();
    EXPECT_EQ(gateway->QXHSG_Disconnect(), 1);
    EXPECT_TRUE(recorder.Messages().empty());

    qxroles::PublishAudioRoleState(qxroles::AudioRole::HandsfreeGateway, qxroles::HFSTATE_CONNECTED);
    sim.ClearRequests();
    EXPECT_EQ(gateway->QXHSG_Connect(Addr(0x04)), 0);
    EXPECT_EQ(Sent(HFG_CREATE_SERVICE_LINK), 0u);
    std::lock_guard<std::mutex> guard(promptLock);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find(L"please disconnect it first"), std::wstring::npos);
}

// Uninitialising while connected waits for the link; a disconnect refused outright (no link)
// deregisters at once.
TEST_F(HeadsetGateway, UnInitialize)
{
    AcceptedHeadset(0x04);
    EXPECT_EQ(gateway->QXHSG_UnInitialize(), 0);
    EXPECT_TRUE(gateway->WaitUninitialised(10000));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_NONE);

    ASSERT_EQ(gateway->QXHSG_Initialize(kOwner), 1);
    gateway->SetState(qxroles::HFSTATE_CONNECTED);
    EXPECT_EQ(gateway->QXHSG_UnInitialize(), 1);
    EXPECT_TRUE(gateway->WaitUninitialised(0));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(Sent(HFG_DEREGISTER), 2u);
}

// The headset's button is answered as the menu's commands are: after the stack lost the audio
// link without its event, a press finds it gone and tells the window, and the next opens it.
TEST_F(HeadsetGateway, TheButtonAfterASilentAudioLossFindsItGone)
{
    AcceptedHeadset(0x04);
    auto press = [&] { Act([&](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, channel, HFG_EVENT_HEADSET_BUTTON, 0); }); };
    press();
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED));
    Act([&](stacksim::StackWorld&) { families.gateways->Find(channel)->audioLink = false; });
    press();
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED)) << "the close found no audio";
    EXPECT_FALSE(gateway->ScoLinkUp());
    press();
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED, 2));
    EXPECT_TRUE(gateway->ScoLinkUp());
    const auto told = recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED);
    EXPECT_EQ(std::memcmp(PostedAddress(told[0]).addr, Addr(0x04).addr, 6), 0);
}

// The headset opens its own audio while the PC's request for it is with the stack, which
// refuses that request as busy once the audio event has come: the refusal is of a request
// the event overtook, so the audio link stays up and is told once.
TEST_F(HeadsetGateway, ARefusalOvertakenByTheHeadsetsOwnAudioLeavesItUp)
{
    AcceptedHeadset(0x04);
    recorder.Clear();
    sim.ClearRequests();
    sim.WithholdReplies(HFG_CREATE_AUDIO_LINK);
    sim.AnswerWithStatus(HFG_CREATE_AUDIO_LINK, BT_STATUS_BUSY, 1);
    std::thread asker([&] { gateway->OpenAudioLink(nullptr); });
    const bool asked = testsupport::WaitUntil([&] { return Sent(HFG_CREATE_AUDIO_LINK) == 1; });
    if (asked)
        Act([&](stacksim::StackWorld& w) {
            families.gateways->Find(channel)->audioLink = true;
            families.gateways->UnitEvent(w, channel, HFG_EVENT_AUDIO_CONNECTED, 0);
        });
    const bool opened = asked && recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED);
    sim.ReleaseWithheld();
    asker.join();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(gateway->ScoLinkUp());
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED).empty());
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED).size(), 1u);
}

} // namespace

#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/sco_server_switch.h"

namespace {

class SilentAudio : public qxroles::UnitAudio {
public:
    void Initialize(qxroles::OwnerWindow, const std::wstring&, const std::wstring&) override {}
    bool PlayInitialized() override { return false; }
    void RunCapture() override {}
    void RunPlay() override {}
    void StopCapture() override {}
    void StopPlay() override {}
    void Release() override {}
    bool InitializeCom() override { return false; }
    void UninitializeCom() override {}
};

// The profile-manager page's switch of the SCO servers: refused while a role is busy; type 12
// takes both gateways down and up, type 13 the unit, each change told to the main window.
TEST_F(HeadsetGateway, ScoServersSwitchedByTheProfileManagerPage)
{
    qxroles::CQXHandsfree_AG handsfree;
    qxroles::CQXHandsfree_HF unit(std::make_unique<SilentAudio>());
    ASSERT_EQ(handsfree.QXHFG_Initialize(kOwner, L"Skype"), 1);
    ASSERT_EQ(unit.QXHF_Initialize(kOwner), 1);
    const qxroles::AudioRoles roles{handsfree, *gateway, unit};
    auto told = [&](regmsg::Id message) {
        std::vector<uintptr_t> classes;
        for (const Delivered& d : recorder.Named(message)) {
            EXPECT_EQ(d.wParam, 1u);
            classes.push_back(d.lParam);
        }
        return classes;
    };

    qxroles::PublishAudioRoleState(qxroles::AudioRole::HandsfreeUnit, qxroles::HFSTATE_CONNECTED);
    EXPECT_EQ(qxroles::SwitchScoServer(roles, ProfScoAG, false, kOwner, L"Skype"), 0);
    qxroles::PublishAudioRoleState(qxroles::AudioRole::HandsfreeUnit, qxroles::HFSTATE_IDLE);
    {
        std::lock_guard<std::mutex> guard(promptLock);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_NE(prompts[0].find(L"is being used"), std::wstring::npos);
    }
    EXPECT_TRUE(told(regmsg::Id::WM_PM_SERVICE_DISABLED).empty());
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);

    EXPECT_EQ(qxroles::SwitchScoServer(roles, ProfScoAG, false, kOwner, L"Skype"), 1);
    EXPECT_EQ(told(regmsg::Id::WM_PM_SERVICE_DISABLED), (std::vector<uintptr_t>{0x1112, 0x111F}));
    EXPECT_EQ(handsfree.State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(unit.State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(qxroles::SwitchScoServer(roles, ProfScoAG, true, kOwner, L"Skype"), 1);
    EXPECT_EQ(told(regmsg::Id::WM_PM_SERVICE_ENABLED), (std::vector<uintptr_t>{0x1112, 0x111F}));
    EXPECT_EQ(handsfree.State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);

    recorder.Clear();
    EXPECT_EQ(qxroles::SwitchScoServer(roles, ProfScoHF, false, kOwner, L"Skype"), 1);
    EXPECT_EQ(unit.State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(qxroles::SwitchScoServer(roles, ProfScoHF, true, kOwner, L"Skype"), 1);
    EXPECT_EQ(unit.State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(told(regmsg::Id::WM_PM_SERVICE_DISABLED), (std::vector<uintptr_t>{0x111E}));
    EXPECT_EQ(told(regmsg::Id::WM_PM_SERVICE_ENABLED), (std::vector<uintptr_t>{0x111E}));
    EXPECT_EQ(handsfree.State(), qxroles::HFSTATE_IDLE);
}

// The stack lost the headset's link without an event: each end step that then finds no link
// ends the role as a lost link does, and the next headset connects.
TEST_F(HeadsetGateway, AnEndStepThatFindsNoLinkEndsTheRole)
{
    const struct {
        const char* name;
        bool refuseQuestion;  // else the link is up and a disconnect asked
    } kCases[] = {{"a disconnect", false}, {"a refused connect question", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        if (c.refuseQuestion) {
            Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, Addr(0x04)); });
            ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_CONNECT_REQUEST));
            LoseAudioLinkSilently(*families.gateways, channel);
            ASSERT_EQ(gateway->RespondConnectRequest(Addr(0x04), false), 1);
        } else {
            AcceptedHeadset(0x04);
            LoseAudioLinkSilently(*families.gateways, channel);
            const _BD_ADDR headset = Addr(0x04);
            ASSERT_EQ(gateway->QXHSG_Disconnect(&headset), 1);
        }
        EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
        EXPECT_FALSE(gateway->LinkUp());
        const auto told = recorder.Named(regmsg::Id::WM_HS_PROFILE_DISCONNECTED);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(std::memcmp(PostedAddress(told[0]).addr, Addr(0x04).addr, 6) == 0);

        recorder.Clear();
        AcceptedHeadset(0x02);
        ASSERT_EQ(gateway->QXHSG_Disconnect(), 1);
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_DISCONNECTED));
    }
}

// The voice agent's audio commands are answered whatever the link: no headset connected, or
// audio the stack lost, is told as no audio.
TEST_F(HeadsetGateway, EveryAudioCommandIsAnswered)
{
    gateway->OpenAudioLink(nullptr);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED).size(), 1u) << "no headset";
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED).empty());

    AcceptedHeadset(0x04);
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, channel, HFG_EVENT_HEADSET_BUTTON, 0); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED));
    recorder.Clear();
    LoseAudioLinkSilently(*families.gateways, channel);
    gateway->CloseAudioLink(nullptr);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED).size(), 1u) << "audio lost";
    EXPECT_FALSE(gateway->ScoLinkUp());
}

} // namespace

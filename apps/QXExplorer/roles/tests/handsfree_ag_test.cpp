#include "held_consent_panel.h"
#include "role_fixture.h"

#include "roles/callback_gate.h"
#include "roles/handsfree_ag.h"
#include "roles/one_shot_timer.h"
#include "roles/profile_manager.h"
#include "seams/audio_devices.h"
#include "seams/clock.h"
#include "seams/prompt.h"
#include "seams/winver.h"

#include "btcoreapi/bt_pmgr.h"
#include "cookie_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace rolestest;
using qxroles::CQXHandsfree_AG;

// The unit's commands as the agent heard them.
class FakeAgent : public qxroles::VoiceAgent {
public:
    int32_t Resume() override { return Log(L"Resume"); }
    int32_t AnswerCall() override { return Log(L"AnswerCall"); }
    int32_t Hangup() override { return Log(L"Hangup"); }
    int32_t DialNumber(const std::wstring& number) override { return Log(L"DialNumber " + number); }
    int32_t Redial() override { return Log(L"Redial"); }
    int32_t GetAudioPath(qxroles::AgentAudioPath kind, std::wstring& path) override
    {
        path = paths[int(kind)];
        return 0;
    }
    int32_t SetAudioPath(qxroles::AgentAudioPath kind, const std::wstring& path) override
    {
        paths[int(kind)] = path;
        return 0;
    }
    int32_t GetActiveCall(uint32_t& call) override
    {
        call = 7;
        return 0;
    }
    int32_t GetCallerNumber(uint32_t call, std::wstring& number) override
    {
        number = call == 7 ? caller : std::wstring();
        return 0;
    }
    int32_t Log(const std::wstring& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
        return refuse ? int32_t(0x80004005) : 0;
    }
    std::vector<std::wstring> Calls()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    std::mutex lock;
    std::vector<std::wstring> calls;
    std::wstring paths[3] = {L"Microphone", L"Speakers", L"Speakers"};
    std::wstring caller = L"5551234";
    bool refuse = false;
};

// The registered agents as the gateway finds them, each attach and each release counted.
class FakeCatalog : public qxroles::AgentCatalog {
public:
    FakeCatalog() = default;
    explicit FakeCatalog(std::vector<qxroles::AgentEntry> list) : entries(std::move(list)) {}
    std::vector<qxroles::AgentEntry> Agents() override { return entries; }
    std::shared_ptr<qxroles::VoiceAgent> Attach(const qxroles::AgentEntry& entry,
                                                std::function<void(qxroles::AgentEvent)> sink) override
    {
        attached.push_back(entry.name);
        if (refuse)
            return nullptr;
        events = std::move(sink);
        ++live;
        auto* agent = new FakeAgent;
        return std::shared_ptr<qxroles::VoiceAgent>(agent, [this](qxroles::VoiceAgent* a) {
            events = nullptr;
            --live;
            delete a;
        });
    }
    std::vector<qxroles::AgentEntry> entries = {{L"PhoneBridge", {{1}}}, {L"<unkown>", {{2}}}, {L"SkypeAgent", {{3}}}};
    std::vector<std::wstring> attached;
    std::function<void(qxroles::AgentEvent)> events;
    bool refuse = false;
    int live = 0;
};

const wchar_t kEndpoint[] = L"Speakers (Bluetooth Hands-free Audio)";
const wchar_t kEndpointMic[] = L"Microphone (Bluetooth Hands-free Audio)";

class HandsfreeGateway : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        devices.directSound = {{false, L"Primary Sound Driver"}, {true, L"Speakers (Onboard)"}, {true, kEndpoint}};
        devices.directSoundCapture = {{true, L"Microphone (Onboard)"}, {true, kEndpointMic}};
        devices.playback = {L"Speakers (Onboard)", L"Bluetooth Hands-free Audio"};
        devices.recording = {L"Microphone (Onboard)", L"Bluetooth Hands-free Audio"};
        seams::SetAudioDevices(&devices);
        // no agent unless a test brings one: the system's registrations are not the test's
        qxroles::SetAgentCatalog(&noAgents);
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
        std::wstring endpoint;
        ASSERT_TRUE(manager.GetServerResourceName(ProfScoAG, endpoint)) << manager.PM_GetServerId(ProfScoAG, L"");
        ASSERT_EQ(endpoint, L"Bluetooth Hands-free Audio");
        ASSERT_EQ(gateway->QXHFG_Initialize(kOwner, L"Skype"), 1);
        ASSERT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
        channel = CookieOf(gateway->Channel());
    }
    void TearDown() override
    {
        gateway.reset();
        manager.SetScoCallback(nullptr, ProfScoAG, _BD_ADDR{});
        manager.PM_UnInitialize();
        for (auto role : {qxroles::AudioRole::HandsfreeUnit, qxroles::AudioRole::HeadsetGateway})
            qxroles::PublishAudioRoleState(role, qxroles::HFSTATE_NONE);
        seams::ClearPromptScript();
        seams::SetAudioDevices(nullptr);
        qxroles::SetAgentCatalog(nullptr);
        RoleTest::TearDown();
    }
    static uint32_t CookieOf(HfgChannel* c) { return cookies::ToCookie(c); }
    std::vector<std::string> Heard()
    {
        std::vector<std::string> sent;
        Act([&](stacksim::StackWorld&) {
            if (stacksim::AudioChannel* c = families.gateways->Find(channel))
                sent = c->sent;
        });
        return sent;
    }
    bool WaitHeard(size_t count)
    {
        return testsupport::WaitUntil([&] { return Heard().size() >= count; });
    }
    size_t Sent(uint32_t opcode)
    {
        size_t n = 0;
        for (const auto& logged : sim.Requests())
            n += logged.request.opcode() == opcode;
        return n;
    }
    std::vector<std::wstring> Prompts()
    {
        std::lock_guard<std::mutex> guard(promptLock);
        return prompts;
    }
    static _BD_ADDR AddressOf(const Delivered& d) { return PostedAddress(d); }
    // The unit at `last` connects by itself and is accepted.
    void AcceptedUnit(uint8_t last)
    {
        const size_t before = recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST).size();
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, Addr(last)); });
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST, before + 1));
        ASSERT_EQ(gateway->RespondConnectRequest(Addr(last), true), 1);
        ASSERT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTED);
    }

    seams::DeclaredAudioDevices devices;
    FakeCatalog noAgents{std::vector<qxroles::AgentEntry>()};
    CQXProfileManager& manager = CQXProfileManager::Manager();
    std::unique_ptr<CQXHandsfree_AG> gateway = std::make_unique<CQXHandsfree_AG>();
    uint32_t channel = 0;
    std::mutex promptLock;
    std::vector<std::wstring> prompts;
};

bool Same(const _BD_ADDR& a, const _BD_ADDR& b)
{
    return std::memcmp(a.addr, b.addr, 6) == 0;
}

// A unit that connects by itself waits for the user; each message carries its own copy of the
// address, so two connections before the owner reads keep theirs apart.
TEST_F(HandsfreeGateway, IncomingUnitIsAskedForAcceptedAndDisconnected)
{
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, Addr(0x02)); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_CONNECT_REQUEST);
    EXPECT_EQ(gateway->QXHFG_IsConnected(), 1);
    const auto asked = recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST);
    EXPECT_EQ(asked[0].wParam, 0x50000u);
    EXPECT_TRUE(Same(AddressOf(asked[0]), Addr(0x02)));
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED).empty()) << "the request gave no message";

    ASSERT_EQ(gateway->RespondConnectRequest(Addr(0x02), true), 1);
    EXPECT_EQ(gateway->RespondConnectRequest(Addr(0x02), true), 0) << "no request waits any more";
    const auto accepted = recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].wParam, 0x60000u);
    ASSERT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST).size(), 1u);
    EXPECT_EQ(qxroles::g_handsfreeLinkUp.load(), 1u);

    // a second unit's connection while the first message waits
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, Addr(0x01)); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST, 2));
    const auto both = recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST);
    EXPECT_TRUE(Same(AddressOf(both[0]), Addr(0x02)));
    EXPECT_TRUE(Same(AddressOf(both[1]), Addr(0x01)));
    ASSERT_EQ(gateway->RespondConnectRequest(Addr(0x01), true), 1);

    const _BD_ADDR second = Addr(0x01), first = Addr(0x02);
    EXPECT_EQ(gateway->QXHFG_Disconnect(&second), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_DISCONNECTED));
    EXPECT_TRUE(gateway->WaitDisconnected(10000));
    const auto gone = recorder.Named(regmsg::Id::WM_HF_PROFILE_DISCONNECTED);
    EXPECT_EQ(gone[0].wParam, 0x40000u + BEC_LOCAL_TERMINATED);
    EXPECT_TRUE(Same(AddressOf(gone[0]), Addr(0x01)));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(qxroles::g_handsfreeLinkUp.load(), 0u);

    // a disconnect without a link still tells the window
    EXPECT_EQ(gateway->QXHFG_Disconnect(&first), 1);
    const auto again = recorder.Named(regmsg::Id::WM_HF_PROFILE_DISCONNECTED);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].wParam, 0x40000u);
    EXPECT_TRUE(Same(AddressOf(again[1]), Addr(0x02)));
}

TEST_F(HandsfreeGateway, RejectedUnitIsDisconnected)
{
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, Addr(0x02)); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST));
    ASSERT_EQ(gateway->RespondConnectRequest(Addr(0x02), false), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_DISCONNECTED));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED).empty());
}

// The PC connects: pending, the time-out runs until the link comes up; a device that does not
// answer gives a failed connection (high word 2 and the error).
TEST_F(HandsfreeGateway, OutgoingConnections)
{
    ASSERT_EQ(gateway->QXHFG_Connect(Addr(0x02)), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECTED));
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED)[0].wParam, 0x60000u);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTED);
    EXPECT_EQ(gateway->ConnectTimer(), 0u) << "the link's arrival kills the time-out";
    EXPECT_EQ(qxroles::AudioRoleState(qxroles::AudioRole::HandsfreeGateway), qxroles::HFSTATE_CONNECTED);
    ASSERT_EQ(gateway->QXHFG_Disconnect(), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_DISCONNECTED));

    recorder.Clear();
    const _BD_ADDR nobody{{0x99, 0x99, 0x99, 0x99, 0x99, 0x99}};
    ASSERT_EQ(gateway->QXHFG_Connect(nobody), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECTED));
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED)[0].wParam, 0x20000u + BEC_PAGE_TIMEOUT);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
}

// The link flag the audio switching reads follows the gateway's link: a connection that failed
// never sets it, and each end of a link that came up clears it, with or without its event.
TEST_F(HandsfreeGateway, TheLinkFlagFollowsTheLink)
{
    const _BD_ADDR nobody{{0x99, 0x99, 0x99, 0x99, 0x99, 0x99}};
    ASSERT_EQ(gateway->QXHFG_Connect(nobody), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECTED));
    ASSERT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED)[0].wParam, 0x20000u + BEC_PAGE_TIMEOUT);
    Settle();  // the connection's event has been handled to its end
    EXPECT_EQ(qxroles::g_handsfreeLinkUp.load(), 0u) << "a failed connection is no link";
    EXPECT_FALSE(gateway->LinkUp());

    // the stack forgets the link without a word: a disconnect or a tear-down then finds none
    auto linkLostSilently = [&] { LoseAudioLinkSilently(*families.gateways, channel); };
    const struct {
        const char* name;
        std::function<void()> end;
    } kCases[] = {
        {"the unit drops it",
         [&] {
             Act([&](stacksim::StackWorld& w) { families.gateways->UnitDisconnects(w, channel, BEC_USER_TERMINATED); });
             ASSERT_TRUE(gateway->WaitDisconnected(10000));
         }},
        {"a disconnect finds no link",
         [&] {
             linkLostSilently();
             ASSERT_EQ(gateway->QXHFG_Disconnect(), 1);
             EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
         }},
        {"a tear-down finds no link",
         [&] {
             linkLostSilently();
             ASSERT_EQ(gateway->QXHFG_UnInitialize(), 1);
             EXPECT_EQ(gateway->State(), qxroles::HFSTATE_NONE);
             ASSERT_EQ(gateway->QXHFG_Initialize(kOwner, L"Skype"), 1);
             channel = CookieOf(gateway->Channel());
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        AcceptedUnit(0x02);
        ASSERT_EQ(qxroles::g_handsfreeLinkUp.load(), 1u);
        c.end();
        EXPECT_EQ(qxroles::g_handsfreeLinkUp.load(), 0u);
        EXPECT_FALSE(gateway->LinkUp());
    }
}

// A unit that never answers: the connection is given up after 30 s on the clock, as a
// disconnect that finds no link; a second earlier does nothing.
TEST_F(HandsfreeGateway, ConnectTimesOutAfterThirtySeconds)
{
    Act([&](stacksim::StackWorld&) { families.gateways->unitsSilent = true; });
    seams::ManualClock clock;
    seams::SetClock(&clock);
    ASSERT_EQ(gateway->QXHFG_Connect(Addr(0x02)), 1);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTING);
    ASSERT_NE(gateway->ConnectTimer(), 0u);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() >= 1; }));
    clock.Advance(qxroles::CQXHandsfree_AG::kConnectTimeoutMs - 1);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTING);
    clock.Advance(1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_DISCONNECTED));
    seams::SetClock(nullptr);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_DISCONNECTED)[0].wParam, 0x40000u);
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(gateway->ConnectTimer(), 0u);
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED).empty());
}

// The connect time-out belongs to its connect. A connect given up (its disconnect finding no
// link) takes its time-out along and releases the suspend's wait; a time-out that fires names the
// unit it was for. Either way, another unit asking to connect meanwhile is left asking.
TEST_F(HandsfreeGateway, AConnectsTimeOutEndsOnlyThatConnect)
{
    Act([&](stacksim::StackWorld&) { families.gateways->unitsSilent = true; });
    seams::ManualClock clock;
    seams::SetClock(&clock);
    const _BD_ADDR silent = Addr(0x02), asking = Addr(0x01);
    const struct {
        const char* name;
        bool givenUp;
    } kCases[] = {{"the connect given up", true}, {"the time-out fires while another unit asks", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
        ASSERT_EQ(gateway->QXHFG_Connect(silent), 1);
        ASSERT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTING);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() >= 1; }));
        if (c.givenUp) {
            gateway->WaitDisconnected(0);
            ASSERT_EQ(gateway->QXHFG_Disconnect(&silent), 1);
            EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
            EXPECT_EQ(gateway->ConnectTimer(), 0u);
            EXPECT_TRUE(gateway->WaitDisconnected(0)) << "the suspend waits for nothing";
            EXPECT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() == 0; }));
        }
        Act([&](stacksim::StackWorld& w) {
            families.gateways->UnitEvent(w, channel, HFG_EVENT_SERVICE_CONNECT_REQ, w.FindDevice(asking.addr)->handle);
        });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return gateway->State() == qxroles::HFSTATE_INCOMING; }));
        sim.ClearRequests();
        const size_t ended = recorder.Named(regmsg::Id::WM_HF_PROFILE_DISCONNECTED).size();
        clock.Advance(qxroles::CQXHandsfree_AG::kConnectTimeoutMs);
        // nothing marks a time-out that ends nothing: a wrong end shows within the second
        EXPECT_FALSE(testsupport::WaitUntil([&] { return Sent(HFG_DISCONNECT_SERVICE_LINK) > 0; }, 1000));
        EXPECT_EQ(gateway->State(), qxroles::HFSTATE_INCOMING);
        EXPECT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_DISCONNECTED).size(), ended);
        gateway->SetState(qxroles::HFSTATE_IDLE);
    }
    seams::SetClock(nullptr);
}

// Busy roles and a missing endpoint refuse with a box and send nothing; the gateway's own
// disconnection in progress is asked again instead.
TEST_F(HandsfreeGateway, RefusedConnects)
{
    struct Row {
        const char* name;
        qxroles::AudioRole role;
        uint32_t state;
        const wchar_t* box;
    } rows[] = {
        {"headset connecting", qxroles::AudioRole::HeadsetGateway, qxroles::HFSTATE_CONNECTING, L"please wait a moment"},
        {"unit connected", qxroles::AudioRole::HandsfreeUnit, qxroles::HFSTATE_CONNECTED, L"please disconnect it first"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qxroles::PublishAudioRoleState(row.role, row.state);
        sim.ClearRequests();
        const size_t boxes = Prompts().size();
        EXPECT_EQ(gateway->QXHFG_Connect(Addr(0x02)), 0);
        ASSERT_EQ(Prompts().size(), boxes + 1);
        EXPECT_NE(Prompts().back().find(row.box), std::wstring::npos);
        EXPECT_EQ(Sent(HFG_CREATE_SERVICE_LINK), 0u);
        qxroles::PublishAudioRoleState(row.role, qxroles::HFSTATE_NONE);
    }

    SCOPED_TRACE("no endpoint");
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.directSound.pop_back();
    }
    sim.ClearRequests();
    EXPECT_EQ(gateway->IsAudioDevicePresent(), 0);
    EXPECT_EQ(gateway->QXHFG_Connect(Addr(0x02)), 0);
    EXPECT_EQ(Sent(HFG_CREATE_SERVICE_LINK), 0u);
    EXPECT_NE(Prompts().back().find(L"unavailable"), std::wstring::npos);

    SCOPED_TRACE("own disconnection under way");
    gateway->SetState(qxroles::HFSTATE_DISCONNECTING);
    sim.ClearRequests();
    const size_t boxes = Prompts().size();
    EXPECT_EQ(gateway->QXHFG_Connect(Addr(0x02)), 0);
    EXPECT_EQ(Prompts().size(), boxes);
    EXPECT_EQ(Sent(HFG_DISCONNECT_SERVICE_LINK), 1u);
}

// A connect asked while the gateway's own disconnect is under way ends that link first: the
// window hears the end of the unit the gateway held, never of the unit asked for.
TEST_F(HandsfreeGateway, AConnectWhileDisconnectingEndsTheHeldUnitsLink)
{
    AcceptedUnit(0x02);
    sim.AnswerWithStatus(HFG_DISCONNECT_SERVICE_LINK, BT_STATUS_PENDING, 1);
    ASSERT_EQ(gateway->QXHFG_Disconnect(), 1);
    ASSERT_EQ(gateway->State(), qxroles::HFSTATE_DISCONNECTING);
    LoseAudioLinkSilently(*families.gateways, channel);  // the stack lost it without its event
    recorder.Clear();
    EXPECT_EQ(gateway->QXHFG_Connect(Addr(0x01)), 0);
    const auto gone = recorder.Named(regmsg::Id::WM_HF_PROFILE_DISCONNECTED);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_TRUE(Same(AddressOf(gone[0]), Addr(0x02)));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
}

// A link that comes up while the user disables the gateway (its connect and the
// uninitialisation's disconnect both pending) keeps the uninitialisation: the link is asked to
// end, the channel is deregistered and the waiter released; the window hears no connection.
TEST_F(HandsfreeGateway, ALinkArrivingWhileUninitialisingKeepsTheUninitialisation)
{
    Act([&](stacksim::StackWorld&) { families.gateways->unitsSilent = true; });
    ASSERT_EQ(gateway->QXHFG_Connect(Addr(0x02)), 1);
    ASSERT_EQ(gateway->State(), qxroles::HFSTATE_CONNECTING);
    sim.AnswerWithStatus(HFG_DISCONNECT_SERVICE_LINK, BT_STATUS_PENDING, 1);
    sim.ClearRequests();
    EXPECT_EQ(gateway->QXHFG_UnInitialize(), 0);
    ASSERT_EQ(gateway->State(), qxroles::HFSTATE_CLOSING);
    Act([&](stacksim::StackWorld& w) {
        const uint32_t unit = w.FindDevice(Addr(0x02).addr)->handle;
        families.gateways->UnitEvent(w, channel, HFG_EVENT_SERVICE_CONNECTED, unit);
        families.gateways->UnitEvent(w, channel, HFG_EVENT_SERVICE_DISCONNECTED, unit);
    });
    EXPECT_TRUE(gateway->WaitUninitialised(30000));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(Sent(HFG_DEREGISTER), 1u);
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECTED).empty());
}

// The unit's AT commands: what the gateway answers itself and what the agent decides.
TEST_F(HandsfreeGateway, AtCommandsAndTheAgent)
{
    AcceptedUnit(0x02);
    auto agent = std::make_shared<FakeAgent>();
    struct Row {
        const char* name;
        std::function<void(stacksim::StackWorld&)> unit;
        bool withAgent;
        bool refuse;
        std::string heard;
        const wchar_t* agentCall;
    };
    auto event = [&](uint8_t e) { return [&, e](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, channel, e, 0); }; };
    auto dial = [&](const char* n) { return [&, n](stacksim::StackWorld& w) { families.gateways->UnitDials(w, channel, n); }; };
    const Row rows[] = {
        {"DTMF", event(HFG_EVENT_GENERATE_DTMF), false, false, "OK", nullptr},
        {"subscriber number", event(HFG_EVENT_QUERY_SUBSCRIBER_NUMBER), false, false, "OK", nullptr},
        {"call list", event(HFG_EVENT_LIST_CURRENT_CALLS), false, false, "+CME ERROR: 4", nullptr},
        {"AT data", [&](stacksim::StackWorld& w) { families.gateways->UnitSendsAt(w, channel, "AT+XAPL=1"); }, false, false,
         "+CME ERROR: 4", nullptr},
        {"operator", event(HFG_EVENT_QUERY_NETWORK_OPERATOR), false, false, "+COPS: 0,0,\"Skype\"", nullptr},
        {"dial without agent", dial("5551234"), false, false, "+CME ERROR: 20", nullptr},
        {"answer without agent", event(HFG_EVENT_ANSWER_CALL), false, false, "+CME ERROR: 1", nullptr},
        {"dial", dial("5551234"), true, false, "OK", L"DialNumber 5551234"},
        {"dial refused", dial("5551234"), true, true, "+CME ERROR: 20", L"DialNumber 5551234"},
        {"empty number", dial(""), true, false, "+CME ERROR: 20", nullptr},
        {"redial", event(HFG_EVENT_REDIAL), true, false, "OK", L"Redial"},
        {"answer", event(HFG_EVENT_ANSWER_CALL), true, false, "OK", L"AnswerCall"},
        {"hang-up refused is still OK", event(HFG_EVENT_HANGUP), true, true, "OK", L"Hangup"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway->AttachAgent(row.withAgent ? agent : nullptr);
        if (row.withAgent)
            gateway->SetAgentState(qxroles::AGENTSTATE_CONNECTED);
        agent->refuse = row.refuse;
        const size_t calls = agent->Calls().size();
        const size_t before = Heard().size();
        Act(row.unit);
        ASSERT_TRUE(WaitHeard(before + 1));
        const auto heard = Heard();
        bool found = false;
        for (size_t i = before; i < heard.size(); ++i)
            found = found || heard[i] == row.heard;
        EXPECT_TRUE(found) << heard.back();
        if (row.agentCall) {
            ASSERT_EQ(agent->Calls().size(), calls + 1);
            EXPECT_EQ(agent->Calls().back(), row.agentCall);
        } else {
            EXPECT_EQ(agent->Calls().size(), calls);
        }
    }
}

// Uninitialising: at once when idle; while connected it waits for the link to go; a
// disconnect refused outright finishes at once.
TEST_F(HandsfreeGateway, UnInitialize)
{
    AcceptedUnit(0x02);
    EXPECT_EQ(gateway->QXHFG_UnInitialize(), 0);
    EXPECT_TRUE(gateway->WaitUninitialised(10000));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(Sent(HFG_DEREGISTER), 1u);

    ASSERT_EQ(gateway->QXHFG_Initialize(kOwner, L"Skype"), 1);
    gateway->SetState(qxroles::HFSTATE_CONNECTED);  // no link behind it: the disconnect is refused
    EXPECT_EQ(gateway->QXHFG_UnInitialize(), 1);
    EXPECT_TRUE(gateway->WaitUninitialised(0));
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(Sent(HFG_DEREGISTER), 2u);

    ASSERT_EQ(gateway->QXHFG_Initialize(kOwner, L"Skype"), 1);
    EXPECT_EQ(gateway->QXHFG_UnInitialize(), 1);
    EXPECT_TRUE(gateway->WaitUninitialised(0));
    EXPECT_EQ(gateway->QXHFG_Initialize(0, L"Skype"), 0);
}

// Windows 6 opens the sound control panel by its full path instead of switching devices.
TEST_F(HandsfreeGateway, SwitchAudioDevices)
{
    std::vector<std::wstring> launched;
    qxroles::SetShellRunner([&](const std::wstring& verb, const std::wstring& file, const std::wstring& parameters) {
        launched = {verb, file, parameters};
    });
    const _BD_ADDR unit = Addr(0x02);
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, unit); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST));
    ASSERT_EQ(gateway->RespondConnectRequest(unit, true), 1);
    seams::PinWindowsVersion(6, 1);
    EXPECT_EQ(gateway->SwitchAudioDevices(0, unit), 1);
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(gateway->SwitchAudioDevices(1, unit), 0);
    ASSERT_TRUE(qxroles::WaitForShellLaunches(30000));
    ASSERT_EQ(launched.size(), 3u);
    EXPECT_EQ(launched[0], L"runas");
    EXPECT_EQ(launched[1], qxroles::ControlPanelPath());
    EXPECT_GT(launched[1].size(), std::wstring(L"\\control.exe").size());
    EXPECT_EQ(launched[1].substr(launched[1].size() - 12), L"\\control.exe");
    EXPECT_EQ(launched[2], L"/name Microsoft.AudioDevicesAndSoundThemes");

    seams::PinWindowsVersion(5, 1);
    launched.clear();
    EXPECT_EQ(gateway->SwitchAudioDevices(1, Addr(0x01)), 0) << "another device's request";
    EXPECT_EQ(gateway->SwitchAudioDevices(1, unit), 1);
    EXPECT_TRUE(launched.empty());
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        ASSERT_EQ(devices.sets.size(), 2u) << "playback and recording to the endpoint";
        EXPECT_EQ(devices.sets[0].device, 1u);
        EXPECT_EQ(devices.sets[1].device, 1u);
    }
    seams::UnpinWindowsVersion();
    qxroles::SetShellRunner(nullptr);

    gateway->QXHFG_UnInitialize();
    EXPECT_EQ(gateway->SwitchAudioDevices(1, unit), 0) << "not registered";
}

// The sound control panel of Windows 6 asks the user for consent before it opens: while the
// question is up, the unit's events still reach the gateway (no lock of its is held across it)
// and the window that asked goes on.
TEST_F(HandsfreeGateway, TheUnitsEventsComeWhileThePanelWaitsForConsent)
{
    const _BD_ADDR unit = Addr(0x02);
    HeldConsentPanel panel;
    AcceptedUnit(0x02);
    ASSERT_TRUE(panel.Ask(6, 1, [&] { return gateway->SwitchAudioDevices(1, unit); }));

    Act([&](stacksim::StackWorld& w) { families.gateways->UnitDisconnects(w, channel, BEC_USER_TERMINATED); });
    EXPECT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_DISCONNECTED)) << "the unit's end waited for the user";
    EXPECT_EQ(gateway->State(), qxroles::HFSTATE_IDLE);
    EXPECT_TRUE(panel.WindowWentOn()) << "the window waited for the user";

    EXPECT_TRUE(panel.Answer());
    EXPECT_EQ(panel.Switched(), 0);
}

// The switch asked for at a unit's connection is answered (the question, the queue) after the
// unit's link ended and the devices were given back: no default moves to the endpoint.
TEST_F(HandsfreeGateway, ASwitchAnsweredAfterTheLinkEndedChangesNoDefault)
{
    const _BD_ADDR unit = Addr(0x02);
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, unit); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST));
    ASSERT_EQ(gateway->RespondConnectRequest(unit, true), 1);
    ASSERT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST).size(), 1u);
    EXPECT_EQ(gateway->QXHFG_Disconnect(&unit), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_DISCONNECTED));
    ASSERT_TRUE(gateway->WaitDisconnected(10000));
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.sets.clear();
    }
    seams::PinWindowsVersion(5, 1);
    EXPECT_EQ(gateway->SwitchAudioDevices(1, unit), 0);
    seams::UnpinWindowsVersion();
    std::lock_guard<std::mutex> guard(devices.lock);
    EXPECT_TRUE(devices.sets.empty());
}

// The agent's audio paths point at the endpoint while a unit is connected and come back after.
TEST_F(HandsfreeGateway, AgentPathsSavedSetAndRestored)
{
    auto agent = std::make_shared<FakeAgent>();
    gateway->AttachAgent(agent);
    AcceptedUnit(0x02);
    EXPECT_EQ(agent->paths[0], kEndpointMic);
    EXPECT_EQ(agent->paths[1], kEndpoint);
    EXPECT_EQ(agent->paths[2], kEndpoint);
    ASSERT_EQ(gateway->QXHFG_Disconnect(), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_HF_PROFILE_DISCONNECTED));
    EXPECT_EQ(agent->paths[0], L"Microphone");
    EXPECT_EQ(agent->paths[1], L"Speakers");
    EXPECT_EQ(agent->paths[2], L"Speakers");
}

// The agent's calls against a connected unit, on a manual clock.
class GatewayCalls : public HandsfreeGateway {
protected:
    void SetUp() override
    {
        HandsfreeGateway::SetUp();
        gateway->AttachAgent(agent);
        gateway->SetAgentState(qxroles::AGENTSTATE_CONNECTED);
        seams::SetClock(&clock);
    }
    void TearDown() override
    {
        seams::SetClock(nullptr);
        HandsfreeGateway::TearDown();
    }
    size_t Count(const std::string& line)
    {
        size_t n = 0;
        for (const std::string& heard : Heard())
            n += heard == line;
        return n;
    }
    bool WaitCount(const std::string& line, size_t count)
    {
        return testsupport::WaitUntil([&] { return Count(line) >= count; });
    }
    // the notification pauses between rings, its end on the clock fixed
    bool WaitPaused() { return testsupport::WaitUntil([&] { return gateway->RingPaused(); }); }
    bool WaitRingingEnds() { return testsupport::WaitUntil([&] { return !gateway->Ringing(); }); }

    seams::ManualClock clock;
    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    const std::string clip = "+CLIP: \"5551234\",129";
};

// An agent ringing three times at once rings the unit once, with the caller's number, and again
// after each 2 s pause until the call is answered.
TEST_F(GatewayCalls, IncomingCallRingsOncePerPause)
{
    AcceptedUnit(0x02);
    gateway->OnAgentIncomingCall();
    EXPECT_EQ(Count("+CIEV: 3,1"), 1u);
    for (int i = 0; i < 3; ++i)
        gateway->OnAgentRing();
    ASSERT_TRUE(WaitCount(clip, 1));
    ASSERT_TRUE(WaitPaused());
    EXPECT_EQ(Count("RING"), 1u);
    EXPECT_EQ(Count(clip), 1u);
    clock.Advance(1999);
    EXPECT_EQ(Count("RING"), 1u);
    clock.Advance(1);
    ASSERT_TRUE(WaitCount(clip, 2));
    EXPECT_EQ(Count("RING"), 2u);

    gateway->OnAgentCallConnected();
    ASSERT_TRUE(WaitRingingEnds());
    EXPECT_EQ(Count("RING"), 2u);
    EXPECT_EQ(Count("+CIEV: 2,1"), 1u);
    EXPECT_EQ(Count("+CIEV: 3,0"), 1u);
}

// With SendRing 0 the unit gets the caller's number once and no ring.
TEST_F(GatewayCalls, WithoutSendRingTheNumberComesOnce)
{
    gateway->SetSendRingFlag(false);
    AcceptedUnit(0x02);
    gateway->OnAgentIncomingCall();
    gateway->OnAgentRing();
    ASSERT_TRUE(WaitCount(clip, 1));
    ASSERT_TRUE(WaitRingingEnds());
    EXPECT_EQ(Count("RING"), 0u);
    EXPECT_EQ(Count(clip), 1u);
}

// A call with no unit asks the main window for the headset; the unit then connecting gets the
// call set-up and the ringing; the agent hanging up ends the ringing before the indicators clear.
TEST_F(GatewayCalls, CallWithoutUnitAsksForTheHeadset)
{
    gateway->OnAgentIncomingCall();
    const auto asked = recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECT_HEADSET);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].wParam, 0u);
    AcceptedUnit(0x02);
    EXPECT_EQ(Count("+CIEV: 3,1"), 1u);
    ASSERT_TRUE(WaitCount("RING", 1));

    gateway->OnAgentDisconnected();
    EXPECT_FALSE(gateway->Ringing()) << "the hang-up waited for the ringing to end";
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_IDLE);
    const auto heard = Heard();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[heard.size() - 2], "+CIEV: 2,0");
    EXPECT_EQ(heard.back(), "+CIEV: 3,0");
    EXPECT_EQ(Count("RING"), 1u);
}

// An outgoing call: call set-up 2, then 3 once the far side is alerted; the unit hears no ring.
TEST_F(GatewayCalls, OutgoingCallIsAlerted)
{
    AcceptedUnit(0x02);
    gateway->OnAgentOutgoingCall();
    EXPECT_EQ(Count("+CIEV: 3,2"), 1u);
    gateway->OnAgentRing();
    ASSERT_TRUE(WaitCount("+CIEV: 3,3", 1));
    ASSERT_TRUE(WaitRingingEnds());
    EXPECT_EQ(Count("RING"), 0u);
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECT_HEADSET).empty());
}

// The voice application's name picks the first agent whose name contains it; an empty name or
// one matching nothing attaches none, and a refused attach leaves the gateway without one.
TEST_F(HandsfreeGateway, AgentLinkAttachesTheNamedAgent)
{
    FakeCatalog catalog;
    qxroles::SetAgentCatalog(&catalog);
    struct Row {
        const char* name;
        const wchar_t* application;
        bool refuse;
        const wchar_t* attached;
        uint32_t state;
    } rows[] = {
        {"empty name", L"", false, nullptr, qxroles::AGENTSTATE_NONE},
        {"no match", L"Teams", false, nullptr, qxroles::AGENTSTATE_NONE},
        {"part of a name", L"Skype", false, L"SkypeAgent", qxroles::AGENTSTATE_ATTACHED},
        {"class without ProgID", L"<unkown>", false, L"<unkown>", qxroles::AGENTSTATE_ATTACHED},
        {"refused", L"Phone", true, L"PhoneBridge", qxroles::AGENTSTATE_NONE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway = std::make_unique<CQXHandsfree_AG>();
        catalog.attached.clear();
        catalog.refuse = row.refuse;
        EXPECT_EQ(gateway->QXHFG_Initialize(kOwner, row.application), 1) << "registers with or without an agent";
        EXPECT_EQ(gateway->AgentState(), row.state);
        if (row.attached) {
            ASSERT_EQ(catalog.attached.size(), 1u);
            EXPECT_EQ(catalog.attached[0], row.attached);
        } else {
            EXPECT_TRUE(catalog.attached.empty());
        }
        EXPECT_EQ(catalog.live, row.state == qxroles::AGENTSTATE_ATTACHED ? 1 : 0);
    }

    // the agent's events reach the gateway; state 0 detaches and releases, 1 attaches again
    gateway = std::make_unique<CQXHandsfree_AG>();
    catalog.refuse = false;
    ASSERT_EQ(gateway->QXHFG_Initialize(kOwner, L"Skype"), 1);
    ASSERT_EQ(catalog.live, 1);
    catalog.events(qxroles::AgentEvent::Connected);
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_CONNECTED);
    catalog.events(qxroles::AgentEvent::Idle);
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_IDLE);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_VOIP_DISCONNECTED).size(), 1u);
    EXPECT_EQ(gateway->SetAgentState(qxroles::AGENTSTATE_NONE), 1);
    EXPECT_EQ(catalog.live, 0);
    EXPECT_EQ(gateway->SetAgentState(qxroles::AGENTSTATE_ATTACHED), 1);
    EXPECT_EQ(catalog.live, 1);
    catalog.refuse = true;
    gateway->SetAgentState(qxroles::AGENTSTATE_NONE);
    EXPECT_EQ(gateway->SetAgentState(qxroles::AGENTSTATE_ATTACHED), 0);
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_NONE);
    gateway.reset();
    EXPECT_EQ(catalog.live, 0);
}

// An agent whose dialling holds the callback thread until the test lets it go.
class HeldAgent : public FakeAgent {
public:
    int32_t DialNumber(const std::wstring& number) override
    {
        std::unique_lock<std::mutex> held(lock);
        entered = true;
        changed.notify_all();
        changed.wait(held, [&] { return released; });
        ownerAliveOnLeaving = !ownerGone;
        held.unlock();
        return FakeAgent::DialNumber(number);
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<bool> ownerGone{false};
    bool ownerAliveOnLeaving = false;
};

// A gateway destroyed while a callback runs inside it deregisters its channel first and is
// freed only once the callback has left.
TEST_F(HandsfreeGateway, DestroyedWhileACallbackRunsInside)
{
    AcceptedUnit(0x02);
    auto agent = std::make_shared<HeldAgent>();
    gateway->AttachAgent(agent);
    gateway->SetAgentState(qxroles::AGENTSTATE_CONNECTED);
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitDials(w, channel, "5551234"); });
    {
        std::unique_lock<std::mutex> held(agent->lock);
        ASSERT_TRUE(agent->changed.wait_for(held, std::chrono::seconds(10), [&] { return agent->entered; }));
    }
    const size_t deregistered = Sent(HFG_DEREGISTER);
    const HfgChannel* raw = gateway->Channel();
    std::thread teardown([&] {
        gateway.reset();
        agent->ownerGone = true;
    });
    // the stack no longer delivers to the channel before the callback is let go
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Sent(HFG_DEREGISTER) == deregistered + 1; }));
    EXPECT_FALSE(agent->ownerGone);
    agent->Release();
    teardown.join();
    EXPECT_TRUE(agent->ownerAliveOnLeaving);
    EXPECT_FALSE(qxroles::RoleChannels().IsOpen(raw)) << "the channel's key is closed";
}

// The timer fires once on the clock seam unless killed; a killed one never fires.
TEST(OneShotTimer, FiresOnTheClockUnlessKilled)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    std::atomic<int> fired{0};
    {
        qxroles::OneShotTimer timer;
        const uint32_t first = timer.Start(30000, [&](uint32_t) { ++fired; });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() == 1; }));
        clock.Advance(29999);
        EXPECT_EQ(timer.Running(), first);
        clock.Advance(1);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return fired == 1; }));
        EXPECT_EQ(timer.Running(), 0u);

        const uint32_t second = timer.Start(30000, [&](uint32_t) { fired += 10; });
        EXPECT_NE(second, first);
        timer.Kill(first);
        EXPECT_EQ(timer.Running(), second) << "another timer's id kills nothing";
        timer.Kill(second);
        clock.Advance(60000);
    }
    EXPECT_EQ(fired, 1);
    seams::SetClock(nullptr);
}

// A restart while the procedure is held (its receiver hangs) returns at once; the held
// procedure's thread is joined when the timer stops.
TEST(OneShotTimer, AStartNeverWaitsForARunningProcedure)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<bool> restarted{false};
    {
        qxroles::OneShotTimer timer;
        timer.Start(10, [&](uint32_t) {
            std::unique_lock<std::mutex> held(lock);
            entered = true;
            changed.notify_all();
            changed.wait_for(held, std::chrono::seconds(120), [&] { return released; });
        });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiters() == 1; }));
        clock.Advance(10);
        {
            std::unique_lock<std::mutex> held(lock);
            ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(60), [&] { return entered; }));
        }
        std::thread restart([&] {
            timer.Start(30000, [](uint32_t) {});
            restarted = true;
        });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return restarted.load(); }));
        {
            std::lock_guard<std::mutex> held(lock);
            released = true;
        }
        changed.notify_all();
        restart.join();
    }
    seams::SetClock(nullptr);
}

} // namespace

#ifdef _WIN32
#include "testing/com_registration.h"
#include "testing/dll_export.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

namespace {

using rolestest::Addr;

std::wstring StandIn()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path = exe;
    return L"\"" + path.substr(0, path.rfind(L'\\') + 1) + L"VoiceAgentStandIn.dll\"";
}

// The stand-in agent registered in the agents' category, found and called as the product does.
class RegisteredAgent : public HandsfreeGateway {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::Regsvr32(StandIn()), 0u); }
    static void TearDownTestSuite() { testing_support::Regsvr32(L"/u " + StandIn()); }
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        log = (folder / "agent.log").string();
        _putenv(("VLT_VOICE_AGENT_LOG=" + log).c_str());
        _putenv("VLT_VOICE_AGENT=caller=5551234");
        module = LoadLibraryW(L"VoiceAgentStandIn.dll");
        ASSERT_NE(module, nullptr);
        fire = testing_support::Export<BOOL(WINAPI*)(unsigned)>(module, "VoiceAgentStandIn_Fire");
        live = testing_support::Export<LONG(WINAPI*)()>(module, "VoiceAgentStandIn_LiveObjects");
        ASSERT_TRUE(fire && live);
        HandsfreeGateway::SetUp();
        qxroles::SetAgentCatalog(nullptr);  // the system's: the registrations
    }
    void TearDown() override
    {
        HandsfreeGateway::TearDown();
        _putenv("VLT_VOICE_AGENT=");
        _putenv("VLT_VOICE_AGENT_LOG=");
        CoUninitialize();
    }
    std::string Log()
    {
        std::string text;
        files::ReadWholeFile(log, text);
        return text;
    }

    testing_support::TempFolder folder{"voice_agent"};
    std::string log;
    HMODULE module = nullptr;
    BOOL(WINAPI* fire)(unsigned) = nullptr;
    LONG(WINAPI* live)() = nullptr;
};

// Both registered classes are found, one by its ProgID's first part and one as "<unkown>"; the
// audio page's default name attaches the first: created, advised, started, refreshed.
TEST_F(RegisteredAgent, FoundAttachedAndHeard)
{
    std::vector<std::wstring> names;
    for (const qxroles::AgentEntry& entry : gateway->GetAvailableAgents())
        names.push_back(entry.name);
    EXPECT_NE(std::find(names.begin(), names.end(), L"SkypeVoiceStandIn"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"<unkown>"), names.end());

    // initialised again with the registrations to ask (the channel stays the fixture's)
    ASSERT_EQ(gateway->QXHFG_UnInitialize(), 1);
    ASSERT_EQ(gateway->QXHFG_Initialize(kOwner, L"Skype"), 1);
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_ATTACHED);
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(Log(), "Start\nRefresh\n");

    // events come from the agent's own thread
    ASSERT_TRUE(fire(5));  // AgentIncomingCall, no unit connected
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_INCOMING_CALL);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_HF_PROFILE_CONNECT_HEADSET).size(), 1u);
    AcceptedUnit(0x02);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (const std::string& line : Heard())
            if (line == "+CLIP: \"5551234\",129")
                return true;
        return false;
    }));
    ASSERT_TRUE(fire(7));  // AgentCallConnected
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !gateway->Ringing(); }));
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitDials(w, channel, "5551234"); });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Log().find("DialNumber 0 5551234\n") != std::string::npos; }));
    EXPECT_NE(Log().find("GetCallerNumber 1\n"), std::string::npos);

    EXPECT_EQ(gateway->SetAgentState(qxroles::AGENTSTATE_NONE), 1);
    // a command the callback thread forwarded holds the agent until it has answered
    EXPECT_TRUE(testsupport::WaitUntil([&] { return live() == 0; })) << "unadvised and released";
    EXPECT_TRUE(fire(4)) << "no sink is left to call";
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_NONE);
}

// An agent that starts but refuses the refresh is unadvised and released: nothing stays alive
// and the gateway has no agent.
TEST_F(RegisteredAgent, PartialAttachIsUndone)
{
    _putenv("VLT_VOICE_AGENT=Refresh=0x80004005");
    ASSERT_EQ(gateway->QXHFG_UnInitialize(), 1);
    ASSERT_EQ(gateway->QXHFG_Initialize(kOwner, L"Skype"), 1);
    EXPECT_EQ(Log(), "Start\nRefresh\n");
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_NONE);
    EXPECT_EQ(live(), 0);
    EXPECT_TRUE(fire(4));
    EXPECT_EQ(gateway->AgentState(), qxroles::AGENTSTATE_NONE);
}

} // namespace
#endif

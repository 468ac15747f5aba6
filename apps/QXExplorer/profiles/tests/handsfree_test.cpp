// The frame's side of the hands-free gateway, the hands-free unit and the headset
// gateway, with the real roles on the simulated stack.
#include "profile_fixture.h"

#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/owner_messages.h"
#include "stack_sim/audio_channels.h"

#include "bt_hfg_layout.h"
#include "cookie_table.h"

#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace profiletest;
using regmsg::Id;
using qxroles::CQXHandsfree_AG;
using qxroles::CQXHeadset_AG;

class HandsfreeHandling : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        Server(ProfScoAG, "Sco Hands-free Audio");
        Drop();
        AddLocalServices({{0x111F, "Handsfree Audio Gateway"}, {0x1112, "Headset Audio Gateway"}, {0x111E, "Handsfree"}});
        ASSERT_EQ(gateway.QXHFG_Initialize(kOwner, L"Skype"), 1);
        ASSERT_EQ(headset.QXHSG_Initialize(kOwner), 1);
        Drop();
        ClearLog();
    }
    uint32_t ChannelOf(HfgChannel* channel) { return cookies::ToCookie(channel); }
    void UnitConnects(HfgChannel* channel, uint8_t last)
    {
        const uint32_t cookie = ChannelOf(channel);
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, cookie, Addr(last)); });
    }
    size_t Sent(uint32_t opcode)
    {
        size_t n = 0;
        for (const auto& logged : sim.Requests())
            n += logged.request.opcode() == opcode;
        return n;
    }
    CQXHandsfree_AG& gateway = CQXHandsfree_AG::Gateway();
    CQXHeadset_AG& headset = CQXHeadset_AG::Gateway();
};

// The default headset's unit connects to the gateway: no question; WM_HF_PROFILE_CONNECTED
// with 0x60000 and the "Connected" popup with the service's name.
TEST_F(HandsfreeHandling, TheDefaultHeadsetIsAcceptedWithoutADialog)
{
    CDevice* carKit = AddDevice(0x05, "Car Kit", {0x111E});
    CService* unit = ServiceOf(carKit, 0x111E);
    unit->m_strName = L"Car Kit Handsfree";
    QXSettings().SetDefaultHeadset(unit);
    UnitConnects(gateway.Channel(), 0x05);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECTED));
    EXPECT_TRUE(profiles.dialogs.empty());
    EXPECT_EQ(gateway.State(), qxroles::HFSTATE_CONNECTED);
    EXPECT_EQ(Entries({"msg WM_HF_PROFILE_CONNECT_REQUEST", "msg WM_HF_PROFILE_CONNECTED"}),
              (std::vector<std::string>{"msg WM_HF_PROFILE_CONNECT_REQUEST 327680 " + AddressText(0x05),
                                        "msg WM_HF_PROFILE_CONNECTED 393216 " + AddressText(0x05)}));
    EXPECT_EQ(Popups(), std::vector<std::string>{"50082 Car Kit Handsfree"});
    EXPECT_EQ(unit->m_bConnected, 1);
    EXPECT_EQ(carKit->m_nState, DWORD(DEVICESTATE_CONNECTED));
    EXPECT_EQ(LocalServiceOf(0x111F)->m_bConnected, 1);
    EXPECT_EQ(Text(LocalServiceOf(0x111F)->m_strConnectionText[0]), "Car Kit(" + AddressText(0x05) + ")");

    // the link goes: the service and the local service are free again
    ClearLog();
    const _BD_ADDR address = Addr(0x05);
    gateway.QXHFG_Disconnect(&address);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_DISCONNECTED));
    EXPECT_EQ(Popups(), std::vector<std::string>{"50083 Car Kit Handsfree"});
    EXPECT_EQ(unit->m_bConnected, 0);
    EXPECT_EQ(LocalServiceOf(0x111F)->m_bConnected, 0);
    // the device's link goes after the service's event, and the device is disconnected
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        Deliver();
        return carKit->m_nState == DWORD(DEVICESTATE_DISCONNECTED);
    })) << carKit->m_nState;
}

// An incoming hands-free connection while the A2DP question is open: that dialog gives up
// focus and mode before the hands-free question opens and gets the focus back after it; a
// headset's question sends WM_CANCELMODE first. Each notice is a sent window message, so none
// is sent with the dialogs' lock held: another thread takes it while the notice runs.
TEST_F(HandsfreeHandling, TheOpenStereoQuestionGivesWayToTheHandsfreeQuestion)
{
    AddDevice(0x02, "Headset", {0x111E, 0x1108, 0x110B});
    size_t notices = 0, sentUnderTheLock = 0;
    profiles.duringNotice = [&] {
        ++notices;
        bool taken = false;
        std::thread other([&] {
            // held by the sending thread, which waits here: only a held lock reaches the deadline
            taken = testsupport::WaitUntil([&] { return flow->Dialogs().lock.try_lock(); }, 2000);
            if (taken)
                flow->Dialogs().lock.unlock();
        });
        other.join();
        sentUnderTheLock += taken ? 0 : 1;
    };
    struct Row {
        bool headsetRole;
        std::vector<std::string> order;
    };
    const Row rows[] = {
        {false, {"a2dp dialog open", "a2dp dialog WM_KILLFOCUS", "a2dp dialog WM_CANCELMODE", "hf dialog open",
                 "hf dialog answer 1", "a2dp dialog WM_SETFOCUS", "a2dp dialog answer 1"}},
        {true, {"a2dp dialog open", "a2dp dialog WM_CANCELMODE", "a2dp dialog WM_KILLFOCUS", "hf dialog open",
                "hf dialog answer 1", "a2dp dialog WM_SETFOCUS", "a2dp dialog answer 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.headsetRole ? "headset" : "hands-free");
        profiles.a2dpAnswer = [&] {
            UnitConnects(row.headsetRole ? headset.Channel() : gateway.Channel(), 0x02);
            EXPECT_TRUE(Deliver(row.headsetRole ? Id::WM_HS_PROFILE_CONNECT_REQUEST : Id::WM_HF_PROFILE_CONNECT_REQUEST));
            return intptr_t(qxprofiles::kAnswerOk);
        };
        ClearLog();
        PostToFrame(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02)));
        EXPECT_EQ(Entries({"a2dp dialog", "hf dialog"}), row.order);
        EXPECT_EQ(flow->Dialogs().a2dp, nullptr);
        EXPECT_EQ(flow->Dialogs().handsfree, nullptr);
        EXPECT_EQ(flow->Dialogs().headset, nullptr);
    }
    // the other way round: the hands-free question open when the A2DP question comes
    profiles.hfAnswer = [&] {
        profiles.a2dpAnswer = [] { return intptr_t(qxprofiles::kAnswerOk); };
        PostToFrame(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02)));
        return intptr_t(qxprofiles::kAnswerCancel);
    };
    const _BD_ADDR address = Addr(0x02);
    gateway.QXHFG_Disconnect(&address);
    Drop();
    ClearLog();
    UnitConnects(gateway.Channel(), 0x02);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECT_REQUEST, 2));
    EXPECT_EQ(Entries({"a2dp dialog", "hf dialog"}),
              (std::vector<std::string>{"hf dialog open", "hf dialog WM_KILLFOCUS", "hf dialog WM_CANCELMODE",
                                        "a2dp dialog open", "a2dp dialog answer 1", "hf dialog WM_SETFOCUS",
                                        "hf dialog answer 2"}));
    EXPECT_EQ(notices, 9u);
    EXPECT_EQ(sentUnderTheLock, 0u);
}

// The A2DP question comes while the hands-free question and another question are open; the
// other one's loop ends while the hands-free dialog is being told, and its handler lets it go.
// It is still told its notices as a live object (a real dialog's window is gone by then, so
// they do nothing), freed once they are sent, and is not told WM_SETFOCUS afterwards.
TEST_F(HandsfreeHandling, AQuestionEndingDuringTheNoticesIsFreedAfterThem)
{
    AddDevice(0x02, "Headset", {0x111E, 0x1108, 0x110B});
    class EndingDialog : public qxprofiles::RequestDialog {
    public:
        explicit EndingDialog(stacktest::FakeFrame& log) : log_(log) {}
        ~EndingDialog() override { log_.Record("ending dialog freed"); }
        intptr_t RunModal() override { return qxprofiles::kAnswerCancel; }
        void Notify(qxprofiles::DialogNotice notice) override
        {
            log_.Record("ending dialog notice " + std::to_string(notice));
        }

    private:
        stacktest::FakeFrame& log_;
    };
    std::shared_ptr<qxprofiles::RequestDialog> ending = std::make_shared<EndingDialog>(frame);
    qxprofiles::RequestDialogs& dialogs = flow->Dialogs();
    profiles.hfAnswer = [&] {
        {
            std::lock_guard<std::recursive_mutex> guard(dialogs.lock);
            dialogs.headset = ending;
        }
        profiles.duringNotice = [&] {
            if (!ending)
                return;
            // the other question's loop ended: its handler clears it and drops its reference
            {
                std::lock_guard<std::recursive_mutex> guard(dialogs.lock);
                dialogs.headset.reset();
            }
            ending.reset();
        };
        PostToFrame(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02)));
        return intptr_t(qxprofiles::kAnswerOk);
    };
    UnitConnects(gateway.Channel(), 0x02);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECT_REQUEST));
    EXPECT_EQ(Entries({"a2dp dialog", "hf dialog", "ending dialog"}),
              (std::vector<std::string>{"hf dialog open", "hf dialog WM_KILLFOCUS", "hf dialog WM_CANCELMODE",
                                        "ending dialog notice 8", "ending dialog notice 31", "ending dialog freed",
                                        "a2dp dialog open", "a2dp dialog answer 1", "hf dialog WM_SETFOCUS",
                                        "hf dialog answer 1"}));
    EXPECT_EQ(dialogs.headset, nullptr);
}

// The remote device drops the link while the question is open: the later answer finds the
// role outside its request state and changes nothing.
TEST_F(HandsfreeHandling, ALateAnswerChangesNothing)
{
    AddDevice(0x02, "Car Kit", {0x111E});
    profiles.hfAnswer = [&] {
        const uint32_t cookie = ChannelOf(gateway.Channel());
        Act([&](stacksim::StackWorld& w) {
            families.gateways->UnitEvent(w, cookie, HFG_EVENT_SERVICE_DISCONNECTED, 0);
        });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; }));
        return intptr_t(qxprofiles::kAnswerOk);
    };
    UnitConnects(gateway.Channel(), 0x02);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECT_REQUEST));
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"hf Handsfree"});
    EXPECT_EQ(gateway.State(), qxroles::HFSTATE_IDLE);
    Deliver();
    EXPECT_TRUE(Entries({"msg WM_HF_PROFILE_CONNECTED"}).empty());
}

// A device without the profile's service: a service of the class's label is added when the
// connection succeeds; on failure the temporary service goes after the popup.
TEST_F(HandsfreeHandling, TheTemporaryServiceIsKeptOnlyOnSuccess)
{
    CDevice* phone = AddDevice(0x01, "Phone", {0x1105}, 0x5A020C);
    const CString label = ServiceIndexMap().GetLabel(0x111E);
    PostToFrame(Id::WM_HF_PROFILE_CONNECTED, 0x40000 + 8, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x01)));
    EXPECT_EQ(Popups(), std::vector<std::string>{"50096 " + Text(label)});
    EXPECT_EQ(ServiceOf(phone, 0x111E), nullptr);
    EXPECT_EQ(LocalServiceOf(0x111F)->m_bConnected, 0);

    ClearLog();
    UnitConnects(gateway.Channel(), 0x01);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECTED));
    ASSERT_NE(ServiceOf(phone, 0x111E), nullptr);
    EXPECT_EQ(ServiceOf(phone, 0x111E)->m_strName, label);
    EXPECT_EQ(ServiceOf(phone, 0x111E)->m_bConnected, 1);
    EXPECT_EQ(Popups(), std::vector<std::string>{"50082 " + Text(label)});
}

// A request from a device the document does not hold is refused; without a document the role
// keeps waiting.
TEST_F(HandsfreeHandling, UnknownDevicesAreRefusedAndNoDocumentKeepsTheRoleWaiting)
{
    // the laptop's link is up already, so no link coming up adds it to the document first
    Act([](stacksim::StackWorld& w) { w.FindDevice(Addr(0x04).addr)->linkUp = true; });
    UnitConnects(gateway.Channel(), 0x04);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECT_REQUEST));
    EXPECT_TRUE(profiles.dialogs.empty());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; }));
    Deliver();

    frame.noDocument = true;
    UnitConnects(gateway.Channel(), 0x02);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECT_REQUEST, 2));
    EXPECT_TRUE(profiles.dialogs.empty());
    EXPECT_EQ(gateway.State(), qxroles::HFSTATE_CONNECT_REQUEST);
    frame.noDocument = false;
}

// The headset: asked, accepted; its connection, button and disconnection reach the voice
// agent's audio window first.
TEST_F(HandsfreeHandling, TheHeadsetsEventsReachTheVoiceAgent)
{
    CDevice* device = AddDevice(0x02, "Headset", {0x1108});
    UnitConnects(headset.Channel(), 0x02);
    ASSERT_TRUE(Deliver(Id::WM_HS_PROFILE_CONNECTED));
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"hf Headset"});
    EXPECT_EQ(ServiceOf(device, 0x1108)->m_bConnected, 1);
    EXPECT_EQ(LocalServiceOf(0x1112)->m_bConnected, 1);
    const uint32_t cookie = ChannelOf(headset.Channel());
    Act([&](stacksim::StackWorld& w) { families.gateways->UnitEvent(w, cookie, HFG_EVENT_HEADSET_BUTTON, 0); });
    ASSERT_TRUE(Deliver(Id::WM_HS_PROFILE_KEY_PRESSED));
    headset.QXHSG_Disconnect();
    ASSERT_TRUE(Deliver(Id::WM_HS_PROFILE_DISCONNECTED));
    // the connection first, the button, the disconnection last (the button also toggles the
    // audio link, whose notice comes when the stack reports it)
    std::vector<std::string> notices = Entries({"voice audio 13", "voice audio 14 0 0"});
    EXPECT_EQ(notices, (std::vector<std::string>{"voice audio 13 1 0 " + AddressText(0x02),
                                                 "voice audio 14 0 0 " + AddressText(0x02),
                                                 "voice audio 13 0 0 " + AddressText(0x02)}));
    EXPECT_EQ(ServiceOf(device, 0x1108)->m_bConnected, 0);
    EXPECT_EQ(LocalServiceOf(0x1112)->m_bConnected, 0);
    // the audio link's notices
    ClearLog();
    PostToFrame(Id::WM_HS_PROFILE_SCO_CONNECTED, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02)));
    PostToFrame(Id::WM_HS_PROFILE_SCO_DISCONNECTED, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02)));
    EXPECT_EQ(Entries({"voice audio"}), (std::vector<std::string>{"voice audio 14 0 1 " + AddressText(0x02),
                                                                  "voice audio 14 0 0 " + AddressText(0x02)}));
}

// "Set as default" twice on the same service leaves no default headset; the voice
// application's messages show its name, copied by the gateway.
TEST_F(HandsfreeHandling, SetAsDefaultTwiceAndTheVoiceApplicationsPopups)
{
    CDevice* device = AddDevice(0x02, "Headset", {0x1108});
    profiles.selected = ServiceOf(device, 0x1108);
    ASSERT_TRUE(flow->HandleCommand(32821));
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, profiles.selected);
    EXPECT_EQ(profiles.selected->m_bDefaultHeadset, 1);
    ASSERT_TRUE(flow->HandleCommand(32821));
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, nullptr);
    EXPECT_EQ(profiles.selected->m_bDefaultHeadset, 0);

    ClearLog();
    PostToFrame(Id::WM_HF_PROFILE_VOIP_DISCONNECTED, 0, std::make_unique<qxroles::Posted<std::wstring>>(L"Skype"));
    PostValue(Id::WM_HF_PROFILE_VOIP_CONNECTED, 0, 0x4444);
    EXPECT_EQ(Popups(), (std::vector<std::string>{"50083 Skype", "50082 "}));
}

// The default headset's connection when a call starts.
TEST_F(HandsfreeHandling, ACallConnectsTheDefaultHeadset)
{
    PostValue(Id::WM_HF_PROFILE_CONNECT_HEADSET, 0, 0);
    EXPECT_EQ(gateway.State(), qxroles::HFSTATE_IDLE) << "no default: nothing";
    CDevice* carKit = AddDevice(0x02, "Car Kit", {0x111E});
    QXSettings().SetDefaultHeadset(ServiceOf(carKit, 0x111E));
    PostValue(Id::WM_HF_PROFILE_CONNECT_HEADSET, 0, 0);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECTED));
    EXPECT_EQ(gateway.State(), qxroles::HFSTATE_CONNECTED);
    EXPECT_EQ(ServiceOf(carKit, 0x111E)->m_bConnected, 1);
}

// Two devices of one audio role: headset A holds the role's link while the user acts on
// headset B (the reminder of B's Connect cancelled, B's Disconnect as the voice agent sends
// it). A's link goes on untouched; A's own Disconnect then ends it with A's text.
TEST_F(HandsfreeHandling, AnEndStepForAnotherDeviceLeavesTheHeldLink)
{
    struct Role {
        const char* name;
        uint16_t serviceClass;
        std::function<HfgChannel*()> channel;
        std::function<uint32_t()> state;
        Id connected, disconnected;
    };
    const Role roles[] = {
        {"headset", 0x1108, [&] { return headset.Channel(); }, [&] { return headset.State(); },
         Id::WM_HS_PROFILE_CONNECTED, Id::WM_HS_PROFILE_DISCONNECTED},
        {"hands-free unit", 0x111E, [&] { return gateway.Channel(); }, [&] { return gateway.State(); },
         Id::WM_HF_PROFILE_CONNECTED, Id::WM_HF_PROFILE_DISCONNECTED},
    };
    const struct {
        const char* name;
        bool reminderCancel;  // else the Disconnect command
    } acts[] = {{"the reminder of B's Connect cancelled", true}, {"B's Disconnect", false}};
    CDevice* a = AddDevice(0x02, "Headset A", {0x1108, 0x111E});
    CDevice* b = AddDevice(0x05, "Headset B", {0x1108, 0x111E});
    for (const Role& role : roles) {
        size_t round = 0;  // Deliver counts a message's arrivals over the whole test
        for (const auto& act : acts) {
            ++round;
            SCOPED_TRACE(std::string(role.name) + ": " + act.name);
            CService* own = ServiceOf(a, role.serviceClass);
            CService* other = ServiceOf(b, role.serviceClass);
            UnitConnects(role.channel(), 0x02);
            ASSERT_TRUE(Deliver(role.connected, round));
            ASSERT_EQ(role.state(), qxroles::HFSTATE_CONNECTED);
            ASSERT_EQ(own->m_bConnected, 1);
            ClearLog();
            sim.ClearRequests();
            discoveryHost.selected = b;
            profiles.selected = other;
            if (act.reminderCancel) {
                QXSettings().GetGeneralPage()->m_bConnectionReminder = TRUE;
                discoveryHost.reminder = ReminderAnswer{false, true};
                ASSERT_TRUE(flow->HandleCommand(32792));
            } else {
                ASSERT_TRUE(flow->HandleCommand(32793));
            }
            Deliver();
            EXPECT_EQ(Sent(HFG_DISCONNECT_SERVICE_LINK), 0u) << "no disconnect asked of the stack";
            EXPECT_EQ(role.state(), qxroles::HFSTATE_CONNECTED);
            EXPECT_EQ(own->m_bConnected, 1);
            EXPECT_TRUE(Popups().empty());

            // A's own Disconnect ends A's link, with A's text
            ClearLog();
            discoveryHost.selected = a;
            profiles.selected = own;
            ASSERT_TRUE(flow->HandleCommand(32793));
            ASSERT_TRUE(Deliver(role.disconnected, round));
            EXPECT_EQ(Popups(), std::vector<std::string>{"50083 " + Text(own->m_strName)});
            EXPECT_EQ(own->m_bConnected, 0);
            EXPECT_TRUE(testsupport::WaitUntil([&] { return role.state() == qxroles::HFSTATE_IDLE; }));
            Deliver();
        }
    }
    discoveryHost.reminder = ReminderAnswer{true, true};
}

// A's connect question is answered after A's link went and B's request came to wait: the
// late Accept for A neither lets B in nor refuses it; B's own question then answers B. An
// answer that names another device than the waiting one does nothing (each audio role).
TEST_F(HandsfreeHandling, AConnectAnswerActsOnlyOnItsOwnDevicesRequest)
{
    AddDevice(0x02, "Car Kit A", {0x111E});
    AddDevice(0x05, "Car Kit B", {0x111E});
    int asked = 0;
    profiles.hfAnswer = [&] {
        if (asked++ > 0)
            return intptr_t(qxprofiles::kAnswerCancel);  // B's own question
        // while A's question is open: A's link goes, B's request comes to wait
        const uint32_t cookie = ChannelOf(gateway.Channel());
        Act([&](stacksim::StackWorld& w) {
            families.gateways->UnitEvent(w, cookie, HFG_EVENT_SERVICE_DISCONNECTED, 0);
        });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; }));
        UnitConnects(gateway.Channel(), 0x05);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_CONNECT_REQUEST; }));
        return intptr_t(qxprofiles::kAnswerOk);
    };
    UnitConnects(gateway.Channel(), 0x02);
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECT_REQUEST));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(gateway.State(), qxroles::HFSTATE_CONNECT_REQUEST) << "B still waits for its own question";
    EXPECT_TRUE(Entries({"msg WM_HF_PROFILE_CONNECTED"}).empty());
    // B's question (its request message) refuses B
    ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_DISCONNECTED));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(profiles.dialogs, (std::vector<std::string>{"hf Handsfree", "hf Handsfree"}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; }));
    EXPECT_TRUE(Entries({"msg WM_HF_PROFILE_CONNECTED"}).empty());

    // the roles' own answer: another device's is refused and changes nothing
    for (bool headsetRole : {false, true}) {
        SCOPED_TRACE(headsetRole ? "headset" : "hands-free");
        Drop();
        HfgChannel* channel = headsetRole ? headset.Channel() : gateway.Channel();
        auto respond = [&](uint8_t last, bool accept) {
            return headsetRole ? headset.RespondConnectRequest(Addr(last), accept)
                               : gateway.RespondConnectRequest(Addr(last), accept);
        };
        auto state = [&] { return headsetRole ? headset.State() : gateway.State(); };
        UnitConnects(channel, 0x02);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return state() == qxroles::HFSTATE_CONNECT_REQUEST; }));
        EXPECT_EQ(respond(0x05, true), 0);
        EXPECT_EQ(respond(0x05, false), 0);
        EXPECT_EQ(state(), qxroles::HFSTATE_CONNECT_REQUEST);
        EXPECT_EQ(respond(0x02, false), 1);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return state() == qxroles::HFSTATE_IDLE; }));
    }
    Drop();
}

// A unit's question is about one request: its "No", answered after the unit's link went and
// the unit came back asking again, refuses nothing, whether the link's end reached the window
// first (the question is ended) or not yet (the answer names the older request); the new
// request gets its own question.
TEST_F(HandsfreeHandling, AQuestionEndsWithItsLinkAndItsLateRefusalDropsNothing)
{
    AddDevice(0x02, "Car Kit", {0x111E});
    const struct {
        const char* name;
        bool endDelivered;
        std::vector<std::string> dialogs;
    } kRows[] = {
        {"the link's end reached the window", true,
         {"hf dialog open", "hf dialog WM_CLOSE", "hf dialog answer 2", "hf dialog open", "hf dialog answer 1"}},
        {"answered before it did", false,
         {"hf dialog open", "hf dialog answer 2", "hf dialog open", "hf dialog answer 1"}},
    };
    size_t round = 0;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        ++round;
        int asked = 0;
        profiles.hfAnswer = [&] {
            if (asked++ > 0)
                return intptr_t(qxprofiles::kAnswerOk);  // the new request's own question
            const uint32_t cookie = ChannelOf(gateway.Channel());
            Act([&](stacksim::StackWorld& w) { families.gateways->UnitDisconnects(w, cookie, BEC_USER_TERMINATED); });
            if (row.endDelivered)
                EXPECT_TRUE(Deliver(Id::WM_HF_PROFILE_DISCONNECTED, 2 * round - 1));
            else
                EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; }));
            // the unit is back and waits before its request reaches the window
            UnitConnects(gateway.Channel(), 0x02);
            EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_CONNECT_REQUEST; }));
            return intptr_t(qxprofiles::kAnswerCancel);
        };
        ClearLog();
        UnitConnects(gateway.Channel(), 0x02);
        ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECT_REQUEST, 2 * round - 1));
        EXPECT_EQ(gateway.State(), qxroles::HFSTATE_CONNECT_REQUEST) << "the late refusal refused nothing";
        ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_CONNECTED, round));
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(gateway.State(), qxroles::HFSTATE_CONNECTED);
        EXPECT_EQ(Entries({"hf dialog"}), row.dialogs);
        EXPECT_EQ(flow->Dialogs().handsfree, nullptr);
        const _BD_ADDR unit = Addr(0x02);
        gateway.QXHFG_Disconnect(&unit);
        ASSERT_TRUE(Deliver(Id::WM_HF_PROFILE_DISCONNECTED, 2 * round));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; }));
    }
}

} // namespace

// The profile connection events and the service commands, with the real profile
// manager on the simulated stack.
#include "profile_fixture.h"

#include "discovery/discovery_ids.h"
#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "roles/headset_ag.h"
#include "roles/profile_in_use.h"
#include "stack/bring_up.h"
#include "stack_sim/profile_manager.h"
#include "testing/artifacts.h"
#include "text_convert.h"

#include "bt_sdp_layout.h"
#include "btcoreapi/bt_pmgr.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace {

using namespace profiletest;
using regmsg::Id;

class ProfileEvents : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // no switching of the default devices in these cases
        if (CPrefHandsfree* page = QXSettings().GetHandsfreePage()) {
            page->m_bStereoAsk = FALSE;
            page->m_bStereoSwitch = FALSE;
        }
        AddLocalServices({{0x110A, "Stereo Audio Gateway"}, {0x110B, "Stereo Audio"}, {0x110C, "AV Remote Control"},
                          {0x1116, "Network Access Point"}, {0x1117, "Group Network"}, {0x1101, "Serial Port A"},
                          {0x1124, "Human Interface Device"}});
    }
    unsigned Connections(uint32_t id)
    {
        unsigned n = 0;
        Act([&](stacksim::StackWorld&) { n = families.profiles->Find(id)->status.u8(BtServiceStatus::kConnections); });
        return n;
    }
    void SourceWithTarget(uint8_t controller, unsigned targetConnectionsAfter);
    void StreamEndsWithTarget(uint8_t controller, unsigned targetConnectionsAfter);
    void SearchAfterAnUnstartedSearch(ReminderAnswer answer, bool removeAsked);
    size_t Sent(uint32_t opcode)
    {
        size_t n = 0;
        for (const auto& logged : sim.Requests())
            n += logged.request.opcode() == opcode;
        return n;
    }
};

// An A2DP source connection while the AV remote control target is connected: the target of
// another device gives way, that of the same device stays.
void ProfileEvents::SourceWithTarget(uint8_t controller, unsigned targetConnectionsAfter)
{
    AddDevice(0x01, "Phone", {0x110C});
    AddDevice(0x02, "Headset", {0x110B, 0x110C});
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    RemoteConnects(target, controller, 0x110E);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    ASSERT_EQ(manager.GetServiceInstance(target)->state, PROFILESTATE_CONNECTED);
    EXPECT_EQ(qxroles::AvrcpTargetInUse.load(), 1u);
    EXPECT_EQ(Entries({"media player values"}).size(), 1u);
    ClearLog();
    RemoteConnects(source, 0x02, 0x110B);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, 2));
    Deliver();
    EXPECT_EQ(Connections(target), targetConnectionsAfter);
    EXPECT_EQ(qxroles::A2dpSourceInUse.load(), 1u);
    EXPECT_EQ(qxroles::A2dpSourceAudioActive().load(), 1u);
    EXPECT_NE(flow->Events().A2dpNoticeTimer(), 0u) << "the 3 s notice waits";
    // the source server now names the headset
    EXPECT_EQ(std::memcmp(manager.ServerInstance(ProfA2dpSrc)->Address().addr, Addr(0x02).addr, 6), 0);
    EXPECT_EQ(Entries({"msg WM_PM_SWITCH_AUDIO_REQUEST"}), std::vector<std::string>{"msg WM_PM_SWITCH_AUDIO_REQUEST 4"});
    // the local source service shows the headset
    EXPECT_EQ(LocalServiceOf(0x110A)->m_bConnected, 1);
    EXPECT_EQ(Text(LocalServiceOf(0x110A)->m_strConnectionText[0]), "Headset(" + AddressText(0x02) + ")");
}

TEST_F(ProfileEvents, A2dpSourceDropsTheRemoteControlOfAnotherDevice) { SourceWithTarget(0x01, 0); }

TEST_F(ProfileEvents, A2dpSourceKeepsTheRemoteControlOfTheSameDevice) { SourceWithTarget(0x02, 1); }

// The end of a stereo link takes the remote control of its own device along; a remote control
// that another device connected meanwhile stays.
void ProfileEvents::StreamEndsWithTarget(uint8_t controller, unsigned targetConnectionsAfter)
{
    AddDevice(0x01, "Phone", {0x110C});
    AddDevice(0x02, "Headset", {0x110B, 0x110C});
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    RemoteConnects(source, 0x02, 0x110B);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    RemoteConnects(target, controller, 0x110E);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, 2));
    ASSERT_EQ(Connections(target), 1u);
    RemoteDisconnects(source, 0x02);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
    Deliver();
    EXPECT_EQ(Connections(target), targetConnectionsAfter);
}

TEST_F(ProfileEvents, TheStreamsEndKeepsAnotherDevicesRemoteControl) { StreamEndsWithTarget(0x01, 1); }

TEST_F(ProfileEvents, TheStreamsEndDropsItsOwnDevicesRemoteControl) { StreamEndsWithTarget(0x02, 0); }

// Connections that a device not in the document opens (status 27): the device and its
// service come in, named by the stack's configuration or the program's default names.
TEST_F(ProfileEvents, IncomingHidAndStereoFromUnknownDevicesAddTheDevice)
{
    const uint32_t hid = Server(ProfHidHost, "");
    const uint32_t source = Server(ProfA2dpSrc, "");
    RemoteConnects(hid, 0x07, 0x1124, BtStatus(27));
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    CDevice* keyboard = frame.document.FindDevice(Addr(0x07));
    ASSERT_NE(keyboard, nullptr);
    CService* service = ServiceOf(keyboard, 0x1124);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Text(service->m_strName), "human interface service");
    EXPECT_EQ(service->m_bConnected, 1);
    EXPECT_EQ(keyboard->m_nState, DWORD(DEVICESTATE_CONNECTED));
    EXPECT_NE(keyboard->m_dwFlags & DEVFLAG_IN_RANGE, 0u);
    EXPECT_TRUE(Popups().empty()) << "an incoming connection shows no popup";
    EXPECT_EQ(states->Connections(), 1);

    RemoteConnects(source, 0x08, 0x110B, BtStatus(27));
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, 2));
    CDevice* speaker = frame.document.FindDevice(Addr(0x08));
    ASSERT_NE(speaker, nullptr);
    ASSERT_NE(ServiceOf(speaker, 0x110B), nullptr);
    EXPECT_EQ(Text(ServiceOf(speaker, 0x110B)->m_strName), "Stereo Audio service");
    EXPECT_EQ(Entries({"shell 6"}).size(), 2u);
    // an unknown device opening anything else is not added
    const uint32_t port = Server(ProfSppServer, "Serial Port A");
    RemoteConnects(port, 0x09, 0x1101, BtStatus(27));
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, 3));
    EXPECT_EQ(frame.document.FindDevice(Addr(0x09)), nullptr);
    // a connected event of any other status is ignored
    ClearLog();
    PostToFrame(Id::WM_PM_PROFILE_CONNECTED, 15, std::make_unique<qxroles::Posted<ProfileEventNote>>(ProfileEventNote{source, {}, 0}));
    EXPECT_TRUE(Entries({"shell", "BroadcastDeviceSnapshot"}).empty());
}

// A known device's incoming stereo link asks whether to accept it (the A2DP question).
TEST_F(ProfileEvents, IncomingStereoFromAKnownDeviceAsksTheQuestion)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B});
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    profiles.a2dpAnswer = [] { return intptr_t(qxprofiles::kAnswerCancel); };
    RemoteConnects(source, 0x02, 0x110B, BtStatus(27));
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    EXPECT_EQ(ServiceOf(headset, 0x110B)->m_bConnected, 1);
    ASSERT_TRUE(Deliver(Id::WM_A2DP_PROFILE_CONNECT_REQUEST));
    EXPECT_EQ(profiles.dialogs, std::vector<std::string>{"a2dp"});
    // refused: the sink service's instance is disconnected
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
    EXPECT_EQ(Connections(source), 0u);
    EXPECT_EQ(ServiceOf(headset, 0x110B)->m_bConnected, 0);
    EXPECT_EQ(qxroles::A2dpSourceInUse.load(), 0u);
}

// The A2DP question is about one link of its device: asked once while open (a repeated request
// asks nothing more), ended when that link goes; the device's next link is asked anew, and the
// older question's refusal, answered last, drops nothing.
TEST_F(ProfileEvents, TheStereoQuestionEndsWithItsLink)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B});
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    int asked = 0;
    profiles.a2dpAnswer = [&] {
        if (asked++ > 0)
            return intptr_t(qxprofiles::kAnswerOk);  // the next link's own question
        PostToFrame(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02)));
        EXPECT_EQ(asked, 1) << "asked once while open";
        RemoteDisconnects(source, 0x02);
        EXPECT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
        RemoteConnects(source, 0x02, 0x110B, BtStatus(27));
        EXPECT_TRUE(Deliver(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 2));
        sim.ClearRequests();
        return intptr_t(qxprofiles::kAnswerCancel);
    };
    RemoteConnects(source, 0x02, 0x110B, BtStatus(27));
    ASSERT_TRUE(Deliver(Id::WM_A2DP_PROFILE_CONNECT_REQUEST));
    Deliver();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Entries({"a2dp dialog"}),
              (std::vector<std::string>{"a2dp dialog open", "a2dp dialog WM_CLOSE", "a2dp dialog open",
                                        "a2dp dialog answer 1", "a2dp dialog answer 2"}));
    EXPECT_EQ(Sent(PMGR_SERVICE_DISCONNECT), 0u) << "the older refusal drops nothing";
    EXPECT_EQ(Connections(source), 1u);
    EXPECT_EQ(ServiceOf(headset, 0x110B)->m_bConnected, 1);
    EXPECT_EQ(flow->Dialogs().a2dp, nullptr);
}

// Holds what the roles post until the count arrived, then hands it on to the frame's queue in
// order: the frame handles the first of several events only once the stack told the others.
class HeldPosts : public qxroles::OwnerChannel {
public:
    HeldPosts() { qxroles::SetOwnerChannel(this); }
    ~HeldPosts() { Release(); }
    intptr_t Send(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        return discoverytest::TheOwnerQueue().Send(window, message, wParam, lParam);
    }
    bool Post(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_.push_back({window, message, wParam, lParam, qxroles::ClaimPostedAny(lParam)});
        return true;
    }
    bool WaitFor(size_t count)
    {
        return testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> guard(lock_);
            return held_.size() >= count;
        });
    }
    void Release()
    {
        qxroles::SetOwnerChannel(&discoverytest::TheOwnerQueue());
        std::lock_guard<std::mutex> guard(lock_);
        for (Held& h : held_) {
            if (h.posted)
                qxroles::PostToOwner(h.window, h.message, h.wParam, std::move(h.posted));
            else
                qxroles::PostValueToOwner(h.window, h.message, h.wParam, h.lParam);
        }
        held_.clear();
    }

private:
    struct Held {
        qxroles::OwnerWindow window;
        regmsg::Id message;
        uintptr_t wParam, lParam;
        std::unique_ptr<qxroles::PostedPayload> posted;
    };
    std::mutex lock_;
    std::vector<Held> held_;
};

// A network access point with two clients that join together: each event marks the device it
// names; a disconnect that leaves one client keeps the local service connected with that
// client's name, and the last client's end is told too.
TEST_F(ProfileEvents, AccessPointWithTwoClientsMarksEachEventsPeer)
{
    CDevice* phone = AddDevice(0x01, "Phone", {0x1115}, 0x5A020C);
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1115}, 0x3E010C);
    const uint32_t nap = Server(ProfNetworkAccessPoint, "Network Access Point");
    {
        HeldPosts held;
        RemoteConnects(nap, 0x01, 0x1115);
        RemoteConnects(nap, 0x04, 0x1115);
        ASSERT_TRUE(held.WaitFor(2));
    }
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, 2));
    EXPECT_EQ(phone->m_nState, DWORD(DEVICESTATE_CONNECTED));
    EXPECT_EQ(laptop->m_nState, DWORD(DEVICESTATE_CONNECTED));
    // each connect event wrote its peer class (PANU) into the server's instance: the device's
    // service of that class is found and named
    EXPECT_EQ(Popups(), (std::vector<std::string>{"50082 Personal Area Network User(PANU) Devices - ",
                                                  "50082 Personal Area Network User(PANU) Devices - "}));
    EXPECT_EQ(ServiceOf(phone, 0x1115)->m_bConnected, 1);
    EXPECT_EQ(ServiceOf(laptop, 0x1115)->m_bConnected, 1);
    EXPECT_EQ(LocalServiceOf(0x1116)->m_bConnected, 1);

    // the phone leaves: the laptop keeps the service
    ClearLog();
    RemoteDisconnects(nap, 0x01);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
    EXPECT_EQ(phone->m_nState, DWORD(DEVICESTATE_LINK_DOWN));
    EXPECT_EQ(laptop->m_nState, DWORD(DEVICESTATE_CONNECTED));
    EXPECT_EQ(LocalServiceOf(0x1116)->m_bConnected, 1);
    EXPECT_EQ(Text(LocalServiceOf(0x1116)->m_strConnectionText[0]), "Laptop(" + AddressText(0x04) + ")");
    EXPECT_EQ(Popups(), std::vector<std::string>{"50083 Personal Area Network User(PANU) Devices"});
    EXPECT_EQ(ServiceOf(phone, 0x1115)->m_bConnected, 0);
    EXPECT_EQ(states->Connections(), 1);

    // the laptop leaves too: the local service is free again
    RemoteDisconnects(nap, 0x04);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED, 2));
    EXPECT_EQ(laptop->m_nState, DWORD(DEVICESTATE_LINK_DOWN));
    EXPECT_EQ(ServiceOf(laptop, 0x1115)->m_bConnected, 0);
    EXPECT_EQ(LocalServiceOf(0x1116)->m_bConnected, 0);
    EXPECT_EQ(states->Connections(), 0);
    EXPECT_EQ(manager.GetServiceInstance(nap)->state, PROFILESTATE_ENABLED);
}

// The remote control target with two controllers, a phone and a headset: the headset's end
// leaves the target in use (the settings refuse to switch it off under the phone) and the local
// service connected under the phone's name; the phone's end frees both.
TEST_F(ProfileEvents, TheRemoteControlTargetStaysInUseWhileAControllerRemains)
{
    CDevice* phone = AddDevice(0x01, "Phone", {0x110C});
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B, 0x110C});
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    RemoteConnects(target, 0x01, 0x110E);
    RemoteConnects(target, 0x02, 0x110E);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, 2));
    ASSERT_EQ(Connections(target), 2u);
    ASSERT_EQ(LocalServiceOf(0x110C)->m_bConnected, 1);

    RemoteDisconnects(target, 0x02);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
    EXPECT_EQ(qxroles::AvrcpTargetInUse.load(), 1u);
    EXPECT_EQ(LocalServiceOf(0x110C)->m_bConnected, 1);
    EXPECT_EQ(Text(LocalServiceOf(0x110C)->m_strConnectionText[0]), "Phone(" + AddressText(0x01) + ")");
    EXPECT_EQ(ServiceOf(headset, 0x110C)->m_bConnected, 0);
    EXPECT_EQ(ServiceOf(phone, 0x110C)->m_bConnected, 1);

    RemoteDisconnects(target, 0x01);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED, 2));
    EXPECT_EQ(qxroles::AvrcpTargetInUse.load(), 0u);
    EXPECT_EQ(LocalServiceOf(0x110C)->m_bConnected, 0);
    EXPECT_EQ(ServiceOf(phone, 0x110C)->m_bConnected, 0);
}

// A disconnect whose high word is 2 (the attempt failed) shows "Failed to connect to Profile".
TEST_F(ProfileEvents, AFailedAttemptShowsTheFailureTitle)
{
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1101}, 0x3E010C);
    const uint32_t port = Client(ProfSppClient, Addr(0x04), 0x1101, "Serial Port");
    for (const auto& row : {std::make_pair(uintptr_t(0x10000), std::string("50083 Serial Port - ")),
                            std::make_pair(uintptr_t(0x20000), std::string("50096 Serial Port - "))}) {
        ClearLog();
        PostToFrame(Id::WM_PM_PROFILE_DISCONNECTED, row.first,
                    std::make_unique<qxroles::Posted<ProfileEventNote>>(ProfileEventNote{port, {}, 0}));
        EXPECT_EQ(Popups(), std::vector<std::string>{row.second});
        EXPECT_EQ(Entries({"kill"}), std::vector<std::string>{"kill 50082"});
    }
    EXPECT_FALSE(Text(ServiceOf(laptop, 0x1101)->m_strResourceName).empty()) << "the port the stack gave";
    // the text goes with the connection; the status text stays the service's connected state
    EXPECT_EQ(Text(ServiceOf(laptop, 0x1101)->m_strConnectionText[0]), "Serial Port - ");
    EXPECT_TRUE(ServiceOf(laptop, 0x1101)->m_strStatusText.IsEmpty());
}

// The PAN status event shows each peer's addresses: an IPv4 popup without a title and an IPv6
// popup under "Personal Area Network Addresse", the groups big-endian.
TEST_F(ProfileEvents, PanStatusShowsBothAddressesOfEachPeer)
{
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1115}, 0x3E010C);
    const uint32_t group = Server(ProfGroupNetwork, "Group Network");
    RemoteConnects(group, 0x04, 0x1115);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    const uint8_t ipv4[4] = {192, 168, 7, 21};
    const uint8_t ipv6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1A, 0x7D, 0xFF, 0xFE, 0xDA, 0x71, 0x04};
    const uint8_t none[4] = {};
    const uint8_t ipv6only[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD};
    BtServiceStatus status;
    Act([&](stacksim::StackWorld& w) {
        families.profiles->AddPanPeer(group, Addr(0x04), ipv4, ipv6);
        families.profiles->AddPanPeer(group, Addr(0x05), none, ipv6only);
        status = families.profiles->Find(group)->status;
        families.profiles->Raise(w, group, PMGREVENT_PROFILE_STATUS, BT_STATUS_SUCCESS, status.raw, sizeof status.raw);
    });
    laptop->m_strStatusText = L"Laptop - ";
    ClearLog();
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_STATUS));
    const std::vector<std::string> popups = Popups();
    EXPECT_EQ(popups, (std::vector<std::string>{
                          "0 Laptop - IPV4 Address - 192:168:7:21           ",
                          "50284 IPV6 Address - FE80:0000:0000:0000:021A:7DFF:FEDA:7104",
                          "50284 IPV6 Address - 2001:0DB8:0000:0000:0000:0000:0000:ABCD",
                      }));
    // the IPv6 texts and their bytes, for python3's ipaddress (qxprofile_ipv6_popups)
    std::string lines;
    for (const auto* bytes : {ipv6, ipv6only}) {
        std::string hex;
        for (int i = 0; i < 16; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            hex += two;
        }
        lines += hex + "\t";
        lines += (bytes == ipv6 ? popups[1] : popups[2]).substr(std::strlen("50284 IPV6 Address - ")) + "\n";
    }
    testing_support::WriteArtifact("qxprofile_ipv6_popups.txt", lines);
}

// Connecting a connected service does nothing; a headset's disconnect at gateway state 2 or
// lower does nothing.
TEST_F(ProfileEvents, ConnectingAConnectedServiceAndAnIdleHeadsetDoNothing)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B, 0x1108});
    discoveryHost.selected = headset;
    CService* stereo = ServiceOf(headset, 0x110B);
    stereo->m_bConnected = 1;
    profiles.selected = stereo;
    if (CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage())
        general->m_bConnectionReminder = FALSE;
    sim.ClearRequests();
    ClearLog();
    ASSERT_TRUE(flow->HandleCommand(32792));
    EXPECT_EQ(Sent(PMGR_SERVICE_CONNECT), 0u);
    EXPECT_FALSE(flow->Events().OwnA2dpConnect());

    qxroles::CQXHeadset_AG& gateway = qxroles::CQXHeadset_AG::Gateway();
    ASSERT_EQ(gateway.QXHSG_Initialize(kOwner), 1);
    ASSERT_EQ(gateway.State(), qxroles::HFSTATE_IDLE);
    profiles.selected = ServiceOf(headset, 0x1108);
    sim.ClearRequests();
    ASSERT_TRUE(flow->HandleCommand(32793));
    EXPECT_TRUE(sim.Requests().empty()) << "no disconnect asked of the stack";
}

// The connect command: the reminder cancelled connects nothing; a stereo service already
// served is refused "Access Denied" with the source's endpoint; the PC's own stereo connect
// asks no question.
TEST_F(ProfileEvents, ConnectCommandReminderRefusalAndOwnStereoConnect)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B});
    discoveryHost.selected = headset;
    profiles.selected = ServiceOf(headset, 0x110B);
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    discoveryHost.reminder = ReminderAnswer{false, false};
    // another window selects another device's service while the reminder is open: the cancel
    // ends the command for its own service, never the one selected now
    CDevice* keyboard = AddDevice(0x05, "Keyboard", {0x110B});
    discoveryHost.duringReminder = [&] {
        discoveryHost.selected = keyboard;
        profiles.selected = ServiceOf(keyboard, 0x110B);
    };
    ClearLog();
    sim.ClearRequests();
    flow->HandleCommand(32792);
    EXPECT_EQ(Entries({"reminder", "PostCommand"}), (std::vector<std::string>{"reminder 0"}));
    EXPECT_EQ(Sent(PMGR_SERVICE_CONNECT), 0u);
    EXPECT_FALSE(QXSettings().GetGeneralPage()->m_bConnectionReminder) << "the check box is stored";
    discoveryHost.duringReminder = nullptr;
    discoveryHost.selected = headset;
    profiles.selected = ServiceOf(headset, 0x110B);

    // the PC connects: the question that follows is not asked
    ClearLog();
    flow->HandleCommand(32792);
    EXPECT_TRUE(flow->Events().OwnA2dpConnect());
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    EXPECT_EQ(ServiceOf(headset, 0x110B)->m_bConnected, 1);
    EXPECT_EQ(Popups(), std::vector<std::string>{"50082 Headset - Stereo Audio"}) << "a server: name and service";
    ASSERT_TRUE(Deliver(Id::WM_A2DP_PROFILE_CONNECT_REQUEST));
    EXPECT_TRUE(profiles.dialogs.empty());
    EXPECT_FALSE(flow->Events().OwnA2dpConnect()) << "cleared all the same";

    // a second stereo service while the source serves: refused with the endpoint's name
    CDevice* speaker = AddDevice(0x08, "Speaker", {0x110B});
    discoveryHost.selected = speaker;
    profiles.selected = ServiceOf(speaker, 0x110B);
    ClearLog();
    sim.ClearRequests();
    flow->HandleCommand(32792);
    EXPECT_EQ(Popups(), std::vector<std::string>{"50240 Bluetooth A2DP Source Device"});
    EXPECT_EQ(Sent(PMGR_SERVICE_CONNECT), 0u);
    EXPECT_EQ(Text(ServiceOf(speaker, 0x110B)->m_strConnectionText[0]), "Bluetooth A2DP Source Device");
    EXPECT_TRUE(ServiceOf(speaker, 0x110B)->m_strStatusText.IsEmpty()) << "refused: still its own state";
    (void)source;
}

// A Connect is open from its entry to its end: a second one arriving inside its reminder (the
// same service from another window) is refused, so the first one's Cancel drops no link the
// second made; a service the peer connected meanwhile is neither dropped by a Cancel nor
// connected again by an OK.
TEST_F(ProfileEvents, AConnectInsideAConnectsReminderIsRefused)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B});
    discoveryHost.selected = headset;
    CService* stereo = ServiceOf(headset, 0x110B);
    Server(ProfA2dpSrc, "A2DP Source");
    const ReminderAnswer ok{true, true}, cancel{false, true};
    int depth = 0;
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        ReminderAnswer answer;
        size_t connects;
        std::vector<std::string> popups;
    } kCases[] = {
        {"a second Connect, then Cancel",
         [&] {
             discoveryHost.reminder = ok;  // what a second reminder would answer
             flow->HandleCommand(32792);
         },
         cancel, 0, {"50240 Headset - Stereo Audio"}},
        {"a second Connect, then OK", [&] { flow->HandleCommand(32792); }, ok, 1, {"50240 Headset - Stereo Audio"}},
        {"connected by the peer, then Cancel", [&] { stereo->m_bConnected = 1; }, cancel, 0, {}},
        {"connected by the peer, then OK", [&] { stereo->m_bConnected = 1; }, ok, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        stereo->m_bConnected = 0;
        profiles.selected = stereo;
        QXSettings().GetGeneralPage()->m_bConnectionReminder = TRUE;
        depth = 0;
        discoveryHost.duringReminder = [&] {
            const int mine = depth++;
            if (mine == 0)
                c.meanwhile();
            discoveryHost.reminder = mine == 0 ? c.answer : ok;
        };
        discoveryHost.reminder = c.answer;
        ClearLog();
        sim.ClearRequests();
        flow->HandleCommand(32792);
        EXPECT_EQ(depth, 1) << "one reminder";
        EXPECT_EQ(Sent(PMGR_SERVICE_CONNECT), c.connects);
        EXPECT_EQ(Sent(PMGR_SERVICE_DISCONNECT), 0u) << "no link dropped";
        EXPECT_EQ(Popups(), c.popups);
    }
    discoveryHost.duringReminder = nullptr;
}

// A Connect's reminder comes before the command starts anything, so its Cancel ends nothing:
// not the paired keyboard's HID instance (whose disable deletes the device and its pairing), not
// the folder connection Explorer's request is making on the same phone.
TEST_F(ProfileEvents, AConnectRemindersCancelEndsNothing)
{
    CDevice* keyboard = AddDevice(0x07, "Keyboard", {0x1124}, 0x002540);
    Client(ProfHidHost, keyboard->m_address, 0x1124, Text(ServiceIndexMap().GetLabel(0x1124)).c_str());
    CDevice* phone = AddDevice(0x01, "Phone", {0x1106});
    profiles.onDelete = [this](CDevice* device) { frame.document.RemoveDevice(device); };
    const struct {
        const char* name;
        CDevice* device;
        uint16_t serviceClass;
        int ftpState;
    } kCases[] = {
        {"a paired keyboard", keyboard, 0x1124, FTPUI_IDLE},
        {"a folder Explorer's request is connecting", phone, 0x1106, FTPUI_CONNECTING},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        discoveryHost.selected = c.device;
        profiles.selected = ServiceOf(c.device, c.serviceClass);
        profiles.ftpState = c.ftpState;
        QXSettings().GetGeneralPage()->m_bConnectionReminder = TRUE;
        discoveryHost.reminder = ReminderAnswer{false, true};
        sim.ClearRequests();
        ClearLog();
        ASSERT_TRUE(flow->HandleCommand(32792));
        Deliver();
        EXPECT_EQ(Sent(PMGR_SERVICE_DISABLE) + Sent(PMGR_SERVICE_DISCONNECT) + Sent(PMGR_SERVICE_CONNECT), 0u);
        EXPECT_TRUE(Entries({"ftp state", "select and delete"}).empty());
        EXPECT_EQ(profiles.ftpState, c.ftpState);
        EXPECT_EQ(frame.document.FindDevice(c.device->m_address), c.device);
    }
    profiles.ftpState = FTPUI_IDLE;
    discoveryHost.reminder = ReminderAnswer{true, true};
}

// Connect on a phone's file-transfer service starts the front end only when it is idle; busy
// with another connection (the program's own folder view on another phone, a request of
// Explorer's), the user is told so instead of nothing happening. Without a stack there is no
// front end to be busy.
TEST_F(ProfileEvents, AFileTransferConnectWhileTheFrontEndIsBusyIsRefusedInWords)
{
    CDevice* phone = AddDevice(0x01, "Phone", {0x1106});
    discoveryHost.selected = phone;
    profiles.selected = ServiceOf(phone, 0x1106);
    QXSettings().GetGeneralPage()->m_bConnectionReminder = FALSE;
    const struct {
        const char* name;
        int ftpState;
        std::vector<std::string> want;
    } kCases[] = {
        {"idle", FTPUI_IDLE, {"ftp state 2"}},
        {"connecting", FTPUI_CONNECTING, {"ftp busy"}},
        {"connected to another phone", FTPUI_CONNECTED, {"ftp busy"}},
        {"transferring", FTPUI_BUSY, {"ftp busy"}},
        {"disconnecting", FTPUI_DISCONNECTING, {"ftp busy"}},
        {"no stack", FTPUI_NONE, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        profiles.ftpState = c.ftpState;
        ClearLog();
        ASSERT_TRUE(flow->HandleCommand(32792));
        EXPECT_EQ(Entries({"ftp "}), c.want);
    }
    profiles.ftpState = FTPUI_IDLE;
}

// The laptop's remote control goes while the user's search of the phone runs (held by the
// stack): the remote control's search of the laptop waits for it instead of cutting it, and
// starts once the phone's has ended.
TEST_F(ProfileEvents, TheRemoteControlsSearchFollowsTheRunningSearch)
{
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1105}, 0x3E010C);
    CDevice* phone = AddDevice(0x01, "Phone", {0x1105});
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    RemoteConnects(target, 0x04, 0x110E);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    sim.AnswerWithStatus(SDP_QUERY, BT_STATUS_PENDING, 1);
    ASSERT_EQ(states->EnterSdpState(2, SDPSTATE_QUERY, phone), SDPSTATE_QUERY);
    // the library asks once the phone's link is up
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Sent(SDP_QUERY) == 1; }));
    sim.ClearRequests();
    RemoteDisconnects(target, 0x04);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
    EXPECT_EQ(Sent(SDP_QUERY), 0u) << "the running search is not cut";
    EXPECT_TRUE(states->SearchesServicesOf(phone->m_address));

    // the phone's end as its event reports it: the laptop's search follows through the one state
    discovery->Discovery().OnServiceSearchComplete(0);
    EXPECT_TRUE(states->SearchesServicesOf(laptop->m_address));
}

// The remote control's last link goes while the user's "Display services" reminder is open: its
// search waits for that one, and starts when the user's search never does: the reminder
// declined, or the asked device gone inside it. Each case on a fresh stack: a search leaves its
// link up, which the connections the remote control's end counts would include.
void ProfileEvents::SearchAfterAnUnstartedSearch(ReminderAnswer answer, bool removeAsked)
{
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1105}, 0x3E010C);
    CDevice* phone = AddDevice(0x01, "Phone", {0x1105});
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    // a modem's serial link stays up: the remote control's end leaves that one connection
    AddDevice(0x03, "Modem", {0x1101});
    RemoteConnects(Server(ProfSppServer, "Serial Port A"), 0x03, 0x1101);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    RemoteConnects(target, 0x04, 0x110E);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, 2));
    QXSettings().GetGeneralPage()->m_bConnectionReminder = TRUE;
    discoveryHost.selected = phone;
    discoveryHost.reminder = answer;
    discoveryHost.duringReminder = [&] {
        RemoteDisconnects(target, 0x04);
        EXPECT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
        EXPECT_EQ(states->SdpState(), SDPSTATE_READY) << "the laptop's search waits for the open one";
        if (removeAsked) {
            discoveryHost.selected = nullptr;
            frame.document.RemoveDevice(phone);
        }
    };
    discovery->HandleCommand(ID_DEVICE_DISPLAY_SERVICES);
    discoveryHost.duringReminder = nullptr;
    EXPECT_TRUE(states->SearchesServicesOf(laptop->m_address));
}

TEST_F(ProfileEvents, TheRemoteControlsSearchStartsWhenTheOpenSearchIsDeclined)
{
    SearchAfterAnUnstartedSearch({false, true}, false);
}

TEST_F(ProfileEvents, TheRemoteControlsSearchStartsWhenTheOpenSearchsDeviceIsGone)
{
    SearchAfterAnUnstartedSearch({true, true}, true);
}

// A status record whose count says more than the record holds is read within its size; a
// status that is no borrowed send reads nothing.
TEST_F(ProfileEvents, StatusBodiesAreReadWithinTheirSize)
{
    AddDevice(0x04, "Laptop", {0x1115}, 0x3E010C);
    const uint32_t group = Server(ProfGroupNetwork, "Group Network");
    std::vector<uint8_t> body(300, 0);
    body[0] = 1;
    std::memcpy(&body[2], Addr(0x04).addr, 6);
    body[292] = 250;  // a table far beyond the record
    ClearLog();
    EXPECT_EQ(SendToFrame(Id::WM_PM_PROFILE_STATUS, group, body.data(), body.size()), 0);
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(PostValue(Id::WM_PM_PROFILE_STATUS, group, 0x7777), 1);
    EXPECT_TRUE(Popups().empty());
}

} // namespace

namespace {

// A device connecting to the fax server opens the relay, the modem side first and the
// Bluetooth side only after it; a Bluetooth side that fails closes the modem side again. The
// disconnection closes both, the modem side first.
TEST_F(ProfileEvents, FaxServerConnectionOpensAndClosesTheRelay)
{
    AddDevice(0x03, "Fax phone", {0x1111});
    const uint32_t fax = Server(ProfFaxServer, "Fax Server");
    const struct Row {
        int client, server;
        std::vector<std::string> opened;
    } rows[] = {
        {1, 1, {"ConnectComClient", "ConnectComServer"}},
        {1, 0, {"ConnectComClient", "ConnectComServer", "DisconnectComClient"}},
        {0, 1, {"ConnectComClient"}},
    };
    size_t connects = 0, disconnects = 0;
    for (const Row& row : rows) {
        profiles.comClient = row.client;
        profiles.comServer = row.server;
        ClearLog();
        RemoteConnects(fax, 0x03, 0x1111);
        ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED, ++connects));
        EXPECT_EQ(Entries({"ConnectCom", "DisconnectCom"}), row.opened) << row.client << row.server;
        ClearLog();
        RemoteDisconnects(fax, 0x03);
        ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED, ++disconnects));
        EXPECT_EQ(Entries({"ConnectCom", "DisconnectCom"}),
                  (std::vector<std::string>{"DisconnectComClient", "DisconnectComServer"}));
    }
}

} // namespace

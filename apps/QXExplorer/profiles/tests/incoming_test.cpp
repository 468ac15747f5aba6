// Device and service entries for incoming connections, and the A2DP question.
#include "profile_fixture.h"

#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "stack_sim/profile_manager.h"
#include "roles/owner_messages.h"
#include "roles/profile_in_use.h"
#include "text_convert.h"

#include "btcoreapi/bt_pmgr.h"

namespace {

using namespace profiletest;
using regmsg::Id;

class IncomingConnections : public ProfileTest {};

// An incoming AV remote control connection reported with class 0x110E is entered as 0x110C
// with the 0x110C label.
TEST_F(IncomingConnections, ControllerClassIsEnteredAsTarget)
{
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1105}, 0x3E010C);
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    RemoteConnects(target, 0x04, 0x110E);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    CService* entry = ServiceOf(laptop, 0x110C);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ServiceOf(laptop, 0x110E), nullptr);
    EXPECT_EQ(entry->m_strTypeLabel, ServiceIndexMap().GetLabel(0x110C));
    EXPECT_EQ(Text(entry->m_strName), "AVRCP Target");
    EXPECT_EQ(entry->m_bConnected, 1);
    EXPECT_GE(Entries({"SaveDocument"}).size(), 1u);
}

// An incoming serial-port connection from a device that has an equivalent 0x1101 service
// marks that service instead of adding a second one; another name adds its own entry.
TEST_F(IncomingConnections, AnExistingSerialPortIsMarked)
{
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1101}, 0x3E010C);
    ServiceOf(laptop, 0x1101)->m_strName = L"Serial Port A";
    const uint32_t port = Server(ProfSppServer, "Serial Port A");
    RemoteConnects(port, 0x04, 0x1101);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    ServiceOf(laptop, 0x1101)->m_bConnected = 0;
    EXPECT_EQ(flow->Events().AddConnectedServiceEntry(port, laptop), 1);
    EXPECT_EQ(laptop->m_services.GetCount(), 1);
    EXPECT_EQ(ServiceOf(laptop, 0x1101)->m_bConnected, 1);

    ServiceOf(laptop, 0x1101)->m_strName = L"Modem Port";
    EXPECT_EQ(flow->Events().AddConnectedServiceEntry(port, laptop), 1);
    EXPECT_EQ(laptop->m_services.GetCount(), 2);
    // a device the connection table does not list: nothing
    CDevice* phone = AddDevice(0x01, "Phone", {}, 0x5A020C);
    EXPECT_EQ(flow->Events().AddConnectedServiceEntry(port, phone), 0);
    EXPECT_EQ(phone->m_services.GetCount(), 0);
    // no instance: nothing
    EXPECT_EQ(flow->Events().AddConnectedServiceEntry(0x7777, laptop), 0);
}

// A stereo sink connection names the entry "Stereo Audio Gateway" when the device has no
// 0x110A service.
TEST_F(IncomingConnections, SinkEntriesAreNamedStereoAudioGateway)
{
    CDevice* phone = AddDevice(0x01, "Phone", {}, 0x5A020C);
    const uint32_t sink = Server(ProfA2dpSnk, "A2DP Sink");
    RemoteConnects(sink, 0x01, 0x110A);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    ASSERT_NE(ServiceOf(phone, 0x110A), nullptr);
    EXPECT_EQ(Text(ServiceOf(phone, 0x110A)->m_strName), "Stereo Audio Gateway");
}

// An A2DP question while the frame connects a service itself is not asked; the flag is
// cleared and the address copy claimed all the same. A made-up key reads and frees nothing.
TEST_F(IncomingConnections, TheQuestionIsSkippedDuringTheFramesOwnConnect)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B});
    discoveryHost.selected = headset;
    profiles.selected = ServiceOf(headset, 0x110B);
    if (CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage())
        general->m_bConnectionReminder = FALSE;
    Server(ProfA2dpSrc, "A2DP Source");
    flow->HandleCommand(32792);
    ASSERT_TRUE(flow->Events().OwnA2dpConnect());
    Drop();
    const size_t before = qxroles::PendingPostedPayloads();
    auto payload = std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(0x02));
    EXPECT_EQ(PostToFrame(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0, std::move(payload)), 1);
    EXPECT_TRUE(profiles.dialogs.empty());
    EXPECT_FALSE(flow->Events().OwnA2dpConnect());
    EXPECT_EQ(qxroles::PendingPostedPayloads(), before);

    // a made-up value: no dialog, nothing freed, the answer is still 1
    intptr_t result = 0;
    EXPECT_TRUE(flow->HandleMessage(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0x12345678, 0x5555, &result));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(profiles.dialogs.empty());
}

// The own-connect mark lets only its own device's question through unasked, and ends with that
// connect: after a failed connect, or a connect the manager refuses at once, the next question
// of the same device is asked; another device's question is asked meanwhile.
TEST_F(IncomingConnections, TheOwnConnectSkipsOnlyItsDevicesQuestionAndEndsWithIt)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B});
    AddDevice(0x03, "Speaker", {0x110B});
    discoveryHost.selected = headset;
    profiles.selected = ServiceOf(headset, 0x110B);
    if (CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage())
        general->m_bConnectionReminder = FALSE;
    const auto ask = [&](uint8_t last) {
        profiles.dialogs.clear();
        EXPECT_EQ(PostToFrame(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(Addr(last))),
                  1);
        return !profiles.dialogs.empty();
    };
    // no stereo source to connect with: the manager refuses at once
    flow->HandleCommand(32792);
    EXPECT_FALSE(flow->Events().OwnA2dpConnect());
    Drop();

    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    flow->HandleCommand(32792);
    ASSERT_TRUE(flow->Events().OwnA2dpConnect());
    Drop();
    EXPECT_TRUE(ask(0x03)) << "another device is asked";
    EXPECT_TRUE(flow->Events().OwnA2dpConnect());
    // the own connect fails: its mark ends, and the headset's next question is asked
    PostToFrame(Id::WM_PM_PROFILE_CONNECTED, 1, std::make_unique<qxroles::Posted<ProfileEventNote>>(ProfileEventNote{source, {}, 0}));
    EXPECT_FALSE(flow->Events().OwnA2dpConnect());
    EXPECT_TRUE(ask(0x02));
}

// The question's refusal disconnects the device's sink service; acceptance keeps it.
TEST_F(IncomingConnections, RefusalDisconnectsTheSink)
{
    CDevice* headset = AddDevice(0x02, "Headset", {0x110B});
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    for (intptr_t answer : {intptr_t(qxprofiles::kAnswerOk), intptr_t(qxprofiles::kAnswerCancel)}) {
        SCOPED_TRACE(answer);
        profiles.a2dpAnswer = [answer] { return answer; };
        RemoteConnects(source, 0x02, 0x110B, BtStatus(27));
        ASSERT_TRUE(Deliver(Id::WM_A2DP_PROFILE_CONNECT_REQUEST, answer == qxprofiles::kAnswerOk ? 1 : 2));
        unsigned connections = 0;
        Act([&](stacksim::StackWorld&) {
            connections = families.profiles->Find(source)->status.u8(BtServiceStatus::kConnections);
        });
        EXPECT_EQ(connections, answer == qxprofiles::kAnswerOk ? 1u : 0u);
        if (answer == qxprofiles::kAnswerOk) {
            RemoteDisconnects(source, 0x02);
            ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_DISCONNECTED));
        }
    }
    EXPECT_EQ(profiles.dialogs, (std::vector<std::string>{"a2dp", "a2dp"}));
    (void)headset;
}

// A scenario Speaker that connects to the PC's A2DP source server once it is enabled
// ("connects-to = 0x110A"): the frame adds it and its stereo service as the remote opener's.
class SpeakerThatConnects : public ProfileTest {
protected:
    SpeakerThatConnects() : ProfileTest(Scenario()) {}
    static stacksim::Scenario Scenario()
    {
        stacksim::Scenario scenario = testsupport::DefaultScenario();
        stacksim::RemoteDevice speaker;
        speaker.address = Addr(0x08);
        speaker.name = "Speaker";
        speaker.classOfDevice = 0x240414;
        speaker.connectsTo = 0x110A;
        scenario.devices.push_back(speaker);
        return scenario;
    }
};

TEST_F(SpeakerThatConnects, TheSpeakerOpensItsStereoLinkWhenTheSourceIsEnabled)
{
    const uint32_t source = Server(ProfA2dpSrc, "");
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_CONNECTED));
    EXPECT_EQ(Entries({"msg WM_PM_PROFILE_CONNECTED"}), std::vector<std::string>{"msg WM_PM_PROFILE_CONNECTED 27"});
    CDevice* speaker = frame.document.FindDevice(Addr(0x08));
    ASSERT_NE(speaker, nullptr);
    ASSERT_NE(ServiceOf(speaker, 0x110B), nullptr);
    EXPECT_EQ(Text(ServiceOf(speaker, 0x110B)->m_strName), "Stereo Audio service");
    EXPECT_EQ(ServiceOf(speaker, 0x110B)->m_bConnected, 1);
    EXPECT_EQ(qxroles::A2dpSourceInUse.load(), 1u);
    (void)source;
}

} // namespace

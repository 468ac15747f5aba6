/*
 * Drives the profile manager against a simulated stack and compares its instance states, the
 * requests it sends down and the messages it sends to its owner. The fixture initialises the
 * manager before a test and uninitialises it afterwards; servers are made in the stack and then
 * listed by the manager. Events come either from the stack, raised inside Act, or from a direct
 * call of PMClientCallback. After stack events a test waits on the recorder before it looks at
 * states. Canned answers make a stack request finish at once, stay pending or fail, and a lock
 * taken out of rank order fails the fixture's tests.
 */
#include "role_fixture.h"

#include "roles/profile_manager.h"

#include "seams/clock.h"
#include "seams/prompt.h"
#include "stack_sim/profile_manager.h"

#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace rolestest;

// What a connection message carried (service id ~0 when it carried none).
ProfileEventNote Note(const Delivered& d)
{
    // The cast gives null both when nothing was posted and when the payload has another type, so
    // both cases fall to the placeholder note and neither dereferences null.
    auto* posted = dynamic_cast<qxroles::Posted<ProfileEventNote>*>(d.posted.get());
    return posted ? posted->value : ProfileEventNote{~0u, {}, 0};
}

TEST(ProfileClasses, RemoteClassesAndTypes)
{
    // Several classes may share a type: 0x1108 and 0x111E both give 13, 0x1105 and 0x1106 both
    // give 23. The type alone therefore does not tell which class a remote service had.
    const std::pair<uint16_t, _BtProfileType> remote[] = {
        {0x1101, 2}, {0x1103, 3}, {0x1104, 17}, {0x1108, 13}, {0x110A, 5}, {0x110B, 4}, {0x110E, 22},
        {0x1116, 8}, {0x111E, 13}, {0x111F, 12}, {0x1124, 0}, {0x1127, 11}, {0x1105, 23}, {0x1106, 23}};
    for (const auto& row : remote)
        EXPECT_EQ(RemoteServiceClassToProfileType(row.first), row.second) << std::hex << row.first;
    struct Row {
        uint32_t type;
        bool remote;
        uint32_t serviceClass;
    };
    // A local type keeps its high half: 0x50001 is type 1 with 5 above it, so 0x1200 becomes
    // 0x51200. Type 0x18 has no class and gives 0xFFFF, under the same 5 as 0x5FFFF. The remote
    // rows for 7, 19 and 23 give a plain 0xFFFF for the same reason.
    const Row types[] = {{1, true, 0x1101},  {1, false, 0x1200},      {2, false, 0x11FF},        {14, true, 0x1126},
                         {14, false, 0x1225}, {7, true, 0xFFFF},      {19, true, 0xFFFF},        {23, true, 0xFFFF},
                         {15, false, 0x1210}, {0x50001, false, 0x51200}, {0x50018, false, 0x5FFFF}};
    for (const Row& row : types)
        EXPECT_EQ(ProfileTypeToServiceClass(row.type, row.remote), row.serviceClass) << row.type << " " << row.remote;
}

// The add lock has rank 1 and the list lock rank 2. Taking list under add goes up in rank and is
// silent; taking add under list goes down and is reported once, under the name of the lock being
// taken.
TEST(RankedLocks, TakingTheAddLockInsideTheListLockIsReported)
{
    std::vector<std::string> faults;
    qxroles::SetRankViolationHandler([&](const char* name, int, int) { faults.push_back(name); });
    qxroles::RankedMutex add(1, "add"), list(2, "list");
    {
        std::lock_guard<qxroles::RankedMutex> a(add);
        std::lock_guard<qxroles::RankedMutex> l(list);
        std::lock_guard<qxroles::RankedMutex> again(list);  // re-entry is no fault
    }
    EXPECT_TRUE(faults.empty());
    {
        std::lock_guard<qxroles::RankedMutex> l(list);
        std::lock_guard<qxroles::RankedMutex> a(add);
    }
    EXPECT_EQ(faults, std::vector<std::string>{"add"});
    // The handler refers to the local vector, so it has to be gone before the test returns.
    qxroles::SetRankViolationHandler(nullptr);
}

// Adds a running manager to RoleTest, with helpers that bring up servers, peers and a connected
// serial client. The helpers wait for the messages they cause, so a test starts from a settled
// state.
class ProfileManager : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        // Installed before PM_Initialize and removed after PM_UnInitialize, so the locks taken in
        // those two calls are checked as well. The failure names the lock, its rank and the rank
        // already held.
        qxroles::SetRankViolationHandler(
            [](const char* name, int rank, int held) { ADD_FAILURE() << name << " rank " << rank << " under " << held; });
        ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
    }
    // Undoes SetUp in reverse: the manager stops while what RoleTest set up still stands, and the
    // base teardown comes last.
    void TearDown() override
    {
        manager.PM_UnInitialize();
        qxroles::SetRankViolationHandler(nullptr);
        RoleTest::TearDown();
    }
    // Counts in the simulated stack's request log. A test that wants only the requests of its next
    // step calls sim.ClearRequests first.
    size_t Sent(uint32_t opcode)
    {
        size_t n = 0;
        for (const auto& logged : sim.Requests())
            n += logged.request.opcode() == opcode;
        return n;
    }
    // A local server of the type under the name, enabled or not, listed by the manager.
    uint32_t Server(_BtProfileType type, const char* name, bool enable = true)
    {
        uint32_t id = 0;
        // The service is made in the stack alone; AddServiceInstance then lists its id in the
        // manager, which did not create it.
        testsupport::MakeService(id, type, {false, name});
        EXPECT_TRUE(manager.AddServiceInstance(id, PROFILESTATE_CREATION));
        if (enable) {
            EXPECT_EQ(manager.EnableService(id, false), 1);
            // A result of 1 from EnableService does not yet mean enabled. The wait looks for an
            // enabled message with wParam 0 and this very id in lParam, because servers enabled
            // earlier in the test have left messages of the same kind.
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                for (const Delivered& d : recorder.Named(regmsg::Id::WM_PM_PROFILE_ENABLED))
                    if (d.wParam == 0 && d.lParam == id)
                        return true;
                return false;
            }));
        }
        return id;
    }
    // The phone (0x01) and the laptop (0x04) join the server together, in one step of the
    // stack; both connect events are told.
    void TwoPeersJoin(uint32_t id, uint16_t peerClass)
    {
        // Counting from what is already recorded lets the helper follow earlier connections: with
        // 3 messages there, it waits for 5. A fatal failure returns only from this helper, so
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const size_t before = recorder.Named(regmsg::Id::WM_PM_PROFILE_CONNECTED).size();
        Act([&](stacksim::StackWorld& w) {
            families.profiles->RemoteConnects(w, id, Addr(0x01), peerClass);
            families.profiles->RemoteConnects(w, id, Addr(0x04), peerClass);
        });
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED, before + 2));
    }
    // The SPP client of `serialPort`, connected.
    CQXProfileManager::Instance ConnectedSerialPort()
    {
        // PM_Connect gives 0 although the connection comes, because the client must first be
        // created and enabled. The checks are EXPECT since ASSERT cannot be used in a function
        // that returns a value; callers therefore have to test the returned instance for null.
        EXPECT_EQ(manager.PM_Connect(serialPort), 0);
        EXPECT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED));
        return manager.GetServiceInstance(serialPort.address, ProfSppClient, L"");
    }
    CQXProfileManager& manager = CQXProfileManager::Manager();
    // Class 0x1101 maps to type 2 in the table above, and connecting it yields an instance of
    // ProfSppClient for device 0x04.
    QXRemoteService serialPort{Addr(0x04), 0x1101, L"Serial Port", 0};
};

TEST_F(ProfileManager, ConnectCreatesTheClientAndConnectsOnItsEnabledEvent)
{
    EXPECT_EQ(manager.PM_Connect(serialPort), 0) << "the connection follows the enable";
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED));
    auto instance = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"Serial Port");
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->state, PROFILESTATE_CONNECTED);
    EXPECT_EQ(Note(recorder.Named(regmsg::Id::WM_PM_PROFILE_CONNECTED)[0]).serviceId, instance->serviceId);
    EXPECT_TRUE(manager.PM_IsProfileConnected(ProfSppClient));
    // An instance is looked up by address, type and name: a different name misses, while an empty
    // one leaves the name out of the comparison.
    EXPECT_FALSE(manager.GetServiceInstance(serialPort.address, ProfSppClient, L"Other"));
    EXPECT_TRUE(manager.GetServiceInstance(serialPort.address, ProfSppClient, L""));

    EXPECT_EQ(manager.PM_Disconnect(serialPort), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISCONNECTED));
    // 65536 is 1 << 16, so the high word holds 1 and the low word 0. It is the value for a link
    // that was up when it ended.
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_PM_PROFILE_DISCONNECTED)[0].wParam, 65536u);
    // The instance was fetched before the disconnect and still shows the change, so it is the
    // manager's own object and not a snapshot.
    EXPECT_EQ(instance->state, PROFILESTATE_ENABLED);
}

TEST_F(ProfileManager, AnEnableDoneAtOnceForAConnectConnectsThen)
{
    ASSERT_EQ(manager.PM_Connect(serialPort), 0);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED));
    auto instance = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"");
    ASSERT_TRUE(instance);
    ASSERT_EQ(manager.PM_Disconnect(serialPort), 1);
    // The client now exists but is disabled, so the next PM_Connect has to enable it again and
    // does not go through creating it.
    ASSERT_EQ(manager.DisableService(instance->serviceId), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISABLED));
    ASSERT_EQ(instance->state, PROFILESTATE_DISABLED);

    sim.ClearRequests();
    // With success in place of pending, the enable is complete when the request returns.
    // PM_Connect must then send the connect itself, as it would otherwise wait for an enabled
    // event that has nothing left to report.
    sim.AnswerWithStatus(PMGR_SERVICE_ENABLE, BT_STATUS_SUCCESS, 1);
    manager.PM_Connect(serialPort);
    EXPECT_EQ(Sent(PMGR_SERVICE_CONNECT), 1u) << "not left in PROFILESTATE_ENABLED_TO_CONNECT";
}

// One event on an instance in a given state: the state after it and the messages.
TEST_F(ProfileManager, EventStateTable)
{
    ASSERT_EQ(manager.PM_Connect(serialPort), 0);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED));
    auto instance = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"");
    ASSERT_TRUE(instance);
    struct Row {
        uint32_t state;
        uint8_t code;
        uint32_t after;
        std::vector<std::pair<regmsg::Id, uintptr_t>> messages;  // message, wParam
    };
    // A disconnect event that finds the instance merely enabled is silent. One that ends a
    // connecting attempt gives 2 << 16, or 131072, and one that ends a disconnect under way gives
    // 1 << 16, or 65536; both go back to enabled. A connect confirmation moves even an enabled
    // instance to connected. A status event leaves the state alone and carries the service id in
    // wParam where the enabled and disabled messages carry 0.
    const Row rows[] = {
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_ENABLED, PROFILESTATE_ENABLED,
         {{regmsg::Id::WM_PM_PROFILE_ENABLED, 0}}},
        {PROFILESTATE_ENABLING, PMGREVENT_PROFILE_ENABLED, PROFILESTATE_ENABLED,
         {{regmsg::Id::WM_PM_PROFILE_ENABLED, 0}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_DISABLED, PROFILESTATE_DISABLED,
         {{regmsg::Id::WM_PM_PROFILE_DISABLED, 0}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_DISCONNECT, PROFILESTATE_ENABLED, {}},
        {PROFILESTATE_CONNECTING, PMGREVENT_PROFILE_DISCONNECT, PROFILESTATE_ENABLED,
         {{regmsg::Id::WM_PM_PROFILE_DISCONNECTED, 131072}}},
        {PROFILESTATE_DISCONNECT, PMGREVENT_PROFILE_DISCONNECT, PROFILESTATE_ENABLED,
         {{regmsg::Id::WM_PM_PROFILE_DISCONNECTED, 65536}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_CONNECT_CNF, PROFILESTATE_CONNECTED,
         {{regmsg::Id::WM_PM_PROFILE_CONNECTED, 0}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_STATUS, PROFILESTATE_ENABLED,
         {{regmsg::Id::WM_PM_PROFILE_STATUS, instance->serviceId}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << " event " << int(row.code));
        qxroles::SetOwnerChannel(nullptr);
        // A fresh recorder for each row keeps the messages of one row out of the comparison of the
        // next.
        Recorder local;
        qxroles::SetOwnerChannel(&local);
        // The state is forced, so a row can begin anywhere without the stack having to get there.
        // The callback is then called on this thread with a bare event that holds nothing but its
        // code, and its messages are compared right after it returns.
        instance->state = row.state;
        PmgrEvent event;
        event.clear();
        event.setU8(PmgrEvent::kCode, row.code);
        CQXProfileManager::PMClientCallback(instance->serviceId, &event, &manager);
        EXPECT_EQ(instance->state, row.after);
        std::vector<std::pair<regmsg::Id, uintptr_t>> got;
        for (const Delivered& d : local.Messages())
            got.emplace_back(d.message, d.wParam);
        EXPECT_EQ(got, row.messages);
    }
    // The rows' recorders are gone by now, so the fixture's own has to be the channel again before
    // the teardown runs.
    qxroles::SetOwnerChannel(&recorder);
}

TEST_F(ProfileManager, SinkStreamStartIsAnnouncedInsteadOfTheStatus)
{
    QXRemoteService source{Addr(0x01), 0x110A, L"", 0};  // a remote source is served by the sink type
    uint32_t id = 0;
    ASSERT_EQ(PMGR_ServiceCreate(&id, ProfA2dpSnk, 1), BT_STATUS_SUCCESS);
    _BtServiceConfig config;
    config.clear();
    config.setU32(_BtServiceConfig::kType, ProfA2dpSnk);
    ASSERT_EQ(PMGR_SetConfiguration(id, &config), BT_STATUS_SUCCESS);
    // The server is listed but not enabled, which is enough here: the event below is handed to the
    // callback directly and only needs an instance whose type is the sink.
    auto instance = manager.AddServiceInstance(id, PROFILESTATE_CREATION);
    ASSERT_TRUE(instance);
    EXPECT_EQ(manager.PM_Connect(source), 0) << "the PC does not connect to a source";
    PmgrEvent event;
    event.clear();
    event.setU8(PmgrEvent::kCode, PMGREVENT_PROFILE_STATUS);
    // With kStreamA at 0 and kStreamB at 1 the status event counts as a stream start. The capture
    // message then replaces WM_PM_PROFILE_STATUS. Expecting exactly one message also shows that
    // the listing and the refused connect above told the owner nothing.
    event.setU32(PmgrEvent::kBody + BtServiceStatus::kStreamA, 0);
    event.setU32(PmgrEvent::kBody + BtServiceStatus::kStreamB, 1);
    CQXProfileManager::PMClientCallback(id, &event, &manager);
    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, regmsg::Id::QXWM_APP_CAPTURE_STARTIND);
}

// Ids come from the stack; one above 255 is never recorded as disabled here, so the serial
// clients' re-enable passes it by.
TEST_F(ProfileManager, OnlyIdsBelow256AreReEnabledAfterDisableProfile)
{
    // The last member, 7, is the number that is looked for in the dial-up client's configuration
    // below.
    const QXRemoteService modem{Addr(0x04), 0x1103, L"Dial-up", 7};
    // Setting the next id before each connect puts the two clients on either side of the limit:
    // the serial client gets 40 and the modem 300.
    Act([&](stacksim::StackWorld&) { families.profiles->SetNextServiceId(40); });
    ASSERT_EQ(manager.PM_Connect(serialPort), 0);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED));
    Act([&](stacksim::StackWorld&) { families.profiles->SetNextServiceId(300); });
    ASSERT_EQ(manager.PM_Connect(modem), 0);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED, 2));
    auto low = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"");
    auto high = manager.GetServiceInstance(modem.address, ProfDunClient, L"");
    ASSERT_TRUE(low && high);
    ASSERT_EQ(low->serviceId, 40u);
    ASSERT_EQ(high->serviceId, 300u);
    _BtServiceConfig config;
    ASSERT_TRUE(manager.GetServiceConfiguration(300, &config));
    EXPECT_EQ(config.u32(20), 7u) << "the dial-up client's word";

    manager.DisableProfile(ProfSppClient);
    manager.DisableProfile(ProfDunClient);
    EXPECT_TRUE(manager.IsProfileDisabled(40));
    EXPECT_FALSE(manager.IsProfileDisabled(300));
    // Both clients must really be disabled before the re-enable. Otherwise the missing request for
    // 300 could just mean that it was still enabled.
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISABLED, 2));
    // Drops the enable requests that the two connects sent, so the list below holds only what
    // EnableSPPClient asks for.
    sim.ClearRequests();
    manager.EnableSPPClient();
    std::vector<uint32_t> enabled;
    for (const auto& logged : sim.Requests())
        if (logged.request.opcode() == PMGR_SERVICE_ENABLE)
            enabled.push_back(logged.request.u32(PMREQ_ID));
    EXPECT_EQ(enabled, std::vector<uint32_t>{40});
}

TEST_F(ProfileManager, ASecondStereoLinkToTheSameDeviceShowsTheHint)
{
    // the phone already streams to the PC's A2DP sink server
    uint32_t sink = 0;
    ASSERT_EQ(PMGR_ServiceCreate(&sink, ProfA2dpSnk, 1), BT_STATUS_SUCCESS);
    _BtServiceConfig config;
    config.clear();
    config.setU32(_BtServiceConfig::kType, ProfA2dpSnk);
    ASSERT_EQ(PMGR_SetConfiguration(sink, &config), BT_STATUS_SUCCESS);
    ASSERT_EQ(PMGR_ServiceEnable(sink), BT_STATUS_PENDING);
    ASSERT_TRUE(manager.AddServiceInstance(sink, PROFILESTATE_CREATION));
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, sink, Addr(0x01), 0x110A); });

    std::vector<seams::PromptRequest> shown;
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        shown.push_back(request);
        answer.result = 1;
        return true;
    });
    // The link already up was made by the phone, as a source, to the PC's sink. This service asks
    // for the opposite direction with the same address 0x01, which the manager must refuse by
    // looking at another server's peers.
    const QXRemoteService phoneSink{Addr(0x01), 0x110B, L"", 0};
    EXPECT_EQ(manager.PM_Connect(phoneSink), 0);
    // The script refers to locals of this test and is needed only during PM_Connect, so it is
    // removed at once.
    seams::ClearPromptScript();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"Hint");
    EXPECT_EQ(shown[0].text, L"Only one Stereo Audio connection can be create between two same devices.");
    // The refusal comes before the stack is involved: no connect request goes out, so the running
    // stream is not disturbed.
    EXPECT_EQ(Sent(PMGR_SERVICE_CONNECT), 0u);
}

TEST_F(ProfileManager, ThePanSelectorDropsOnlyThatPeer)
{
    uint32_t gn = 0;
    ASSERT_EQ(PMGR_ServiceCreate(&gn, ProfGroupNetwork, 1), BT_STATUS_SUCCESS);
    _BtServiceConfig config;
    config.clear();
    config.setU32(_BtServiceConfig::kType, ProfGroupNetwork);
    ASSERT_EQ(PMGR_SetConfiguration(gn, &config), BT_STATUS_SUCCESS);
    ASSERT_EQ(PMGR_ServiceEnable(gn), BT_STATUS_PENDING);
    auto server = manager.AddServiceInstance(gn, PROFILESTATE_CREATION);
    ASSERT_TRUE(server);
    // Both peers join the same server, so its id alone no longer says which link a disconnect
    // means.
    Act([&](stacksim::StackWorld& w) {
        families.profiles->RemoteConnects(w, gn, Addr(0x01), 0x1115);
        families.profiles->RemoteConnects(w, gn, Addr(0x04), 0x1115);
    });
    sim.ClearRequests();
    const QXRemoteService laptop{Addr(0x04), 0x1115, L"", 0};
    EXPECT_EQ(manager.PM_Disconnect(laptop), 1);
    uint32_t sent = 0;
    for (const auto& logged : sim.Requests())
        if (logged.request.opcode() == PMGR_SERVICE_DISCONNECT)
            sent = logged.request.u32(PMREQ_ID);
    // The shift is done before the or, so the low bits hold the server's id and the bits from
    // PMGR_SELECTOR_SHIFT upwards the selector made from the laptop's address. A request with the
    // bare id would not single out one peer.
    EXPECT_EQ(sent, gn | uint32_t(PmgrConnectionSelector(Addr(0x04).addr, 1)) << PMGR_SELECTOR_SHIFT);
    BtServiceStatus status;
    ASSERT_TRUE(manager.PM_GetServiceStatus(gn, &status));
    // Fatal when wrong, because the next check reads the first entry of the list, which has to
    // exist.
    ASSERT_EQ(status.u8(BtServiceStatus::kConnections), 1);
    EXPECT_EQ(status.u8(BtServiceStatus::kConnectionList), 0x01) << "the phone stays";
    // PROFILESTATE_DISCONNECT would say that the whole server is going down, while here just one
    // of two links ends.
    EXPECT_NE(server->state, PROFILESTATE_DISCONNECT) << "another peer is still connected";
}

// A server with several peers: two that come and go together are each told by name, and the
// server is enabled again only when the last one has gone, so that peer's end is told too.
TEST_F(ProfileManager, EachPeerOfASeveralPeerServerIsToldItsEnd)
{
    const std::pair<_BtProfileType, uint16_t> servers[] = {
        {ProfGroupNetwork, 0x1115}, {ProfNetworkAccessPoint, 0x1115}, {ProfAvrcpTarget, 0x110E}};
    for (const auto& [type, peerClass] : servers) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const uint32_t id = Server(type, "Server");
        // Each round counts its messages from one. Without this the two ends told for the previous
        // server would already satisfy the wait for two.
        recorder.Clear();
        ASSERT_NO_FATAL_FAILURE(TwoPeersJoin(id, peerClass));
        // The peers leave in another order than they joined, 0x04 before 0x01. The expected lists
        // {1, 4} and {4, 1} therefore show that each message names its own peer and not simply the
        // first one listed.
        Act([&](stacksim::StackWorld& w) {
            families.profiles->RemoteDisconnects(w, id, Addr(0x04));
            families.profiles->RemoteDisconnects(w, id, Addr(0x01));
        });
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISCONNECTED, 2)) << "the last peer's end is told";
        // The first address byte tells the test devices apart. A message of another service is
        // entered as 0xFF, which no peer here uses, so it breaks the comparison instead of being
        // passed over.
        std::vector<uint8_t> joined, left;
        for (const Delivered& d : recorder.Named(regmsg::Id::WM_PM_PROFILE_CONNECTED))
            joined.push_back(Note(d).serviceId == id ? Note(d).peer.addr[0] : 0xFF);
        for (const Delivered& d : recorder.Named(regmsg::Id::WM_PM_PROFILE_DISCONNECTED)) {
            left.push_back(Note(d).serviceId == id ? Note(d).peer.addr[0] : 0xFF);
            EXPECT_EQ(d.wParam, 65536u);
        }
        EXPECT_EQ(joined, (std::vector<uint8_t>{0x01, 0x04}));
        EXPECT_EQ(left, (std::vector<uint8_t>{0x04, 0x01}));
        EXPECT_EQ(manager.GetServiceInstance(id)->state, PROFILESTATE_ENABLED);
    }
}

// A disconnect of one PAN peer that the stack does at once leaves the server connected to the
// other, whose own end is then told.
TEST_F(ProfileManager, APanPeerDisconnectedAtOnceLeavesTheOtherConnected)
{
    const uint32_t gn = Server(ProfGroupNetwork, "Group Network");
    ASSERT_NO_FATAL_FAILURE(TwoPeersJoin(gn, 0x1115));
    // Success in place of pending makes PM_Disconnect settle the server's state before it returns.
    // It has to return to connected and not to enabled, or the phone's later end would find no
    // connection to report.
    sim.AnswerWithStatus(PMGR_SERVICE_DISCONNECT, BT_STATUS_SUCCESS, 1);
    EXPECT_EQ(manager.PM_Disconnect(QXRemoteService{Addr(0x04), 0x1115, L"", 0}), 1);
    sim.AnswerWithStatus(PMGR_SERVICE_DISCONNECT, BT_STATUS_SUCCESS, 0);
    EXPECT_EQ(manager.GetServiceInstance(gn)->state, PROFILESTATE_CONNECTED) << "the phone is still connected";
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteDisconnects(w, gn, Addr(0x01)); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISCONNECTED));
    // The first disconnected message names the phone, so the laptop's end, completed within the
    // call, was not told by a message of its own.
    EXPECT_EQ(Note(recorder.Named(regmsg::Id::WM_PM_PROFILE_DISCONNECTED)[0]).peer.addr[0], 0x01);
    EXPECT_EQ(manager.GetServiceInstance(gn)->state, PROFILESTATE_ENABLED);
}

// The remote control target's controllers are disconnected one by one: a stereo source's
// disconnect takes its own device's controller along, a device the target does not serve drops
// nothing.
TEST_F(ProfileManager, TheRemoteControlTargetDropsOnlyTheNamedController)
{
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    ASSERT_NO_FATAL_FAILURE(TwoPeersJoin(target, 0x110E));
    // Asks for the status anew on each call and lists the first address byte of every entry; the
    // entries lie kConnectionSize apart. A status that cannot be read gives an empty list, which
    // matches neither expectation below.
    auto controllers = [&] {
        std::vector<uint8_t> listed;
        BtServiceStatus status;
        if (manager.PM_GetServiceStatus(target, &status))
            for (unsigned i = 0; i < status.u8(BtServiceStatus::kConnections); ++i)
                listed.push_back(status.u8(BtServiceStatus::kConnectionList + i * BtServiceStatus::kConnectionSize));
        return listed;
    };
    // Device 0x03 is not among the target's controllers. The result is 0 and both links stay, so
    // an unknown address does not widen into a disconnect of the whole target.
    EXPECT_EQ(manager.PM_Disconnect(QXRemoteService{Addr(0x03), 0x110C, L"", 0}), 0);
    EXPECT_EQ(controllers(), (std::vector<uint8_t>{0x01, 0x04}));
    // The target is the only server here, so there is no stereo link to end and the result is not
    // checked. What counts is that the controller at the same address 0x04 goes while the phone's
    // stays.
    manager.PM_Disconnect(QXRemoteService{Addr(0x04), 0x110B, L"", 0});  // the laptop's stereo link
    EXPECT_EQ(controllers(), std::vector<uint8_t>{0x01});
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISCONNECTED));
    EXPECT_EQ(manager.GetServiceInstance(target)->state, PROFILESTATE_CONNECTED);
}

// The user's Disconnect of a remote control while the target's connections cannot be read:
// with another controller counted by the manager, nothing is cut and the user is told; with
// that controller the only one, the target's whole service goes, as before the target counted
// its controllers.
TEST_F(ProfileManager, ARemoteControlDisconnectOverAnUnreadableListing)
{
    const uint32_t target = Server(ProfAvrcpTarget, "AVRCP Target");
    ASSERT_NO_FATAL_FAILURE(TwoPeersJoin(target, 0x110E));
    std::vector<std::wstring> shown;
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        shown.push_back(request.text);
        answer.result = 1;
        return true;
    });
    // The failing status answer is set up right before each disconnect, so it meets the manager's
    // own reading of the connections. The controllers lambda runs afterwards and reads the status
    // normally again.
    auto disconnectUnread = [&] {
        sim.ClearRequests();
        sim.AnswerWithStatus(PMGR_SERVICE_GET_STATUS, BT_STATUS_FAILED, 1);
        return manager.PM_Disconnect(QXRemoteService{Addr(0x04), 0x110C, L"", 0});
    };
    // 0xFF stands for a status that could not be read, so a failed read is not taken for a count
    // of 0.
    auto controllers = [&] {
        BtServiceStatus status;
        return manager.PM_GetServiceStatus(target, &status) ? status.u8(BtServiceStatus::kConnections) : 0xFF;
    };

    // Cutting the whole service would be the only choice without a listing, and that would take
    // the phone's controller along. So the result is 0, no disconnect request is sent and both
    // links remain.
    EXPECT_EQ(disconnectUnread(), 0);
    EXPECT_EQ(Sent(PMGR_SERVICE_DISCONNECT), 0u);
    EXPECT_EQ(controllers(), 2u);
    EXPECT_EQ(shown.size(), 1u) << "the user is told";

    // With the phone gone, the laptop is the one controller the manager still counts. Ending the
    // whole service can no longer hit anybody else, so the same unreadable listing now leads to a
    // disconnect and no further prompt.
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteDisconnects(w, target, Addr(0x01)); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISCONNECTED));
    EXPECT_EQ(disconnectUnread(), 1);
    EXPECT_EQ(Sent(PMGR_SERVICE_DISCONNECT), 1u);
    EXPECT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISCONNECTED, 2));
    EXPECT_EQ(controllers(), 0u);
    EXPECT_EQ(shown.size(), 1u);
    seams::ClearPromptScript();
}

// The A2DP servers' resources are the endpoints the A2DP driver names.
TEST_F(ProfileManager, A2dpServersNameTheirEndpoints)
{
    Server(ProfA2dpSrc, "A2DP Source");
    Server(ProfA2dpSnk, "A2DP Sink");
    std::wstring name;
    // The source has a lookup of its own and the sink goes through the one by type. Both write to
    // the same string, so the second comparison also shows that the earlier name was replaced.
    ASSERT_TRUE(manager.GetA2dpSourceResourceName(name));
    EXPECT_EQ(name, L"Bluetooth A2DP Source Device");
    ASSERT_TRUE(manager.GetServerResourceName(ProfA2dpSnk, name));
    EXPECT_EQ(name, L"Bluetooth A2DP Sink Device");
}

// Server ids asked of the stack, resource names and the servers' enabled words.
TEST_F(ProfileManager, ServerLookupsAskTheStack)
{
    const uint32_t portA = Server(ProfSppServer, "Serial Port A");
    const uint32_t portB = Server(ProfSppServer, "Serial Port B");
    const uint32_t handsFree = Server(ProfScoHF, "Sco Audio Gateway");
    // Left disabled on purpose: its id can still be found by type, but its resource name cannot be
    // read.
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source", false);
    EXPECT_EQ(manager.PM_GetServerId(ProfSppServer, L"Serial Port B"), portB);
    // Two servers have this type; with an empty name the first one made is returned.
    EXPECT_EQ(manager.PM_GetServerId(ProfSppServer, L""), portA);
    EXPECT_EQ(manager.PM_GetServerId(ProfSppServer, L"serial port b"), CQXProfileManager::kNoId) << "exact names";
    EXPECT_EQ(manager.PM_GetServerId(ProfGroupNetwork, L""), CQXProfileManager::kNoId);
    // A remote service of class 0x1101 is served by a client, and none has been connected in this
    // test. Once it has, the same call gives the client's id, as ConnectionQuestions checks.
    EXPECT_EQ(manager.PM_GetServerId(serialPort), CQXProfileManager::kNoId);

    std::wstring port;
    ASSERT_TRUE(manager.GetServerResourceName(ProfSppServer, port));
    // The simulated stack derives the port number from the service id: a server with id 3 has
    // COM7. Comparing with each server's own id shows that the name belongs to that server.
    EXPECT_EQ(port, L"COM" + std::to_wstring(4 + portA));
    ASSERT_TRUE(manager.PM_GetLocalResourceName(portB, port));
    EXPECT_EQ(port, L"COM" + std::to_wstring(4 + portB));
    EXPECT_FALSE(manager.GetA2dpSourceResourceName(port)) << "a disabled server has no status";
    EXPECT_FALSE(manager.GetServerResourceName(ProfFaxServer, port));

    // The hands-free server was enabled by its helper, hence 1. The two types asked next have no
    // server here and read as 0, the same as a disabled one would not be told apart from by this
    // value alone.
    EXPECT_EQ(manager.GetScoHfServerValue(), 1u);
    EXPECT_EQ(manager.GetScoAgServerValue(), 0u) << "no such server";
    EXPECT_EQ(manager.GetAvrcpControlServerValue(), 0u);
    EXPECT_EQ(manager.PM_GetServerId(ProfScoHF, L""), handsFree);
    EXPECT_EQ(manager.PM_GetServerId(ProfA2dpSrc, L""), source);
    EXPECT_TRUE(manager.PM_IsServer(portA));
    EXPECT_TRUE(manager.PM_IsServer(source));
    EXPECT_FALSE(manager.PM_IsServer(CQXProfileManager::kNoId));

    // a configuration that cannot be read ends the search at once
    sim.AnswerWithStatus(PMGR_GET_CONFIGURATION, BT_STATUS_FAILED, 1);
    // The source was found by the same call a few lines above, so the missing id comes from the
    // one failed read and not from a server that is absent.
    EXPECT_EQ(manager.PM_GetServerId(ProfA2dpSrc, L""), CQXProfileManager::kNoId);
    sim.AnswerWithStatus(PMGR_GET_CONFIGURATION, BT_STATUS_FAILED, 0);
}

// The PAN user server serves one peer: another device's Disconnect leaves that link alone, the
// peer's own ends it.
TEST_F(ProfileManager, APanUserDisconnectEndsOnlyItsPeersLink)
{
    const uint32_t pan = Server(ProfPanUser, "Personal Area Network User");
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, pan, Addr(0x06), 0x1116); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED));
    sim.ClearRequests();
    // The class is the one the linked server serves, so the address 0x07 alone has to keep this
    // request from reaching it.
    EXPECT_EQ(manager.PM_Disconnect(QXRemoteService{Addr(0x07), 0x1116, L"", 0}), 0);
    EXPECT_EQ(Sent(PMGR_SERVICE_DISCONNECT), 0u);
    EXPECT_EQ(manager.PM_Disconnect(QXRemoteService{Addr(0x06), 0x1116, L"", 0}), 1);
    EXPECT_EQ(Sent(PMGR_SERVICE_DISCONNECT), 1u);
}

// A one-device server (the PAN user, the stereo source) is still enabling to connect the phone
// when the laptop's service is asked for: the laptop is refused in words, and the enabled event
// connects the phone.
TEST_F(ProfileManager, AConnectWhileTheServerConnectsAnotherDeviceIsRefused)
{
    const struct {
        _BtProfileType server;
        const char* name;
        uint16_t remoteClass;
    } kCases[] = {{ProfPanUser, "Personal Area Network User", 0x1116}, {ProfA2dpSrc, "Stereo Audio", 0x110B}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Not enabled here, so that PM_Connect has to enable the server first and the test can
        // step in between.
        const uint32_t id = Server(c.server, c.name, false);
        sim.ClearRequests();
        // A canned pending answer keeps the server enabling. The enabled event is raised by hand
        // further down, after the second device has asked.
        sim.AnswerWithStatus(PMGR_SERVICE_ENABLE, BT_STATUS_PENDING, 2);
        std::vector<std::wstring> shown;
        seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            shown.push_back(request.text);
            answer.result = 1;
            return true;
        });
        EXPECT_EQ(manager.PM_Connect(QXRemoteService{Addr(0x01), c.remoteClass, L"", 0}), 0);
        EXPECT_TRUE(shown.empty());
        // The server holds room for one waiting peer. Accepting the laptop would overwrite the
        // phone's address, and the enabled event would then connect the wrong device.
        EXPECT_EQ(manager.PM_Connect(QXRemoteService{Addr(0x04), c.remoteClass, L"", 0}), 0);
        EXPECT_EQ(shown, std::vector<std::wstring>{L"A connection with another device is being made, please wait a moment."});
        // The laptop's request must not start a second enable either: the one request is the
        // phone's.
        EXPECT_EQ(Sent(PMGR_SERVICE_ENABLE), 1u);

        // From here on only the request that the enabled event brings is counted.
        sim.ClearRequests();
        Act([&](stacksim::StackWorld& w) { families.profiles->Raise(w, id, PMGREVENT_PROFILE_ENABLED, 0, nullptr, 0); });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Sent(PMGR_SERVICE_CONNECT) == 1; }));
        // The six address bytes in the connect request show which device was kept while the server
        // was enabling.
        for (const auto& logged : sim.Requests())
            if (logged.request.opcode() == PMGR_SERVICE_CONNECT)
                EXPECT_EQ(std::memcmp(logged.request.at(PMREQ_CONNECT), Addr(0x01).addr, 6), 0) << "the phone's connect";
        // the same device asked again is no other's: nothing is told
        manager.PM_Connect(QXRemoteService{Addr(0x01), c.remoteClass, L"", 0});
        // The script refers to this round's vector and must not outlive it. The count stays at 1
        // from the laptop's refusal.
        seams::ClearPromptScript();
        EXPECT_EQ(shown.size(), 1u);
    }
}

// Whether a remote service is connected: through its instance, its server's status, or its
// server's state.
TEST_F(ProfileManager, ConnectionQuestions)
{
    auto client = ConnectedSerialPort();
    ASSERT_TRUE(client);
    EXPECT_EQ(manager.PM_GetServerId(serialPort), client->serviceId);
    const uint32_t sink = Server(ProfA2dpSnk, "A2DP Sink");
    const uint32_t pan = Server(ProfPanUser, "Personal Area Network User");
    const uint32_t nap = Server(ProfNetworkAccessPoint, "Network Access Point");
    Act([&](stacksim::StackWorld& w) {
        families.profiles->RemoteConnects(w, sink, Addr(0x01), 0x110A);
        families.profiles->RemoteConnects(w, nap, Addr(0x04), 0x1115);
    });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED, 3));
    // the PAN user server last reached a peer's access point
    manager.GetServiceInstance(pan)->config.setU16(_BtServiceConfig::kPeerClass, 0x1116);

    // The three flags are the answers expected from PM_IsServiceConnected, PM_IsServerConnected
    // and PM_IsInstanceConnected, in that order. The trailing underscore keeps the first apart
    // from the service member.
    struct Row {
        const char* name;
        QXRemoteService service;
        bool service_, server, instance;
    };
    // The two sources show how the questions differ. Phone 0x01 is linked to the sink and gets yes
    // three times; 0x02 gets no when the device itself is asked about, yet yes for the server and
    // its instance. The serial client has no server behind it, so only the first answer is yes.
    // The last row gets its yes from the access point server, where the stale peer class sends the
    // question.
    const Row rows[] = {
        {"serial client", serialPort, true, false, false},
        {"serial client, other device", {Addr(0x03), 0x1101, L"Serial Port", 0}, false, false, false},
        {"phone streaming to the sink", {Addr(0x01), 0x110A, L"", 0}, true, true, true},
        {"another source", {Addr(0x02), 0x110A, L"", 0}, false, true, true},
        // no A2DP source server: a status that cannot be read counts as connected
        {"headset sink", {Addr(0x02), 0x110B, L"", 0}, false, true, false},
        {"access point peer", {Addr(0x04), 0x1116, L"", 0}, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(manager.PM_IsServiceConnected(row.service), row.service_);
        EXPECT_EQ(manager.PM_IsServerConnected(row.service), row.server);
        EXPECT_EQ(manager.PM_IsInstanceConnected(row.service), row.instance);
    }

    // the peer of the server that serves the class: a connected address of the PAN user server
    // (whatever class it connected under), else the configured address; the gateway server
    // answers for headsets and hands-free units, the (absent) unit server for gateways
    const uint32_t gateway = Server(ProfScoAG, "Audio Gateway");
    // No callback is wanted here; the call is made for its other effect, storing 0x05 as the
    // gateway server's configured address for the questions below.
    ASSERT_TRUE(manager.SetScoCallback(nullptr, ProfScoAG, Addr(0x05)));
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, pan, Addr(0x06), 0x1116); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED, 4));
    EXPECT_NE(gateway, CQXProfileManager::kNoId);
    EXPECT_TRUE(manager.PM_ServerPeerMatches(0x1117, Addr(0x06)));
    EXPECT_FALSE(manager.PM_ServerPeerMatches(0x1115, Addr(0x04))) << "the access point's peer";
    EXPECT_TRUE(manager.PM_ServerPeerMatches(0x111E, Addr(0x05)));
    EXPECT_TRUE(manager.PM_ServerPeerMatches(0x1108, Addr(0x05)));
    EXPECT_FALSE(manager.PM_ServerPeerMatches(0x1108, Addr(0x06)));
    EXPECT_FALSE(manager.PM_ServerPeerMatches(0x111F, Addr(0x05)));
    // A class that maps to no server gives no, even for an address that another server has
    // configured.
    EXPECT_FALSE(manager.PM_ServerPeerMatches(0x1234, Addr(0x05)));
}

// A remote device that connects to a server of this computer: with one connection up, the
// peer's address reaches the stack's configuration (one write) and the instance, and the
// event's peer class the instance, so that the look-ups by peer read this link and not an
// older one. The SCO servers learn their peer from the audio roles instead.
TEST_F(ProfileManager, AnIncomingConnectionWritesItsPeerBack)
{
    const uint32_t sink = Server(ProfA2dpSnk, "A2DP Sink");
    const uint32_t pan = Server(ProfPanUser, "Personal Area Network User");
    const uint32_t nap = Server(ProfNetworkAccessPoint, "Network Access Point");
    const uint32_t unit = Server(ProfScoHF, "Sco Hands-free Audio");
    // the PAN user server last reached a peer's access point: a stale class sends the PAN
    // peer's question to the access point server
    manager.GetServiceInstance(pan)->config.setU16(_BtServiceConfig::kPeerClass, 0x1116);
    const QXRemoteService panPeer{Addr(0x04), 0x1116, L"", 0};
    // Asked before the connection to show the effect of the stale class: the question goes to the
    // access point server, which has no link.
    EXPECT_FALSE(manager.PM_IsInstanceConnected(panPeer));

    // Where written is false, the address must stay what it was before the connection, both in the
    // instance and in the stack.
    struct Row {
        const char* name;
        uint32_t id;
        _BD_ADDR peer;
        uint16_t peerClass;
        bool written;
    };
    const Row rows[] = {
        {"the phone streams to the A2DP sink", sink, Addr(0x01), 0x110A, true},
        {"a PAN client reaches the PAN user server", pan, Addr(0x04), 0x1115, true},
        {"the phone's gateway reaches the hands-free server", unit, Addr(0x01), 0x111F, false},
    };
    size_t connected = recorder.Named(regmsg::Id::WM_PM_PROFILE_CONNECTED).size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.ClearRequests();
        const auto instance = manager.GetServiceInstance(row.id);
        ASSERT_TRUE(instance);
        // A copy taken before the event, since the hands-free row compares with the old address.
        const _BD_ADDR before = instance->Address();
        Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, row.id, row.peer, row.peerClass); });
        if (row.written) {
            // The running count goes up only for rows that are waited for by message. The
            // hands-free row is waited for through ScoHfConnected and leaves the count alone.
            ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED, ++connected));
        } else {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return manager.ScoHfConnected(); }));
        }
        EXPECT_EQ(Sent(PMGR_SET_CONFIGURATION), row.written ? 1u : 0u);
        const _BD_ADDR expected = row.written ? row.peer : before;
        EXPECT_EQ(std::memcmp(instance->Address().addr, expected.addr, 6), 0);
        _BtServiceConfig stored;
        // The address is kept in two places, the instance and the stack's configuration. Both are
        // compared, as a write to just one would let them drift apart.
        ASSERT_EQ(PMGR_GetConfiguration(row.id, &stored), BT_STATUS_SUCCESS);
        EXPECT_EQ(std::memcmp(stored.at(_BtServiceConfig::kRemoteAddress), expected.addr, 6), 0);
        if (row.written)
            EXPECT_EQ(instance->config.u16(_BtServiceConfig::kPeerClass), row.peerClass);
    }
    // The same question gave no before the rows ran. The write-back replaced the stale 0x1116 with
    // 0x1115, so it now stays with the PAN user server, while the access point server is still
    // unconnected.
    EXPECT_TRUE(manager.PM_IsInstanceConnected(panPeer)) << "answered by the PAN user server itself";
    EXPECT_FALSE(manager.GetServiceInstance(nap)->state == PROFILESTATE_CONNECTED);

    // a second peer of the same server: no single connection to write back
    sim.ClearRequests();
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, sink, Addr(0x02), 0x110A); });
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED, ++connected));
    // With 0x01 and 0x02 both linked there is no single peer to name, so no configuration is
    // written and the sink keeps the address of the first.
    EXPECT_EQ(Sent(PMGR_SET_CONFIGURATION), 0u);
    EXPECT_EQ(manager.GetServiceInstance(sink)->Address().addr[0], 0x01);
}

// The HID host: its disabled event announced only while awaited, the re-enable of every HID
// host, the disconnect of a type with its wait, and destroying it by its remote service.
TEST_F(ProfileManager, HidHostOperations)
{
    const QXRemoteService mouse{Addr(0x04), 0x1124, L"Mouse", 0};
    ASSERT_EQ(manager.PM_Connect(mouse), 0);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_CONNECTED));
    auto hid = manager.GetServiceInstance(mouse.address, ProfHidHost, L"Mouse");
    ASSERT_TRUE(hid);
    // The word that held the modem's 7 holds 1 for a HID host, although the mouse's own number is
    // 0.
    EXPECT_EQ(hid->config.u32(20), 1u);
    EXPECT_TRUE(manager.PM_IsInstanceConnected(mouse));

    manager.DisconnectProfile(ProfHidHost, true);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISCONNECTED));
    EXPECT_EQ(hid->state, PROFILESTATE_ENABLED);
    EXPECT_FALSE(manager.PM_IsInstanceConnected(mouse));

    EXPECT_FALSE(manager.PM_IsServer(hid->serviceId));
    // Marks this id for one announcement. The id is disabled twice below, but it is not marked
    // again in between, so only the first disable may bring WM_PM_PROFILE_HID_DISABLED.
    manager.SetAwaitedHidId(hid->serviceId);
    ASSERT_EQ(manager.PM_Disable(mouse), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISABLED));
    // Enabling the client for the connect has already left messages of this kind, so the wait is
    // for one more than there are now.
    const size_t enabledBefore = recorder.Named(regmsg::Id::WM_PM_PROFILE_ENABLED).size();
    manager.EnableHidHost();
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_ENABLED, enabledBefore + 1));
    EXPECT_TRUE(manager.IsServiceEnabled(hid->serviceId));
    ASSERT_EQ(manager.DisableService(hid->serviceId), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISABLED, 2));
    const auto announced = recorder.Named(regmsg::Id::WM_PM_PROFILE_HID_DISABLED);
    ASSERT_EQ(announced.size(), 1u) << "only the awaited disable";
    EXPECT_EQ(announced[0].lParam, hid->serviceId);

    // the configuration overload writes and reads the instance again
    _BtServiceConfig config = hid->config;
    // Eight bytes are the seven letters and the terminating zero, so nothing of the old name can
    // follow the new one.
    std::memcpy(config.at(_BtServiceConfig::kServiceName), "Pointer", 8);
    ASSERT_TRUE(manager.SetServiceConfiguration(config, hid->serviceId));
    EXPECT_EQ(manager.GetServiceInstance(hid->serviceId)->Name(), L"Pointer");
    EXPECT_EQ(manager.PM_Destroy(mouse), 0) << "its name changed";
    // Answers in place of the system's device nodes: the removal reports success, so destroying
    // the HID host can finish without touching a real device or starting an installer.
    struct RemovedNodes : PmgrDeviceNodes {
        Removal RemoveNode(const std::wstring&, uint32_t&) override { return Removal::Removed; }
        bool StartInstaller(const std::wstring&, bool, uint32_t&) override { return false; }
        bool IsAdmin() override { return true; }
    } nodes;
    SetPmgrDeviceNodes(&nodes);
    const QXRemoteService pointer{Addr(0x04), 0x1124, L"Pointer", 0};
    EXPECT_EQ(manager.PM_Destroy(pointer), 1);
    // The object is local to the test, so it is taken out as soon as the destroy is done.
    SetPmgrDeviceNodes(nullptr);
    EXPECT_FALSE(manager.GetServiceInstance(hid->serviceId));
    EXPECT_EQ(manager.PM_GetServerId(ProfHidHost, L""), CQXProfileManager::kNoId);
}

// A disconnect whose connection stays: the status is read once a second, ten times at most.
TEST_F(ProfileManager, DisconnectProfileWaitsTenSecondsAtMost)
{
    auto client = ConnectedSerialPort();
    ASSERT_TRUE(client);
    // Time on this clock passes only through Advance, so ten waits of one second need not take ten
    // real seconds.
    seams::ManualClock clock;
    seams::SetClock(&clock);
    // The canned pending answer leaves the link up, so each status read finds it still connected
    // and the wait runs to its limit.
    sim.AnswerWithStatus(PMGR_SERVICE_DISCONNECT, BT_STATUS_PENDING, 1);
    sim.ClearRequests();
    // Set by the disconnecting thread and read by the loop below, hence atomic.
    std::atomic<bool> done{false};
    std::thread disconnecting([&] {
        manager.DisconnectProfile(ProfSppClient, true);
        done = true;
    });
    // the clock moves until the disconnect gives up; a move before a sleep starts is lost,
    // and the next one wakes it
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop may move the clock more than ten times, since some moves are lost; what is checked
    // is the number of status reads, not of moves. The real pause of 1 ms gives the other thread
    // time to reach its next sleep.
    while (!done && std::chrono::steady_clock::now() < deadline) {
        clock.Advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    disconnecting.join();
    // Only after the join, because the other thread sleeps on this clock until it is done.
    seams::SetClock(nullptr);
    EXPECT_EQ(Sent(PMGR_SERVICE_GET_STATUS), 10u);
    EXPECT_EQ(client->state, PROFILESTATE_DISCONNECT) << "the stack answered pending";
}

namespace {

// The callback receives just the flag and no context, so its calls are kept outside the test. They
// outlast a test and have to be cleared before use; the lock covers a callback that runs on
// another thread than the test.
std::mutex scoLock;
std::vector<uint32_t> scoCalls;
void ScoCallbackRecorder(uint32_t enabled)
{
    std::lock_guard<std::mutex> guard(scoLock);
    scoCalls.push_back(enabled);
}

// Takes the place of the roles the manager calls outwards to. The members avrcpConnect and
// holdsCom set what it answers, and calls keeps the two audio notices in the order they came,
// since that order is part of what is checked.
struct FakeRoles : qxroles::LaterRoles {
    qxroles::OwnerWindow GetRegisteredClientWindow() override { return 0; }
    BtStatus AvrcpConnect(const _BD_ADDR&) override { return avrcpConnect; }
    BtStatus AvrcpDisconnect(const _BD_ADDR&) override { return BT_STATUS_FAILED; }
    bool HandsFreeHoldsAudioCom() override { return holdsCom; }
    BtStatus avrcpConnect = BT_STATUS_FAILED;
    void HandsFreeAudioDisconnected() override { calls.push_back("disconnected"); }
    void HandsFreeAudioConnected() override { calls.push_back("connected"); }
    bool holdsCom = false;
    std::vector<std::string> calls;
};

} // namespace

// The SCO roles' callbacks hear their server's enabled and disabled events; registering
// stores the role's address in the server's configuration.
TEST_F(ProfileManager, ScoCallbacksAndTheServersAddress)
{
    const uint32_t gateway = Server(ProfScoAG, "Sco Hands-free Audio");
    recorder.Clear();
    {
        std::lock_guard<std::mutex> guard(scoLock);
        scoCalls.clear();
    }
    sim.ClearRequests();
    ASSERT_TRUE(manager.SetScoCallback(&ScoCallbackRecorder, ProfScoAG, Addr(0x02)));
    _BtServiceConfig config;
    ASSERT_TRUE(manager.GetServiceConfiguration(gateway, &config));
    EXPECT_EQ(std::memcmp(config.at(_BtServiceConfig::kRemoteAddress), Addr(0x02).addr, 6), 0);
    EXPECT_EQ(config.u32(_BtServiceConfig::kEnabled), 1u) << "the rest of the configuration stays";
    ASSERT_TRUE(manager.SetScoCallback(&ScoCallbackRecorder, ProfScoAG, Addr(0x02)));
    EXPECT_EQ(Sent(PMGR_SET_CONFIGURATION), 1u) << "the same address is not written again";
    EXPECT_FALSE(manager.SetScoCallback(&ScoCallbackRecorder, ProfScoHF, Addr(0x02))) << "no such server";

    ASSERT_EQ(manager.DisableService(gateway), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_DISABLED));
    ASSERT_EQ(manager.EnableService(gateway, false), 1);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_PM_PROFILE_ENABLED, 2));
    {
        std::lock_guard<std::mutex> guard(scoLock);
        // One disable and one enable give 0 and then 1, although the callback was registered
        // twice.
        EXPECT_EQ(scoCalls, (std::vector<uint32_t>{0, 1}));
    }
    const auto created = recorder.Named(regmsg::Id::WM_PM_PROFILE_CREATED);
    ASSERT_EQ(created.size(), 1u);
    // The created message carries the server's type in wParam, not its service id.
    EXPECT_EQ(created[0].wParam, uintptr_t(ProfScoAG));

    // a connection reported by the gateway server is seen again after a restart
    EXPECT_FALSE(manager.ScoAgConnected());
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, gateway, Addr(0x02), 0x111E); });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return manager.ScoAgConnected(); }));
    // No connection is raised again after this, so the yes that follows has to come from
    // PM_Initialize reading what the stack still holds.
    manager.PM_UnInitialize();
    ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
    EXPECT_TRUE(manager.ScoAgConnected());
    EXPECT_FALSE(manager.ScoHfConnected());
    // Replaces the recorder with null, so later events do not reach it.
    manager.SetScoCallback(nullptr, ProfScoAG, _BD_ADDR{});
}

// An A2DP instance's enabled event makes the hands-free unit run its audio handling again
// while it holds COM for an audio link.
TEST_F(ProfileManager, A2dpEnabledEventRerunsTheHandsFreeAudio)
{
    // Both servers stay disabled, so the enabled events handed over below are the only ones they
    // get while the fake roles are in place.
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source", false);
    const uint32_t serial = Server(ProfSppServer, "Serial Port A", false);
    FakeRoles roles;
    qxroles::SetLaterRoles(&roles);
    struct Row {
        uint32_t id;
        bool holdsCom;
        std::vector<std::string> calls;
    };
    // Both conditions are needed: an A2DP instance and COM being held. The first row meets both
    // and gets the disconnect before the connect; the second lacks COM, the third is a serial
    // server, and neither calls the roles.
    const Row rows[] = {{source, true, {"disconnected", "connected"}}, {source, false, {}}, {serial, true, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.id << " " << row.holdsCom);
        roles.holdsCom = row.holdsCom;
        roles.calls.clear();
        PmgrEvent event;
        event.clear();
        event.setU8(PmgrEvent::kCode, PMGREVENT_PROFILE_ENABLED);
        CQXProfileManager::PMClientCallback(row.id, &event, &manager);
        EXPECT_EQ(roles.calls, row.calls);
    }
    qxroles::SetLaterRoles(nullptr);
}

// The remote control server names the one device its controller serves: a connect to another
// device that the role refuses (it serves one already) leaves that device named, so its own
// disconnect still finds it.
TEST_F(ProfileManager, ARefusedRemoteControlConnectKeepsTheServedDevice)
{
    const uint32_t control = Server(ProfAvrcpControl, "AV Remote Control");
    FakeRoles roles;
    qxroles::SetLaterRoles(&roles);
    // Reads the address through GetServiceConfiguration on each call. The instance's copy is
    // compared separately at the end, because a refused connect could restore one and leave the
    // other changed.
    auto named = [&] {
        _BtServiceConfig config;
        EXPECT_TRUE(manager.GetServiceConfiguration(control, &config));
        _BD_ADDR address{};
        std::memcpy(address.addr, config.at(_BtServiceConfig::kRemoteAddress), 6);
        return address;
    };
    const QXRemoteService first{Addr(0x02), 0x110E, L"AV Remote Control", 0};
    const QXRemoteService second{Addr(0x03), 0x110E, L"AV Remote Control", 0};
    // Pending counts as accepted: PM_Connect gives 1 and the server names the first device. That
    // has to happen before the refusal, or there would be no served device to keep.
    roles.avrcpConnect = BT_STATUS_PENDING;
    ASSERT_EQ(manager.PM_Connect(first), 1);
    EXPECT_EQ(std::memcmp(named().addr, first.address.addr, 6), 0);

    // The role now refuses, so the result is 0, and address 0x03 must be left neither in the
    // configuration nor in the instance.
    roles.avrcpConnect = BT_STATUS_FAILED;
    EXPECT_EQ(manager.PM_Connect(second), 0);
    EXPECT_EQ(std::memcmp(named().addr, first.address.addr, 6), 0) << "the stack's configuration";
    auto instance = manager.GetServiceInstance(control);
    ASSERT_TRUE(instance);
    EXPECT_EQ(std::memcmp(instance->Address().addr, first.address.addr, 6), 0) << "the manager's copy";
    qxroles::SetLaterRoles(nullptr);
}

} // namespace

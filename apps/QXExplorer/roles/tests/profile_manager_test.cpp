#include "role_fixture.h"

#include "roles/profile_manager.h"

#include "seams/prompt.h"
#include "stack_sim/profile_manager.h"

#include <cstring>

namespace {

using namespace rolestest;

TEST(ProfileClasses, RemoteClassesAndTypes)
{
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
    const Row types[] = {{1, true, 0x1101},  {1, false, 0x1200},      {2, false, 0x11FF},        {14, true, 0x1126},
                         {14, false, 0x1225}, {7, true, 0xFFFF},      {19, true, 0xFFFF},        {23, true, 0xFFFF},
                         {15, false, 0x1210}, {0x50001, false, 0x51200}, {0x50018, false, 0x5FFFF}};
    for (const Row& row : types)
        EXPECT_EQ(ProfileTypeToServiceClass(row.type, row.remote), row.serviceClass) << row.type << " " << row.remote;
}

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
    qxroles::SetRankViolationHandler(nullptr);
}

class ProfileManager : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        qxroles::SetRankViolationHandler(
            [](const char* name, int rank, int held) { ADD_FAILURE() << name << " rank " << rank << " under " << held; });
        ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
    }
    void TearDown() override
    {
        manager.PM_UnInitialize();
        qxroles::SetRankViolationHandler(nullptr);
        RoleTest::TearDown();
    }
    size_t Sent(uint32_t opcode)
    {
        size_t n = 0;
        for (const auto& logged : sim.Requests())
            n += logged.request.opcode() == opcode;
        return n;
    }
    CQXProfileManager& manager = CQXProfileManager::Manager();
    QXRemoteService serialPort{Addr(0x04), 0x1101, L"Serial Port", 0};
};

TEST_F(ProfileManager, ConnectCreatesTheClientAndConnectsOnItsEnabledEvent)
{
    EXPECT_EQ(manager.PM_Connect(serialPort), 0) << "the connection follows the enable";
    ASSERT_TRUE(recorder.WaitFor(L"WM_PM_PROFILE_CONNECTED"));
    auto instance = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"Serial Port");
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->state, PROFILESTATE_CONNECTED);
    EXPECT_EQ(recorder.Named(L"WM_PM_PROFILE_CONNECTED")[0].lParam, instance->serviceId);
    EXPECT_TRUE(manager.PM_IsProfileConnected(ProfSppClient));
    EXPECT_FALSE(manager.GetServiceInstance(serialPort.address, ProfSppClient, L"Other"));
    EXPECT_TRUE(manager.GetServiceInstance(serialPort.address, ProfSppClient, L""));

    EXPECT_EQ(manager.PM_Disconnect(serialPort), 1);
    ASSERT_TRUE(recorder.WaitFor(L"WM_PM_PROFILE_DISCONNECTED"));
    EXPECT_EQ(recorder.Named(L"WM_PM_PROFILE_DISCONNECTED")[0].wParam, 65536u);
    EXPECT_EQ(instance->state, PROFILESTATE_ENABLED);
}

TEST_F(ProfileManager, AnEnableDoneAtOnceForAConnectConnectsThen)
{
    ASSERT_EQ(manager.PM_Connect(serialPort), 0);
    ASSERT_TRUE(recorder.WaitFor(L"WM_PM_PROFILE_CONNECTED"));
    auto instance = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"");
    ASSERT_TRUE(instance);
    ASSERT_EQ(manager.PM_Disconnect(serialPort), 1);
    ASSERT_EQ(manager.DisableService(instance->serviceId), 1);
    ASSERT_TRUE(recorder.WaitFor(L"WM_PM_PROFILE_DISABLED"));
    ASSERT_EQ(instance->state, PROFILESTATE_DISABLED);

    sim.ClearRequests();
    sim.AnswerWithStatus(PMGR_SERVICE_ENABLE, BT_STATUS_SUCCESS, 1);
    manager.PM_Connect(serialPort);
    EXPECT_EQ(Sent(PMGR_SERVICE_CONNECT), 1u) << "not left in PROFILESTATE_ENABLED_TO_CONNECT";
}

// One event on an instance in a given state: the state after it and the messages.
TEST_F(ProfileManager, EventStateTable)
{
    ASSERT_EQ(manager.PM_Connect(serialPort), 0);
    ASSERT_TRUE(recorder.WaitFor(L"WM_PM_PROFILE_CONNECTED"));
    auto instance = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"");
    ASSERT_TRUE(instance);
    struct Row {
        uint32_t state;
        uint8_t code;
        uint32_t after;
        std::vector<std::pair<std::wstring, uintptr_t>> messages;  // name, wParam
    };
    const Row rows[] = {
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_ENABLED, PROFILESTATE_ENABLED, {{L"WM_PM_PROFILE_ENABLED", 0}}},
        {PROFILESTATE_ENABLING, PMGREVENT_PROFILE_ENABLED, PROFILESTATE_ENABLED, {{L"WM_PM_PROFILE_ENABLED", 0}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_DISABLED, PROFILESTATE_DISABLED, {{L"WM_PM_PROFILE_DISABLED", 0}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_DISCONNECT, PROFILESTATE_ENABLED, {}},
        {PROFILESTATE_CONNECTING, PMGREVENT_PROFILE_DISCONNECT, PROFILESTATE_ENABLED,
         {{L"WM_PM_PROFILE_DISCONNECTED", 131072}}},
        {PROFILESTATE_DISCONNECT, PMGREVENT_PROFILE_DISCONNECT, PROFILESTATE_ENABLED,
         {{L"WM_PM_PROFILE_DISCONNECTED", 65536}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_CONNECT_CNF, PROFILESTATE_CONNECTED,
         {{L"WM_PM_PROFILE_CONNECTED", 0}}},
        {PROFILESTATE_ENABLED, PMGREVENT_PROFILE_STATUS, PROFILESTATE_ENABLED,
         {{L"WM_PM_PROFILE_STATUS", instance->serviceId}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << " event " << int(row.code));
        qxroles::SetOwnerChannel(nullptr);
        Recorder local;
        qxroles::SetOwnerChannel(&local);
        instance->state = row.state;
        PmgrEvent event;
        event.clear();
        event.setU8(PmgrEvent::kCode, row.code);
        CQXProfileManager::PMClientCallback(instance->serviceId, &event, &manager);
        EXPECT_EQ(instance->state, row.after);
        std::vector<std::pair<std::wstring, uintptr_t>> got;
        for (const Delivered& d : local.Messages())
            got.emplace_back(d.name, d.wParam);
        EXPECT_EQ(got, row.messages);
    }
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
    auto instance = manager.AddServiceInstance(id, PROFILESTATE_CREATION);
    ASSERT_TRUE(instance);
    EXPECT_EQ(manager.PM_Connect(source), 0) << "the PC does not connect to a source";
    PmgrEvent event;
    event.clear();
    event.setU8(PmgrEvent::kCode, PMGREVENT_PROFILE_STATUS);
    event.setU32(PmgrEvent::kBody + BtServiceStatus::kStreamA, 0);
    event.setU32(PmgrEvent::kBody + BtServiceStatus::kStreamB, 1);
    CQXProfileManager::PMClientCallback(id, &event, &manager);
    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].name, L"QXWM_APP_CAPTURE_STARTIND");
}

TEST_F(ProfileManager, DisabledSetKeepsOnlyIdsBelow256)
{
    EXPECT_FALSE(manager.IsProfileDisabled(300));
    ASSERT_EQ(manager.PM_Connect(serialPort), 0);
    ASSERT_TRUE(recorder.WaitFor(L"WM_PM_PROFILE_CONNECTED"));
    auto instance = manager.GetServiceInstance(serialPort.address, ProfSppClient, L"");
    ASSERT_TRUE(instance);
    manager.DisableProfile(ProfSppClient);
    EXPECT_EQ(manager.IsProfileDisabled(instance->serviceId), instance->serviceId < 256);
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
    const QXRemoteService phoneSink{Addr(0x01), 0x110B, L"", 0};
    EXPECT_EQ(manager.PM_Connect(phoneSink), 0);
    seams::ClearPromptScript();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"Hint");
    EXPECT_EQ(shown[0].text, L"Only one Stereo Audio connection can be create between two same devices.");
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
    EXPECT_EQ(sent, gn | uint32_t(PmgrConnectionSelector(Addr(0x04).addr, 1)) << PMGR_SELECTOR_SHIFT);
    BtServiceStatus status;
    ASSERT_TRUE(manager.PM_GetServiceStatus(gn, &status));
    ASSERT_EQ(status.u8(BtServiceStatus::kConnections), 1);
    EXPECT_EQ(status.u8(BtServiceStatus::kConnectionList), 0x01) << "the phone stays";
    EXPECT_NE(server->state, PROFILESTATE_DISCONNECT) << "another peer is still connected";
}

} // namespace

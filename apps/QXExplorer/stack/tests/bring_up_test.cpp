#include "stack_fixture.h"

#include "roles/bt_management.h"
#include "seams/clock.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_me.h"
#include "bt_me_layout.h"
#include "cookie_table.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace stacktest {
namespace {

using Log = std::vector<std::string>;

// The log without the simulator's non-HCI requests.
Log Calls(const Log& log)
{
    Log out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out), [](const std::string& line) { return line.rfind("req ", 0) != 0; });
    return out;
}

bool Contains(const Log& log, const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); }

class BringUpOrder : public BringUpTest {
protected:
    void SetUp() override
    {
        BringUpTest::SetUp();
        frame.switches.discoverable = true;
        frame.switches.imageReceive = true;
        frame.switches.objectPush = true;
        frame.switches.folderSharing = true;
        frame.switches.scoAgServer = frame.switches.scoHfServer = frame.switches.avrcpControlServer = 1;
    }
};

TEST_F(BringUpOrder, EveryServiceOfferedBringsEveryRoleUpInOrderAndDownAgain)
{
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    const Log expectedUp = {
        "BuildLocalServiceList",
        "MarkAllDevicesDisconnected",
        // the library starts; the local device registers, names the radio, reads its address
        // and runs its operations; generic access and service discovery register
        "req 10000", "req 10002", "req 10007", "req 10009", "req 10008", "req 10018", "req 10015", "req 1002B",
        "req 10030", "hci 0C47 {01}", "hci 0C43 {01}", "req 10000", "req 10002", "req 60001", "req 60003",
        "SaveDocument",  // the in-range marks cleared
        "hci 0C1A {03}",  // inquiry and page scan
        "DefaultPrinterCheck",
        "RegisterImagingInitiator", "EnableImageReceive 1", "OnServiceEnabled 0 111B",
        // security: its handler, IO capabilities 1, security mode 3 off, bonding mode 0
        "req 30000", "req 30001", "req 30016", "req 30008", "req 30014",
        "Post WM_SETTINGS_CHANGED_SECURITY 0 0",
        "req C0007", "req C0009",  // the profile manager's list and monitor
        "Post QXWM_APP_INITIALIZE_PROFILE_SERVERS 1 0",
        "qxe_ready 1", "ResetTitle", "Read EnableSPPDebugMode",
        "StartObjectPush", "OnServiceEnabled 0 1105",
        "EnterFtpIdle", "OnServiceEnabled 1 1106",
        "CaptureGraphInitialize",
        "OnServiceEnabled 0 111E", "HandsfreeInitialize",
        "HeadsetGatewayInitialize", "OnServiceEnabled 0 1112",
        "HandsfreeGatewayInitialize", "OnServiceEnabled 0 111F",
        "StartPrinting", "OnServiceEnabled 1 1118",
        "StartSync", "OnServiceEnabled 1 1104",
        "BindAvrcp", "RegisterAvrcpControl",
        "EnableHcrpServer", "SetHcrpEnabled 1", "HcrpServerReady", "OnServiceEnabled 0 1126",
        "SetTrayIcon 217", "NotifyShellStatus 12",
        "EnableHidHost",
    };
    EXPECT_EQ(frame.Log(), expectedUp);
    EXPECT_TRUE(bringUp->StackUp());
    EXPECT_TRUE(bringUp->HcrpReady());
    EXPECT_TRUE(bringUp->WatchdogRunning());
    EXPECT_EQ(states->DeviceState(), 1);
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(states->SdpState(), SDPSTATE_READY);
    WriteCapture("bringup_hci.btsnoop");  // tshark reads it (qxstack_hci_tshark)

    frame.ClearLog();
    frame.answers[FrontOp::HeadsetGatewayUninitialize] = 0;  // completes later: waited for
    EXPECT_EQ(bringUp->OnLocalDeviceRemoved(), 0);
    const Log expectedDown = {
        "StopCaptureThread",
        "UninitializeAvrcp",
        "MarkAllDevicesDisconnected", "BroadcastDeviceSnapshot",
        "DisableImageReceive", "OnServiceDisabled 0 111B",
        "req 30014", "req 30016",  // bonding mode 16, IO capabilities 3
        "CloseFaxRelays", "ShutdownSync",
        "ShutdownObjectPush", "OnServiceDisabled 0 1105",
        "OnServiceDisabled 0 111F", "HandsfreeGatewayUninitialize",
        "OnServiceDisabled 0 1112", "HeadsetGatewayUninitialize", "WaitForRole 1 10000",
        "OnServiceDisabled 0 111E", "HandsfreeUninitialize",
        "StopPrinting", "HideSyncProgress", "AbortAndDeregisterImagingInitiator", "SetHcrpEnabled",
        "DisableHcrpServer", "OnServiceDisabled 0 1126",
        "req C000A",  // the profile manager's monitor goes
        "EndDeviceDiscovery",
        "req 10001", "req 60002", "req 10001",  // generic access, service discovery, local device
        "ResetTitle", "SetTrayIcon 218",
        "qxe_ready 0",  // the stack is gone
        "CaptureGraphRelease", "NotifyShellStatus 11",
        "StopCaptureThread",
    };
    EXPECT_EQ(frame.Log(), expectedDown);
    EXPECT_FALSE(bringUp->StackUp());
    EXPECT_EQ(states->DeviceState(), 0);
    EXPECT_EQ(states->GapState(), GAPSTATE_INIT);
    EXPECT_EQ(states->SdpState(), SDPSTATE_INIT);
    EXPECT_EQ(frame.qxeReady, 0u);
    // the watchdog serves the process: a second bring-up starts no other
    EXPECT_TRUE(bringUp->WatchdogRunning());
}

TEST_F(BringUpOrder, WithoutOfferedServicesOnlyTheFixedStepsRun)
{
    frame.offered.clear();
    frame.switches = {};
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    const Log expected = {
        "BuildLocalServiceList", "MarkAllDevicesDisconnected", "SaveDocument",
        "hci 0C47 {01}", "hci 0C43 {01}",  // the local device's own operations
        "hci 0C1A {02}",                   // page scan only: not discoverable
        "Post WM_SETTINGS_CHANGED_SECURITY 0 0", "Post QXWM_APP_INITIALIZE_PROFILE_SERVERS 1 0",
        "qxe_ready 1", "ResetTitle", "Read EnableSPPDebugMode",
        "SetTrayIcon 217", "NotifyShellStatus 12", "EnableHidHost",
    };
    Log calls = Calls(frame.Log());
    // the radio's own operations may come before or after the in-range pass: compare as sets there
    ASSERT_EQ(calls.size(), expected.size());
    std::sort(calls.begin(), calls.begin() + 5);
    Log sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.begin() + 5);
    EXPECT_EQ(calls, sortedExpected);
    EXPECT_FALSE(bringUp->WatchdogRunning());
    EXPECT_FALSE(bringUp->HcrpReady());
}

TEST_F(BringUpOrder, SwitchesOffDisableTheirServicesAndNoAudioRoleStarts)
{
    frame.switches = {};
    frame.answers[FrontOp::DefaultPrinterCheck] = 0;
    frame.answers[FrontOp::HcrpServerReady] = 0;
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    const Log calls = Calls(frame.Log());
    for (const char* line : {"OnServiceDisabled 0 111B", "OnServiceDisabled 0 1105", "OnServiceDisabled 1 1106",
                             "OnServiceDisabled 0 1126", "hci 0C1A {02}", "BindAvrcp"})
        EXPECT_TRUE(Contains(calls, line)) << line;
    for (const char* line : {"HandsfreeInitialize", "HeadsetGatewayInitialize", "HandsfreeGatewayInitialize",
                             "RegisterAvrcpControl"})
        EXPECT_FALSE(Contains(calls, line)) << line;
    EXPECT_FALSE(bringUp->HcrpReady());
}

TEST_F(BringUpOrder, SecondReadyReturnsZeroAndLeavesTheMutexFree)
{
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    frame.ClearLog();
    EXPECT_EQ(bringUp->OnLocalDeviceReady(), 0);
    EXPECT_EQ(frame.Log(), Log{});  // the service list is built once per process
    // another thread can take the mutex: the tear-down runs there
    auto removal = std::async(std::launch::async, [&] { return bringUp->OnLocalDeviceRemoved(); });
    ASSERT_EQ(removal.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(removal.get(), 0);
    EXPECT_EQ(states->DeviceState(), 0);
}

// A file server's listener of the session before a stack restart still holds its start when the
// next bring-up runs, and lets it go only afterwards. The new session keeps running: a global
// handler the program registered in it still gets events.
TEST_F(BringUpOrder, AStartHeldAcrossARestartIsLetGoWithoutEndingTheNextSession)
{
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS); // the listener's
    EXPECT_EQ(bringUp->OnLocalDeviceRemoved(), 0);
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);

    struct Counting : CQXClientCallback {
        void QXClientCallback(const BtEvent*) override { ++calls; }
        std::atomic<int> calls{0};
    } client;
    _BtHandler handler{};
    handler.eventMask = 0xFFFFFFFFu;
    ASSERT_EQ(CBtManagement::Instance().RegisterHandler(&handler, &client), BT_STATUS_SUCCESS);

    BT_Cleanup(); // the old listener goes
    EXPECT_EQ(states->DeviceState(), 1);
    BtCoreEventRecord event = stacksim::MeEvent(BTEVENT_ACCESSIBLE_CHANGE, 0);
    event.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, cookies::ToCookie(&handler));
    InjectAndSettle(event);
    EXPECT_EQ(client.calls, 1);
    CBtManagement::Instance().UnregisterHandler(&handler);
}

// The local device gives back only a start it made: a bring-up whose start failed (the stack
// gone again) or a removal heard twice leaves a session that another user of the library
// (a file server's listener) started meanwhile running, its device open.
TEST_F(BringUpOrder, ARemovalGivesBackOnlyAStartTheBringUpMade)
{
    struct Road {
        const char* name;
        std::function<void()> before; // brings the states back to INIT without a start of theirs
    };
    const Road roads[] = {
        {"the bring-up's start failed",
         [&] {
             failOpens = true;
             EXPECT_EQ(bringUp->OnLocalDeviceReady(), 0);
             failOpens = false;
         }},
        {"the removal came twice",
         [&] {
             ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
             EXPECT_EQ(bringUp->OnLocalDeviceRemoved(), 0);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.before();
        EXPECT_EQ(states->DeviceState(), 0);
        EXPECT_EQ(sim.OpenerCount(), 0u);
        ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS); // the other user's
        EXPECT_EQ(bringUp->OnLocalDeviceRemoved(), 0);
        EXPECT_EQ(sim.OpenerCount(), 1u);
        BT_Cleanup(); // the other user's, which ends the session
        EXPECT_EQ(sim.OpenerCount(), 0u);
    }
}

// The front ends and the audio roles answer from their own threads, which may ask for a
// bring-up step or a suspend meanwhile: neither waits for the running tear-down, and an
// arrival heard during it brings the stack up again once it has ended.
TEST_F(BringUpOrder, ATearDownHoldsNoLockWhileItsCallsRun)
{
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    frame.answers[FrontOp::HandsfreeGatewayUninitialize] = 0;  // its completion comes later
    // far beyond any answer that does not wait for the tear-down
    const auto bound = std::chrono::seconds(30);
    std::vector<std::string> answered;
    // the other parts' threads, joined once the tear-down has ended (a held lock lets them go then)
    std::vector<std::thread> others;
    const auto meanwhile = [&](const std::string& what, std::function<void()> call) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> answer = done->get_future();
        others.emplace_back([call, done] {
            call();
            done->set_value();
        });
        answered.push_back(answer.wait_for(bound) == std::future_status::ready ? what : what + " waited");
    };
    bool captureStopped = false;
    frame.duringFront = [&](FrontOp op) {
        if (op == FrontOp::StopCaptureThread && !std::exchange(captureStopped, true))
            meanwhile("suspend", [&] { bringUp->StopProfileEnableForSuspend(); });
    };
    frame.duringRoleWait = [&](AudioRole role) {
        if (role == AudioRole::HandsfreeGateway)
            meanwhile("arrival", [&] { bringUp->OnLocalDeviceReady(); });
    };
    EXPECT_EQ(bringUp->OnLocalDeviceRemoved(), 0);
    frame.duringFront = nullptr;
    frame.duringRoleWait = nullptr;
    for (std::thread& other : others)
        other.join();
    EXPECT_EQ(answered, (Log{"suspend", "arrival"}));
    EXPECT_EQ(states->DeviceState(), int32_t(DEVICESTATE_IDLE));
    EXPECT_TRUE(bringUp->StackUp());
}

TEST_F(BringUpOrder, ARefusedStartupEndsAtOnceAndAnotherReadyCanFollow)
{
    sim.SetPresent(false);
    EXPECT_EQ(bringUp->OnLocalDeviceReady(), 0);
    EXPECT_EQ(Calls(frame.Log()), (Log{"BuildLocalServiceList", "MarkAllDevicesDisconnected"}));
    EXPECT_EQ(states->DeviceState(), 0);
    sim.SetPresent(true);
    EXPECT_EQ(bringUp->OnLocalDeviceReady(), 1);
}

TEST_F(BringUpOrder, ATearDownWithoutBringUpToleratesEveryMissingObject)
{
    EXPECT_EQ(bringUp->OnLocalDeviceRemoved(), 0);
    EXPECT_EQ(frame.qxeReady, 0u);
    EXPECT_EQ(frame.icon, uint32_t(IDI_NO_RADIO));
    EXPECT_EQ(bringUp->OnLocalDeviceReady(), 1);
    EXPECT_EQ(frame.qxeReady, 1u);
}

// EnableSPPDebugMode: read once per process, and only exactly 1 sends the debug-mode command.
TEST_F(BringUpOrder, SimplePairingDebugModeOnlyForOne)
{
    struct Row {
        const char* name;
        bool present;
        uint32_t value;
        bool sends;
    };
    for (const Row& row : {Row{"1", true, 1, true}, Row{"2", true, 2, false}, Row{"absent", false, 0, false}}) {
        SCOPED_TRACE(row.name);
        bringUp->ResetProcessValues();
        frame.productValues.clear();
        if (row.present)
            frame.productValues[L"EnableSPPDebugMode"] = row.value;
        frame.ClearLog();
        ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
        Log calls = Calls(frame.Log());
        EXPECT_EQ(Contains(calls, "hci 1804 {01}"), row.sends);
        bringUp->OnLocalDeviceRemoved();
        // the next bring-up of the process does not read it again, but still sends
        frame.ClearLog();
        ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
        calls = Calls(frame.Log());
        EXPECT_FALSE(Contains(calls, "Read EnableSPPDebugMode"));
        EXPECT_EQ(Contains(calls, "hci 1804 {01}"), row.sends);
        bringUp->OnLocalDeviceRemoved();
    }
}

TEST_F(BringUpOrder, FileTransferStateAtTearDown)
{
    struct Row {
        bool profile;
        int32_t state;
        int32_t after;
        bool shutdown;
        bool cancel;
    };
    for (const Row& row : {Row{false, FTPUI_CONNECTED, FTPUI_NONE, false, false},
                           Row{true, FTPUI_IDLE, FTPUI_NONE, true, false},
                           Row{true, FTPUI_BUSY, FTPUI_BUSY, false, true},
                           Row{true, FTPUI_CONNECTED, FTPUI_NONE, false, false}}) {
        SCOPED_TRACE(row.state);
        bringUp->SetFileTransferProfile(row.profile);
        bringUp->FtpState() = row.state;
        frame.ClearLog();
        bringUp->OnLocalDeviceRemoved();
        const Log calls = frame.Log();
        EXPECT_EQ(Contains(calls, "ShutdownFileTransfer"), row.shutdown);
        EXPECT_EQ(Contains(calls, "CancelFileTransfer"), row.cancel);
        EXPECT_EQ(bringUp->FtpState().load(), row.after);
    }
}

TEST_F(BringUpOrder, ASuspendStopsTheProfileEnablePassesAndTheNextBringUpRestartsThem)
{
    seams::ManualClock& clock = UseManualClock();
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    EXPECT_FALSE(bringUp->ProfileEnableRunning());
    bringUp->StopProfileEnableForSuspend();
    EXPECT_TRUE(bringUp->ProfileEnableRestart());
    bringUp->OnLocalDeviceRemoved();
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    EXPECT_FALSE(bringUp->ProfileEnableRestart());
    // the thread runs its first pass and sleeps on the clock
    ASSERT_TRUE(testsupport::WaitUntil([&] { return target.rows.load() == 13 && clock.Waiters() >= 1; }));
    EXPECT_TRUE(bringUp->ProfileEnableRunning());
    // the tear-down asks it to stop and waits for it
    bringUp->OnLocalDeviceRemoved();
    EXPECT_FALSE(bringUp->ProfileEnableRunning());
    EXPECT_EQ(target.rows.load(), 13);
}

} // namespace
} // namespace stacktest

#include "support/family_test.h"
#include "support/sim_binding.h"

#include "core.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "bt_ddb_layout.h"
#include "btcoreapi/bt_rfcomm.h"
#include "btcoreapi/bt_sdp.h"
#include "bt_me_layout.h"
#include "cookie_table.h"
#include "stack_sim/event_records.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using testsupport::StackTest;
using testsupport::WaitUntil;

// BTDDB_FindDevice answers 34 exactly while the library is closed.
bool IsOpen() { return BTDDB_FindDevice(0) != BT_STATUS_CLOSED; }

class CoreLifecycle : public StackTest {};

// A stack-event callback that stays inside the fan-out until the test lets it go.
std::atomic<int> g_held{0};
std::atomic<bool> g_letGo{false};
void HoldFanOut(const uint8_t*, uint32_t)
{
    ++g_held;
    WaitUntil([] { return g_letGo.load(); });
}

// A request of a thread that sets t_pauseRequest stops after taking its context, before its
// request lock, until the test lets it go.
thread_local bool t_pauseRequest = false;
std::atomic<bool> g_requestPaused{false};
std::atomic<bool> g_requestGo{false};
void PauseMarkedRequest()
{
    if (!t_pauseRequest)
        return;
    g_requestPaused = true;
    WaitUntil([] { return g_requestGo.load(); });
}

TEST_F(CoreLifecycle, OnlyTheFirstStartAndTheLastCleanupAct)
{
    EXPECT_EQ(BT_Cleanup(), BT_STATUS_SUCCESS); // nothing started: nothing changes
    EXPECT_FALSE(IsOpen());

    EXPECT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    EXPECT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    EXPECT_EQ(opens, 1); // the second start does not touch the device
    EXPECT_EQ(sim.OpenerCount(), 1u);

    EXPECT_EQ(BT_Cleanup(), BT_STATUS_SUCCESS);
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(BT_Cleanup(), BT_STATUS_SUCCESS);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(sim.OpenerCount(), 0u);
    EXPECT_EQ(BT_Cleanup(), BT_STATUS_SUCCESS);

    EXPECT_EQ(BT_Startup(), BT_STATUS_SUCCESS); // and it starts again
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(IsOpen());
}

TEST_F(CoreLifecycle, ResetUndoesEveryStart)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    BT_Reset();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(sim.OpenerCount(), 0u);
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    // the holders of the three ended starts give them back: the new session stays
    for (int i = 0; i < 3; ++i) {
        BT_Cleanup();
        EXPECT_TRUE(IsOpen());
    }
    BT_Cleanup(); // its own
    EXPECT_FALSE(IsOpen());
}

TEST_F(CoreLifecycle, WithoutTryOpenOneAttemptAndNoPause)
{
    failOpens = true;
    seams::ManualClock& clock = UseManualClock();
    EXPECT_EQ(SetNeedTryOpenDev(0), 0);
    testsupport::LibraryTraces traces;
    EXPECT_EQ(BT_Startup(), BT_STATUS_CLOSED);
    EXPECT_EQ(opens, 1);
    EXPECT_NE(traces.Text().find("Failed to open device\n"), std::string::npos);
    EXPECT_EQ(clock.NowMs(), 0u);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(BTME_CancelInquiry(), BT_STATUS_FAILED);
    failOpens = false;
    EXPECT_EQ(BT_Startup(), BT_STATUS_SUCCESS); // the failed start left no count behind
    BT_Cleanup();
    EXPECT_FALSE(IsOpen());
}

TEST_F(CoreLifecycle, TryOpenRetriesEverySecondUpToThirtyAttempts)
{
    const struct {
        const char* name;
        int opensOnAttempt; // 0: never
        BtStatus want;
        int wantAttempts;
        uint64_t wantMs;
    } kCases[] = {
        {"device on the third attempt", 3, BT_STATUS_SUCCESS, 3, 2000},
        {"device never there", 0, BT_STATUS_CLOSED, 30, 30000},
    };
    seams::ManualClock& clock = UseManualClock();
    SetNeedTryOpenDev(1);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        opens = 0;
        const uint64_t started = clock.NowMs();
        BindStackDevice([&]() -> std::unique_ptr<StackDevice> {
            if (++opens != c.opensOnAttempt)
                return nullptr;
            return std::make_unique<testsupport::SimDevice>(sim, sim.Open());
        });
        std::atomic<BtStatus> status{0xFFFF}; // written by the starting thread
        std::thread starter([&] { status = BT_Startup(); });
        int pausedAfter = 0; // one second per failed attempt, once its pause has begun
        while (!WaitUntil([&] { return status != 0xFFFF; }, 1)) {
            if (clock.Waiters() && opens > pausedAfter) {
                pausedAfter = opens;
                clock.Advance(1000);
            }
        }
        starter.join();
        EXPECT_EQ(status.load(), c.want);
        EXPECT_EQ(opens, c.wantAttempts);
        EXPECT_EQ(clock.NowMs() - started, c.wantMs);
        BT_Reset();
    }
}

#ifdef _WIN32
TEST_F(CoreLifecycle, WithoutDeviceInterfaceOrServiceThePipeIsTriedAndStartFails)
{
    BindStackDevice(nullptr);
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", L"\\\\.\\pipe\\VeltoraBtStack-nobody-serves-this");
    testsupport::LibraryTraces traces;
    EXPECT_EQ(BT_Startup(), BT_STATUS_CLOSED);
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
    EXPECT_NE(traces.Text().find("[device] OpenUsbDevice ERROR_NO_MORE_ITEMS "), std::string::npos);
    EXPECT_FALSE(IsOpen());
}
#endif

// The stack goes away and comes back while the last clean-up waits for the callback thread,
// which is inside a fan-out; a start meanwhile must neither run beside that clean-up nor be
// undone by its end.
TEST_F(CoreLifecycle, AStartDuringTheLastCleanupFollowsItAndKeepsItsOwnStart)
{
    seams::ManualClock& clock = UseManualClock();
    Start();
    g_held = 0;
    g_letGo = false;
    WbtmeRegistration* held = nullptr;
    ASSERT_EQ(WBTME_RegisterCallback(HoldFanOut, &held), BT_STATUS_SUCCESS);
    ASSERT_EQ(WBTME_SetEventMask(held, BTME_MASK_PRESENCE), BT_STATUS_SUCCESS);
    sim.SetPresent(false);
    ASSERT_TRUE(WaitUntil([] { return g_held == 1; }));
    sim.SetPresent(true);

    std::thread last([] { BT_Cleanup(); });
    ASSERT_TRUE(WaitUntil([&] { return clock.Waiters() == 1; })); // waiting for the callback thread
    testsupport::LibraryTraces traces;
    std::atomic<int> started{-1};
    std::thread next([&] { started = BT_Startup(); });
    WaitUntil([&] { return started != -1 || traces.Text().find("==>BT_Startup") != std::string::npos; });
    g_letGo = true;
    last.join();
    next.join();
    EXPECT_EQ(started, BT_STATUS_SUCCESS);
    EXPECT_TRUE(IsOpen());

    // the new start's events reach its own registrations
    testsupport::StackRecorder recorder;
    WbtmeRegistration* mine = nullptr;
    ASSERT_EQ(WBTME_RegisterCallback(testsupport::StackRecorder::CallbackOf(0), &mine), BT_STATUS_SUCCESS);
    InjectAndSettle(stacksim::StackEvent(40, 0, 0x40));
    EXPECT_EQ(recorder.Events().size(), 1u);
}

// The bring-up resets the library and starts it again while an object of the session before (a
// file server's listener) still holds its start; it lets the start go only afterwards. That
// clean-up belongs to the session that ended: the new one keeps running and its global handler
// still gets events, until the program's own clean-up ends it.
TEST_F(CoreLifecycle, AStartHeldAcrossAResetIsGivenBackWithoutEndingTheNextSession)
{
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS); // the program's
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS); // the listener's
    BT_Cleanup();                               // the program's tear-down
    BT_Reset();                                 // the next bring-up
    EXPECT_FALSE(IsOpen());
    testsupport::MeRecorder recorder;
    Start();
    _BtHandler& handler = handlers[0];
    ASSERT_EQ(BTME_RegisterGlobalHandler(&handler), BT_STATUS_SUCCESS);

    EXPECT_EQ(BT_Cleanup(), BT_STATUS_SUCCESS); // the old listener goes
    EXPECT_TRUE(IsOpen());
    BtCoreEventRecord event = stacksim::MeEvent(BTEVENT_ACCESSIBLE_CHANGE, 0);
    event.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, cookies::ToCookie(&handler));
    InjectAndSettle(event);
    EXPECT_EQ(recorder.Events().size(), 1u);

    EXPECT_EQ(BTME_UnregisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    BT_Cleanup(); // the program's own
    EXPECT_FALSE(IsOpen());
}

// A registration of a session that ended, unregistered by its owner once the next session runs,
// takes nothing of that session with it: its address is never handed to a later registration.
TEST_F(CoreLifecycle, AnUnregistrationFromAnEndedSessionLeavesTheNextOneAlone)
{
    Start();
    WbtmeRegistration* old = nullptr;
    ASSERT_EQ(WBTME_RegisterCallback(testsupport::StackRecorder::CallbackOf(0), &old), BT_STATUS_SUCCESS);
    BT_Reset();
    Start();
    testsupport::StackRecorder recorder;
    WbtmeRegistration* mine = nullptr;
    ASSERT_EQ(WBTME_RegisterCallback(testsupport::StackRecorder::CallbackOf(1), &mine), BT_STATUS_SUCCESS);
    EXPECT_NE(mine, old);

    EXPECT_EQ(WBTME_UnregisterCallback(old), BT_STATUS_SUCCESS);
    InjectAndSettle(stacksim::StackEvent(40, 0, 0x40));
    ASSERT_EQ(recorder.Events().size(), 1u);
    EXPECT_EQ(recorder.Events()[0].node, 1);
    EXPECT_EQ(WBTME_UnregisterCallback(old), BT_STATUS_FAILED) << "freed once";
}

void NoRfcommEvent(uint8_t*) {}

class StackRestart : public testsupport::FamilyTest {};

// A stack restart: the library is reset and started on a stack that numbers afresh, while an
// object of the session before still has its RFCOMM user and service record. The new session
// never gets those numbers, and their late give-back takes nothing of it.
TEST_F(StackRestart, NumbersOfAnEndedSessionAreNotTheNextOnesOnARestartedStack)
{
    Start();
    uint8_t oldUser = 0;
    uint32_t oldRecord = 0;
    ASSERT_EQ(BTRF_RegisterUser(NoRfcommEvent, &oldUser), BT_STATUS_SUCCESS);
    ASSERT_EQ(SDPCreateRecord(&oldRecord), BT_STATUS_SUCCESS);
    BT_Reset();

    stacksim::Simulator restarted(testsupport::DefaultScenario());
    stacksim::InstallProfileFamilies(restarted);
    BindStackDevice([&restarted]() -> std::unique_ptr<StackDevice> {
        const uint32_t opener = restarted.Open();
        return opener ? std::make_unique<testsupport::SimDevice>(restarted, opener) : nullptr;
    });
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    uint8_t user = 0;
    uint32_t record = 0;
    ASSERT_EQ(BTRF_RegisterUser(NoRfcommEvent, &user), BT_STATUS_SUCCESS);
    ASSERT_EQ(SDPCreateRecord(&record), BT_STATUS_SUCCESS);
    EXPECT_NE(user, oldUser);
    EXPECT_NE(record, oldRecord);

    // the old holder's give-backs go to the stack, which holds none of them any more
    BTRF_DeregisterService(oldUser, 1);
    BTRF_DeregisterUser(oldUser);
    SDPDeleteRecord(oldRecord);
    // the new session's own are still registered: the stack finds them
    EXPECT_EQ(BTRF_DeregisterUser(user), BT_STATUS_SUCCESS);
    EXPECT_EQ(SDPDeleteRecord(record), BT_STATUS_SUCCESS);
    BT_Reset(); // before the restarted stack goes
}

// A stack that keeps its registrations across the library's restart (an adapter unplugged and
// plugged in again): the old holder's late give-back still reaches it, so nothing of the ended
// session stays registered or advertised.
TEST_F(StackRestart, AnEndedSessionsGiveBackReachesAStackThatKeptIt)
{
    Start();
    uint32_t oldRecord = 0;
    ASSERT_EQ(SDPCreateRecord(&oldRecord), BT_STATUS_SUCCESS);
    BT_Reset();
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    EXPECT_EQ(SDPDeleteRecord(oldRecord), BT_STATUS_SUCCESS);
    // gone from the stack: a second deletion finds nothing
    EXPECT_NE(SDPDeleteRecord(oldRecord), BT_STATUS_SUCCESS);
    BT_Reset();
}

// The last clean-up may come from a callback on the library's own thread: the fan-out it is in
// ends there, and the library starts again afterwards.
TEST_F(CoreLifecycle, TheLastCleanupFromInsideAFanOutEndsIt)
{
    static std::atomic<int> calls{0};
    calls = 0;
    Start();
    WbtmeRegistration* registration = nullptr;
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(WBTME_RegisterCallback([](const uint8_t*, uint32_t) {
                      ++calls;
                      BT_Cleanup();
                  }, &registration), BT_STATUS_SUCCESS);
    }
    sim.Inject(stacksim::StackEvent(40, 0, 0x40));
    ASSERT_TRUE(WaitUntil([] { return !IsOpen(); }));
    EXPECT_EQ(calls, 1); // the second callback belongs to a library that was closed meanwhile
    ASSERT_TRUE(WaitUntil([&] { return sim.OpenerCount() == 0; }));
    EXPECT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    EXPECT_TRUE(IsOpen());
}

// A request of another thread starts while a callback runs and still waits for its reply when
// that callback makes the last clean-up: it ends on the context it started on, which the
// thread frees only afterwards.
TEST_F(CoreLifecycle, ARequestInFlightOutlastsTheLastCleanupFromACallback)
{
    static std::atomic<bool> entered{false};
    static std::atomic<bool> requestSent{false};
    static std::atomic<int> cleanups{0};
    entered = false;
    requestSent = false;
    cleanups = 0;
    Start();
    WbtmeRegistration* registration = nullptr;
    ASSERT_EQ(WBTME_RegisterCallback([](const uint8_t*, uint32_t) {
                  entered = true;
                  WaitUntil([] { return requestSent.load(); });
                  BT_Cleanup();
                  ++cleanups;
              }, &registration), BT_STATUS_SUCCESS);
    sim.ClearRequests();
    sim.WithholdReplies(DDB_FIND_DEVICE);
    sim.Inject(stacksim::StackEvent(40, 0, 0x40));
    ASSERT_TRUE(WaitUntil([] { return entered.load(); }));
    std::atomic<int> found{-1};
    std::thread caller([&] { found = BTDDB_FindDevice(7); });
    requestSent = WaitUntil([&] { return RequestCount() == 1; });
    const bool cleaned = WaitUntil([] { return cleanups == 1; });
    sim.ReleaseWithheld();
    caller.join();
    ASSERT_TRUE(requestSent && cleaned);
    EXPECT_NE(found, -1);
    EXPECT_FALSE(IsOpen());
    ASSERT_TRUE(WaitUntil([&] { return sim.OpenerCount() == 0; }));
    EXPECT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    EXPECT_TRUE(IsOpen());
}

// A request of another thread holds the context, not yet locked or already waiting for its
// reply, when the last clean-up comes: the context and its device live until the request ends,
// and a request that had not locked yet fails without sending.
TEST_F(CoreLifecycle, ARequestHoldingTheContextOutlastsTheLastCleanup)
{
    enum class Where { BeforeLock, AwaitingReply };
    const struct {
        const char* name;
        Where where;
        bool fromCallback;
    } kCases[] = {
        {"not locked yet, clean-up from another thread", Where::BeforeLock, false},
        {"not locked yet, clean-up from a callback", Where::BeforeLock, true},
        {"awaiting its reply, clean-up from another thread", Where::AwaitingReply, false},
    };
    static std::atomic<bool> requestHeld{false};
    struct Unhook {
        ~Unhook() { core::beforeRequestLock = nullptr; }
    } unhook;
    core::beforeRequestLock = PauseMarkedRequest;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Start();
        const BtStatus undisturbed = BTDDB_FindDevice(7);
        sim.ClearRequests();
        requestHeld = false;
        g_requestPaused = false;
        g_requestGo = false;
        WbtmeRegistration* registration = nullptr;
        if (c.fromCallback) {
            ASSERT_EQ(WBTME_RegisterCallback([](const uint8_t*, uint32_t) {
                          WaitUntil([] { return requestHeld.load(); });
                          BT_Cleanup();
                      }, &registration), BT_STATUS_SUCCESS);
            sim.ClearRequests();
        }
        if (c.where == Where::AwaitingReply)
            sim.WithholdReplies(DDB_FIND_DEVICE);

        testsupport::LibraryTraces traces;
        std::atomic<int> found{-1};
        std::thread caller([&] {
            t_pauseRequest = c.where == Where::BeforeLock;
            found = BTDDB_FindDevice(7);
        });
        requestHeld = WaitUntil([&] { return g_requestPaused || RequestCount() == 1; });
        if (c.fromCallback) {
            sim.Inject(stacksim::StackEvent(40, 0, 0x40));
            WaitUntil([&] { return traces.Text().find("CallbackThread <==") != std::string::npos; });
        } else {
            BT_Cleanup();
        }
        EXPECT_FALSE(IsOpen());
        EXPECT_EQ(sim.OpenerCount(), 1u); // still held by the request
        g_requestGo = true;
        sim.ReleaseWithheld();
        caller.join();
        ASSERT_TRUE(requestHeld);
        if (c.where == Where::BeforeLock) {
            EXPECT_EQ(found, BT_STATUS_FAILED);
            EXPECT_EQ(RequestCount(), 0u);
        } else {
            EXPECT_EQ(found, undisturbed);
        }
        ASSERT_TRUE(WaitUntil([&] { return sim.OpenerCount() == 0; }));
    }
    EXPECT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    EXPECT_TRUE(IsOpen());
}

TEST_F(CoreLifecycle, HciDeinitEventReleasesOneWaiterPerSignal)
{
    EXPECT_EQ(BT_WaiteHciDinitFinishEvent(), 0);
    EXPECT_EQ(BT_SetHciDinitFinishEvent(), 0);
    Start();
    EXPECT_EQ(BT_SetHciDinitFinishEvent(), 1);
    EXPECT_EQ(BT_WaiteHciDinitFinishEvent(), 1);

    std::atomic<int> released{0};
    std::thread waiter([&] { released = BT_WaiteHciDinitFinishEvent(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(released, 0); // auto-reset: the earlier signal was used up
    BT_SetHciDinitFinishEvent();
    waiter.join();
    EXPECT_EQ(released, 1);
}

} // namespace

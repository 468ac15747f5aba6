// The device-notification listener: WM_DEVICECHANGE per interface class reaches the listener
// window on its thread, and each class leads to its operation of the frame (or to nothing).
#include "device/pnp_listener.h"
#include "devenv/stand_in.h"
#include "device/device_lists.h"
#include "seams/clock.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

// Sent as the path for every class in the table test, but expected back only in the texts of the
// two print operations.
constexpr const wchar_t* kPrinterPath = L"\\\\?\\USB#VID_04F9&PID_0042#C5J123#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Turns each operation of the frame into a line of text, so a test can compare whole sequences.
// The operations run on the listener's thread while the test reads from its own, hence the lock
// around the list.
class RecordingFrame : public CPnPListener {
public:
    // Stops the thread while this class's overrides and members still exist. By the time the base
    // destructor runs they are gone, and a late notification would have nowhere to go.
    ~RecordingFrame() override { StopListener(); }

    void OnDeviceRemoved() override { Note(L"removed"); }
    void OnDeviceArrival() override { Note(L"arrival"); }
    void OnUsbPrintDeviceRemoved(const DeviceBroadcast& broadcast) override
    {
        Note(L"print removed " + std::to_wstring(broadcast.deviceType) + L" " + broadcast.name);
    }
    void OnUsbPrintDeviceArrival(const DeviceBroadcast& broadcast) override
    {
        Note(L"print arrival " + std::to_wstring(broadcast.deviceType) + L" " + broadcast.name);
    }
    void OnCaptureDeviceRemoval() override { Note(L"capture removal"); }
    void OnCaptureDeviceArrival() override { Note(L"capture arrival"); }
    BOOL GetPrebootSwitch() override { return prebootSwitch; }

    // Waits for the calls so far to include `call`; false at a deadline only a fault reaches.
    bool WaitForCall(const std::wstring& call)
    {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate is checked before the first wait, so a call noted earlier is found at
        // once. The call stays in the list for Calls to return.
        return noted.wait_for(hold, std::chrono::seconds(60),
                              [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }

    std::vector<std::wstring> Calls()
    {
        std::lock_guard<std::mutex> hold(lock);
        // Hands over the list and leaves an empty one, so each reading shows only what came since
        // the last. A call taken here can no longer satisfy WaitForCall.
        return std::exchange(calls, {});
    }

    // What GetPrebootSwitch answers; a test sets it before delivering the firmware arrival that
    // should see it.
    BOOL prebootSwitch = FALSE;
    // The thread of the latest noted call, for checking that operations run on the listener's
    // thread.
    DWORD callingThread = 0;

private:
    void Note(const std::wstring& call)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        callingThread = GetCurrentThreadId();
        noted.notify_all();
    }
    std::mutex lock;
    std::condition_variable noted;
    std::vector<std::wstring> calls;
};

class PnPListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devenv::InstallEnvironment(&env);
        env.AddFirmwareDevice();
        ASSERT_TRUE(frame.StartListener());
        ASSERT_TRUE(CPnPListener::PNP_RegisterForDeviceNotifications(&frame, devenv::kStackInterfaceClass));
    }
    void TearDown() override
    {
        // Stopping unregisters through the environment, so it comes before the environment is
        // taken away.
        frame.StopListener();
        devenv::InstallEnvironment(nullptr);
    }

    unsigned FirmwareRequests()
    {
        // Counts the requests that reached the firmware path with the firmware code and succeeded;
        // each comparison adds 0 or 1. The count runs from the start of the test and is not reset
        // between checks.
        unsigned count = 0;
        for (const auto& request : env.Requests())
            count += request.path == devenv::StandInEnvironment::kFirmwarePath &&
                     request.code == devenv::StandInEnvironment::kFirmwareCode && request.succeeded;
        return count;
    }

    // Declared before the frame, so it is destroyed after it.
    devenv::StandInEnvironment env;
    RecordingFrame frame;
};

TEST_F(PnPListenerTest, RegistersThreeClassesForItsWindow)
{
    const auto window = reinterpret_cast<uintptr_t>(frame.ListenerWindow());
    ASSERT_NE(window, 0u);
    wchar_t className[64] = {};
    GetClassNameW(frame.ListenerWindow(), className, 64);
    EXPECT_STREQ(className, L"PnPListenerWindow");
    // One call that names the stack class registers the firmware and print classes as well, in
    // this order and for the same window.
    const std::vector<std::pair<uintptr_t, std::wstring>> expected = {
        {window, devenv::kStackInterfaceClass},
        {window, devenv::kFirmwareInterfaceClass},
        {window, devenv::kUsbPrintInterfaceClass}};
    EXPECT_EQ(env.Registrations(), expected);
}

// Sends the messages straight to the window, so classes the frame did not register for, such as
// audio, are covered too.
TEST_F(PnPListenerTest, EachClassLeadsToItsOperation)
{
    struct Case {
        const char* name;
        uint32_t event;
        const wchar_t* interfaceClass;
        // The calls expected from this message alone; an empty list means that the frame hears
        // nothing.
        std::vector<std::wstring> calls;
    };
    const std::wstring printer = kPrinterPath;
    const Case cases[] = {
        {"audio arrival", DBT_DEVICEARRIVAL, devenv::kAudioInterfaceClass, {}},
        {"audio removal", DBT_DEVICEREMOVECOMPLETE, devenv::kAudioInterfaceClass, {}},
        {"stack arrival", DBT_DEVICEARRIVAL, devenv::kStackInterfaceClass, {L"arrival"}},
        {"stack removal", DBT_DEVICEREMOVECOMPLETE, devenv::kStackInterfaceClass, {L"removed"}},
        {"another class arrival", DBT_DEVICEARRIVAL, L"{4D36E96D-E325-11CE-BFC1-08002BE10318}", {L"arrival"}},
        {"printer arrival", DBT_DEVICEARRIVAL, devenv::kUsbPrintInterfaceClass, {L"print arrival 5 " + printer}},
        {"printer removal", DBT_DEVICEREMOVECOMPLETE, devenv::kUsbPrintInterfaceClass, {L"print removed 5 " + printer}},
        {"firmware removal", DBT_DEVICEREMOVECOMPLETE, devenv::kFirmwareInterfaceClass, {}},
        {"firmware arrival without the pre-boot switch", DBT_DEVICEARRIVAL, devenv::kFirmwareInterfaceClass, {}},
        {"a query to remove", DBT_DEVICEQUERYREMOVE, devenv::kStackInterfaceClass, {}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // sent, so the listener thread has handled it when this returns
        devenv::SendInterfaceChange(reinterpret_cast<uintptr_t>(frame.ListenerWindow()), item.event, item.interfaceClass,
                                    printer);
        // Reading also empties the list, so the next case starts clean.
        EXPECT_EQ(frame.Calls(), item.calls);
    }
    EXPECT_EQ(frame.callingThread, frame.ListenerThreadId());
    // The firmware arrival in the table came with the switch off and must not have sent a request.
    EXPECT_EQ(FirmwareRequests(), 0u);
}

TEST_F(PnPListenerTest, FirmwareArrivalSendsItsCodeOnlyWithThePrebootSwitch)
{
    // The returned 1 shows that the message reached the one registered window, so the missing
    // request is due to the switch and not to a lost message.
    EXPECT_EQ(env.DeliverInterfaceChange(DBT_DEVICEARRIVAL, devenv::kFirmwareInterfaceClass, L"\\\\?\\dfu"), 1u);
    EXPECT_EQ(FirmwareRequests(), 0u);
    frame.prebootSwitch = TRUE;
    EXPECT_EQ(env.DeliverInterfaceChange(DBT_DEVICEARRIVAL, devenv::kFirmwareInterfaceClass, L"\\\\?\\dfu"), 1u);
    EXPECT_EQ(FirmwareRequests(), 1u);
    // The firmware class is handled without calling an operation of the frame, even when the
    // request is sent.
    EXPECT_TRUE(frame.Calls().empty());
    // The device opened for the request has been closed again.
    EXPECT_EQ(env.OpenHandles(), 0u);
}

TEST_F(PnPListenerTest, StoppingUnregistersAndEndsTheThread)
{
    // Kept from before the stop, since ListenerWindow gives null afterwards and the old handle is
    // needed to check that the window is gone.
    HWND window = frame.ListenerWindow();
    frame.StopListener();
    EXPECT_TRUE(env.Registrations().empty());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(frame.ListenerWindow(), nullptr);
    // With no registration left the change reaches nobody, which is why the list at the end holds
    // a single arrival.
    EXPECT_EQ(env.DeliverInterfaceChange(DBT_DEVICEARRIVAL, devenv::kStackInterfaceClass, L"x"), 0u);
    frame.StopListener();  // a second stop does nothing
    // the listener can be started again
    ASSERT_TRUE(frame.StartListener());
    ASSERT_TRUE(CPnPListener::PNP_RegisterForDeviceNotifications(&frame, devenv::kStackInterfaceClass));
    EXPECT_EQ(env.DeliverInterfaceChange(DBT_DEVICEARRIVAL, devenv::kStackInterfaceClass, L"x"), 1u);
    EXPECT_EQ(frame.Calls(), std::vector<std::wstring>{L"arrival"});
}

// The print class is the last of the three to register, so its failure makes the whole call false
// while the two earlier registrations stay in place until the listener stops.
TEST(PnPListenerRegistration, AFailedRegistrationIsReported)
{
    devenv::StandInEnvironment env;
    devenv::InstallEnvironment(&env);
    env.FailRegistration(devenv::kUsbPrintInterfaceClass);
    {
        RecordingFrame frame;
        ASSERT_TRUE(frame.StartListener());
        EXPECT_FALSE(CPnPListener::PNP_RegisterForDeviceNotifications(&frame, devenv::kStackInterfaceClass));
        EXPECT_EQ(env.Registrations().size(), 2u);
    }
    // the frame's end unregistered what was registered
    EXPECT_TRUE(env.Registrations().empty());
    devenv::InstallEnvironment(nullptr);
}

TEST(StackServiceAdapter, PresentWhileTheServiceServes)
{
    auto service = std::make_unique<testing_support::StackServiceProcess>(L"devenv");
    ASSERT_TRUE(service->Serving());
    devenv::StackServiceEnvironment env(service->Pipe());
    devenv::InstallEnvironment(&env);
    EXPECT_EQ(CBtkwDeviceList().GetCount(), 1u);
    {
        RecordingFrame frame;
        ASSERT_TRUE(frame.StartListener());
        ASSERT_TRUE(CPnPListener::PNP_RegisterForDeviceNotifications(&frame, devenv::kStackInterfaceClass));
        // Ends the process. The notification comes in its own time, so the test waits for the call
        // before it looks at the device count.
        service.reset();
        EXPECT_TRUE(frame.WaitForCall(L"removed"));
        EXPECT_EQ(CBtkwDeviceList().GetCount(), 0u);
        // Started under the same name, because env was built from the first process's pipe and is
        // not rebuilt.
        service = std::make_unique<testing_support::StackServiceProcess>(L"devenv");
        ASSERT_TRUE(service->Serving());
        EXPECT_TRUE(frame.WaitForCall(L"arrival"));
        EXPECT_EQ(CBtkwDeviceList().GetCount(), 1u);
        EXPECT_EQ(frame.Calls(), (std::vector<std::wstring>{L"removed", L"arrival"}));
        frame.StopListener();
    }
    devenv::InstallEnvironment(nullptr);
}

// Checks the limit on the wait for a window with a manual clock, so no real time has to pass.
TEST(PnPListenerRegistration, WaitsForTheWindowOnlyAsLongAsItsBound)
{
    devenv::StandInEnvironment env;
    devenv::InstallEnvironment(&env);
    seams::ManualClock clock;
    seams::SetClock(&clock);
    RecordingFrame frame;  // its thread never started: no window comes
    std::promise<BOOL> registered;
    // The registration blocks until the clock is moved, so it needs a thread of its own.
    std::thread registering([&] {
        registered.set_value(CPnPListener::PNP_RegisterForDeviceNotifications(&frame, devenv::kStackInterfaceClass));
    });
    auto result = registered.get_future();
    // The clock may move only once the other thread is waiting on it; an earlier advance would not
    // count towards that wait.
    while (clock.Waiters() == 0)
        std::this_thread::yield();
    // One millisecond short of the bound the call must still be waiting; the next advance of 1
    // reaches the bound and it returns FALSE.
    clock.Advance(CPnPListener::kWindowWaitMs - 1);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.Advance(1);
    EXPECT_FALSE(result.get());
    registering.join();
    EXPECT_TRUE(env.Registrations().empty());
    // Taken out after the join, when no thread can still be waiting on the clock.
    seams::SetClock(nullptr);
    devenv::InstallEnvironment(nullptr);
}

TEST(PnPListenerRegistration, ThreadWithoutAListenerEnds)
{
    // Called directly on the test's thread: a null listener must make the function return 1
    // instead of entering its message loop.
    EXPECT_EQ(CPnPListener::PlugNPlayThread(nullptr), 1u);
}

} // namespace

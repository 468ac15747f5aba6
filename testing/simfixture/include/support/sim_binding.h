#pragma once
// Binds a simulator into BtCoreApi in process, and what the library's tests share: a fixture
// that starts the library on a simulated world, and recorders of what callbacks received.

#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_ddb.h"
#include "btcoreapi/app_debug.h"
#include "btcoreapi/bt_me.h"
#include "seams/clock.h"
#include "btcoreapi/stack_device.h"
#include "stack_sim/event_records.h"
#include "stack_sim/simulator.h"
#ifdef _WIN32
#include "testing/debug_capture.h"
#endif

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// The simulator's opener seen through the library's device layer.
class SimDevice : public AsyncStackDevice {
public:
    SimDevice(stacksim::Simulator& simulator, uint32_t opener) : simulator_(simulator), opener_(opener) {}
    ~SimDevice() override;

protected:
    bool Forward(uint32_t ticket, uint32_t code, const void* in, uint32_t inSize, Completer done) override;

private:
    stacksim::Simulator& simulator_;
    uint32_t opener_;
};

stacksim::Scenario DefaultScenario();

// Turns the library's traces on and captures them while it lives: the debugger channel in
// the Windows builds, the trace module's host sink in the host build.
class LibraryTraces {
public:
    // `flags`: the trace channels to turn on (the library's own by default).
    explicit LibraryTraces(uint32_t flags = APPDEBUG_NARROW_ALT);
    ~LibraryTraces();
    std::string Text();

private:
#ifdef _WIN32
    std::unique_ptr<testing_support::DebugChannelCapture> capture_;
#endif
};

// Waits up to `ms` real milliseconds for a condition.
bool WaitUntil(const std::function<bool()>& condition, unsigned ms = 30000);

// A simulator bound into the library; the library is reset and unbound after each test.
class StackTest : public testing::Test {
protected:
    explicit StackTest(const stacksim::Scenario& scenario = DefaultScenario());
    void SetUp() override;
    void TearDown() override;

    // Starts the library on the simulator and clears the request log.
    void Start();
    // The last request the simulator received.
    BtCoreRequest LastRequest();
    size_t RequestCount() { return sim.Requests().size(); }
    // Injects a record and waits until CallbackThread has processed it and everything before.
    void InjectAndSettle(const BtCoreEventRecord& record);
    // Waits until CallbackThread has processed every record sent so far.
    void Settle();
    // Installs a manual clock for the rest of the test.
    seams::ManualClock& UseManualClock();

    stacksim::Simulator sim;
    // Recording handlers that outlive the test body; unregistered before the library stops.
    _BtHandler handlers[3];
    std::atomic<int> opens{0};
    std::atomic<bool> failOpens{false};

private:
    std::unique_ptr<seams::ManualClock> clock_;
};

// What a management-entity callback received.
struct MeRecord {
    BtEventType type;
    BtErrorCode error;
    _BtHandler* handler;
    std::array<uint8_t, BT_EVENT_DATA_SIZE> data;
    _MeCommandToken token; // a copy, when data word 0 held one
    std::string tokenBytes; // its name or returned data, read during the callback
};

// Collects the events of the handlers and tokens that use Callback.
class MeRecorder {
public:
    MeRecorder();
    ~MeRecorder();
    static void Callback(const BtEvent* event);
    std::vector<MeRecord> Events();
    bool WaitForCount(size_t count, unsigned ms = 30000);
    void Clear();

private:
    std::mutex lock_;
    std::vector<MeRecord> events_;
};

// A handler whose callback records into the current MeRecorder.
_BtHandler RecordingHandler();

// Delivery of a stack event to a WBTME_ callback.
struct StackRecord {
    int node;       // which of the recorder's callbacks
    uint8_t code;
    uint32_t param;
    uint32_t presenceFlag; // record offset 16
};

// Up to four WBTME_ callbacks that record which of them saw which stack event.
class StackRecorder {
public:
    StackRecorder();
    ~StackRecorder();
    static WbtmeCallback CallbackOf(int node);
    std::vector<StackRecord> Events();
    void Clear();
    // Runs during the callback of `node`, before the event is recorded.
    std::function<void(int node)> duringCallback;

private:
    friend struct StackCallbacks;
    void Record(int node, const uint8_t* event, uint32_t param);
    std::mutex lock_;
    std::vector<StackRecord> events_;
};

} // namespace testsupport

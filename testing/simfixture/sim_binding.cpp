/*
 * Runs the Bluetooth library against an in-process simulator and records what its callbacks
 * receive. The fixture binds an opener, so each device the library opens becomes a SimDevice that
 * turns control codes into simulator calls and hands the answers back through completers. Injected
 * records travel the other way, through a pending read to the library's callback thread and on to
 * the static callbacks, which find their recorder through a file-level pointer. Recorders
 * therefore lock their lists, as the test reads them from another thread. SetUp must bind before
 * Start, and TearDown resets the library before unbinding.
 */
#include "support/sim_binding.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"

#ifdef _WIN32
#include "testing/debug_capture.h"
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace testsupport {

SimDevice::~SimDevice()
{
    Abandon();
    simulator_.Close(opener_);
}

bool SimDevice::Forward(uint32_t, uint32_t code, const void* in, uint32_t inSize, Completer done)
{
    // An answer without bytes counts as a failed request here. Stop has no data to return, so it
    // calls done itself with true instead of going through this relay.
    auto relay = [done](const uint8_t* data, size_t size) { done(size > 0, data, size); };
    switch (code) {
    case IOCTL_BTSTACK_REQUEST: {
        // Returning false leaves done uncalled; a request of any other size never reaches the
        // fixed-size copy below.
        if (inSize != sizeof(BtCoreRequest))
            return false;
        BtCoreRequest request;
        std::memcpy(request.raw, in, sizeof request.raw);
        simulator_.Submit(opener_, request, relay);
        return true;
    }
    case IOCTL_BTSTACK_READ_EVENT:
        simulator_.ReadEvent(opener_, relay);
        return true;
    case IOCTL_BTSTACK_STOP:
        simulator_.Stop(opener_);
        done(true, nullptr, 0);
        return true;
    default:
        return false;
    }
}

stacksim::Scenario DefaultScenario()
{
    const char* source = std::getenv("VLT_SOURCE_DIR");
    std::string path = std::string(source ? source : ".") + "/platform/stack/scenarios/default.scenario";
    stacksim::Scenario scenario;
    std::string error;
    // A load error marks the test failed but does not stop it, so the caller still gets a scenario
    // object.
    if (!stacksim::LoadScenarioFile(path, scenario, error))
        ADD_FAILURE() << error;
    return scenario;
}

#ifdef _WIN32

LibraryTraces::LibraryTraces(uint32_t flags)
{
    const unsigned long libraryChannel = flags;
    testing_support::SetEnableAppDebug(&libraryChannel);
    AppDebugReadSetting();
    capture_ = std::make_unique<testing_support::DebugChannelCapture>();
}

LibraryTraces::~LibraryTraces()
{
    // traces off first: the library's thread may still be busy, and every line it writes
    // while the capture ends is one the capture must still answer
    testing_support::SetEnableAppDebug(nullptr);
    AppDebugReadSetting();
    capture_.reset();
}

std::string LibraryTraces::Text() { return capture_->Text(); }

#else

namespace {
// The sink is a plain function without a context argument, so the text is kept at file level. It
// is shared by all LibraryTraces objects, and constructing one empties it.
std::mutex tracesLock;
std::string traces;
void KeepTrace(const char* text)
{
    std::lock_guard<std::mutex> guard(tracesLock);
    traces += text;
}
} // namespace

LibraryTraces::LibraryTraces(uint32_t flags)
{
    {
        std::lock_guard<std::mutex> guard(tracesLock);
        traces.clear();
    }
    // The variable must be set before AppDebugReadSetting, which picks up the change.
    setenv("EnableAppDebug", std::to_string(flags).c_str(), 1);
    AppDebugReadSetting();
    AppDebugSetHostSink(KeepTrace);
}

LibraryTraces::~LibraryTraces()
{
    AppDebugSetHostSink(nullptr);
    unsetenv("EnableAppDebug");
    AppDebugReadSetting();
}

std::string LibraryTraces::Text()
{
    std::lock_guard<std::mutex> guard(tracesLock);
    return traces;
}

#endif

bool WaitUntil(const std::function<bool()>& condition, unsigned ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the deadline, so it is tried at least once even with 0 ms,
    // and a success during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

StackTest::StackTest(const stacksim::Scenario& scenario) : sim(scenario)
{
    for (auto& h : handlers)
        h = RecordingHandler();
}

void StackTest::SetUp()
{
    BindStackDevice([this]() -> std::unique_ptr<StackDevice> {
        ++opens;
        // The flag is read at each open, so a test can make opens fail and recover midway. Failed
        // attempts are counted in opens too, and opener 0 means there is no device.
        uint32_t opener = failOpens ? 0 : sim.Open();
        if (!opener)
            return nullptr;
        return std::make_unique<SimDevice>(sim, opener);
    });
    SetNeedTryOpenDev(0);
}

void StackTest::TearDown()
{
    // the library's handler list outlives a start: nothing of this test may stay in it
    for (auto& h : handlers)
        BTME_UnregisterGlobalHandler(&h);
    BTME_EnableGlobalHandlerUnregister();
    if (clock_) {
        // back to real time, and wake whoever sleeps on the test clock
        seams::SetClock(nullptr);
        // The clock object itself stays alive until the fixture is destroyed, so a thread still
        // sleeping on it during the reset does not touch freed memory.
        clock_->Advance(1000000);
    }
    BT_Reset();
    ForgetEndedStarts();
    // The bound opener captures this fixture, so it must be dropped before the fixture goes away.
    BindStackDevice(nullptr);
    SetNeedTryOpenDev(1);
}

void StackTest::Start()
{
    // A failed ASSERT leaves only this function: the test body goes on unless it checks for the
    // failure.
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    sim.ClearRequests();
}

BtCoreRequest StackTest::LastRequest()
{
    auto log = sim.Requests();
    BtCoreRequest none;
    none.clear();
    return log.empty() ? none : log.back().request;
}

void StackTest::InjectAndSettle(const BtCoreEventRecord& record)
{
    sim.Inject(record);
    Settle();
}

void StackTest::Settle()
{
    // an RFCOMM event goes straight to the callback in it, past every family filter, and
    // tells when CallbackThread got this far
    static std::atomic<int> settled;
    struct Marker {
        static void Seen(uint8_t*) { ++settled; }
    };
    BtCoreEventRecord marker = stacksim::ClassEvent(BTEVCLASS_RFCOMM);
    marker.setU32(RF_CALLBACK, cookies::FunctionCookie(&Marker::Seen));
    // The counter is static and keeps growing across tests, so only a change matters: with 4
    // before, the wait ends at 5. It must be read before the injection, or the marker might
    // already be counted and the wait would run out.
    const int before = settled;
    sim.Inject(marker);
    EXPECT_TRUE(WaitUntil([&] { return settled > before; })) << "CallbackThread did not process the record";
}

seams::ManualClock& StackTest::UseManualClock()
{
    clock_ = std::make_unique<seams::ManualClock>();
    seams::SetClock(clock_.get());
    return *clock_;
}

namespace {
// At most one recorder of each kind should live at a time: a new one takes over the pointer, and
// destroying any of them clears it.
MeRecorder* currentMe = nullptr;
StackRecorder* currentStack = nullptr;
} // namespace

MeRecorder::MeRecorder() { currentMe = this; }
MeRecorder::~MeRecorder() { currentMe = nullptr; }

void MeRecorder::Callback(const BtEvent* event)
{
    MeRecorder* self = currentMe;
    if (!self)
        return;
    MeRecord r{};
    r.type = event->eType;
    r.error = event->errCode;
    r.handler = event->handler;
    std::memcpy(r.data.data(), event->data, BT_EVENT_DATA_SIZE);
    if (event->eType == BTEVENT_NAME_RESULT || event->eType == BTEVENT_COMMAND_COMPLETE) {
        _MeCommandToken* token;
        std::memcpy(&token, event->data, sizeof token);
        if (token) {
            // This copies the structure but not what its pointers refer to, so the bytes are
            // copied now, during the callback. For a name result psRepMode holds the length; for a
            // completed command completionByte2 does.
            r.token = *token;
            if (event->eType == BTEVENT_NAME_RESULT && token->name)
                r.tokenBytes.assign(reinterpret_cast<const char*>(token->name), token->psRepMode);
            else if (event->eType == BTEVENT_COMMAND_COMPLETE && token->returnedData)
                r.tokenBytes.assign(reinterpret_cast<const char*>(token->returnedData), token->completionByte2);
        }
    }
    std::lock_guard<std::mutex> guard(self->lock_);
    self->events_.push_back(r);
}

std::vector<MeRecord> MeRecorder::Events()
{
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

bool MeRecorder::WaitForCount(size_t count, unsigned ms)
{
    return WaitUntil([&] { return Events().size() >= count; }, ms);
}

void MeRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
}

_BtHandler RecordingHandler()
{
    _BtHandler h{};
    h.callback = MeRecorder::Callback;
    h.eventMask = 0xFFFFFFFF;
    return h;
}

struct StackCallbacks {
    // Each N yields a separate function, so the address registered with the library tells which
    // node was called.
    template <int N>
    static void Callback(const uint8_t* event, uint32_t param)
    {
        if (currentStack)
            currentStack->Record(N, event, param);
    }
};

StackRecorder::StackRecorder() { currentStack = this; }
StackRecorder::~StackRecorder() { currentStack = nullptr; }

WbtmeCallback StackRecorder::CallbackOf(int node)
{
    static const WbtmeCallback kCallbacks[] = {StackCallbacks::Callback<0>, StackCallbacks::Callback<1>,
                                               StackCallbacks::Callback<2>, StackCallbacks::Callback<3>};
    // The index is not checked: node must be 0 to 3.
    return kCallbacks[node];
}

void StackRecorder::Record(int node, const uint8_t* event, uint32_t param)
{
    // Called before the lock is taken, so the hook may itself call Events or Clear without
    // deadlock.
    if (duringCallback)
        duringCallback(node);
    std::lock_guard<std::mutex> guard(lock_);
    // The callback gets the payload only, so an offset counted from the start of the record is
    // reduced by kPayload.
    events_.push_back({node, event[0], param, bytes::ReadLE32(event + STACK_PRESENCE_FLAG - BtCoreEventRecord::kPayload)});
}

std::vector<StackRecord> StackRecorder::Events()
{
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

void StackRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
}

} // namespace testsupport

// Starting and stopping the library (reference counted per process; a reset ends the starts
// of its session, whose holders still let them go later).

#include "btcoreapi/bt_core.h"
#include "core.h"

#include "bt_rfcomm_layout.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"
#include "seams/clock.h"
#include "btcoreapi/xad_decode.h"

namespace core {
std::atomic<BtCoreContext*> context{nullptr};
} // namespace core

namespace {

enum : uint32_t { OPEN_ATTEMPTS = 30, OPEN_PAUSE_MS = 1000, THREAD_END_WAIT_MS = 10000 };

std::atomic<long> startCount{0};
std::atomic<uint64_t> generation{0};
// Starts a BT_Reset ended whose holders have not let them go yet (under lifecycleLock). Their
// clean-ups come later, from objects that outlived the session; each is charged here, so none
// of them ends the session started since.
long endedStarts = 0;
std::atomic<long> closed{1};
std::atomic<long> tryOpen{1};
std::recursive_mutex deviceLock;
// One start or clean-up at a time: a start that came while the last clean-up tore the
// library down would otherwise run beside it, and be undone by its end.
std::recursive_mutex lifecycleLock;
// Outlives every context: a hold is taken, and the context put in or taken out, under it, so
// no hold can be taken on a context whose last hold is gone.
std::mutex contextLock;

void PublishContext(BtCoreContext* c)
{
    std::lock_guard<std::mutex> guard(contextLock);
    core::context = c;
}

// The last clean-up: requests that still hold the context fail from now on.
void TakeOut(BtCoreContext* c)
{
    c->released = true;
    PublishContext(nullptr);
}

BtStatus DropStart();

// A start that failed frees what it built and drops its count again.
BtStatus FailStart(BtCoreContext* c, BtStatus status)
{
    if (c)
        core::FreeContext(c);
    DropStart();
    return status;
}

} // namespace

std::recursive_mutex& core::DeviceLock() { return deviceLock; }
long core::StartCount() { return startCount; }
uint64_t core::Generation() { return generation; }
bool core::IsStarted() { return context && !closed; }

core::ContextHold::ContextHold()
{
    std::lock_guard<std::mutex> guard(contextLock);
    context_ = context;
    if (context_)
        ++context_->holds;
}

core::ContextHold::~ContextHold()
{
    if (context_)
        DropHold(context_);
}

void core::DropHold(BtCoreContext* c)
{
    if (--c->holds == 0)
        FreeContext(c);
}

void core::FreeContext(BtCoreContext* c)
{
    c->thread.End(THREAD_END_WAIT_MS);
    if (c->device && c->readIo.done)
        c->device->Cancel(c->readIo); // a terminated thread may have left its read pending
    c->device.reset();
    c->readIo.done.Close();
    c->requestIo.done.Close();
    c->hciDeinit.Close();

    FreeRegistrations(*c);
    if (c->event) {
        // the cookies of the three areas an RFCOMM event 70 points at
        for (size_t area = 0; area < 3; ++area)
            cookies::Release(c->event->at(RFEV_EXTRA + RFEV_AREA_SIZE * area));
    }
    delete c->request;
    delete c->reply;
    delete c->event;
    delete c;
}

extern "C" BtStatus BT_Startup(void)
{
    AppDebugTraceAltA("BtCoreApi: ==>BT_Startup\n");
    std::lock_guard<std::recursive_mutex> life(lifecycleLock);
    if (++startCount > 1) {
        AppDebugTraceAltA("BtCoreApi: <==BT_Startup %d\r\n", 0);
        return BT_STATUS_SUCCESS;
    }
    XAD_RegisterStackTypes();

    std::unique_ptr<StackDevice> device;
    for (uint32_t attempt = 1;; ++attempt) {
        device = OpenStackDevice();
        if (device || !tryOpen)
            break;
        seams::SleepMs(OPEN_PAUSE_MS);
        if (attempt == OPEN_ATTEMPTS)
            break;
    }
    if (!device) {
        AppDebugTraceAltA("Failed to open device\n");
        return FailStart(nullptr, BT_STATUS_CLOSED);
    }

    auto* c = new (std::nothrow) BtCoreContext();
    if (!c)
        return FailStart(nullptr, BT_STATUS_NO_RESOURCES);
    core::MeStartup();
    ListInit(&c->wbtmeList);
    c->request = new (std::nothrow) BtCoreRequest();
    c->reply = new (std::nothrow) BtCoreRequest();
    c->event = new (std::nothrow) BtCoreEventRecord();
    const bool events = c->readIo.done.Create(true) && c->requestIo.done.Create(true) && c->hciDeinit.Create(false);
    if (!c->request || !c->reply || !c->event || !events)
        return FailStart(c, BT_STATUS_NO_RESOURCES);
    c->fanoutCursor = nullptr;
    c->device = std::move(device);
    c->stop = 0;

    if (!c->thread.Start(core::CallbackThread, c)) {
        AppDebugTraceAltA("BtCoreApi: Callback thread create failed.\n");
        return FailStart(c, BT_STATUS_NO_RESOURCES);
    }
    // requests see the context only once it is whole
    ++generation;
    PublishContext(c);
    closed = 0;
    AppDebugTraceAltA("BtCoreApi: <==BT_Startup %d\r\n", 0);
    return BT_STATUS_SUCCESS;
}

namespace {

// Drops one start of the current session; the last one tears the library down. The lifecycle
// lock is held.
BtStatus DropStart()
{
    if (startCount == 0 || --startCount > 0) {
        AppDebugTraceAltA("BtCoreApi: <==BT_Cleanup \r\n");
        return BT_STATUS_SUCCESS;
    }
    BtCoreContext* c = core::context;
    if (c) {
        deviceLock.lock();
        c->stop = 1;
        if (c->device) {
            DeviceIo stopIo;
            uint32_t bytes = 0;
            IoStart started = stopIo.done.Create(true)
                                  ? c->device->Start(IOCTL_BTSTACK_STOP, nullptr, 0, nullptr, 0, stopIo, &bytes)
                                  : IoStart::Failed;
            if (started == IoStart::Pending &&
                (!stopIo.done.Wait(THREAD_END_WAIT_MS) || !c->device->Result(stopIo, &bytes))) {
                c->device->Cancel(stopIo);
                started = IoStart::Failed;
            }
            if (started == IoStart::Failed)
                AppDebugTraceAltA("BtCoreApi IOCTRL failed error = %x, \r\n", core::LastSystemError());
        }
        deviceLock.unlock();

        // from a callback on the library's own thread, the fan-out it is in still walks the
        // registrations: the thread drops the library's hold once it unwinds
        if (c->thread.IsCurrent()) {
            c->releasedOnThread = true;
            TakeOut(c);
        } else {
            c->thread.End(THREAD_END_WAIT_MS); // its callbacks still use the context
            TakeOut(c);
            core::DropHold(c);
        }
    }
    closed = 1;
    AppDebugTraceAltA("BtCoreApi: <==BT_Cleanup \r\n");
    return BT_STATUS_SUCCESS;
}

} // namespace

extern "C" BtStatus BT_Cleanup(void)
{
    AppDebugTraceAltA("BtCoreApi: ==>BT_Cleanup %d\r\n", int(startCount));
    std::lock_guard<std::recursive_mutex> life(lifecycleLock);
    if (endedStarts > 0) {
        --endedStarts; // a start of a session a reset ended: the current one is not touched
        AppDebugTraceAltA("BtCoreApi: <==BT_Cleanup \r\n");
        return BT_STATUS_SUCCESS;
    }
    return DropStart();
}

extern "C" void BT_Reset(void)
{
    std::lock_guard<std::recursive_mutex> life(lifecycleLock);
    // their holders give them back later, each with a clean-up of its own
    if (startCount > 0)
        endedStarts += startCount;
    while (startCount > 0) {
        AppDebugTraceAltA("BtCoreApi: ==>BT_Cleanup %d\r\n", int(startCount));
        DropStart();
    }
}

void ForgetEndedStarts()
{
    std::lock_guard<std::recursive_mutex> life(lifecycleLock);
    endedStarts = 0;
    core::ForgetEndedIds();
}

extern "C" int32_t SetNeedTryOpenDev(int32_t value)
{
    tryOpen = value;
    return value;
}

extern "C" int32_t BT_WaiteHciDinitFinishEvent(void)
{
    core::ContextHold c;
    if (!c || !core::IsStarted()) {
        AppDebugTraceAltA(">>>> BtCoreApi: BT_WaiteHciDinitFinishEvent ==< stack is not valid\n");
        return 0;
    }
    c->hciDeinit.Wait(IoEvent::kForever);
    return 1;
}

extern "C" int32_t BT_SetHciDinitFinishEvent(void)
{
    core::ContextHold c;
    if (!c || !core::IsStarted())
        return 0;
    c->hciDeinit.Set();
    return 1;
}

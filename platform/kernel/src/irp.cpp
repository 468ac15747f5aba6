/*
 * Runs IRPs, device objects and work items on ordinary threads. An IRP starts with its current
 * index past the last stack location; CallDriver moves it down one location and dispatches, and
 * CompleteRequest climbs back up through the completion routines. MarkPending counts an IRP
 * against its device until completion, which is what the removal check reads. Work items run on
 * two threads, one per queue, and DrainWorkItems waits for both. Broken rules are reported through
 * Violation.
 */
#include "state.h"

#include <condition_variable>
#include <cstring>

namespace km {

using namespace detail;

void SetDispatch(DriverObject* driver, Major major, DispatchRoutine routine) { driver->dispatch[major] = routine; }
void SetAddDevice(DriverObject* driver, AddDeviceRoutine routine) { driver->addDevice = routine; }
void SetUnload(DriverObject* driver, UnloadRoutine routine) { driver->unload = routine; }

// The device type is ignored. The new device is attached above `attachTo` simply by storing it as
// the lower device.
NTSTATUS CreateDevice(DriverObject* driver, size_t extensionBytes, uint32_t, DeviceObject* attachTo,
                      DeviceObject** device)
{
    *device = test::CreateDevice(driver, extensionBytes, attachTo);
    return STATUS_SUCCESS;
}

void DeleteDevice(DeviceObject* device)
{
    test::CheckRemoval(device);
    test::DeleteDevice(device);
}

void* DeviceExtension(DeviceObject* device) { return device->extension; }
DeviceObject* LowerDevice(DeviceObject* device) { return device->lower; }
DriverObject* DriverOf(DeviceObject* device) { return device->driver; }
void ClearInitializingFlag(DeviceObject* device) { device->initializing = false; }

namespace {
// Valid only while a driver holds the IRP: before the first CallDriver and after full completion
// the index is kStackLocations, one past the end.
IoStackLocation& Current(Irp* irp) { return irp->stack[irp->current]; }
} // namespace

uint8_t IrpMajor(Irp* irp) { return Current(irp).major; }
uint8_t IrpMinor(Irp* irp) { return Current(irp).minor; }
uint32_t IoctlCode(Irp* irp) { return Current(irp).code; }
uint32_t InputLength(Irp* irp) { return Current(irp).inputLength; }
uint32_t OutputLength(Irp* irp) { return Current(irp).outputLength; }
void* SystemBuffer(Irp* irp) { return irp->systemBuffer; }
void* UserBuffer(Irp* irp) { return irp->userBuffer; }
uint32_t QueryIdType(Irp* irp) { return Current(irp).idType; }
bool IsSystemPowerChange(Irp* irp) { return Current(irp).minor == MinorSetPower && Current(irp).systemPower; }
NTSTATUS IrpStatus(Irp* irp) { return irp->status; }
size_t IrpInformation(Irp* irp) { return irp->information; }
bool PendingReturned(Irp* irp) { return irp->pendingReturned; }

void SetIrpStatus(Irp* irp, NTSTATUS status, size_t information)
{
    irp->status = status;
    irp->information = information;
}

void MarkPending(Irp* irp)
{
    irp->pendingReturned = true;
    DeviceObject* device = Current(irp).device;
    // pendingOn makes a second mark harmless and remembers which device to count down on
    // completion, even if the IRP has moved to another location by then.
    if (device && !irp->pendingOn) {
        irp->pendingOn = device;
        AtomicIncrement(&device->pendingIrps);
    }
}

void CompleteRequest(Irp* irp, uint8_t priorityBoost)
{
    if (++irp->completions > 1) {
        Violation("an IRP completed twice");
        return;
    }
    if (irp->cancelRoutine.load())
        Violation("an IRP completed with its cancel routine still set");
    irp->priorityBoost = priorityBoost;
    // Dropped before the completion routines run, so a routine that marks the IRP pending again is
    // counted afresh.
    if (irp->pendingOn) {
        AtomicDecrement(&irp->pendingOn->pendingIrps);
        irp->pendingOn = nullptr;
    }
    // A routine is stored in the location below the driver that set it. One found in location 1
    // therefore belongs to the device of location 2, and current becomes 2 before it runs, so that
    // driver sees its own parameters. At the top location there is no upper device and the routine
    // gets null.
    for (int i = irp->current; i < kStackLocations; ++i) {
        IoStackLocation& location = irp->stack[i];
        CompletionRoutine routine = location.completion;
        // Cleared before the call, so a later completion of the same IRP can't run it again.
        location.completion = nullptr;
        if (!routine)
            continue;
        DeviceObject* upper = i + 1 < kStackLocations ? irp->stack[i + 1].device : nullptr;
        irp->current = i + 1 < kStackLocations ? i + 1 : i;
        if (routine(upper, irp, location.completionContext) == kMoreProcessingRequired) {
            --irp->completions; // the upper driver owns it again and completes it later
            return;
        }
    }
    // The event comes last because the waiter may free the IRP as soon as it wakes, as
    // QueryInterface does.
    irp->current = kStackLocations;
    if (irp->done)
        SetEvent(irp->done);
}

// The swap is atomic, so a driver and CancelIrp can't both take the routine. If a driver had set
// one and gets null back, CancelIrp has already claimed the IRP.
CancelRoutine SetCancelRoutine(Irp* irp, CancelRoutine routine) { return irp->cancelRoutine.exchange(routine); }

namespace {
// One lock for all IRPs, taken in CancelIrp and released by the cancel routine through
// ReleaseCancelLock, on the same thread.
std::mutex cancelLock;
} // namespace

void ReleaseCancelLock(Irp*)
{
    --spinLocksHeld;
    currentIrql = Irql::Passive;
    cancelLock.unlock();
}

NTSTATUS CallDriver(DeviceObject* device, Irp* irp)
{
    if (irp->current <= 0) {
        Violation("an IRP sent past its last stack location");
        return STATUS_INVALID_PARAMETER;
    }
    // The sender must have filled this next location, since its major code picks the dispatch
    // routine.
    --irp->current;
    IoStackLocation& location = Current(irp);
    location.device = device;
    DispatchRoutine routine = device->driver->dispatch[location.major];
    if (!routine) {
        irp->status = STATUS_NOT_SUPPORTED;
        // Completed here, so completion routines and a waiter on the done event still run when the
        // driver has no routine for this major code.
        CompleteRequest(irp, 0);
        return STATUS_NOT_SUPPORTED;
    }
    return routine(device, irp);
}

// Cancels out the decrement in the next CallDriver: from location 3 the index goes to 4 and back
// to 3, so the lower driver reads the same parameters. Until that call the IRP's accessors read
// the location above.
void SkipCurrentLocation(Irp* irp) { ++irp->current; }

void CopyLocationToNext(Irp* irp)
{
    IoStackLocation& next = irp->stack[irp->current - 1];
    next = Current(irp);
    // The copied routine belongs to the driver above and would otherwise run twice. This also
    // means SetCompletion has to come after the copy, or its routine is wiped.
    next.completion = nullptr;
    next.completionContext = nullptr;
    next.device = nullptr;
}

void SetCompletion(Irp* irp, CompletionRoutine routine, void* context)
{
    IoStackLocation& next = irp->stack[irp->current - 1];
    next.completion = routine;
    next.completionContext = context;
}

bool NextLocationIsBelow(Irp* irp, DeviceObject* device)
{
    // the class driver sends its own requests with no location beneath the minidriver
    return irp->current > 0 && device->lower != nullptr;
}

void StartNextPowerIrp(Irp*) {}

NTSTATUS CallPowerDriver(DeviceObject* device, Irp* irp) { return CallDriver(device, irp); }

uint32_t QueryRelationsType(Irp* irp) { return Current(irp).relationsType; }
uint32_t QueryTextType(Irp* irp) { return Current(irp).textType; }
uint32_t QueryTextLocale(Irp* irp) { return Current(irp).locale; }

// Keeps the devices already listed and puts the new ones behind them: two present plus one added
// gives a count of 3, with the new device at index 2. The old list is freed only after the copy,
// so when allocation fails the IRP still holds it unchanged.
NTSTATUS AddRelations(Irp* irp, DeviceObject* const* devices, size_t count)
{
    auto* old = reinterpret_cast<Relations*>(irp->information);
    const size_t have = old ? old->count : 0;
    auto* merged = static_cast<Relations*>(AllocatePool(sizeof(Relations) + (have + count) * sizeof(DeviceObject*), PoolTag('K', 'm', 'R', 'l')));
    if (!merged)
        return STATUS_INSUFFICIENT_RESOURCES;
    merged->count = uint32_t(have + count);
    for (size_t i = 0; i < have; ++i)
        merged->objects[i] = old->objects[i];
    for (size_t i = 0; i < count; ++i)
        merged->objects[have + i] = devices[i];
    if (old)
        FreePool(old);
    irp->information = reinterpret_cast<size_t>(merged);
    irp->status = STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

// Copies exactly `units` 16-bit units and adds no terminator, so the caller counts one in if the
// reader needs it. The IRP's status is left to the caller.
NTSTATUS AnswerText(Irp* irp, const char16_t* text, size_t units)
{
    auto* copy = static_cast<char16_t*>(AllocatePool(units * 2, PoolTag('K', 'm', 'T', 'x')));
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(copy, text, units * 2);
    irp->information = reinterpret_cast<size_t>(copy);
    return STATUS_SUCCESS;
}

void SetCapabilities(Irp* irp, const Capabilities& capabilities)
{
    if (Current(irp).capabilities)
        *Current(irp).capabilities = capabilities;
}

// Waits for the answer, which is why the IRP can point at the caller's type and buffer and at an
// event on this stack.
NTSTATUS QueryInterface(DeviceObject* top, const Guid& type, uint16_t size, uint16_t version, void* iface)
{
    Irp* irp = test::AllocateIrp();
    test::SetupIrp(irp, top, MajorPnp, MinorQueryInterface);
    IoStackLocation* location = test::NextLocation(irp);
    location->interfaceType = &type;
    location->interfaceSize = size;
    location->interfaceVersion = version;
    location->queriedInterface = iface;
    irp->status = STATUS_NOT_SUPPORTED;
    Event done;
    InitEvent(&done, EventKind::Notification, false);
    // Set before the call, because completion may happen inside CallDriver or on another thread.
    irp->done = &done;
    if (CallDriver(top, irp) == STATUS_PENDING)
        WaitForEvent(&done, kInfinite);
    NTSTATUS status = irp->status;
    test::FreeIrp(irp);
    return status;
}

// ---- work items
struct WorkItem {
    DeviceObject* device;
    WorkRoutine routine;
    void* context;
    // Guarded by the worker's lock; true from queueing until the thread takes the item off, not
    // until its routine ends.
    bool queued;
};

namespace {

// One worker thread per system queue, under one lock.
struct Worker {
    static constexpr int kQueues = 2;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<WorkItem*> queue[kQueues];
    // Set while a routine runs, when its item is no longer in the queue; without it DrainWorkItems
    // could return too early.
    bool busy[kQueues] = {};

    Worker()
    {
        // The threads are detached and loop forever, so the Worker must never be destroyed;
        // TheWorker allocates it once and keeps it.
        for (int q = 0; q < kQueues; ++q)
            std::thread([this, q] { Run(q); }).detach();
    }

    // The caller holds the lock.
    bool Idle() const
    {
        for (int q = 0; q < kQueues; ++q)
            if (!queue[q].empty() || busy[q])
                return false;
        return true;
    }

    void Run(int q)
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // Both threads and the drainers share one condition variable, so a wake-up may be
            // meant for someone else and the queue is checked again.
            changed.wait(guard, [&] { return !queue[q].empty(); });
            WorkItem* item = queue[q].front();
            queue[q].pop_front();
            busy[q] = true;
            item->queued = false;
            // Everything needed is copied out under the lock, because the routine may free the
            // item or queue it again. With `queued` already false, neither is reported.
            WorkRoutine routine = item->routine;
            void* context = item->context;
            DeviceObject* device = item->device;
            // Released while the routine runs, since queueing or freeing a work item takes this
            // same lock.
            guard.unlock();
            routine(device, context);
            if (spinLocksHeld)
                Violation("a work item returned holding a spin lock");
            guard.lock();
            busy[q] = false;
            changed.notify_all();
        }
    }
};

Worker& TheWorker()
{
    static Worker* worker = new Worker;
    return *worker;
}

} // namespace

WorkItem* AllocateWorkItem(DeviceObject* device)
{
    auto* item = static_cast<WorkItem*>(AllocatePool(sizeof(WorkItem), PoolTag('W', 'o', 'r', 'k')));
    if (item)
        *item = WorkItem{device, nullptr, nullptr, false};
    return item;
}

void FreeWorkItem(WorkItem* item)
{
    {
        std::lock_guard<std::mutex> guard(TheWorker().lock);
        if (item->queued)
            Violation("a work item freed while queued");
    }
    FreePool(item);
}

// An item queued twice is reported and keeps its first routine and context.
void QueueWorkItem(WorkItem* item, WorkRoutine routine, void* context, WorkQueue queue)
{
    Worker& worker = TheWorker();
    std::lock_guard<std::mutex> guard(worker.lock);
    if (item->queued) {
        Violation("a work item queued twice");
        return;
    }
    item->routine = routine;
    item->context = context;
    item->queued = true;
    // Order holds within one queue only; a critical item goes to queue 1 and can run alongside one
    // from queue 0.
    worker.queue[queue == WorkQueue::Critical ? 1 : 0].push_back(item);
    worker.changed.notify_all();
}

namespace test {

// Also waits for items queued by running routines. It must not be called from a work routine,
// whose own busy flag would keep it waiting forever.
void DrainWorkItems()
{
    Worker& worker = TheWorker();
    std::unique_lock<std::mutex> guard(worker.lock);
    worker.changed.wait(guard, [&] { return worker.Idle(); });
}

DriverObject* CreateDriver(const char* name)
{
    auto* driver = new DriverObject{};
    driver->name = name;
    return driver;
}

void DeleteDriver(DriverObject* driver) { delete driver; }

DeviceObject* CreateDevice(DriverObject* driver, size_t extensionBytes, DeviceObject* attachTo)
{
    auto* device = new DeviceObject{};
    device->driver = driver;
    device->extension = extensionBytes ? ::operator new(extensionBytes) : nullptr;
    if (device->extension)
        std::memset(device->extension, 0, extensionBytes);
    device->lower = attachTo;
    device->initializing = true;
    // Listed only once it is fully set up, because AttachedTo walks this set from other calls.
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().devices.insert(device);
    return device;
}

void DeleteDevice(DeviceObject* device)
{
    {
        // Removed from the set before the memory goes, so AttachedTo can't return a freed device.
        std::lock_guard<std::mutex> guard(Global().lock);
        Global().devices.erase(device);
    }
    ::operator delete(device->extension);
    delete device;
}

DeviceObject* AttachedTo(DeviceObject* lower)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    for (DeviceObject* d : Global().devices)
        if (d->lower == lower)
            return d;
    return nullptr;
}

void CheckRemoval(DeviceObject* device)
{
    // Reads the device's count, so it has to run before DeleteDevice.
    if (AtomicRead(&device->pendingIrps) > 0)
        Violation("a device removed with IRPs pending");
}

Irp* AllocateIrp()
{
    Irp* irp = new Irp{};
    irp->current = kStackLocations;
    return irp;
}

void FreeIrp(Irp* irp) { delete irp; }

// Clears and fills the top location only, so further parameters go in through NextLocation
// afterwards. The device isn't used here; CallDriver stores it.
void SetupIrp(Irp* irp, DeviceObject*, uint8_t major, uint8_t minor)
{
    irp->current = kStackLocations;
    IoStackLocation& first = irp->stack[kStackLocations - 1];
    first = IoStackLocation{};
    first.major = major;
    first.minor = minor;
}

// The location that the next CallDriver will hand to its target.
IoStackLocation* NextLocation(Irp* irp) { return &irp->stack[irp->current - 1]; }
int Completions(Irp* irp) { return irp->completions; }
// An IRP reclaimed by a completion routine has its completion count back at 0, so it reads as
// pending again if it was marked.
bool IsPending(Irp* irp) { return irp->pendingReturned && irp->completions == 0; }
uint8_t PriorityBoost(Irp* irp) { return irp->priorityBoost; }

// Returns false when no cancel routine is set, but the cancel flag stays on for the driver to
// find.
bool CancelIrp(Irp* irp)
{
    irp->cancel = true;
    // Taking the routine out also lets the cancel routine complete the IRP without the report
    // about one still set.
    CancelRoutine routine = irp->cancelRoutine.exchange(nullptr);
    if (!routine)
        return false;
    cancelLock.lock();
    ++spinLocksHeld;
    currentIrql = Irql::Dispatch;
    // Entered with the cancel lock held; the routine must call ReleaseCancelLock, or the next
    // cancellation blocks forever.
    routine(irp->stack[irp->current].device, irp);
    return true;
}

} // namespace test
} // namespace km

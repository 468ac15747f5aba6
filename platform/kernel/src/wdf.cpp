// The framework subset over the kernel layer. No C++ runtime: pool blocks and plain lists.

#include "kernel/wdf.h"

#include <cstring>
#include <new>

namespace wdf {

namespace {
constexpr uint32_t kTag = km::PoolTag('W', 'd', 'f', 'S');

template <typename T>
T* NewZeroed(size_t extra = 0)
{
    void* block = km::AllocatePool(sizeof(T) + extra, kTag);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(T) + extra);
    return new (block) T;
}

void CopyText(char16_t* out, size_t units, const char16_t* text)
{
    size_t i = 0;
    for (; text && text[i] && i + 1 < units; ++i)
        out[i] = text[i];
    out[i] = 0;
}
} // namespace

struct Driver {
    km::DriverObject* object;
    DeviceAddRoutine deviceAdd;
};

struct DeviceInit {
    Driver* driver;
    km::DeviceObject* pdo;
    Device* created;
};

struct Request {
    km::Irp* irp;
    Queue* queue;
    Request* next;
    bool delivered;
};

struct Queue {
    Device* device;
    QueueConfig config;
    Request* requests; // waiting and delivered, in arrival order
    int delivered;
    bool purging;
    Queue* next;
};

struct WaitLock {
    km::Mutex mutex;
    WaitLock* next;
};

struct Child {
    km::DeviceObject* pdo;
    char16_t deviceId[200];
    char16_t hardwareIds[2][200];
    char16_t instanceId[16];
    char16_t text[128];
    char16_t location[32];
    char16_t sddl[128];
    ChildDescription description;
    void* context;
    Child* next;
};

struct Device {
    Driver* driver;
    km::DeviceObject* fdo;
    km::DeviceObject* pdo;
    DeviceConfig config;
    void* context;
    km::Mutex sync;  // callbacks run one at a time under it
    km::Mutex lists; // the queues' request lists; held only briefly, never around a callback
    Queue* queues;
    Queue* defaultQueue;
    WaitLock* locks;
    Child* children;
    volatile int32_t pendingWork; // work items (deliveries, one-shot work) not run yet
    volatile int32_t stopping;   // removal under way: nothing more is delivered
    km::Event noPendingWork;
};

namespace {

Driver* theDriver;

// The extension of every device object the framework makes says what it belongs to.
enum class Kind : uint32_t { Device = 0x44666457, Child = 0x43666457 };
struct Extension {
    Kind kind;
    void* object;
};

Device* DeviceOf(km::DeviceObject* fdo) { return static_cast<Device*>(static_cast<Extension*>(km::DeviceExtension(fdo))->object); }
Child* ChildOfObject(km::DeviceObject* pdo)
{
    auto* ext = static_cast<Extension*>(km::DeviceExtension(pdo));
    return ext->kind == Kind::Child ? static_cast<Child*>(ext->object) : nullptr;
}

void Unlink(Queue* queue, Request* request)
{
    for (Request** p = &queue->requests; *p; p = &(*p)->next)
        if (*p == request) {
            *p = request->next;
            break;
        }
    request->next = nullptr;
}

void Append(Queue* queue, Request* request)
{
    Request** p = &queue->requests;
    while (*p)
        p = &(*p)->next;
    *p = request;
    request->queue = queue;
    request->delivered = false;
}

void Deliver(Queue* queue)
{
    Device* device = queue->device;
    if (queue->config.dispatch == Dispatch::Manual)
        return;
    km::AcquireMutex(&device->sync);
    for (;;) {
        km::AcquireMutex(&device->lists);
        Request* request = nullptr;
        if (queue->config.dispatch != Dispatch::Sequential || queue->delivered == 0) {
            request = queue->requests;
            while (request && request->delivered)
                request = request->next;
        }
        if (request) {
            request->delivered = true;
            ++queue->delivered;
        }
        km::ReleaseMutex(&device->lists);
        if (!request)
            break;
        km::Irp* irp = request->irp;
        switch (km::IrpMajor(irp)) {
        case km::MajorWrite:
            if (queue->config.write)
                queue->config.write(queue, request, km::InputLength(irp));
            else
                RequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            break;
        case km::MajorDeviceControl:
            if (queue->config.deviceControl)
                queue->config.deviceControl(queue, request, km::OutputLength(irp), km::InputLength(irp),
                                            km::IoctlCode(irp));
            else
                RequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            break;
        default:
            RequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
            break;
        }
    }
    km::ReleaseMutex(&device->sync);
}

struct DeliveryWork {
    km::WorkItem* item;
    Queue* queue;
};

void RunDelivery(km::DeviceObject*, void* context)
{
    auto* work = static_cast<DeliveryWork*>(context);
    Device* device = work->queue->device;
    Deliver(work->queue);
    km::FreeWorkItem(work->item);
    km::FreePool(work);
    if (km::AtomicDecrement(&device->pendingWork) == 0)
        km::SetEvent(&device->noPendingWork);
}

// The next request of a queue is delivered from a worker, so whoever completes a request
// never takes the device's synchronisation on the way (it may hold locks of its own).
void ScheduleDelivery(Queue* queue)
{
    Device* device = queue->device;
    if (km::AtomicRead(&device->stopping))
        return;
    auto* work = static_cast<DeliveryWork*>(km::AllocatePool(sizeof(DeliveryWork), kTag));
    if (!work)
        return;
    work->queue = queue;
    work->item = km::AllocateWorkItem(device->fdo);
    if (!work->item) {
        km::FreePool(work);
        return;
    }
    if (km::AtomicIncrement(&device->pendingWork) == 1)
        km::ClearEvent(&device->noPendingWork);
    km::QueueWorkItem(work->item, RunDelivery, work);
}

// The raw child printer has no I/O of its own: opening it is refused.
NTSTATUS RefuseOnChild(km::Irp* irp)
{
    km::SetIrpStatus(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    km::CompleteRequest(irp, 0);
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS DispatchIo(km::DeviceObject* fdo, km::Irp* irp)
{
    if (ChildOfObject(fdo))
        return RefuseOnChild(irp);
    Device* device = DeviceOf(fdo);
    auto* request = NewZeroed<Request>();
    if (!request || !device->defaultQueue) {
        if (request)
            km::FreePool(request);
        km::SetIrpStatus(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        km::CompleteRequest(irp, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    request->irp = irp;
    km::MarkPending(irp);
    km::AcquireMutex(&device->lists);
    Append(device->defaultQueue, request);
    km::ReleaseMutex(&device->lists);
    Deliver(device->defaultQueue);
    return STATUS_PENDING;
}

NTSTATUS DispatchCreate(km::DeviceObject* fdo, km::Irp* irp)
{
    if (ChildOfObject(fdo))
        return RefuseOnChild(irp);
    Device* device = DeviceOf(fdo);
    if (!device->config.fileCreate) {
        km::SetIrpStatus(irp, STATUS_SUCCESS, 0);
        km::CompleteRequest(irp, 0);
        return STATUS_SUCCESS;
    }
    auto* request = NewZeroed<Request>();
    if (!request) {
        km::SetIrpStatus(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        km::CompleteRequest(irp, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    request->irp = irp;
    km::MarkPending(irp);
    km::AcquireMutex(&device->sync);
    device->config.fileCreate(device, request);
    km::ReleaseMutex(&device->sync);
    return STATUS_PENDING;
}

NTSTATUS DispatchClose(km::DeviceObject* fdo, km::Irp* irp)
{
    Device* device = ChildOfObject(fdo) ? nullptr : DeviceOf(fdo);
    if (device && km::IrpMajor(irp) == km::MajorClose && device->config.fileClose) {
        km::AcquireMutex(&device->sync);
        device->config.fileClose(device);
        km::ReleaseMutex(&device->sync);
    }
    km::SetIrpStatus(irp, STATUS_SUCCESS, 0);
    km::CompleteRequest(irp, 0);
    return STATUS_SUCCESS;
}

// Before the removal goes down: no more requests, the driver's clean-up while the stack
// below still answers.
void StopDevice(Device* device)
{
    km::AtomicExchange(&device->stopping, 1);
    for (Queue* q = device->queues; q; q = q->next)
        QueuePurge(q);
    if (device->config.cleanup)
        device->config.cleanup(device);
    device->config.cleanup = nullptr;
    while (km::AtomicRead(&device->pendingWork) != 0)
        km::WaitForEvent(&device->noPendingWork, km::kInfinite);
}

// After it: the device objects and what the framework kept for them.
void DeleteDevice(Device* device)
{
    while (Child* child = device->children) {
        device->children = child->next;
        km::DeleteDevice(child->pdo);
        if (child->context)
            km::FreePool(child->context);
        km::FreePool(child);
    }
    while (Queue* q = device->queues) {
        device->queues = q->next;
        km::FreePool(q);
    }
    while (WaitLock* l = device->locks) {
        device->locks = l->next;
        km::FreePool(l);
    }
    if (device->context)
        km::FreePool(device->context);
    km::DeleteDevice(device->fdo);
    km::FreePool(device);
}

size_t Units(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

NTSTATUS ChildPnp(Child* child, km::Irp* irp)
{
    NTSTATUS status = km::IrpStatus(irp);
    const ChildDescription& d = child->description;
    switch (km::IrpMinor(irp)) {
    case km::MinorStartDevice:
    case km::MinorQueryRemove:
    case km::MinorRemoveDevice: // the child lives until its parent goes
    case km::MinorCancelRemove:
    case km::MinorStopDevice:
    case km::MinorQueryStop:
    case km::MinorCancelStop:
    case km::MinorSurpriseRemoval:
        status = STATUS_SUCCESS;
        break;
    case km::MinorQueryId: {
        const uint32_t type = km::QueryIdType(irp);
        if (type == km::IdDevice) {
            status = km::AnswerText(irp, d.deviceId, Units(d.deviceId) + 1);
        } else if (type == km::IdInstance) {
            status = km::AnswerText(irp, d.instanceId, Units(d.instanceId) + 1);
        } else if (type == km::IdHardware) {
            char16_t ids[2 * 200 + 1];
            size_t n = 0;
            for (const char16_t* id : d.hardwareIds) {
                for (size_t i = 0; id[i]; ++i)
                    ids[n++] = id[i];
                ids[n++] = 0;
            }
            ids[n++] = 0;
            status = km::AnswerText(irp, ids, n);
        }
        break;
    }
    case km::MinorQueryDeviceText: {
        const char16_t* text = km::QueryTextType(irp) == 0 ? d.text : d.location;
        // the one locale given is also the default: every locale gets its text
        status = km::AnswerText(irp, text, Units(text) + 1);
        break;
    }
    case km::MinorQueryCapabilities:
        km::SetCapabilities(irp, {d.capabilities.removable, d.capabilities.surpriseRemovalOk, true,
                                  d.capabilities.address, d.capabilities.uiNumber});
        status = STATUS_SUCCESS;
        break;
    case km::MinorQueryResourceRequirements:
        if (d.resourceRequirements)
            d.resourceRequirements(child);
        km::SetIrpStatus(irp, STATUS_SUCCESS, 0); // no resources
        status = STATUS_SUCCESS;
        break;
    case km::MinorQueryDeviceRelations:
    default:
        break;
    }
    km::SetIrpStatus(irp, status, km::IrpInformation(irp));
    km::CompleteRequest(irp, 0);
    return status;
}

NTSTATUS DispatchPnp(km::DeviceObject* fdo, km::Irp* irp)
{
    if (Child* child = ChildOfObject(fdo))
        return ChildPnp(child, irp);
    Device* device = DeviceOf(fdo);
    km::DeviceObject* lower = km::LowerDevice(fdo);
    uint8_t minor = km::IrpMinor(irp);
    if (minor == km::MinorQueryDeviceRelations && km::QueryRelationsType(irp) == 0) {
        km::DeviceObject* children[8];
        size_t count = 0;
        for (Child* c = device->children; c && count < 8; c = c->next)
            children[count++] = c->pdo;
        if (count && !NT_SUCCESS(km::AddRelations(irp, children, count))) {
            km::SetIrpStatus(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
            km::CompleteRequest(irp, 0);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    if (minor == km::MinorRemoveDevice)
        StopDevice(device);
    km::SkipCurrentLocation(irp);
    NTSTATUS status = km::CallDriver(lower, irp);
    if (minor == km::MinorRemoveDevice)
        DeleteDevice(device);
    return status;
}

NTSTATUS DispatchPower(km::DeviceObject* fdo, km::Irp* irp)
{
    km::StartNextPowerIrp(irp);
    if (ChildOfObject(fdo)) {
        km::SetIrpStatus(irp, STATUS_SUCCESS, 0);
        km::CompleteRequest(irp, 0);
        return STATUS_SUCCESS;
    }
    km::SkipCurrentLocation(irp);
    return km::CallPowerDriver(km::LowerDevice(fdo), irp);
}

NTSTATUS AddDevice(km::DriverObject*, km::DeviceObject* pdo)
{
    DeviceInit init{theDriver, pdo, nullptr};
    NTSTATUS status = theDriver->deviceAdd(theDriver, &init);
    if (!NT_SUCCESS(status) && init.created) {
        StopDevice(init.created);
        DeleteDevice(init.created);
    }
    return status;
}

} // namespace

NTSTATUS DriverCreate(km::DriverObject* object, DeviceAddRoutine deviceAdd, Driver** driver)
{
    auto* created = NewZeroed<Driver>();
    if (!created)
        return STATUS_INSUFFICIENT_RESOURCES;
    created->object = object;
    created->deviceAdd = deviceAdd;
    theDriver = created;
    km::SetAddDevice(object, AddDevice);
    km::SetDispatch(object, km::MajorCreate, DispatchCreate);
    km::SetDispatch(object, km::MajorClose, DispatchClose);
    km::SetDispatch(object, km::MajorCleanup, DispatchClose);
    km::SetDispatch(object, km::MajorWrite, DispatchIo);
    km::SetDispatch(object, km::MajorDeviceControl, DispatchIo);
    km::SetDispatch(object, km::MajorPnp, DispatchPnp);
    km::SetDispatch(object, km::MajorPower, DispatchPower);
    *driver = created;
    return STATUS_SUCCESS;
}

void DriverDelete(Driver* driver)
{
    if (theDriver == driver)
        theDriver = nullptr;
    km::FreePool(driver);
}

NTSTATUS DeviceCreate(DeviceInit* init, const DeviceConfig& config, Device** device)
{
    auto* created = NewZeroed<Device>();
    if (!created)
        return STATUS_INSUFFICIENT_RESOURCES;
    created->driver = init->driver;
    created->pdo = init->pdo;
    created->config = config;
    km::InitMutex(&created->sync);
    km::InitMutex(&created->lists);
    km::InitEvent(&created->noPendingWork, km::EventKind::Notification, true);
    if (config.contextBytes) {
        created->context = km::AllocatePool(config.contextBytes, kTag);
        if (!created->context) {
            km::FreePool(created);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memset(created->context, 0, config.contextBytes);
    }
    NTSTATUS status = km::CreateDevice(init->driver->object, sizeof(Extension), config.deviceType, init->pdo,
                                       &created->fdo);
    if (!NT_SUCCESS(status)) {
        if (created->context)
            km::FreePool(created->context);
        km::FreePool(created);
        return status;
    }
    *static_cast<Extension*>(km::DeviceExtension(created->fdo)) = Extension{Kind::Device, created};
    km::ClearInitializingFlag(created->fdo);
    init->created = created;
    *device = created;
    return STATUS_SUCCESS;
}

void* DeviceContext(Device* device) { return device->context; }
km::DeviceObject* DeviceObject(Device* device) { return device->fdo; }
km::DeviceObject* PhysicalDevice(Device* device) { return device->pdo; }

NTSTATUS QueueCreate(Device* device, const QueueConfig& config, Queue** queue)
{
    auto* created = NewZeroed<Queue>();
    if (!created)
        return STATUS_INSUFFICIENT_RESOURCES;
    created->device = device;
    created->config = config;
    created->next = device->queues;
    device->queues = created;
    if (config.isDefault)
        device->defaultQueue = created;
    *queue = created;
    return STATUS_SUCCESS;
}

Device* QueueDevice(Queue* queue) { return queue->device; }

void QueuePurge(Queue* queue)
{
    Device* device = queue->device;
    km::AcquireMutex(&device->sync);
    if (queue->purging) {
        km::ReleaseMutex(&device->sync);
        return;
    }
    queue->purging = true;
    // the requests not delivered yet leave the queue first: nobody else holds them
    km::AcquireMutex(&device->lists);
    Request* waiting = nullptr;
    Request** tail = &waiting;
    Request* firstDelivered = nullptr;
    for (Request** p = &queue->requests; *p;) {
        Request* request = *p;
        if (request->delivered) {
            if (!firstDelivered)
                firstDelivered = request;
            p = &request->next;
            continue;
        }
        *p = request->next;
        request->next = nullptr;
        request->queue = nullptr;
        *tail = request;
        tail = &request->next;
    }
    km::ReleaseMutex(&device->lists);
    while (Request* request = waiting) {
        waiting = request->next;
        if (queue->config.canceledOnQueue) {
            request->queue = queue;
            request->delivered = true;
            km::AcquireMutex(&device->lists);
            request->next = queue->requests;
            queue->requests = request;
            ++queue->delivered; // its completion uncounts it
            km::ReleaseMutex(&device->lists);
            queue->config.canceledOnQueue(queue, request);
        } else {
            RequestComplete(request, STATUS_CANCELLED);
        }
    }
    // a delivered request belongs to its driver: the stop routine is told of the purge
    if (firstDelivered && queue->config.stop)
        queue->config.stop(queue, firstDelivered, true);
    queue->purging = false;
    km::ReleaseMutex(&device->sync);
}

NTSTATUS RequestForward(Request* request, Queue* target)
{
    Queue* source = request->queue;
    Device* device = source->device;
    km::AcquireMutex(&device->lists);
    Unlink(source, request);
    if (request->delivered)
        --source->delivered;
    Append(target, request);
    km::ReleaseMutex(&device->lists);
    Deliver(target);
    return STATUS_SUCCESS;
}

void RequestComplete(Request* request, NTSTATUS status, size_t information)
{
    km::Irp* irp = request->irp;
    Queue* queue = request->queue;
    if (queue) {
        km::AcquireMutex(&queue->device->lists);
        Unlink(queue, request);
        if (request->delivered)
            --queue->delivered;
        km::ReleaseMutex(&queue->device->lists);
    }
    km::FreePool(request);
    km::SetIrpStatus(irp, status, information);
    km::CompleteRequest(irp, 0);
    if (queue && !queue->purging && queue->config.dispatch == Dispatch::Sequential)
        ScheduleDelivery(queue);
}

namespace {

// A buffered request's system buffer, given that its side holds `bytes`.
NTSTATUS SystemBufferOf(Request* request, size_t bytes, size_t minimum, void** buffer, size_t* length)
{
    void* data = km::SystemBuffer(request->irp);
    if (!data || bytes == 0)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (bytes < minimum)
        return STATUS_BUFFER_TOO_SMALL;
    *buffer = data;
    if (length)
        *length = bytes;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS RequestInputBuffer(Request* request, size_t minimum, void** buffer, size_t* length)
{
    return SystemBufferOf(request, km::InputLength(request->irp), minimum, buffer, length);
}

NTSTATUS RequestOutputBuffer(Request* request, size_t minimum, void** buffer, size_t* length)
{
    return SystemBufferOf(request, km::OutputLength(request->irp), minimum, buffer, length);
}

NTSTATUS WaitLockCreate(Device* device, WaitLock** lock)
{
    auto* created = NewZeroed<WaitLock>();
    if (!created)
        return STATUS_INSUFFICIENT_RESOURCES;
    km::InitMutex(&created->mutex);
    created->next = device->locks;
    device->locks = created;
    *lock = created;
    return STATUS_SUCCESS;
}

void WaitLockAcquire(WaitLock* lock) { km::AcquireMutex(&lock->mutex); }
void WaitLockRelease(WaitLock* lock) { km::ReleaseMutex(&lock->mutex); }

namespace {
struct WorkRecord {
    km::WorkItem* item;
    Device* device;
    WorkRoutine routine;
    size_t bytes;
    // the context follows
};

void RunWork(km::DeviceObject*, void* context)
{
    auto* record = static_cast<WorkRecord*>(context);
    Device* device = record->device;
    km::AcquireMutex(&device->sync);
    record->routine(device, record + 1);
    km::ReleaseMutex(&device->sync);
    km::FreeWorkItem(record->item);
    km::FreePool(record);
    if (km::AtomicDecrement(&device->pendingWork) == 0)
        km::SetEvent(&device->noPendingWork);
}
} // namespace

NTSTATUS QueueWork(Device* device, WorkRoutine routine, const void* context, size_t bytes)
{
    auto* record = static_cast<WorkRecord*>(km::AllocatePool(sizeof(WorkRecord) + bytes, kTag));
    if (!record)
        return STATUS_INSUFFICIENT_RESOURCES;
    record->item = km::AllocateWorkItem(device->fdo);
    if (!record->item) {
        km::FreePool(record);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    record->device = device;
    record->routine = routine;
    record->bytes = bytes;
    std::memcpy(record + 1, context, bytes);
    if (km::AtomicIncrement(&device->pendingWork) == 1)
        km::ClearEvent(&device->noPendingWork);
    km::QueueWorkItem(record->item, RunWork, record);
    return STATUS_SUCCESS;
}

NTSTATUS QueryForInterface(Device* device, const km::Guid& type, uint16_t size, uint16_t version, void* iface)
{
    return km::QueryInterface(km::LowerDevice(device->fdo), type, size, version, iface);
}

NTSTATUS CreateDeviceInterface(Device* device, const km::Guid& type, km::InterfaceName* name)
{
    NTSTATUS status = km::RegisterDeviceInterface(device->pdo, type, name);
    if (NT_SUCCESS(status))
        status = km::SetDeviceInterfaceState(name, true);
    return status;
}

NTSTATUS AddStaticChild(Device* device, const ChildDescription& description, Child** child, void** context)
{
    auto* created = NewZeroed<Child>();
    if (!created)
        return STATUS_INSUFFICIENT_RESOURCES;
    CopyText(created->deviceId, 200, description.deviceId);
    CopyText(created->hardwareIds[0], 200, description.hardwareIds[0]);
    CopyText(created->hardwareIds[1], 200, description.hardwareIds[1]);
    CopyText(created->instanceId, 16, description.instanceId);
    CopyText(created->text, 128, description.text);
    CopyText(created->location, 32, description.location);
    CopyText(created->sddl, 128, description.sddl);
    created->description = description;
    created->description.deviceId = created->deviceId;
    created->description.hardwareIds[0] = created->hardwareIds[0];
    created->description.hardwareIds[1] = created->hardwareIds[1];
    created->description.instanceId = created->instanceId;
    created->description.text = created->text;
    created->description.location = created->location;
    created->description.sddl = created->sddl;
    if (description.contextBytes) {
        created->context = km::AllocatePool(description.contextBytes, kTag);
        if (!created->context) {
            km::FreePool(created);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memset(created->context, 0, description.contextBytes);
    }
    NTSTATUS status = km::CreateDevice(device->driver->object, sizeof(Extension), description.deviceType, nullptr,
                                       &created->pdo);
    if (!NT_SUCCESS(status)) {
        if (created->context)
            km::FreePool(created->context);
        km::FreePool(created);
        return status;
    }
    *static_cast<Extension*>(km::DeviceExtension(created->pdo)) = Extension{Kind::Child, created};
    km::ClearInitializingFlag(created->pdo);
    created->next = device->children;
    device->children = created;
    *child = created;
    if (context)
        *context = created->context;
    return STATUS_SUCCESS;
}

void* ChildContext(Child* child) { return child->context; }
km::DeviceObject* ChildDeviceObject(Child* child) { return child->pdo; }

// ---- for the tests
const ChildDescription* ChildOf(Device* device, int index)
{
    Child* c = device->children;
    while (c && index-- > 0)
        c = c->next;
    return c ? &c->description : nullptr;
}

Child* ChildHandle(Device* device, int index)
{
    Child* c = device->children;
    while (c && index-- > 0)
        c = c->next;
    return c;
}

Device* DeviceFromObject(km::DeviceObject* fdo) { return DeviceOf(fdo); }

} // namespace wdf

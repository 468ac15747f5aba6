// The kernel layer over the DDK, for the .sys files.

#include "kernel/km.h"

#include <cstring>

extern "C" {
NTKERNELAPI PACCESS_TOKEN NTAPI PsReferencePrimaryToken(PEPROCESS Process);
NTKERNELAPI PACCESS_TOKEN NTAPI PsReferenceImpersonationToken(PETHREAD Thread, PBOOLEAN CopyOnOpen,
                                                              PBOOLEAN EffectiveOnly,
                                                              PSECURITY_IMPERSONATION_LEVEL ImpersonationLevel);
NTKERNELAPI NTSTATUS NTAPI PsImpersonateClient(PETHREAD Thread, PACCESS_TOKEN Token, BOOLEAN CopyOnOpen,
                                               BOOLEAN EffectiveOnly, SECURITY_IMPERSONATION_LEVEL ImpersonationLevel);
NTKERNELAPI VOID NTAPI PsRevertToSelf(VOID);
NTKERNELAPI PDEVICE_OBJECT NTAPI IoGetLowerDeviceObject(PDEVICE_OBJECT DeviceObject);
// the kernel's own export (wdm.h maps the name onto a static-library version)
#undef RtlIsNtDdiVersionAvailable
NTKERNELAPI BOOLEAN NTAPI RtlIsNtDdiVersionAvailable(ULONG Version);
}

namespace km {

namespace {
PDRIVER_OBJECT D(DriverObject* d) { return reinterpret_cast<PDRIVER_OBJECT>(d); }
PDEVICE_OBJECT V(DeviceObject* d) { return reinterpret_cast<PDEVICE_OBJECT>(d); }
DeviceObject* K(PDEVICE_OBJECT d) { return reinterpret_cast<DeviceObject*>(d); }
PIRP I(Irp* i) { return reinterpret_cast<PIRP>(i); }
PIO_STACK_LOCATION L(Irp* i) { return IoGetCurrentIrpStackLocation(I(i)); }
LARGE_INTEGER Relative(int64_t ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -10000LL * ms;
    return t;
}
void Counted(UNICODE_STRING* s, const char16_t* text, size_t units)
{
    s->Buffer = reinterpret_cast<PWCH>(const_cast<char16_t*>(text));
    s->Length = USHORT(units * 2);
    s->MaximumLength = USHORT(units * 2);
}
size_t Units(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}
} // namespace

bool SameGuid(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }

Irql CurrentIrql() { return Irql(KeGetCurrentIrql()); }
void InitSpinLock(SpinLock* lock) { KeInitializeSpinLock(&lock->lock); }
Irql AcquireSpinLock(SpinLock* lock)
{
    KIRQL old;
    KeAcquireSpinLock(&lock->lock, &old);
    return Irql(old);
}
void ReleaseSpinLock(SpinLock* lock, Irql previous) { KeReleaseSpinLock(&lock->lock, KIRQL(previous)); }

void InitEvent(Event* event, EventKind kind, bool signalled)
{
    KeInitializeEvent(&event->event, kind == EventKind::Notification ? NotificationEvent : SynchronizationEvent,
                      signalled ? TRUE : FALSE);
}
void SetEvent(Event* event) { KeSetEvent(&event->event, IO_NO_INCREMENT, FALSE); }
void ClearEvent(Event* event) { KeClearEvent(&event->event); }
bool EventIsSet(Event* event) { return KeReadStateEvent(&event->event) != 0; }
NTSTATUS WaitForEvent(Event* event, int64_t timeoutMs)
{
    LARGE_INTEGER t = Relative(timeoutMs);
    NTSTATUS s = KeWaitForSingleObject(&event->event, Executive, KernelMode, FALSE, timeoutMs < 0 ? nullptr : &t);
    return s == STATUS_TIMEOUT ? STATUS_TIMEOUT : STATUS_SUCCESS;
}

void InitMutex(Mutex* mutex) { KeInitializeMutex(&mutex->mutex, 0); }
void AcquireMutex(Mutex* mutex) { KeWaitForSingleObject(&mutex->mutex, Executive, KernelMode, FALSE, nullptr); }
void ReleaseMutex(Mutex* mutex) { KeReleaseMutex(&mutex->mutex, FALSE); }

void StallMicroseconds(uint32_t us) { KeStallExecutionProcessor(us); }

void* AllocatePool(size_t bytes, uint32_t tag) { return ExAllocatePoolWithTag(NonPagedPool, bytes ? bytes : 1, tag); }
void FreePool(void* block) { ExFreePool(block); }

void InitLookaside(Lookaside* list, size_t blockBytes, uint32_t tag)
{
    constexpr size_t kAlign = alignof(NPAGED_LOOKASIDE_LIST);
    list->block = ExAllocatePoolWithTag(NonPagedPool, sizeof(NPAGED_LOOKASIDE_LIST) + kAlign, tag);
    list->list = nullptr;
    if (!list->block)
        return; // every allocation then fails, as a pool without memory does
    const uintptr_t at = (reinterpret_cast<uintptr_t>(list->block) + kAlign - 1) & ~uintptr_t(kAlign - 1);
    list->list = reinterpret_cast<PNPAGED_LOOKASIDE_LIST>(at);
    ExInitializeNPagedLookasideList(list->list, nullptr, nullptr, 0, blockBytes, tag, 0);
}
void* AllocateFromLookaside(Lookaside* list)
{
    return list->list ? ExAllocateFromNPagedLookasideList(list->list) : nullptr;
}
void FreeToLookaside(Lookaside* list, void* block) { ExFreeToNPagedLookasideList(list->list, block); }
void DeleteLookaside(Lookaside* list)
{
    if (list->list)
        ExDeleteNPagedLookasideList(list->list);
    if (list->block)
        ExFreePool(list->block);
    list->list = nullptr;
    list->block = nullptr;
}

bool NtDdiVersionAvailable(uint32_t ntddiVersion) { return RtlIsNtDdiVersionAvailable(ntddiVersion) != FALSE; }

void Trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vDbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_INFO_LEVEL, format, args);
    va_end(args);
}

void SetDispatch(DriverObject* driver, Major major, DispatchRoutine routine)
{
    D(driver)->MajorFunction[major] = reinterpret_cast<PDRIVER_DISPATCH>(routine);
}
void SetAddDevice(DriverObject* driver, AddDeviceRoutine routine)
{
    D(driver)->DriverExtension->AddDevice = reinterpret_cast<PDRIVER_ADD_DEVICE>(routine);
}
void SetUnload(DriverObject* driver, UnloadRoutine routine) { D(driver)->DriverUnload = reinterpret_cast<PDRIVER_UNLOAD>(routine); }

NTSTATUS CreateDevice(DriverObject* driver, size_t extensionBytes, uint32_t deviceType, DeviceObject* attachTo,
                      DeviceObject** device)
{
    PDEVICE_OBJECT created = nullptr;
    NTSTATUS status = IoCreateDevice(D(driver), ULONG(extensionBytes), nullptr, DEVICE_TYPE(deviceType),
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &created);
    if (!NT_SUCCESS(status))
        return status;
    created->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    if (attachTo && !IoAttachDeviceToDeviceStack(created, V(attachTo))) {
        IoDeleteDevice(created);
        return STATUS_NO_SUCH_DEVICE;
    }
    *device = K(created);
    return STATUS_SUCCESS;
}

void DeleteDevice(DeviceObject* device)
{
    PDEVICE_OBJECT lower = IoGetLowerDeviceObject(V(device));
    if (lower) {
        IoDetachDevice(lower);
        ObDereferenceObject(lower);
    }
    IoDeleteDevice(V(device));
}

void* DeviceExtension(DeviceObject* device) { return V(device)->DeviceExtension; }
DeviceObject* LowerDevice(DeviceObject* device)
{
    PDEVICE_OBJECT lower = IoGetLowerDeviceObject(V(device));
    if (lower)
        ObDereferenceObject(lower); // held by the attachment while the device exists
    return K(lower);
}
DriverObject* DriverOf(DeviceObject* device) { return reinterpret_cast<DriverObject*>(V(device)->DriverObject); }
void ClearInitializingFlag(DeviceObject* device) { V(device)->Flags &= ~DO_DEVICE_INITIALIZING; }

uint8_t IrpMajor(Irp* irp) { return L(irp)->MajorFunction; }
uint8_t IrpMinor(Irp* irp) { return L(irp)->MinorFunction; }
uint32_t IoctlCode(Irp* irp) { return L(irp)->Parameters.DeviceIoControl.IoControlCode; }
uint32_t InputLength(Irp* irp)
{
    return L(irp)->MajorFunction == IRP_MJ_WRITE ? L(irp)->Parameters.Write.Length
                                                 : L(irp)->Parameters.DeviceIoControl.InputBufferLength;
}
uint32_t OutputLength(Irp* irp) { return L(irp)->Parameters.DeviceIoControl.OutputBufferLength; }
void* SystemBuffer(Irp* irp) { return I(irp)->AssociatedIrp.SystemBuffer; }
void* UserBuffer(Irp* irp) { return I(irp)->UserBuffer; }
uint32_t QueryIdType(Irp* irp) { return uint32_t(L(irp)->Parameters.QueryId.IdType); }
bool IsSystemPowerChange(Irp* irp)
{
    return L(irp)->MinorFunction == IRP_MN_SET_POWER && L(irp)->Parameters.Power.Type == SystemPowerState;
}
NTSTATUS IrpStatus(Irp* irp) { return I(irp)->IoStatus.Status; }
void SetIrpStatus(Irp* irp, NTSTATUS status, size_t information)
{
    I(irp)->IoStatus.Status = status;
    I(irp)->IoStatus.Information = information;
}
size_t IrpInformation(Irp* irp) { return I(irp)->IoStatus.Information; }
bool PendingReturned(Irp* irp) { return I(irp)->PendingReturned != 0; }

void CompleteRequest(Irp* irp, uint8_t priorityBoost) { IoCompleteRequest(I(irp), CCHAR(priorityBoost)); }
void MarkPending(Irp* irp) { IoMarkIrpPending(I(irp)); }
CancelRoutine SetCancelRoutine(Irp* irp, CancelRoutine routine)
{
    return reinterpret_cast<CancelRoutine>(IoSetCancelRoutine(I(irp), reinterpret_cast<PDRIVER_CANCEL>(routine)));
}
void ReleaseCancelLock(Irp* irp) { IoReleaseCancelSpinLock(I(irp)->CancelIrql); }
NTSTATUS CallDriver(DeviceObject* device, Irp* irp) { return IoCallDriver(V(device), I(irp)); }
void SkipCurrentLocation(Irp* irp) { IoSkipCurrentIrpStackLocation(I(irp)); }
void CopyLocationToNext(Irp* irp) { IoCopyCurrentIrpStackLocationToNext(I(irp)); }
void SetCompletion(Irp* irp, CompletionRoutine routine, void* context)
{
    IoSetCompletionRoutine(I(irp), reinterpret_cast<PIO_COMPLETION_ROUTINE>(routine), context, TRUE, TRUE, TRUE);
}
bool NextLocationIsBelow(Irp* irp, DeviceObject*) { return I(irp)->CurrentLocation > 1; }
void StartNextPowerIrp(Irp* irp) { PoStartNextPowerIrp(I(irp)); }
NTSTATUS CallPowerDriver(DeviceObject* device, Irp* irp) { return PoCallDriver(V(device), I(irp)); }

uint32_t QueryRelationsType(Irp* irp) { return uint32_t(L(irp)->Parameters.QueryDeviceRelations.Type); }
uint32_t QueryTextType(Irp* irp) { return uint32_t(L(irp)->Parameters.QueryDeviceText.DeviceTextType); }
uint32_t QueryTextLocale(Irp* irp) { return uint32_t(L(irp)->Parameters.QueryDeviceText.LocaleId); }

NTSTATUS AddRelations(Irp* irp, DeviceObject* const* devices, size_t count)
{
    auto* old = reinterpret_cast<PDEVICE_RELATIONS>(I(irp)->IoStatus.Information);
    const ULONG have = old ? old->Count : 0;
    const size_t bytes = sizeof(DEVICE_RELATIONS) + (have + count) * sizeof(PDEVICE_OBJECT);
    // the Plug and Play manager frees the answer: paged pool, as it expects
    auto* merged = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, bytes, PoolTag('K', 'm', 'R', 'l')));
    if (!merged)
        return STATUS_INSUFFICIENT_RESOURCES;
    merged->Count = ULONG(have + count);
    for (ULONG i = 0; i < have; ++i)
        merged->Objects[i] = old->Objects[i];
    for (size_t i = 0; i < count; ++i) {
        merged->Objects[have + i] = V(devices[i]);
        ObReferenceObject(V(devices[i]));
    }
    if (old)
        ExFreePool(old);
    I(irp)->IoStatus.Information = reinterpret_cast<ULONG_PTR>(merged);
    I(irp)->IoStatus.Status = STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

NTSTATUS AnswerText(Irp* irp, const char16_t* text, size_t units)
{
    auto* copy = static_cast<char16_t*>(ExAllocatePoolWithTag(PagedPool, units * 2, PoolTag('K', 'm', 'T', 'x')));
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(copy, text, units * 2);
    I(irp)->IoStatus.Information = reinterpret_cast<ULONG_PTR>(copy);
    return STATUS_SUCCESS;
}

void SetCapabilities(Irp* irp, const Capabilities& c)
{
    PDEVICE_CAPABILITIES caps = L(irp)->Parameters.DeviceCapabilities.Capabilities;
    caps->Removable = c.removable;
    caps->SurpriseRemovalOK = c.surpriseRemovalOk;
    caps->RawDeviceOK = c.rawDeviceOk;
    caps->Address = c.address;
    caps->UINumber = c.uiNumber;
}

NTSTATUS QueryInterface(DeviceObject* top, const Guid& type, uint16_t size, uint16_t version, void* iface)
{
    KEVENT done;
    IO_STATUS_BLOCK io;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, V(top), nullptr, 0, nullptr, &done, &io);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = reinterpret_cast<const GUID*>(&type);
    next->Parameters.QueryInterface.Size = size;
    next->Parameters.QueryInterface.Version = version;
    next->Parameters.QueryInterface.Interface = static_cast<PINTERFACE>(iface);
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    NTSTATUS status = IoCallDriver(V(top), irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = io.Status;
    }
    return status;
}

WorkItem* AllocateWorkItem(DeviceObject* device) { return reinterpret_cast<WorkItem*>(IoAllocateWorkItem(V(device))); }
void FreeWorkItem(WorkItem* item) { IoFreeWorkItem(reinterpret_cast<PIO_WORKITEM>(item)); }
void QueueWorkItem(WorkItem* item, WorkRoutine routine, void* context, WorkQueue queue)
{
    IoQueueWorkItem(reinterpret_cast<PIO_WORKITEM>(item), reinterpret_cast<PIO_WORKITEM_ROUTINE>(routine),
                    queue == WorkQueue::Critical ? CriticalWorkQueue : DelayedWorkQueue, context);
}

namespace {
VOID NTAPI TimerDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* timer = static_cast<Timer*>(context);
    timer->routine(timer->context);
}
} // namespace

void InitTimer(Timer* timer, DeferredRoutine routine, void* context)
{
    timer->routine = routine;
    timer->context = context;
    KeInitializeTimer(&timer->timer);
    KeInitializeDpc(&timer->dpc, TimerDpc, timer);
}
bool SetTimer(Timer* timer, uint32_t dueMs, uint32_t periodMs)
{
    return KeSetTimerEx(&timer->timer, Relative(dueMs), LONG(periodMs), &timer->dpc) != 0;
}
bool CancelTimer(Timer* timer) { return KeCancelTimer(&timer->timer) != 0; }
bool CancelTimerAndWait(Timer* timer)
{
    const bool armed = KeCancelTimer(&timer->timer) != 0;
    // a routine queued before the cancel, or running on another processor, ends first
    KeFlushQueuedDpcs();
    return armed;
}
uint64_t InterruptTimeMs() { return KeQueryInterruptTime() / 10000; }
uint64_t InterruptTime() { return KeQueryInterruptTime(); }
void SetTimerResolution(uint32_t units, bool set) { ExSetTimerResolution(units, set ? TRUE : FALSE); }

struct Thread {
    PVOID object;
    ThreadRoutine routine;
    void* context;
};

namespace {
VOID NTAPI ThreadStart(PVOID context)
{
    auto* thread = static_cast<Thread*>(context);
    thread->routine(thread->context);
    PsTerminateSystemThread(STATUS_SUCCESS);
}
} // namespace

NTSTATUS CreateSystemThread(ThreadRoutine routine, void* context, Thread** thread)
{
    auto* created = static_cast<Thread*>(AllocatePool(sizeof(Thread), PoolTag('K', 'm', 'T', 'h')));
    if (!created)
        return STATUS_INSUFFICIENT_RESOURCES;
    created->routine = routine;
    created->context = context;
    HANDLE handle;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr, ThreadStart, created);
    if (!NT_SUCCESS(status)) {
        FreePool(created);
        return status;
    }
    ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &created->object, nullptr);
    ZwClose(handle);
    *thread = created;
    return STATUS_SUCCESS;
}

void SetCurrentThreadPriority(int32_t priority) { KeSetPriorityThread(KeGetCurrentThread(), priority); }

void JoinSystemThread(Thread* thread)
{
    if (thread->object) {
        KeWaitForSingleObject(thread->object, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(thread->object);
    }
    FreePool(thread);
}

NTSTATUS RegisterDeviceInterface(DeviceObject* pdo, const Guid& type, InterfaceName* name)
{
    UNICODE_STRING link;
    NTSTATUS status = IoRegisterDeviceInterface(V(pdo), reinterpret_cast<const GUID*>(&type), nullptr, &link);
    if (!NT_SUCCESS(status))
        return status;
    size_t units = link.Length / 2;
    if (units >= sizeof name->text / sizeof name->text[0])
        units = sizeof name->text / sizeof name->text[0] - 1;
    std::memcpy(name->text, link.Buffer, units * 2);
    name->text[units] = 0;
    name->length = uint16_t(units);
    RtlFreeUnicodeString(&link);
    return STATUS_SUCCESS;
}

NTSTATUS SetDeviceInterfaceState(const InterfaceName* name, bool enable)
{
    UNICODE_STRING link;
    Counted(&link, name->text, name->length);
    return IoSetDeviceInterfaceState(&link, enable ? TRUE : FALSE);
}

namespace {
NTSTATUS SetValue(HANDLE key, const char16_t* value, ULONG type, const void* data, ULONG bytes)
{
    UNICODE_STRING valueName;
    Counted(&valueName, value, Units(value));
    return ZwSetValueKey(key, &valueName, 0, type, const_cast<void*>(data), bytes);
}

NTSTATUS SetInterfaceValue(const InterfaceName* name, const char16_t* value, ULONG type, const void* data, ULONG bytes)
{
    UNICODE_STRING link;
    Counted(&link, name->text, name->length);
    HANDLE key;
    NTSTATUS status = IoOpenDeviceInterfaceRegistryKey(&link, KEY_ALL_ACCESS, &key);
    if (!NT_SUCCESS(status))
        return status;
    status = SetValue(key, value, type, data, bytes);
    ZwClose(key);
    return status;
}
} // namespace

NTSTATUS SetInterfaceValueText(const InterfaceName* name, const char16_t* value, const char16_t* text)
{
    return SetInterfaceValue(name, value, REG_SZ, text, ULONG((Units(text) + 1) * 2));
}

NTSTATUS SetInterfaceValueDword(const InterfaceName* name, const char16_t* value, uint32_t number)
{
    return SetInterfaceValue(name, value, REG_DWORD, &number, sizeof number);
}

NTSTATUS SetDeviceKeyText(DeviceObject* pdo, const char16_t* value, const char16_t* text)
{
    HANDLE key;
    NTSTATUS status = IoOpenDeviceRegistryKey(V(pdo), PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &key);
    if (!NT_SUCCESS(status))
        return status;
    status = SetValue(key, value, REG_SZ, text, ULONG((Units(text) + 1) * 2));
    ZwClose(key);
    return status;
}

struct CallerContext {
    PACCESS_TOKEN token;
    SECURITY_IMPERSONATION_LEVEL level;
};

CallerContext* CaptureCaller()
{
    auto* caller = static_cast<CallerContext*>(AllocatePool(sizeof(CallerContext), PoolTag('K', 'm', 'C', 'l')));
    if (!caller)
        return nullptr;
    BOOLEAN copyOnOpen, effectiveOnly;
    caller->token = PsReferenceImpersonationToken(PsGetCurrentThread(), &copyOnOpen, &effectiveOnly, &caller->level);
    if (!caller->token) {
        caller->token = PsReferencePrimaryToken(PsGetCurrentProcess());
        caller->level = SecurityImpersonation;
    }
    return caller;
}

void ReleaseCaller(CallerContext* caller)
{
    if (!caller)
        return;
    if (caller->token)
        ObDereferenceObject(caller->token);
    FreePool(caller);
}

struct File {
    HANDLE handle;
};

NTSTATUS CreateFile(const FileCreate& request, File** file)
{
    *file = nullptr;
    UNICODE_STRING path;
    Counted(&path, request.ntPath, Units(request.ntPath));
    OBJECT_ATTRIBUTES attributes;
    ULONG flags = OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE;
    if (request.asCaller)
        flags |= OBJ_FORCE_ACCESS_CHECK;
    InitializeObjectAttributes(&attributes, &path, flags, nullptr, nullptr);
    if (request.asCaller) {
        NTSTATUS status = PsImpersonateClient(PsGetCurrentThread(), request.asCaller->token, FALSE, FALSE,
                                              request.asCaller->level);
        if (!NT_SUCCESS(status))
            return status;
    }
    HANDLE handle = nullptr;
    IO_STATUS_BLOCK io;
    NTSTATUS status = ZwCreateFile(&handle, request.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                   request.share, request.disposition, request.options, nullptr, 0);
    if (request.asCaller)
        PsRevertToSelf();
    if (!NT_SUCCESS(status))
        return status;
    auto* created = static_cast<File*>(AllocatePool(sizeof(File), PoolTag('K', 'm', 'F', 'l')));
    if (!created) {
        ZwClose(handle);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    created->handle = handle;
    *file = created;
    return STATUS_SUCCESS;
}

NTSTATUS AppendToFile(File* file, const void* data, uint32_t length)
{
    IO_STATUS_BLOCK io;
    LARGE_INTEGER end;
    end.HighPart = -1;
    end.LowPart = FILE_WRITE_TO_END_OF_FILE;
    return ZwWriteFile(file->handle, nullptr, nullptr, nullptr, &io, const_cast<void*>(data), length, &end, nullptr);
}

void CloseFile(File* file)
{
    ZwClose(file->handle);
    FreePool(file);
}

} // namespace km

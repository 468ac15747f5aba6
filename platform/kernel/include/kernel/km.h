#pragma once
// The kernel services the drivers use, and the only layer they call. The kernel build
// (KM_WDM) maps each onto the DDK; the user-mode build runs the drivers in a test process,
// takes every time-out from the test clock and reports each broken kernel rule (a wait or a
// stack call under a spin lock, an IRP completed twice or left pending at removal, pool left
// at unload) as a violation that fails the test.

#include "kernel/status.h"

#include <cstddef>
#include <cstdint>

namespace km {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
bool SameGuid(const Guid& a, const Guid& b);

// ---- IRQL and spin locks
enum class Irql : uint8_t { Passive = 0, Apc = 1, Dispatch = 2 };
Irql CurrentIrql();

struct SpinLock;
void InitSpinLock(SpinLock* lock);
Irql AcquireSpinLock(SpinLock* lock);
void ReleaseSpinLock(SpinLock* lock, Irql previous);

// ---- waits (a time-out of kInfinite waits for ever)
constexpr int64_t kInfinite = -1;

struct Event;
enum class EventKind : uint8_t { Notification, Synchronization };
void InitEvent(Event* event, EventKind kind, bool signalled);
void SetEvent(Event* event);
void ClearEvent(Event* event);
bool EventIsSet(Event* event);
// STATUS_SUCCESS when signalled, STATUS_TIMEOUT when the time-out passed first.
NTSTATUS WaitForEvent(Event* event, int64_t timeoutMs);

struct Mutex;
void InitMutex(Mutex* mutex);
void AcquireMutex(Mutex* mutex);
void ReleaseMutex(Mutex* mutex);

// Busy-waits `us` microseconds (the user-mode build counts them and returns at once).
void StallMicroseconds(uint32_t us);

// ---- interlocked operations (full barriers)
inline int32_t AtomicIncrement(volatile int32_t* v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }
inline int32_t AtomicDecrement(volatile int32_t* v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }
inline int32_t AtomicExchange(volatile int32_t* v, int32_t x) { return __atomic_exchange_n(v, x, __ATOMIC_SEQ_CST); }
inline int32_t AtomicRead(const volatile int32_t* v) { return __atomic_load_n(v, __ATOMIC_SEQ_CST); }
// stores `x` when `*v` holds `expected`; answers the value `*v` held
inline int32_t AtomicCompareExchange(volatile int32_t* v, int32_t x, int32_t expected)
{
    __atomic_compare_exchange_n(v, &expected, x, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}
template <typename T>
inline T* AtomicExchangePointer(T* volatile* p, T* x) { return __atomic_exchange_n(p, x, __ATOMIC_SEQ_CST); }

// ---- pool (non-paged; each block carries its four-character tag)
void* AllocatePool(size_t bytes, uint32_t tag);
void FreePool(void* block);
constexpr uint32_t PoolTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// ---- the system's version: true when it is `ntddiVersion` (0x06000000 Windows 6.0) or later
bool NtDdiVersionAvailable(uint32_t ntddiVersion);

// ---- lookaside lists: fixed-size non-paged blocks kept for reuse, so the paths that take
// them allocate nothing in the common case (lock-free in the kernel build)
struct Lookaside;
void InitLookaside(Lookaside* list, size_t blockBytes, uint32_t tag);
// a block, or null when the pool has none
void* AllocateFromLookaside(Lookaside* list);
void FreeToLookaside(Lookaside* list, void* block);
// gives the kept blocks back to the pool
void DeleteLookaside(Lookaside* list);

// ---- trace hook (DbgPrint in the kernel build)
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- devices and IRPs
struct DriverObject;
struct DeviceObject;
struct Irp;

enum Major : uint8_t {
    MajorCreate = 0x00,
    MajorClose = 0x02,
    MajorWrite = 0x04,
    MajorDeviceControl = 0x0E,
    MajorInternalDeviceControl = 0x0F,
    MajorCleanup = 0x12,
    MajorPower = 0x16,
    MajorPnp = 0x1B,
    MajorCount = 0x1C,
};
enum Minor : uint8_t {
    MinorStartDevice = 0x00,
    MinorQueryRemove = 0x01,
    MinorRemoveDevice = 0x02,
    MinorCancelRemove = 0x03,
    MinorStopDevice = 0x04,
    MinorQueryStop = 0x05,
    MinorCancelStop = 0x06,
    MinorQueryDeviceRelations = 0x07,
    MinorQueryInterface = 0x08,
    MinorQueryCapabilities = 0x09,
    MinorQueryResourceRequirements = 0x0B,
    MinorQueryDeviceText = 0x0C,
    MinorQueryId = 0x13,
    MinorSurpriseRemoval = 0x17,
    MinorSetPower = 0x02,
};
enum IdType : uint32_t { IdDevice = 0, IdHardware = 1, IdCompatible = 2, IdInstance = 3 };

using DispatchRoutine = NTSTATUS (*)(DeviceObject* device, Irp* irp);
using AddDeviceRoutine = NTSTATUS (*)(DriverObject* driver, DeviceObject* pdo);
using UnloadRoutine = void (*)(DriverObject* driver);
// Returns STATUS_MORE_PROCESSING_REQUIRED to keep the IRP.
using CompletionRoutine = NTSTATUS (*)(DeviceObject* device, Irp* irp, void* context);
using CancelRoutine = void (*)(DeviceObject* device, Irp* irp);
constexpr NTSTATUS kMoreProcessingRequired = NTSTATUS(0xC0000016L);

void SetDispatch(DriverObject* driver, Major major, DispatchRoutine routine);
void SetAddDevice(DriverObject* driver, AddDeviceRoutine routine);
void SetUnload(DriverObject* driver, UnloadRoutine routine);

// Creates a device with a zeroed extension, attached on top of `attachTo` when given.
NTSTATUS CreateDevice(DriverObject* driver, size_t extensionBytes, uint32_t deviceType, DeviceObject* attachTo,
                      DeviceObject** device);
// Detaches the device from the one below and deletes it.
void DeleteDevice(DeviceObject* device);
void* DeviceExtension(DeviceObject* device);
DeviceObject* LowerDevice(DeviceObject* device);
DriverObject* DriverOf(DeviceObject* device);
void ClearInitializingFlag(DeviceObject* device);

// IRP fields, through the current stack location
uint8_t IrpMajor(Irp* irp);
uint8_t IrpMinor(Irp* irp);
uint32_t IoctlCode(Irp* irp);
uint32_t InputLength(Irp* irp);
uint32_t OutputLength(Irp* irp);
void* SystemBuffer(Irp* irp);
void* UserBuffer(Irp* irp);
uint32_t QueryIdType(Irp* irp);
bool IsSystemPowerChange(Irp* irp);
NTSTATUS IrpStatus(Irp* irp);
void SetIrpStatus(Irp* irp, NTSTATUS status, size_t information);
size_t IrpInformation(Irp* irp);
// In a completion routine: a driver below marked the IRP pending.
bool PendingReturned(Irp* irp);

void CompleteRequest(Irp* irp, uint8_t priorityBoost);
void MarkPending(Irp* irp);
// Sets the routine and returns the one it replaced (atomic exchange).
CancelRoutine SetCancelRoutine(Irp* irp, CancelRoutine routine);
void ReleaseCancelLock(Irp* irp);
NTSTATUS CallDriver(DeviceObject* device, Irp* irp);
void SkipCurrentLocation(Irp* irp);
void CopyLocationToNext(Irp* irp);
void SetCompletion(Irp* irp, CompletionRoutine routine, void* context);
// True when the next lower location of the IRP belongs to this device's stack below it.
bool NextLocationIsBelow(Irp* irp, DeviceObject* device);
void StartNextPowerIrp(Irp* irp);
NTSTATUS CallPowerDriver(DeviceObject* device, Irp* irp);

// Plug and Play queries a bus driver answers for its children
uint32_t QueryRelationsType(Irp* irp); // 0: bus relations
// Adds the devices (referenced) to the relations already in the IRP.
NTSTATUS AddRelations(Irp* irp, DeviceObject* const* devices, size_t count);
uint32_t QueryTextType(Irp* irp); // 0 description, 1 location
uint32_t QueryTextLocale(Irp* irp);
// Answers with a pool copy of the text; `units` counts every terminator (a multi-string
// ends in two).
NTSTATUS AnswerText(Irp* irp, const char16_t* text, size_t units);
struct Capabilities {
    bool removable;
    bool surpriseRemovalOk;
    bool rawDeviceOk;
    uint32_t address;
    uint32_t uiNumber;
};
void SetCapabilities(Irp* irp, const Capabilities& capabilities);

// Sends IRP_MN_QUERY_INTERFACE down from the device and waits for it (status preset to
// STATUS_NOT_SUPPORTED). The interface comes back in `iface` (size bytes).
NTSTATUS QueryInterface(DeviceObject* top, const Guid& type, uint16_t size, uint16_t version, void* iface);

// ---- work items (run one at a time per queue on a system worker thread, at passive level)
struct WorkItem;
using WorkRoutine = void (*)(DeviceObject* device, void* context);
// The system queue an item runs on: time-critical work (media) does not wait behind the
// delayed queue's items.
enum class WorkQueue { Delayed, Critical };
WorkItem* AllocateWorkItem(DeviceObject* device);
void FreeWorkItem(WorkItem* item);
void QueueWorkItem(WorkItem* item, WorkRoutine routine, void* context, WorkQueue queue = WorkQueue::Delayed);

// ---- timers with their deferred routine (runs at dispatch level)
struct Timer;
using DeferredRoutine = void (*)(void* context);
void InitTimer(Timer* timer, DeferredRoutine routine, void* context);
// Arms the timer to fire once after `dueMs`, or every `periodMs` after that when non-zero.
bool SetTimer(Timer* timer, uint32_t dueMs, uint32_t periodMs);
bool CancelTimer(Timer* timer);
// Cancels the timer and returns once no deferred routine of it is queued or running, so its
// owner may be freed: a plain cancel leaves a routine already queued to run. Passive level
// only, never from the routine itself.
bool CancelTimerAndWait(Timer* timer);
uint64_t InterruptTimeMs();
// The same time in 100-ns units (the user-mode build's clock moves in whole milliseconds).
uint64_t InterruptTime();
// Asks for (`set`) or gives back the system timer resolution `units` (100 ns each); the
// requests of one caller are paired.
void SetTimerResolution(uint32_t units, bool set);

// ---- system threads
struct Thread;
using ThreadRoutine = void (*)(void* context);
NTSTATUS CreateSystemThread(ThreadRoutine routine, void* context, Thread** thread);
// Waits for the thread to end and releases it.
void JoinSystemThread(Thread* thread);
// The calling thread's scheduling priority (real-time priorities 16 to 31).
void SetCurrentThreadPriority(int32_t priority);

// ---- device interfaces and their registry values
struct InterfaceName {
    char16_t text[200];
    uint16_t length; // in units, without a terminator
};
NTSTATUS RegisterDeviceInterface(DeviceObject* pdo, const Guid& type, InterfaceName* name);
NTSTATUS SetDeviceInterfaceState(const InterfaceName* name, bool enable);
NTSTATUS SetInterfaceValueText(const InterfaceName* name, const char16_t* value, const char16_t* text);
NTSTATUS SetInterfaceValueDword(const InterfaceName* name, const char16_t* value, uint32_t number);
// REG_SZ value in the device's hardware key.
NTSTATUS SetDeviceKeyText(DeviceObject* pdo, const char16_t* value, const char16_t* text);

// ---- files
// The security context of the thread that sent a request, captured in that thread so a
// later create can act with the caller's rights.
struct CallerContext;
CallerContext* CaptureCaller();
void ReleaseCaller(CallerContext* caller);

enum FileAccess : uint32_t { FileAppendData = 0x0004 };
enum FileDisposition : uint32_t { FileOverwriteIf = 5 };
enum FileShare : uint32_t { FileShareWrite = 0x0002 };
enum FileOptions : uint32_t {
    FileNonDirectory = 0x0040,
    FileSynchronousIo = 0x0020,
    FileOpenReparsePoint = 0x00200000,
};
struct FileCreate {
    const char16_t* ntPath; // zero-terminated
    uint32_t access;
    uint32_t disposition;
    uint32_t share;
    uint32_t options;
    CallerContext* asCaller; // null: the driver's own rights
};
struct File;
NTSTATUS CreateFile(const FileCreate& request, File** file);
NTSTATUS AppendToFile(File* file, const void* data, uint32_t length);
void CloseFile(File* file);

} // namespace km

#ifdef KM_WDM
#include "kernel/objects_wdm.h"
#else
#include "kernel/objects_user.h"
#endif

#pragma once
// The driver framework subset the HCRP driver uses: a driver with a device-add routine,
// devices with a context and file events, queues (parallel, sequential, manual) of requests,
// wait locks, one-shot work items, device interfaces and a static child device. Built on
// km.h, so the same code runs in the kernel build and in the tests.

#include "kernel/km.h"

namespace wdf {

struct Driver;
struct Device;
struct DeviceInit;
struct Queue;
struct Request;
struct Child;

using DeviceAddRoutine = NTSTATUS (*)(Driver* driver, DeviceInit* init);
using FileRoutine = void (*)(Device* device, Request* request); // create completes the request
using FileCloseRoutine = void (*)(Device* device);
using CleanupRoutine = void (*)(Device* device);
using IoRoutine = void (*)(Queue* queue, Request* request, size_t length);
using IoControlRoutine = void (*)(Queue* queue, Request* request, size_t outputLength,
                                  size_t inputLength, uint32_t code);
using IoStopRoutine = void (*)(Queue* queue, Request* request, bool purge);
using IoCanceledRoutine = void (*)(Queue* queue, Request* request);

// Creates the framework's driver; the kernel build calls it from DriverEntry.
NTSTATUS DriverCreate(km::DriverObject* object, DeviceAddRoutine deviceAdd, Driver** driver);
void DriverDelete(Driver* driver);

struct DeviceConfig {
    uint32_t deviceType;
    bool exclusive;
    FileRoutine fileCreate;
    FileCloseRoutine fileClose;
    CleanupRoutine cleanup;
    size_t contextBytes;
    size_t requestContextBytes;
};
// Passive execution level, device-wide synchronisation of every queue and work callback.
// When device add fails after this, the framework removes the device (clean-up included).
NTSTATUS DeviceCreate(DeviceInit* init, const DeviceConfig& config, Device** device);
void* DeviceContext(Device* device);
km::DeviceObject* DeviceObject(Device* device);
km::DeviceObject* PhysicalDevice(Device* device);

enum class Dispatch : uint8_t { Parallel, Sequential, Manual };
struct QueueConfig {
    Dispatch dispatch;
    bool isDefault;
    IoRoutine write;
    IoControlRoutine deviceControl;
    IoStopRoutine stop;
    IoCanceledRoutine canceledOnQueue;
};
NTSTATUS QueueCreate(Device* device, const QueueConfig& config, Queue** queue);
Device* QueueDevice(Queue* queue);
// Cancels the queue's requests that were not delivered and asks the stop routine about the
// delivered ones (purge).
void QueuePurge(Queue* queue);

NTSTATUS RequestForward(Request* request, Queue* target);
void RequestComplete(Request* request, NTSTATUS status, size_t information = 0);
NTSTATUS RequestInputBuffer(Request* request, size_t minimum, void** buffer, size_t* length);
NTSTATUS RequestOutputBuffer(Request* request, size_t minimum, void** buffer, size_t* length);

struct WaitLock;
NTSTATUS WaitLockCreate(Device* device, WaitLock** lock);
void WaitLockAcquire(WaitLock* lock);
void WaitLockRelease(WaitLock* lock);

// A one-shot work item: `context` (bytes) is copied; the routine runs once at passive
// level under the device's synchronisation and the item is freed after it.
using WorkRoutine = void (*)(Device* device, void* context);
NTSTATUS QueueWork(Device* device, WorkRoutine routine, const void* context, size_t bytes);

NTSTATUS QueryForInterface(Device* device, const km::Guid& type, uint16_t size, uint16_t version, void* iface);

// A device interface of the device itself, with its name for its registry values.
NTSTATUS CreateDeviceInterface(Device* device, const km::Guid& type, km::InterfaceName* name);

struct ChildCapabilities {
    bool removable;
    bool surpriseRemovalOk;
    uint32_t address;
    uint32_t uiNumber;
};
using ResourceRequirementsRoutine = void (*)(Child* child);
struct ChildDescription {
    const char16_t* deviceId;
    const char16_t* hardwareIds[2];
    const char16_t* instanceId;
    km::Guid deviceClass;
    uint32_t deviceType;
    const char16_t* sddl;
    const char16_t* text;
    const char16_t* location;
    uint32_t locale;
    ChildCapabilities capabilities;
    size_t contextBytes;
    ResourceRequirementsRoutine resourceRequirements;
};
// Creates a raw child device and adds it to the device as a static child. The description
// is copied; the context is zeroed and returned through `context`.
NTSTATUS AddStaticChild(Device* device, const ChildDescription& description, Child** child, void** context);
void* ChildContext(Child* child);
km::DeviceObject* ChildDeviceObject(Child* child);

} // namespace wdf

#pragma once
// What a test sees of the user-mode kernel: the objects it builds (drivers, devices, IRPs),
// the state the drivers leave behind (pool, files, interfaces, traces) and the kernel rules
// they broke. Time comes from the installed seams clock.

#include "kernel/km.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace km::test {

// Clears every record of the previous test (pool, files, interfaces, traces, violations).
void Reset();

// Broken kernel rules, in the order they happened.
std::vector<std::string> Violations();
void ReportViolation(const std::string& what);

// Pool blocks still allocated; a driver that unloads with some left is a violation.
size_t LivePoolBlocks();
void CheckUnload(const char* driverName);
// The n-th allocation from now on fails (0 = none fails); creating a system thread counts as one.
void FailPoolAllocation(unsigned nth);
// Runs `hook` on the thread whose planned allocation failure comes, just before the allocation
// answers null (null: none), so a test can make another event meet the failing caller there.
void SetAllocationFailureHook(std::function<void()> hook);

// What the drivers traced through km::Trace, oldest first; ClearTraces forgets it.
std::vector<std::string> Traces();
void ClearTraces();

// The system version NtDdiVersionAvailable answers for, in its form (0x05020000 Windows 5.2,
// 0x06000000 Windows 6.0); 6.0 until a test sets another, and again after Reset.
void SetNtDdiVersion(uint32_t ntddiVersion);

// True when this thread holds a spin lock (the stack stand-in checks it on every call).
bool HoldsSpinLock();

// Drivers and devices
DriverObject* CreateDriver(const char* name);
void DeleteDriver(DriverObject* driver);
DeviceObject* CreateDevice(DriverObject* driver, size_t extensionBytes, DeviceObject* attachTo);
void DeleteDevice(DeviceObject* device);
// The device attached on top of `lower`, if any.
DeviceObject* AttachedTo(DeviceObject* lower);
// A device removed with IRPs still pending on it is a violation.
void CheckRemoval(DeviceObject* device);

Irp* AllocateIrp();
void FreeIrp(Irp* irp);
// Points the IRP at `device` as if the caller had sent it there (first location).
void SetupIrp(Irp* irp, DeviceObject* device, uint8_t major, uint8_t minor);
IoStackLocation* NextLocation(Irp* irp);
int Completions(Irp* irp);
bool IsPending(Irp* irp);
uint8_t PriorityBoost(Irp* irp);
// Cancels the IRP as the I/O manager does: sets the flag and calls its cancel routine.
bool CancelIrp(Irp* irp);

// Work items and timers
void DrainWorkItems();
// Runs the deferred routines of timers that are due on the installed clock.
void RunDueTimers();
// Runs `hook` on the thread that runs a due timer's routine, just before the routine (null:
// none), so a test can hold a routine at its start.
void SetTimerRoutineHook(std::function<void()> hook);
// How many threads wait on an event with a time-out right now.
unsigned Waiters();
uint64_t StalledMicroseconds();
// The timer resolution requests not given back yet; giving back one never asked for is a
// violation.
int TimerResolutionRequests();
// The priority the threads set for themselves last (0 before any), across threads.
int32_t LastThreadPriority();

// Device interfaces: name text (UTF-8) -> state and values
struct InterfaceRecord {
    Guid type;
    bool enabled;
    std::map<std::string, std::string> textValues;
    std::map<std::string, uint32_t> dwordValues;
};
std::map<std::string, InterfaceRecord> Interfaces();
std::map<std::string, std::string> DeviceKeyValues(DeviceObject* pdo);

// Files: an in-memory volume. Paths are the drivers' NT paths as UTF-8.
struct CreateRecord {
    std::string path;
    FileCreate options; // ntPath is not kept
    int callerToken;    // the token of the captured caller, 0 for the driver's own rights
};
std::vector<CreateRecord> FileCreates();
std::map<std::string, std::vector<uint8_t>> Files();
void FailFileCreate(bool fail);
void FailFileWrite(bool fail);
// The token that CaptureCaller takes from this thread.
void SetCallerToken(int token);

std::string Utf8(const char16_t* text, size_t units);

} // namespace km::test

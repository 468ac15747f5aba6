#pragma once
// The kernel objects of the user-mode build. Drivers embed the synchronisation objects and
// reach the rest only through km.h.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace km {

// the size of the kernel's (one pointer), so extensions keep their kernel layout
struct SpinLock {
    std::atomic<uintptr_t> held;
};

struct Event {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled;
    EventKind kind;
};

struct Mutex {
    std::recursive_mutex lock;
};

struct Timer {
    DeferredRoutine routine;
    void* context;
    uint64_t dueMs;
    uint32_t periodMs;
    bool armed;
};

// blocks come from the pool (so failures and leaks show there) and up to a few are kept
struct Lookaside {
    std::mutex lock;
    size_t blockBytes;
    uint32_t tag;
    void* kept[4];
    unsigned count;
};

struct DriverObject {
    DispatchRoutine dispatch[MajorCount];
    AddDeviceRoutine addDevice;
    UnloadRoutine unload;
    const char* name;
};

struct DeviceObject {
    DriverObject* driver;
    void* extension;
    DeviceObject* lower; // the device this one is attached to
    bool initializing;
    int32_t pendingIrps;
};

struct IoStackLocation {
    uint8_t major;
    uint8_t minor;
    uint32_t inputLength;
    uint32_t outputLength;
    uint32_t code;
    uint32_t idType;
    uint32_t relationsType;
    uint32_t textType;
    uint32_t locale;
    Capabilities* capabilities;
    bool systemPower;
    const Guid* interfaceType;
    uint16_t interfaceSize;
    uint16_t interfaceVersion;
    void* queriedInterface;
    DeviceObject* device;
    CompletionRoutine completion;
    void* completionContext;
};

constexpr int kStackLocations = 6;

// the answer to a relations query: a pool block
struct Relations {
    uint32_t count;
    DeviceObject* objects[1];
};

struct Irp {
    NTSTATUS status;
    size_t information;
    void* systemBuffer;
    void* userBuffer;
    IoStackLocation stack[kStackLocations];
    int current; // index of the current location; the first call uses the last one
    std::atomic<CancelRoutine> cancelRoutine;
    bool cancel;
    bool pendingReturned;
    int completions;
    DeviceObject* pendingOn; // the device that marked it pending
    uint8_t priorityBoost;
    Event* done; // set when the completion has run up to the top
};

} // namespace km

#pragma once
// The kernel objects of the kernel build: the DDK's own.

namespace km {

struct SpinLock {
    KSPIN_LOCK lock;
};

struct Event {
    KEVENT event;
};

struct Mutex {
    KMUTEX mutex;
};

struct Timer {
    KTIMER timer;
    KDPC dpc;
    DeferredRoutine routine;
    void* context;
};

// the kernel's list lives in a block of its own, cache-aligned as its type asks
struct Lookaside {
    PNPAGED_LOOKASIDE_LIST list;
    void* block;
};

} // namespace km

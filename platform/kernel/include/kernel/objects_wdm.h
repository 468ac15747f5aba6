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

} // namespace km

#pragma once
// The library's one thread of its own (CallbackThread): a Win32 thread in the Windows builds,
// a standard thread in the host build.

#include "btcoreapi/io_event.h"

#include <cstdint>
#include <memory>
#include <thread>

class CoreThread {
public:
    CoreThread() = default;
    ~CoreThread();
    CoreThread(const CoreThread&) = delete;
    CoreThread& operator=(const CoreThread&) = delete;

    bool Start(void (*body)(void*), void* argument);
    explicit operator bool() const;
    // The calling thread is this one.
    bool IsCurrent() const;
    // Waits up to `ms` for the thread to end. One that does not is terminated (Windows) or
    // left to itself (host); either way the object no longer refers to it. Called on the
    // thread itself, it only lets the thread go.
    void End(uint32_t ms);

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    std::thread thread_;
    std::shared_ptr<IoEvent> ended_; // shared with the thread, which may outlive a detach
#endif
};

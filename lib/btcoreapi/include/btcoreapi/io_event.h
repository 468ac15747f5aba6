#pragma once
// The event a device's I/O signals when it completes, and the library's other events: a
// Win32 event in the Windows builds (the kernel device's overlapped I/O signals it itself),
// a mutex and condition in the host build. Waits with a time-out count on the seams clock.

#include <cstdint>
#include <memory>

class IoEvent {
public:
    enum : uint32_t { kForever = 0xFFFFFFFF };

    IoEvent();
    ~IoEvent();
    IoEvent(const IoEvent&) = delete;
    IoEvent& operator=(const IoEvent&) = delete;

    // Not signalled at first. An auto-reset event lets one wait through per Set.
    bool Create(bool manualReset);
    void Close();
    explicit operator bool() const;
    void Set();
    void Reset();
    // True when the event is (or becomes) signalled within `timeoutMs`.
    bool Wait(uint32_t timeoutMs);

#ifdef _WIN32
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
#else
private:
    struct State;
    std::unique_ptr<State> state_;
#endif
};

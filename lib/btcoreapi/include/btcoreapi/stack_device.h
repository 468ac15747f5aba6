#pragma once
// The stack's device as BtCoreApi sees it: control-code I/O that completes now or later.
// Behind it is the stack's kernel device, the stand-in's pipe, or a simulator that a test
// binds in process; the rest of the library cannot tell which.

#include "btcoreapi/io_event.h"

#ifdef _WIN32
#include <windows.h> // the kernel device's overlapped record
#endif

#include <cstdint>
#include <functional>
#include <memory>

// One kind of I/O of the library (the event read, the requests): at most one at a time.
struct DeviceIo {
    IoEvent done; // manual-reset, signalled when the I/O completes
#ifdef _WIN32
    OVERLAPPED overlapped{};
#endif
};

enum class IoStart { Completed, Pending, Failed };

// How long a request may take to reach the device, and again to be answered: past it, it failed.
enum : uint32_t { DEVICE_REQUEST_WAIT_MS = 10000 };

class StackDevice {
public:
    virtual ~StackDevice() = default;
    // Starts an I/O with a control code; Completed also sets *bytes.
    virtual IoStart Start(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize, DeviceIo& io,
                          uint32_t* bytes) = 0;
    // The outcome of an I/O whose event was signalled; false when it failed.
    virtual bool Result(DeviceIo& io, uint32_t* bytes) = 0;
    // Cancels a pending I/O; returns once the device no longer touches its buffers.
    virtual void Cancel(DeviceIo& io) = 0;
};

using StackDeviceOpener = std::function<std::unique_ptr<StackDevice>()>;

// Tests bind their own device (a simulator in process); an empty opener restores the
// usual order.
void BindStackDevice(StackDeviceOpener opener);
// Tests only: forgets the starts a BT_Reset ended whose holders never let them go, and the stack
// numbers those holders had, so that the next test's clean-ups act on its own starts and its
// stack numbers afresh.
void ForgetEndedStarts();
// One attempt to open the device: a bound opener, else the kernel device's interface,
// else (when no such interface exists) the stand-in's pipe. Null when nothing opens.
std::unique_ptr<StackDevice> OpenStackDevice();

// A device whose I/O completes through callbacks (the pipe, a simulator in process).
// Completion copies into the caller's buffer under a lock, so after Cancel or the
// device's end a late completion writes nothing.
class AsyncStackDevice : public StackDevice {
public:
    // Called once per forwarded I/O; ok false: the device failed it.
    using Completer = std::function<void(bool ok, const uint8_t* data, size_t size)>;

    AsyncStackDevice();
    ~AsyncStackDevice() override;
    IoStart Start(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize, DeviceIo& io,
                  uint32_t* bytes) final;
    bool Result(DeviceIo& io, uint32_t* bytes) final;
    void Cancel(DeviceIo& io) final;

protected:
    // Hands an I/O to the transport; false when it cannot be sent. `ticket` names it for
    // Forget.
    virtual bool Forward(uint32_t ticket, uint32_t code, const void* in, uint32_t inSize, Completer done) = 0;
    // The I/O was cancelled; the transport may drop what it keeps for it.
    virtual void Forget(uint32_t ticket) {}
    // Answers an I/O at once from what the transport holds already (Start then gives
    // Completed, without an event); false when it must be forwarded.
    virtual bool TakeReady(uint32_t code, void* out, uint32_t outSize, uint32_t* bytes) { return false; }
    // Ends every I/O still in flight; a subclass calls it before it goes.
    void Abandon();

private:
    struct Table;
    std::shared_ptr<Table> table_;
};

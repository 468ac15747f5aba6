#pragma once
// The serial port under one side of the fax relay: Win32 overlapped serial I/O in the
// Windows builds, in-memory lines in the host tests.

#include "faxrelay/relay_signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Results of opening a relay port; when several settings fail, the last one's code.
enum : uint32_t {
    RELAY_OPEN_OK = 0,
    RELAY_OPEN_EVENT_MASK = 1,
    RELAY_OPEN_TIMEOUTS = 2,
    RELAY_OPEN_SETTINGS = 4,
    RELAY_OPEN_FAILED = 8,
    RELAY_OPEN_NO_PATH = 16,
    RELAY_OPEN_NO_EVENTS = 32,
};

class SerialRelayIo {
public:
    virtual ~SerialRelayIo() = default;
    // Opens and configures the port; on a failure the port is left closed.
    virtual uint32_t Open(const std::wstring& path) = 0;
    // Waits for received bytes and reads at most `capacity` of them: the count, 0 once `stop`
    // is set, -1 when the port failed.
    virtual int Read(uint8_t* buffer, size_t capacity, RelaySignal& stop) = 0;
    // Writes every byte; false when the port failed or either signal was set first (the write
    // is then cancelled).
    virtual bool Write(const uint8_t* bytes, size_t count, RelaySignal& writerStop, RelaySignal& portStop) = 0;
    // False when closing failed; the port stays open for another try.
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;
    // The system's error of the last failure, for the trace.
    virtual uint32_t LastError() const { return 0; }
};

#ifdef _WIN32
std::unique_ptr<SerialRelayIo> CreateWin32SerialIo();
#endif

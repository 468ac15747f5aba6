#pragma once
// One side of the fax relay: a serial port with its own reader thread, which hands every
// received block to the owner's callback.

#include "faxrelay/relay_signal.h"
#include "faxrelay/serial_relay_io.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CSerialRelayPort;

// Codes given to the callback, on the reader thread.
enum : int { SERIAL_READER_STARTED = 0, SERIAL_READER_ENDED = 1, SERIAL_DATA_RECEIVED = 3 };
using SerialRelayPortCallback = void (*)(CSerialRelayPort* port, int code);

class CSerialRelayPort {
public:
    enum : uint32_t { kReceiveBufferSize = 4097 };

    CSerialRelayPort(std::unique_ptr<SerialRelayIo> io, int32_t bluetoothSide, SerialRelayPortCallback callback);
    ~CSerialRelayPort();
    CSerialRelayPort(const CSerialRelayPort&) = delete;
    CSerialRelayPort& operator=(const CSerialRelayPort&) = delete;

    // Opens the port (null or empty path: RELAY_OPEN_NO_PATH) and starts the reader.
    uint32_t Open(const wchar_t* path);
    // Ends the reader and waits for it: its read and any write by it or into this port end.
    void StopReader();
    // Closes the port once no write into it is running.
    void Close();
    // Writes into `destination` on this port's reader; ends early when either port stops.
    void sendData(CSerialRelayPort* destination, int count, const uint8_t* bytes);

    int32_t m_bRunning = 0;
    int32_t m_bStopRequested = 0;
    int32_t m_bBluetoothSide = 0;
    uint32_t m_dwBaudRate = 9600;
    uint32_t m_dwParity = 0;
    uint8_t m_receiveBuffer[kReceiveBufferSize] = {};
    uint32_t m_dwLastReadCount = 0;
    uint32_t m_dwReceiveCount = 0;

private:
    void ReaderThread();
    void ClosePortWithRetries();

    std::unique_ptr<SerialRelayIo> io_;
    SerialRelayPortCallback callback_;
    RelaySignal stop_;
    // held by a write into this port and by closing it
    std::mutex writeLock_;
    std::thread reader_;
};

/*
 * Runs one serial port's reader thread and the writes made into the port from the other side. Open
 * starts the thread, which reads blocks into the receive buffer and hands each to the callback;
 * the callback may pass them on with sendData. Two things coordinate the threads: stop_ ends
 * waiting reads and writes, and writeLock_ keeps a port from being closed under a running write.
 * So StopReader comes before Close, or Close could wait on a stalled write.
 */
#include "faxrelay/serial_relay_port.h"

#include "btcoreapi/app_debug.h"

#include <chrono>

CSerialRelayPort::CSerialRelayPort(std::unique_ptr<SerialRelayIo> io, int32_t bluetoothSide,
                                   SerialRelayPortCallback callback)
    : m_bBluetoothSide(bluetoothSide), io_(std::move(io)), callback_(callback)
{
}

CSerialRelayPort::~CSerialRelayPort()
{
    StopReader();
    Close();
}

uint32_t CSerialRelayPort::Open(const wchar_t* path)
{
    // The earlier reader must be gone before reader_ is assigned below: assigning over a joinable
    // std::thread terminates the program.
    StopReader();
    Close();
    if (!path || !*path)
        return RELAY_OPEN_NO_PATH;
    if (!io_)
        return RELAY_OPEN_FAILED;
    const uint32_t code = io_->Open(path);
    if (code != RELAY_OPEN_OK) {
        io_->Close();
        return code;
    }
    // cleared here, not on the reader, so that a stop right after opening is never lost
    stop_.Reset();
    m_bStopRequested = 0;
    m_bRunning = 1;
    reader_ = std::thread([this] { ReaderThread(); });
    return RELAY_OPEN_OK;
}

void CSerialRelayPort::StopReader()
{
    m_bRunning = 0;
    m_bStopRequested = 1;
    stop_.Set();
    if (!reader_.joinable())
        return;
    if (reader_.get_id() == std::this_thread::get_id())
        reader_.detach();  // the reader's own callback let go of its port
    else
        reader_.join();
}

void CSerialRelayPort::Close()
{
    std::lock_guard<std::mutex> hold(writeLock_);
    if (io_ && io_->IsOpen())
        io_->Close();
}

void CSerialRelayPort::sendData(CSerialRelayPort* destination, int count, const uint8_t* bytes)
{
    if (count <= 0 || !destination)
        return;
    // The lock belongs to the destination, so its Close waits until this write has ended; the
    // destination's own stop signal cuts a stalled one short.
    std::lock_guard<std::mutex> hold(destination->writeLock_);
    if (!destination->io_ || !destination->io_->IsOpen())
        return;
    destination->io_->Write(bytes, size_t(count), stop_, destination->stop_);
}

void CSerialRelayPort::ReaderThread()
{
    if (callback_)
        callback_(this, SERIAL_READER_STARTED);
    while (!stop_.IsSet()) {
        if (m_dwReceiveCount >= kReceiveBufferSize) {
            // a callback that keeps every byte: start over rather than read into nothing
            AppDebugTraceA("serial relay: receive buffer full, %u bytes dropped\n", unsigned(m_dwReceiveCount));
            m_dwReceiveCount = 0;
        }
        // Bytes the callback left uncleared stay in front: with 100 kept, this reads at offset 100
        // and takes at most 3997.
        const int got = io_->Read(m_receiveBuffer + m_dwReceiveCount, kReceiveBufferSize - m_dwReceiveCount, stop_);
        if (got < 0)
            break;
        if (got == 0)
            continue;
        m_dwReceiveCount += uint32_t(got);
        m_dwLastReadCount = uint32_t(got);
        if (callback_)
            callback_(this, SERIAL_DATA_RECEIVED);
    }
    m_bRunning = 0;
    ClosePortWithRetries();
    if (callback_)
        callback_(this, SERIAL_READER_ENDED);
    m_bStopRequested = 0;
    AppDebugTraceA("Run out!");
}

void CSerialRelayPort::ClosePortWithRetries()
{
    std::lock_guard<std::mutex> hold(writeLock_);
    // Up to 11 tries, about 1.1 seconds of sleeping if each one fails, with writers held off
    // throughout.
    for (int attempt = 0; attempt <= 10 && io_->IsOpen(); ++attempt) {
        if (io_->Close())
            break;
        AppDebugTraceA("CloseHandle(serial_handle) failed at error:%d\n", int(io_->LastError()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

/*
 * Drives a real serial port through overlapped Win32 calls, so that a blocked read or write can be
 * ended from another thread. Each operation has its own OVERLAPPED record and completion event,
 * and each direction has a wake event that a RelaySignal watch sets. The reader drains the
 * driver's queue and waits for a comm event only when the queue is empty; the writer loops until
 * all bytes are accepted. One reader and one writer may run at once, but two of the same kind
 * would share a record.
 */
#include "faxrelay/serial_relay_io.h"

#include "btcoreapi/app_debug.h"

#include <windows.h>

#include <algorithm>

namespace {

// Overlapped serial I/O with the relay's port settings: the reader waits for a comm event,
// then reads what the driver holds; a write waits until it is done or cancelled.
class Win32SerialIo : public SerialRelayIo {
public:
    Win32SerialIo();
    ~Win32SerialIo() override;

    uint32_t Open(const std::wstring& path) override;
    int Read(uint8_t* buffer, size_t capacity, RelaySignal& stop) override;
    bool Write(const uint8_t* bytes, size_t count, RelaySignal& writerStop, RelaySignal& portStop) override;
    bool Close() override;
    bool IsOpen() const override { return port_ != INVALID_HANDLE_VALUE; }
    uint32_t LastError() const override { return lastError_; }

private:
    int Fail();
    bool StartCommWait();
    void CancelAndSettle(OVERLAPPED& record);

    HANDLE port_ = INVALID_HANDLE_VALUE;
    // manual-reset: read, write and comm-event completion; auto-reset: the reader's and the
    // writer's wake-ups
    HANDLE readDone_, writeDone_, commDone_, readWake_, writeWake_;
    OVERLAPPED readRecord_ = {}, writeRecord_ = {}, commRecord_ = {};
    // Filled in by the system when the comm wait completes, possibly after the Read that started
    // it has returned, so it cannot be a local.
    DWORD commMask_ = 0;
    // True while the system still holds commRecord_. A Read that returns with data leaves its wait
    // pending, and a later Read takes up the same wait instead of starting a second one on the
    // record.
    bool commPending_ = false;
    // set where the port refuses the comm-event wait: the reader looks at the queue every few
    // milliseconds instead
    bool pollQueue_ = false;
    uint32_t lastError_ = 0;
};

Win32SerialIo::Win32SerialIo()
    : readDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), writeDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      commDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), readWake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      writeWake_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

Win32SerialIo::~Win32SerialIo()
{
    Close();
    for (HANDLE event : {readDone_, writeDone_, commDone_, readWake_, writeWake_})
        if (event)
            CloseHandle(event);
}

uint32_t Win32SerialIo::Open(const std::wstring& path)
{
    Close();
    port_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
    if (port_ == INVALID_HANDLE_VALUE) {
        lastError_ = GetLastError();
        return RELAY_OPEN_FAILED;
    }
    pollQueue_ = false;
    readRecord_ = {};
    readRecord_.hEvent = readDone_;
    writeRecord_ = {};
    writeRecord_.hEvent = writeDone_;
    commRecord_ = {};
    commRecord_.hEvent = commDone_;

    uint32_t code = RELAY_OPEN_OK;
    SetupComm(port_, 4096, 4096);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    // Loads the driver's current values, so that fields not assigned below keep them.
    GetCommState(port_, &dcb);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    // Flow control runs over the RTS and CTS lines. With XON/XOFF off further down, data bytes
    // 0x11 and 0x13 pass through as ordinary bytes.
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = 682;
    dcb.XoffLim = 341;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    // A later failure replaces an earlier code: if both the settings and the timeouts fail, the
    // result is RELAY_OPEN_TIMEOUTS, not a sum of the two.
    if (!SetCommState(port_, &dcb))
        code = RELAY_OPEN_SETTINGS;
    if (!SetCommMask(port_, EV_RXCHAR | EV_DSR | EV_RING))
        code = RELAY_OPEN_EVENT_MASK;
    // The write timeouts stay zero, meaning none, so a write held back by flow control lasts until
    // a stop signal cancels it.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;  // a read returns at once with what is buffered
    if (!SetCommTimeouts(port_, &timeouts))
        code = RELAY_OPEN_TIMEOUTS;
    PurgeComm(port_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    if (!readDone_ || !writeDone_ || !commDone_ || !readWake_ || !writeWake_)
        code = RELAY_OPEN_NO_EVENTS;
    if (code != RELAY_OPEN_OK) {
        lastError_ = GetLastError();
        Close();
    }
    return code;
}

int Win32SerialIo::Fail()
{
    lastError_ = GetLastError();
    return -1;
}

void Win32SerialIo::CancelAndSettle(OVERLAPPED& record)
{
    DWORD ignored = 0;
    // the record may be reused only once the system is done with it
    CancelIoEx(port_, &record);
    // Cancelling is only a request. Waiting here keeps the system from writing to the record or
    // the caller's buffer after this returns.
    GetOverlappedResult(port_, &record, &ignored, TRUE);
}

bool Win32SerialIo::StartCommWait()
{
    ResetEvent(commDone_);
    // A wait that completes at once is treated like a pending one: the caller waits on commDone_
    // and collects the result in both cases.
    if (WaitCommEvent(port_, &commMask_, &commRecord_) || GetLastError() == ERROR_IO_PENDING)
        return true;
    if (GetLastError() != ERROR_NOT_SUPPORTED)
        return false;
    // Wine on a pty refuses a wait that includes DSR or ring, and cannot report received
    // characters there either: look at the driver's queue instead
    AppDebugTraceA("serial relay: comm-event wait refused, polling the input queue\n");
    pollQueue_ = true;
    return true;
}

int Win32SerialIo::Read(uint8_t* buffer, size_t capacity, RelaySignal& stop)
{
    RelaySignal::Watch watch(stop, [this] { SetEvent(readWake_); });
    for (;;) {
        if (stop.IsSet())
            return 0;
        DWORD errors = 0;
        COMSTAT status = {};
        if (!ClearCommError(port_, &errors, &status))
            return Fail();
        // With 300 bytes queued and room for 100, this asks for 100 and leaves 200 for the next
        // call.
        const DWORD want = DWORD(std::min<size_t>(status.cbInQue, capacity));
        if (want > 0) {
            DWORD got = 0;
            ResetEvent(readDone_);
            if (!ReadFile(port_, buffer, want, &got, &readRecord_)) {
                if (GetLastError() != ERROR_IO_PENDING)
                    return Fail();
                // The completion event comes first because the lowest signalled index is reported:
                // a read that finished just as the stop came still delivers its bytes.
                HANDLE waits[] = {readDone_, readWake_};
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelAndSettle(readRecord_);
                    return 0;
                }
                if (!GetOverlappedResult(port_, &readRecord_, &got, FALSE))
                    return Fail();
            }
            if (got > 0)
                return int(got);
        }
        if (pollQueue_) {
            // A stop request ends this pause early; otherwise the queue is looked at again after
            // 10 ms.
            WaitForSingleObject(readWake_, 10);
            continue;
        }
        if (!commPending_) {
            if (!StartCommWait())
                return Fail();
            if (pollQueue_)
                continue;
            commPending_ = true;
            // bytes that came before the wait started raise no event of their own
            if (!ClearCommError(port_, &errors, &status))
                return Fail();
            if (status.cbInQue > 0)
                continue;
        }
        HANDLE waits[] = {commDone_, readWake_};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 + 1)
            continue;  // stop: the comm wait stays pending until Close
        if (woke != WAIT_OBJECT_0)
            return Fail();
        DWORD ignored = 0;
        commPending_ = false;
        // Which event fired is not examined. The loop goes back to the queue count, so a DSR or
        // ring event without data just leads to another wait.
        if (!GetOverlappedResult(port_, &commRecord_, &ignored, FALSE))
            return Fail();
    }
}

bool Win32SerialIo::Write(const uint8_t* bytes, size_t count, RelaySignal& writerStop, RelaySignal& portStop)
{
    // Drops a wake left over from an earlier write, which would cancel this one. It must precede
    // the watches: they set the event at once if a signal is already set, and a reset after them
    // would lose that stop.
    ResetEvent(writeWake_);
    RelaySignal::Watch writerWatch(writerStop, [this] { SetEvent(writeWake_); });
    RelaySignal::Watch portWatch(portStop, [this] { SetEvent(writeWake_); });
    size_t done = 0;
    while (done < count) {
        DWORD wrote = 0;
        ResetEvent(writeDone_);
        // Goes on after a partial write: if 600 of 1000 bytes were taken, the next call sends the
        // 400 from offset 600.
        if (!WriteFile(port_, bytes + done, DWORD(count - done), &wrote, &writeRecord_)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                lastError_ = GetLastError();
                return false;
            }
            HANDLE waits[] = {writeDone_, writeWake_};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelAndSettle(writeRecord_);
                return false;
            }
            if (!GetOverlappedResult(port_, &writeRecord_, &wrote, FALSE)) {
                lastError_ = GetLastError();
                return false;
            }
        }
        // No progress counts as a failure, since retrying could spin forever.
        if (wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

bool Win32SerialIo::Close()
{
    if (port_ == INVALID_HANDLE_VALUE)
        return true;
    // The pending wait points into this object, so it is settled before the handle goes away.
    if (commPending_) {
        CancelAndSettle(commRecord_);
        commPending_ = false;
    }
    // On failure port_ keeps its handle and IsOpen stays true, which is what lets
    // ClosePortWithRetries try again.
    if (!CloseHandle(port_)) {
        lastError_ = GetLastError();
        return false;
    }
    port_ = INVALID_HANDLE_VALUE;
    return true;
}

} // namespace

std::unique_ptr<SerialRelayIo> CreateWin32SerialIo() { return std::make_unique<Win32SerialIo>(); }

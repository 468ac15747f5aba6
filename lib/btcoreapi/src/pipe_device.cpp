// The stand-in's pipe: BtStackService.exe answers the same records as the kernel device.
// Replies and events come back tagged, so a reply that arrives after its request was
// cancelled is recognised and dropped. An event message may carry the records queued behind
// the first: the reads after it take them from here, in order, without asking the service.

#include "device_open.h"

#include "byte_layout.h"
#include "bt_records.h"
#include "btcoreapi/app_debug.h"
#include "seams/clock.h"
#include "stack_pipe.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace stackpipe;

namespace {

class PipeDevice : public AsyncStackDevice {
public:
    explicit PipeDevice(HANDLE pipe) : pipe_(pipe)
    {
        writeDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        closing_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        receiver_ = std::thread([this] { Receive(); });
    }

    ~PipeDevice() override
    {
        Abandon();
        // an event, not a cancel from here: a cancel that came before the receiver started its
        // next read would be lost, and that read would wait for ever
        SetEvent(closing_);
        receiver_.join();
        CloseHandle(pipe_);
        CloseHandle(writeDone_);
        CloseHandle(closing_);
    }

protected:
    bool Forward(uint32_t ticket, uint32_t code, const void* in, uint32_t inSize, Completer done) override
    {
        uint32_t kind;
        if (code == IOCTL_BTSTACK_REQUEST)
            kind = MSG_REQUEST;
        else if (code == IOCTL_BTSTACK_READ_EVENT)
            kind = MSG_READ_EVENT;
        else if (code == IOCTL_BTSTACK_STOP)
            kind = MSG_STOP;
        else
            return false;
        if (inSize > MAX_BODY || (kind != MSG_REQUEST && inSize))
            return false;
        if (kind != MSG_STOP) {
            std::lock_guard<std::mutex> guard(waitingLock_);
            if (broken_)
                return false;
            waiting_[ticket] = std::move(done);
        }
        if (!Write(kind, ticket, in, inSize)) {
            Forget(ticket);
            return false;
        }
        if (kind == MSG_STOP)
            done(true, nullptr, 0);
        return true;
    }

    bool TakeReady(uint32_t code, void* out, uint32_t outSize, uint32_t* bytes) override
    {
        if (code != IOCTL_BTSTACK_READ_EVENT)
            return false;
        std::lock_guard<std::mutex> guard(waitingLock_);
        if (spare_.empty())
            return false;
        const size_t size = std::min<size_t>(spare_.front().size(), outSize);
        std::memcpy(out, spare_.front().data(), size);
        *bytes = uint32_t(size);
        spare_.pop_front();
        return true;
    }

    void Forget(uint32_t ticket) override
    {
        std::lock_guard<std::mutex> guard(waitingLock_);
        waiting_.erase(ticket);
    }

private:
    // A message the service does not take within the request bound is taken back and fails,
    // and the pipe with it: the service has stopped reading, and a message taken back may be
    // cut in the pipe.
    bool Write(uint32_t kind, uint32_t tag, const void* body, uint32_t size)
    {
        uint8_t message[MAX_MESSAGE];
        bytes::WriteLE32(message, kind);
        bytes::WriteLE32(message + 4, tag);
        if (size)
            std::memcpy(message + HEADER_SIZE, body, size);
        {
            std::lock_guard<std::mutex> guard(writeLock_);
            if (Broken())
                return false;
            OVERLAPPED ov{};
            ov.hEvent = writeDone_;
            ResetEvent(writeDone_);
            if (!WriteFile(pipe_, message, DWORD(HEADER_SIZE + size), nullptr, &ov) &&
                GetLastError() != ERROR_IO_PENDING)
                return false;
            const bool taken = seams::WaitForObject(writeDone_, DEVICE_REQUEST_WAIT_MS) == WAIT_OBJECT_0;
            if (!taken)
                CancelIoEx(pipe_, &ov); // the write ends before its buffer and its record go
            DWORD count = 0;
            const bool written = GetOverlappedResult(pipe_, &ov, &count, TRUE) && count == HEADER_SIZE + size;
            if (taken || written)
                return written;
        }
        AppDebugTraceAltA("BtCoreApi: the stack service takes no more requests\r\n");
        Break();
        return false;
    }

    bool Broken()
    {
        std::lock_guard<std::mutex> guard(waitingLock_);
        return broken_;
    }

    // Fails every I/O still waiting for its answer, and every later one at once.
    void Break()
    {
        std::map<uint32_t, Completer> failed;
        {
            std::lock_guard<std::mutex> guard(waitingLock_);
            broken_ = true;
            failed.swap(waiting_);
        }
        for (auto& entry : failed)
            entry.second(false, nullptr, 0);
    }

    void Receive()
    {
        std::vector<uint8_t> buffer(MAX_EVENT_MESSAGE);
        HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE waits[2] = {readDone, closing_};
        while (WaitForSingleObject(closing_, 0) != WAIT_OBJECT_0) {
            OVERLAPPED ov{};
            ov.hEvent = readDone;
            ResetEvent(readDone);
            DWORD got = 0;
            if (!ReadFile(pipe_, buffer.data(), DWORD(buffer.size()), nullptr, &ov) &&
                GetLastError() != ERROR_IO_PENDING)
                break;
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // closing: the read ends before its buffer and its record go
                CancelIoEx(pipe_, &ov);
                GetOverlappedResult(pipe_, &ov, &got, TRUE);
                break;
            }
            if (!GetOverlappedResult(pipe_, &ov, &got, FALSE))
                break; // the service went away, or the message was larger than any it sends
            if (got < HEADER_SIZE)
                continue;
            const uint32_t kind = bytes::ReadLE32(buffer.data());
            const uint32_t tag = bytes::ReadLE32(buffer.data() + 4);
            const uint8_t* body = buffer.data() + HEADER_SIZE;
            size_t size = got - HEADER_SIZE;
            Completer done;
            {
                std::lock_guard<std::mutex> guard(waitingLock_);
                auto found = waiting_.find(tag);
                if (found == waiting_.end())
                    continue;
                done = std::move(found->second);
                waiting_.erase(found);
                // records after the first wait here for the reads that follow
                if (kind == MSG_EVENT && size > MAX_BODY && size % MAX_BODY == 0) {
                    for (size_t at = MAX_BODY; at < size; at += MAX_BODY)
                        spare_.emplace_back(body + at, body + at + MAX_BODY);
                    size = MAX_BODY;
                }
            }
            done(size > 0, body, size);
        }
        CloseHandle(readDone);
        Break();
    }

    HANDLE pipe_;
    HANDLE writeDone_;
    std::mutex writeLock_;
    std::mutex waitingLock_;
    std::map<uint32_t, Completer> waiting_;
    std::deque<std::vector<uint8_t>> spare_; // event records not read yet, under waitingLock_
    bool broken_ = false;
    HANDLE closing_; // set once, when the device goes
    std::thread receiver_;
};

} // namespace

std::unique_ptr<StackDevice> OpenPipeDevice()
{
    const std::wstring name = stackpipe::PipeName();
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                              nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
        CloseHandle(pipe);
        return nullptr;
    }
    return std::make_unique<PipeDevice>(pipe);
}

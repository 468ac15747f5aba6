#include "pipe_server.h"

#include "stack_pipe.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace stackpipe;

namespace {

// Waits for an overlapped operation on the pipe; returns the bytes moved or -1.
long FinishIo(HANDLE pipe, OVERLAPPED& ov, BOOL started, bool allowMoreData = false)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return GetLastError() == ERROR_MORE_DATA && allowMoreData ? -2 : -1;
    DWORD bytes = 0;
    if (!GetOverlappedResult(pipe, &ov, &bytes, TRUE))
        return GetLastError() == ERROR_MORE_DATA && allowMoreData ? -2 : -1;
    return long(bytes);
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HANDLE pipe, stacksim::Simulator& simulator) : pipe_(pipe), simulator_(simulator)
    {
        writeDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Connection()
    {
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        CloseHandle(writeDone_);
    }

    void Serve()
    {
        opener_ = simulator_.Open();
        if (!opener_)
            return; // the device is absent: the connection ends at once
        auto self = shared_from_this();
        std::vector<uint8_t> buffer(MAX_MESSAGE);
        HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = readDone;
            ResetEvent(readDone);
            long got = FinishIo(pipe_, ov, ReadFile(pipe_, buffer.data(), DWORD(buffer.size()), nullptr, &ov), true);
            if (got == -1 || got == -2)
                break; // broken pipe, or a message larger than any this protocol has
            if (got < long(HEADER_SIZE))
                continue;
            const uint32_t kind = bytes::ReadLE32(buffer.data());
            const uint32_t tag = bytes::ReadLE32(buffer.data() + 4);
            const size_t bodySize = size_t(got) - HEADER_SIZE;
            if (kind == MSG_REQUEST) {
                if (bodySize != sizeof(BtCoreRequest)) {
                    Write(MSG_REPLY, tag, nullptr, 0);
                    continue;
                }
                BtCoreRequest request;
                std::memcpy(request.raw, buffer.data() + HEADER_SIZE, sizeof request.raw);
                simulator_.Submit(opener_, request, [self, tag](const uint8_t* data, size_t size) {
                    self->Write(MSG_REPLY, tag, data, size);
                });
            } else if (kind == MSG_READ_EVENT) {
                simulator_.ReadEvent(
                    opener_,
                    [self, tag](const uint8_t* data, size_t size) { self->Write(MSG_EVENT, tag, data, size); },
                    EVENTS_PER_MESSAGE);
            } else if (kind == MSG_STOP) {
                simulator_.Stop(opener_);
            }
        }
        CloseHandle(readDone);
        simulator_.Close(opener_);
    }

private:
    void Write(uint32_t kind, uint32_t tag, const uint8_t* body, size_t size)
    {
        size = std::min<size_t>(size, MAX_EVENT_MESSAGE - HEADER_SIZE);
        if (!body)
            size = 0;
        std::lock_guard<std::mutex> guard(writeLock_);
        uint8_t* message = message_.data();
        bytes::WriteLE32(message, kind);
        bytes::WriteLE32(message + 4, tag);
        if (body && size)
            std::memcpy(message + HEADER_SIZE, body, size);
        OVERLAPPED ov{};
        ov.hEvent = writeDone_;
        ResetEvent(writeDone_);
        FinishIo(pipe_, ov, WriteFile(pipe_, message, DWORD(HEADER_SIZE + size), nullptr, &ov));
    }

    HANDLE pipe_;
    stacksim::Simulator& simulator_;
    uint32_t opener_ = 0;
    std::mutex writeLock_;
    std::vector<uint8_t> message_ = std::vector<uint8_t>(MAX_EVENT_MESSAGE); // under writeLock_
    HANDLE writeDone_;
};

} // namespace

PipeServer::PipeServer(stacksim::Simulator& simulator, std::wstring pipeName)
    : simulator_(simulator), pipeName_(std::move(pipeName))
{
}

bool PipeServer::Run()
{
    HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD firstInstance = FILE_FLAG_FIRST_PIPE_INSTANCE;
    for (;;) {
        HANDLE pipe = CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | firstInstance,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                           PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, MAX_EVENT_MESSAGE, MAX_MESSAGE, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            if (firstInstance)
                return false;
            Sleep(100);
            continue;
        }
        firstInstance = 0;
        OVERLAPPED ov{};
        ov.hEvent = connected;
        ResetEvent(connected);
        BOOL ok = ConnectNamedPipe(pipe, &ov);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            DWORD unused;
            ok = GetOverlappedResult(pipe, &ov, &unused, TRUE);
        } else if (!ok && GetLastError() == ERROR_PIPE_CONNECTED) {
            ok = TRUE;
        }
        if (!ok) {
            CloseHandle(pipe);
            continue;
        }
        auto connection = std::make_shared<Connection>(pipe, simulator_);
        std::thread([connection] { connection->Serve(); }).detach();
    }
}

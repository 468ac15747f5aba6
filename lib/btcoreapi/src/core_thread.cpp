#include "core_thread.h"

#include "core.h"

#include "seams/clock.h"

#ifdef _WIN32

#include <windows.h>

namespace {
struct Launch {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI Run(void* launch)
{
    const Launch l = *static_cast<Launch*>(launch);
    delete static_cast<Launch*>(launch);
    l.body(l.argument);
    return 0;
}
} // namespace

unsigned core::LastSystemError() { return unsigned(GetLastError()); }

CoreThread::~CoreThread() { End(0); }

bool CoreThread::Start(void (*body)(void*), void* argument)
{
    auto* launch = new Launch{body, argument};
    handle_ = CreateThread(nullptr, 0, Run, launch, 0, nullptr);
    if (!handle_)
        delete launch;
    return handle_ != nullptr;
}

CoreThread::operator bool() const { return handle_ != nullptr; }

bool CoreThread::IsCurrent() const { return handle_ && GetThreadId(handle_) == GetCurrentThreadId(); }

void CoreThread::End(uint32_t ms)
{
    if (!handle_)
        return;
    if (!IsCurrent() && seams::WaitForObject(handle_, ms) != WAIT_OBJECT_0)
        TerminateThread(handle_, 0);
    CloseHandle(handle_);
    handle_ = nullptr;
}

#else

#include <cerrno>

unsigned core::LastSystemError() { return unsigned(errno); }

CoreThread::~CoreThread() { End(0); }

bool CoreThread::Start(void (*body)(void*), void* argument)
{
    auto ended = std::make_shared<IoEvent>();
    ended->Create(true);
    ended_ = ended;
    thread_ = std::thread([ended, body, argument] {
        body(argument);
        ended->Set();
    });
    return true;
}

CoreThread::operator bool() const { return thread_.joinable(); }

bool CoreThread::IsCurrent() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

void CoreThread::End(uint32_t ms)
{
    if (!thread_.joinable())
        return;
    if (!IsCurrent() && ended_->Wait(ms))
        thread_.join();
    else
        thread_.detach();
}

#endif

#include "btcoreapi/io_event.h"

#include "seams/clock.h"

#ifdef _WIN32

#include <windows.h>

IoEvent::IoEvent() = default;
IoEvent::~IoEvent() { Close(); }

bool IoEvent::Create(bool manualReset)
{
    Close();
    handle_ = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    return handle_ != nullptr;
}

void IoEvent::Close()
{
    if (handle_)
        CloseHandle(handle_);
    handle_ = nullptr;
}

IoEvent::operator bool() const { return handle_ != nullptr; }
void IoEvent::Set() { SetEvent(handle_); }
void IoEvent::Reset() { ResetEvent(handle_); }

bool IoEvent::Wait(uint32_t timeoutMs)
{
    return seams::WaitForObject(handle_, timeoutMs == kForever ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

#else

#include <condition_variable>
#include <mutex>

struct IoEvent::State {
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset;
    bool signalled = false;
};

IoEvent::IoEvent() = default;
IoEvent::~IoEvent() = default;

bool IoEvent::Create(bool manualReset)
{
    state_ = std::make_unique<State>();
    state_->manualReset = manualReset;
    return true;
}

void IoEvent::Close() { state_.reset(); }

IoEvent::operator bool() const { return state_ != nullptr; }

void IoEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->signalled = true;
    }
    state_->changed.notify_all();
}

void IoEvent::Reset()
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->signalled = false;
}

bool IoEvent::Wait(uint32_t timeoutMs)
{
    State& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    const bool signalled =
        timeoutMs == kForever
            ? (s.changed.wait(guard, [&] { return s.signalled; }), true)
            : seams::WaitForCondition(s.changed, guard, [&] { return s.signalled; }, timeoutMs);
    if (signalled && !s.manualReset)
        s.signalled = false;
    return signalled;
}

#endif

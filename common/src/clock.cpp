#include "seams/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace seams {

namespace {

double Scale()
{
    static const double scale = [] {
        const char* text = std::getenv("VLT_CLOCK_SCALE");
        double s = text ? std::atof(text) : 1.0;
        return s > 0 ? s : 1.0;
    }();
    return scale;
}

uint32_t Scaled(uint32_t ms) { return uint32_t(double(ms) * Scale()); }

class RealClock : public Clock {
public:
    uint64_t NowMs() override
    {
        using namespace std::chrono;
        uint64_t real = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        return uint64_t(double(real) / Scale());
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(Scaled(ms))); }
};

RealClock realClock;
std::atomic<Clock*> current{&realClock};

} // namespace

uint64_t ManualClock::NowMs()
{
    std::lock_guard<std::mutex> guard(lock_);
    return now_;
}

void ManualClock::SleepMs(uint32_t ms)
{
    std::unique_lock<std::mutex> guard(lock_);
    const uint64_t until = now_ + ms;
    ++waiters_;
    moved_.wait(guard, [&] { return now_ >= until; });
    --waiters_;
}

void ManualClock::Advance(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        now_ += ms;
    }
    moved_.notify_all();
}

unsigned ManualClock::Waiters()
{
    std::lock_guard<std::mutex> guard(lock_);
    return waiters_;
}

uint64_t NowMs() { return current.load()->NowMs(); }
void SleepMs(uint32_t ms) { current.load()->SleepMs(ms); }
void SetClock(Clock* clock) { current = clock ? clock : &realClock; }
uint32_t ScaledPeriodMs(uint32_t ms) { return Scaled(ms); }

bool WaitForCondition(std::condition_variable& changed, std::unique_lock<std::mutex>& held,
                      const std::function<bool()>& ready, uint32_t timeoutMs)
{
    auto* manual = dynamic_cast<ManualClock*>(current.load());
    if (!manual)
        return changed.wait_for(held, std::chrono::milliseconds(Scaled(timeoutMs)), ready);
    // the manual clock moves on its own lock: look at it between short waits
    const uint64_t until = manual->NowMs() + timeoutMs;
    {
        std::lock_guard<std::mutex> guard(manual->lock_);
        ++manual->waiters_;
    }
    bool done;
    while (!(done = changed.wait_for(held, std::chrono::milliseconds(2), ready)) && manual->NowMs() < until) {
    }
    {
        std::lock_guard<std::mutex> guard(manual->lock_);
        --manual->waiters_;
    }
    return done;
}

#ifdef _WIN32
uint32_t WaitForObject(void* handle, uint32_t timeoutMs)
{
    Clock* clock = current.load();
    if (timeoutMs == INFINITE)
        return WaitForSingleObject(handle, INFINITE);
    auto* manual = dynamic_cast<ManualClock*>(clock);
    if (!manual)
        return WaitForSingleObject(handle, Scaled(timeoutMs));
    const uint64_t until = manual->NowMs() + timeoutMs;
    {
        std::lock_guard<std::mutex> guard(manual->lock_);
        ++manual->waiters_;
    }
    DWORD result;
    for (;;) {
        result = WaitForSingleObject(handle, 2);
        if (result != WAIT_TIMEOUT || manual->NowMs() >= until)
            break;
    }
    {
        std::lock_guard<std::mutex> guard(manual->lock_);
        --manual->waiters_;
    }
    return result;
}
#endif

} // namespace seams

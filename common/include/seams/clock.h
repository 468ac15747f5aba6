#pragma once
// Every wait longer than a moment (sleeps, time-outs, timers counted in seconds) goes
// through this clock, so tests can advance time instead of waiting for it.
// In process a test installs a ManualClock; across processes VLT_CLOCK_SCALE (for example
// "0.01") shortens every wait of the real clock.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace seams {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// A clock that moves only when the test advances it.
class ManualClock : public Clock {
public:
    uint64_t NowMs() override;
    void SleepMs(uint32_t ms) override;
    void Advance(uint32_t ms);
    // how many threads are sleeping or waiting on this clock right now
    unsigned Waiters();

private:
    friend uint32_t WaitForObject(void* handle, uint32_t timeoutMs);
    friend bool WaitForCondition(std::condition_variable& changed, std::unique_lock<std::mutex>& held,
                                 const std::function<bool()>& ready, uint32_t timeoutMs);
    std::mutex lock_;
    std::condition_variable moved_;
    uint64_t now_ = 0;
    unsigned waiters_ = 0;
};

uint64_t NowMs();
void SleepMs(uint32_t ms);
// Installs a clock for the whole process; null restores the real one.
void SetClock(Clock* clock);
// A period of the system's own timers (SetTimer) counted in seconds, shortened by
// VLT_CLOCK_SCALE as the real clock's waits are.
uint32_t ScaledPeriodMs(uint32_t ms);

// Waits, with `held` locked, until `ready` says yes (checked when `changed` is notified) or
// `timeoutMs` has passed on the installed clock; returns what `ready` says at the end.
bool WaitForCondition(std::condition_variable& changed, std::unique_lock<std::mutex>& held,
                      const std::function<bool()>& ready, uint32_t timeoutMs);

#ifdef _WIN32
// WaitForSingleObject with the time-out counted on the installed clock. Returns what
// WaitForSingleObject returns (WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED, WAIT_FAILED).
// INFINITE (0xFFFFFFFF) waits as it is.
uint32_t WaitForObject(void* handle, uint32_t timeoutMs);
#endif

} // namespace seams

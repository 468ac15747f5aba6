#pragma once
// A timer that runs its procedure once after a delay counted on the clock seam, on a thread of
// its own, unless killed first. Kill may be called from the procedure itself.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qxroles {

class OneShotTimer {
public:
    OneShotTimer() = default;
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Kills a running timer and starts a new one; the procedure gets the timer's id.
    uint32_t Start(uint32_t delayMs, std::function<void(uint32_t id)> procedure);
    // Stops the timer with that id (0: whichever runs) before it fires; no effect afterwards.
    void Kill(uint32_t id = 0);
    // Kills the timer and waits for a procedure already running (not from inside it).
    void Stop();
    // The running timer's id, 0 when none waits.
    uint32_t Running();

private:
    struct Shot {
        uint32_t id;
        bool killed = false;
        bool fired = false;
    };
    void Join();

    std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<Shot> shot_;
    std::thread thread_;
    uint32_t nextId_ = 0;
};

} // namespace qxroles

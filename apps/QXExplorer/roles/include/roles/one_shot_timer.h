#pragma once
// A timer that runs its procedure once after a delay counted on the clock seam, on a thread of
// its own, unless killed first. Kill may be called from the procedure itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qxroles {

class OneShotTimer {
public:
    OneShotTimer() = default;
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Kills a waiting timer and starts a new one; the procedure gets the timer's id. A
    // procedure already running is never waited for here (it may be blocked on another
    // program): its thread is joined once it has ended, or by Stop.
    uint32_t Start(uint32_t delayMs, std::function<void(uint32_t id)> procedure);
    // Stops the timer with that id (0: whichever runs) before it fires; no effect afterwards.
    void Kill(uint32_t id = 0);
    // Kills the timer and waits for every procedure still running (not from inside one), so
    // that none runs on after its owner is gone.
    void Stop();
    // The running timer's id, 0 when none waits.
    uint32_t Running();

private:
    struct Shot {
        uint32_t id;
        bool killed = false;
        bool fired = false;
        // the thread has left the procedure; set without the timer's lock, since a procedure
        // may have ended the timer's owner
        std::atomic<bool> ended{false};
    };
    struct Run {
        std::thread thread;
        std::shared_ptr<Shot> shot;
    };
    // The runs whose threads are still to be joined: all of them, or only those that ended.
    std::vector<Run> TakeRuns(bool endedOnly);
    static void JoinAll(std::vector<Run>& runs);

    std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<Shot> shot_;
    std::vector<Run> runs_;
    uint32_t nextId_ = 0;
};

} // namespace qxroles

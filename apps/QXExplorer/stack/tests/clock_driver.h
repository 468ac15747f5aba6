#pragma once
// Drives a manual clock for code that sleeps on it on a thread of its own.

#include "seams/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Runs `body` on a thread of its own and advances the manual clock by `step` each time the
// thread sleeps after new progress (a fault shows as a time-out of 60 real seconds). Returns
// the clock time used.
uint64_t RunOnClock(seams::ManualClock& clock, uint32_t step, const std::function<void()>& body,
                    const std::function<long()>& progress)
{
    const uint64_t start = clock.NowMs();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long last = -1;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        // a sleeper seen while the progress stayed the same is the sleep that follows that
        // progress (each sleep follows one step of progress); advance once for it
        const long before = progress();
        const bool sleeping = clock.Waiters() > 0;
        if (sleeping && before != last && progress() == before) {
            last = before;
            clock.Advance(step);
        }
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(done.load());
    return clock.NowMs() - start;
}

} // namespace

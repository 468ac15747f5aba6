// The hand-over to the GUI thread: order, waiting calls, and closing while one waits.

#include "filetransfer/gui_queue.h"

#include "seams/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

void PumpUntil(GuiQueue& queue, const std::function<bool()>& done)
{
    // a deadline only a fault reaches
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < 60000) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    queue.RunPending();
}

TEST(GuiQueue, RunsWorkFromAnyThreadInOrderOnItsOwnThread)
{
    GuiQueue queue;
    std::vector<int> ran;
    std::atomic<bool> answered{false};
    const DWORD owner = GetCurrentThreadId();
    std::thread other([&] {
        for (int i = 0; i < 5; ++i)
            queue.Post([&, i] {
                EXPECT_EQ(GetCurrentThreadId(), owner);
                ran.push_back(i);
            });
        // waits for its turn, after the five
        EXPECT_TRUE(queue.Call([&] { ran.push_back(5); }));
        answered = true;
    });
    PumpUntil(queue, [&] { return answered.load(); });
    other.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(GuiQueue, ClosingReleasesAWaitingCallWithoutRunningIt)
{
    GuiQueue queue;
    std::atomic<bool> returned{false}, result{true}, ran{false};
    std::thread other([&] {
        result = queue.Call([&] { ran = true; });
        returned = true;
    });
    // the queued call's wake-up reaches this thread; nothing runs the call until the close
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_POSTMESSAGE), WAIT_OBJECT_0);
    queue.Close();
    other.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(queue.Post([] {}));
    queue.Open();
    EXPECT_TRUE(queue.Call([&] { ran = true; })); // on its own thread it runs at once
    EXPECT_TRUE(ran);
}

// A stop on the GUI thread while a question from another thread runs its prompt there (the
// prompt's loop dispatches the stop): the asker is answered "refused" before the prompt ends,
// so a stop that waits for the asker's thread ends; the late answer goes nowhere.
TEST(GuiQueue, AStopUnderARunningQuestionAnswersItRefusedAtOnce)
{
    GuiQueue queue;
    std::atomic<bool> returned{false};
    std::atomic<long> answer{-1};
    std::thread asker([&] {
        answer = queue.Ask([&] {
            // the prompt's own loop: the stop comes through it and waits for the asker, as the
            // server's stop waits for its callback; a deadline only a fault reaches
            queue.Close();
            const DWORD start = GetTickCount();
            while (!returned && GetTickCount() - start < 60000)
                std::this_thread::yield();
            EXPECT_TRUE(returned.load());
            return 1L;
        }, 0, 600000);
        returned = true;
    });
    PumpUntil(queue, [&] { return returned.load(); });
    asker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(queue.Ask([] { return 1L; }, 0, 600000), 0); // closed: refused, nothing runs
}

// Nothing runs the queue: the asker's wait ends at its bound on the clock, refused, and the
// question never runs afterwards.
TEST(GuiQueue, AQuestionNobodyRunsIsRefusedAtItsBound)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    GuiQueue queue;
    std::atomic<bool> ran{false};
    std::atomic<long> answer{-1};
    std::thread asker([&] { answer = queue.Ask([&] { ran = true; return 1L; }, 0, 30000); });
    const DWORD start = GetTickCount();
    while (clock.Waiters() == 0 && GetTickCount() - start < 60000)
        std::this_thread::yield();
    clock.Advance(30000);
    asker.join();
    seams::SetClock(nullptr);
    EXPECT_EQ(answer.load(), 0);
    queue.RunPending();
    EXPECT_FALSE(ran.load());
}

} // namespace

/*
 * Checks the stack's background work: the watchdog on a connection state, the profile-enable
 * passes, the adapter's re-enumeration, posts with retries and the announcement of a removal.
 * ClockTest installs a manual clock, so minutes of sleeping cost little real time and the time
 * used can be compared to the millisecond. RunOnClock gets the work and a function reading a
 * progress count, which is why the fakes count passes, calls or polls in atomics. The watchdog's
 * tables need no clock, because they call Look directly.
 */
#include "stack/stack_threads.h"

#include "clock_driver.h"

#include "seams/clock.h"
#include "seams/winver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Polls until the condition holds, or gives false after 60 seconds of real time. The manual clock
// can't serve as the limit, as it moves only when a test moves it.
bool WaitReal(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class ClockTest : public testing::Test {
protected:
    void SetUp() override { seams::SetClock(&clock); }
    void TearDown() override
    {
        // Takes the pointer to the member clock back before the fixture is destroyed, and drops a
        // version pinned by the test so that it can't leak into the next one.
        seams::SetClock(nullptr);
        seams::UnpinWindowsVersion();
    }
    seams::ManualClock clock;
};

// Each row: the states seen, one per look, and the state left.
TEST(FtpWatchdog, Table)
{
    struct Row {
        const char* name;
        std::vector<std::pair<int32_t, int>> looks;  // state, number of looks
        int32_t after;
    };
    const Row rows[] = {
        {"connecting one look short", {{2, 300}}, 2},
        {"an idle connection stays connected", {{3, 5000}}, 3},
        {"connecting for 300 looks after the first", {{2, 301}}, 1},
        {"disconnecting", {{5, 301}}, 1},
        {"disconnected", {{6, 301}}, 1},
        {"busy is never reset", {{4, 5000}}, 4},
        {"idle stays", {{1, 5000}}, 1},
        {"a change restarts the count", {{2, 200}, {5, 200}}, 5},
        {"busy between leaves the count alone", {{5, 200}, {4, 50}, {5, 101}}, 1},
    };
    // The first look at a state only starts the count, and the 300th look after it resets, hence
    // the pair of 300 and 301. In the last row state 5 counts 199 in its first 200 looks, the 50
    // busy looks change nothing, and the next 101 bring it to exactly 300.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int32_t> state{0};
        CFtpWatchdog watchdog(state);
        for (const auto& step : row.looks) {
            state = step.first;
            for (int i = 0; i < step.second; ++i)
                watchdog.Look();
        }
        EXPECT_EQ(state.load(), row.after);
    }
}

// A connection attempt the watchdog puts back to idle is ended too, once, by its number; a
// disconnecting state put back, or an attempt that moves on in time, ends nothing. An attempt
// that ended by itself between two looks, with the next one begun, is watched from its start.
TEST(FtpWatchdog, AStuckConnectionAttemptIsEndedByItsNumber)
{
    const struct {
        const char* name;
        int32_t state;
        int looks;
        int nextAttemptAt; // the look at which attempt 8 takes over from 7 (-1: none)
        std::vector<uint32_t> ended;
    } rows[] = {
        {"connecting for 300 looks after the first", 2, 301, -1, {7}},
        {"connecting, looked at long after", 2, 5000, -1, {7}},
        {"connecting one look short", 2, 300, -1, {}},
        {"disconnecting", 5, 301, -1, {}},
        {"the next attempt begun between two looks", 2, 301, 200, {}},
        {"the next attempt stuck in its turn", 2, 501, 200, {8}},
    };
    // A takeover at index 200 restarts the count with the 201st look. After 301 looks attempt 8
    // has counted only 100, so nothing ends; after 501 it has counted 300 and is ended in its
    // turn. The row with 5000 looks expects 7 just once, because the reset leaves the state idle.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int32_t> state{row.state};
        std::atomic<uint32_t> attempt{7};
        std::vector<uint32_t> ended;
        CFtpWatchdog watchdog(state, [&](uint32_t number) { ended.push_back(number); }, [&] { return attempt.load(); });
        for (int i = 0; i < row.looks; ++i) {
            // The state stays as it was while the number changes, so only the number can tell the
            // watchdog that this is another attempt.
            if (i == row.nextAttemptAt)
                attempt = 8;
            watchdog.Look();
        }
        EXPECT_EQ(ended, row.ended);
    }
}

TEST_F(ClockTest, WatchdogThreadResetsAStuckConnectionAfterThirtySeconds)
{
    std::atomic<int32_t> state{2};
    CFtpWatchdog watchdog(state);
    ASSERT_TRUE(watchdog.Start());
    EXPECT_FALSE(watchdog.Start());  // one at a time
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (state.load() != 1 && std::chrono::steady_clock::now() < deadline) {
        // Time moves only while the thread sleeps. The 300 looks after the first spread over
        // thirty seconds make 100 ms a look, which is the step used here.
        if (clock.Waiters() > 0)
            clock.Advance(100);
        std::this_thread::yield();
    }
    EXPECT_EQ(state.load(), 1);
    EXPECT_GE(clock.NowMs(), 30000u);
    watchdog.Stop();  // wakes the sleep and waits for the thread
    EXPECT_FALSE(watchdog.Running());
}

// Counts what one run of passes does. EnableHidHost opens each pass, so during EnableRow the
// passes count is the number of the current pass, starting at 1.
class Passes : public ProfileEnableTarget {
public:
    void EnableHidHost() override { ++passes; }
    unsigned RowCount() override { return 13; }
    void EnableRow(unsigned row) override
    {
        // Counted before the stop check, so the row that asks for the stop is included in the
        // total.
        ++rows;
        if (passes == stopAtPass && row == stopAtRow)
            stop->Request();
    }
    std::atomic<int> passes{0};
    std::atomic<int> rows{0};
    // No pass has this number, so a test that leaves it alone never touches the null stop pointer.
    int stopAtPass = -1;
    unsigned stopAtRow = 0;
    StopSignal* stop = nullptr;
};

TEST_F(ClockTest, ProfileEnablePassesByWindowsVersion)
{
    struct Row {
        unsigned major, minor;
        int passes;
    };
    // Version 5.2 gets twice the passes of the other two. Every pass is followed by a second of
    // sleep, the last one too: 240 passes take 240000 ms and enable 240 * 13 = 3120 rows.
    for (const Row& row : {Row{5, 2, 240}, Row{5, 1, 120}, Row{6, 1, 120}}) {
        SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor));
        seams::PinWindowsVersion(row.major, row.minor);
        Passes target;
        StopSignal stop;
        const uint64_t used = RunOnClock(clock, 1000, [&] { RunProfileEnablePasses(target, stop); }, [&] { return long(target.passes.load()); });
        EXPECT_EQ(target.passes.load(), row.passes);
        EXPECT_EQ(target.rows.load(), row.passes * 13);
        EXPECT_EQ(used, uint64_t(row.passes) * 1000);
    }
}

TEST_F(ClockTest, AStopEndsThePassAtTheNextRowAndTheThreadAtOnce)
{
    seams::PinWindowsVersion(6, 1);
    Passes target;
    StopSignal stop;
    target.stop = &stop;
    target.stopAtPass = 3;
    target.stopAtRow = 5;
    RunOnClock(clock, 1000, [&] { RunProfileEnablePasses(target, stop); }, [&] { return long(target.passes.load()); });
    EXPECT_EQ(target.passes.load(), 3);
    // Two full passes, then rows 0 to 5 of the third: 26 + 6 = 32. The third pass counts in full
    // above because it is counted at its start.
    EXPECT_EQ(target.rows.load(), 2 * 13 + 6);
    EXPECT_FALSE(stop.Requested());  // cleared at the end
}

class Devices : public AdapterReenumeration {
public:
    bool ReenumerateRoot() override
    {
        log.push_back("reenumerate");
        ++calls;
        // An empty list means success, so a test scripts only the answers it cares about, and a
        // list that runs out falls back to true.
        return reenumerates.empty() ? true : Take(reenumerates);
    }
    bool ResetUSBController() override
    {
        log.push_back("reset");
        return resets.empty() ? true : Take(resets);
    }
    // Hands out the scripted answers in order and removes each one. The list must not be empty,
    // which both callers check first.
    static bool Take(std::vector<bool>& answers)
    {
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<bool> reenumerates, resets;
    // A plain vector filled by the worker, so tests read it only once the run is over.
    std::vector<std::string> log;
    std::atomic<long> calls{0};
};

TEST_F(ClockTest, ReenumerationRunsThreePassesAndResetsTheControllerOnce)
{
    struct Row {
        const char* name;
        std::vector<bool> reenumerates, resets;
        std::vector<std::string> log;
    };
    // A reset is tried only after a re-enumeration that succeeded, and no more once one reset has
    // succeeded. In the second row the first pass fails, so the reset moves to the second pass; in
    // the third row two resets fail, so every pass tries one.
    const Row rows[] = {
        {"reset at the first pass", {}, {}, {"reenumerate", "reset", "reenumerate", "reenumerate"}},
        {"no reset while the re-enumeration fails", {false, true, true}, {}, {"reenumerate", "reenumerate", "reset", "reenumerate"}},
        {"a failed reset is tried again", {}, {false, false, true}, {"reenumerate", "reset", "reenumerate", "reset", "reenumerate", "reset"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Devices devices;
        devices.reenumerates = row.reenumerates;
        devices.resets = row.resets;
        StopSignal stop;
        const uint64_t used = RunOnClock(clock, 10000, [&] { AdapterReenumerationThread(devices, stop); },
                                         [&] { return devices.calls.load(); });
        EXPECT_EQ(devices.log, row.log);
        EXPECT_EQ(used, 30000u);  // 10 s after every pass, the last too
    }
}

TEST_F(ClockTest, ReenumerationEndsAtAStopRequest)
{
    Devices devices;
    WorkerThread thread;
    thread.Start([&](StopSignal& stop) { AdapterReenumerationThread(devices, stop); });
    // A waiter on the clock means that the first pass is done and the thread sleeps. Stopping
    // earlier could cut the pass short and make the log below depend on timing.
    ASSERT_TRUE(WaitReal([&] { return clock.Waiters() > 0; }));
    thread.Stop();  // no time passes
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(devices.log, (std::vector<std::string>{"reenumerate", "reset"}));
}

TEST_F(ClockTest, PostsAreRetriedThirtyTimesASecondApart)
{
    struct Row {
        int failures;
        bool posted;
        int tries;
        uint64_t ms;
    };
    // The sleeps lie between the tries, with none after the last: 30 tries make 29 sleeps, so
    // success at the 30th and final failure both take 29000 ms. Two failures mean three tries and
    // 2000 ms.
    for (const Row& row : {Row{0, true, 1, 0}, Row{2, true, 3, 2000}, Row{29, true, 30, 29000}, Row{30, false, 30, 29000}}) {
        SCOPED_TRACE(row.failures);
        std::atomic<int> tries{0};
        bool posted = false;
        const uint64_t used = RunOnClock(clock, 1000, [&] {
            // The count goes up before the comparison, so try number failures + 1 is the first to
            // succeed.
            posted = PostWithRetries([&] { return ++tries > row.failures; }, "fail 0x%x\r\n", [] { return 5u; });
        }, [&] { return long(tries.load()); });
        EXPECT_EQ(posted, row.posted);
        EXPECT_EQ(tries.load(), row.tries);
        EXPECT_EQ(used, row.ms);
    }
}

TEST_F(ClockTest, RemovalCancelsASynchronisationThenWaitsForTheUnregistrationThenPosts)
{
    struct Row {
        bool syncRunning;
        int unregisteredAfter;  // polls answering 0 before 1 (99: never)
        std::vector<std::string> log;
        uint64_t ms;
    };
    // Each poll answering 0 is followed by a sleep of 200 ms. Three such polls take 600 ms and the
    // fourth, answering 1, leads straight to the post; with no answer of 1 at all, 21 polls take
    // 4200 ms.
    const Row rows[] = {
        {true, 0, {"cancel sync", "poll", "post"}, 0},
        {false, 3, {"poll", "poll", "poll", "poll", "post"}, 600},
        {false, 99, std::vector<std::string>(21, "poll"), 4200},
    };
    for (const Row& row : rows) {
        std::vector<std::string> log;
        std::atomic<int> polls{0};
        AdapterPosts posts;
        posts.syncRunning = [&] { return row.syncRunning; };
        posts.cancelSync = [&] { log.push_back("cancel sync"); };
        posts.unregisterEnabled = [&] {
            log.push_back("poll");
            // Compares the count before this poll: with 3, the counts 0, 1 and 2 answer 0 and the
            // fourth poll answers 1.
            return int32_t(polls++ >= row.unregisteredAfter ? 1 : 0);
        };
        posts.post = [&] {
            log.push_back("post");
            return true;
        };
        posts.lastError = [] { return 0u; };
        // True is expected in the row that times out as well, since the result there still comes
        // with a post that succeeded.
        const uint64_t used = RunOnClock(clock, 200, [&] { EXPECT_TRUE(AnnounceDeviceRemoval(posts)); }, [&] { return long(polls.load()); });
        std::vector<std::string> expected = row.log;
        if (row.unregisteredAfter == 99)
            expected.push_back("post");  // the 21st sleep ends the wait, whatever the stack says
        EXPECT_EQ(log, expected);
        EXPECT_EQ(used, row.ms);
    }
}

} // namespace

/*
 * Checks how requests behave when replies are late, have the wrong size, or the device is gone.
 * Timeouts and the reopening poll run on a manual clock, so a test first waits until a thread is
 * blocked on that clock and then advances it. Requests that would block run on their own thread,
 * while the simulator withholds, shortens or releases replies by opcode.
 */
#include "support/sim_binding.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using testsupport::StackTest;
using testsupport::WaitUntil;

class Transport : public StackTest {};

TEST_F(Transport, WithheldReplyGivesFailedAfterTenSecondsAndFreesTheLock)
{
    // Installed before Start(), so the library's waits are on this clock from the beginning.
    seams::ManualClock& clock = UseManualClock();
    Start();
    sim.WithholdReplies(0x1001F);
    // -1 is neither the failure value 0 nor the real version 4, so it means the call has not
    // returned.
    std::atomic<int> version{-1};
    std::thread caller([&] { version = BTME_GetBtVersion(); });
    // Advancing before the caller waits could leave it with a deadline that the later steps never
    // reach.
    ASSERT_TRUE(WaitUntil([&] { return clock.Waiters() == 1; }));
    clock.Advance(9999);
    // Real time, to let a caller that woke too early store its result before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(version, -1); // still waiting
    // 9999 + 1 reaches 10000 ms, the exact limit.
    clock.Advance(1);
    caller.join();
    EXPECT_EQ(version, 0); // the default of a failed request

    // the lock is free; the late reply, arriving while the next request waits, is not
    // taken for that request's reply
    sim.WithholdReplies(0x10008);
    _BD_ADDR address{};
    std::atomic<int> status{-1};
    std::thread next([&] { status = BTME_ReadLocalBdAddr(&address); });
    // The address request must already be waiting when both replies are released, or the stale one
    // would not compete with it.
    ASSERT_TRUE(WaitUntil([&] { return clock.Waiters() == 1; }));
    sim.ReleaseWithheld(); // the version reply first, then the address reply
    next.join();
    EXPECT_EQ(status, BT_STATUS_SUCCESS);
    EXPECT_EQ(address.addr[5], 0x00);
    EXPECT_EQ(address.addr[0], 0x01); // 00:1B:DC:0F:10:01, not the version's reply
    EXPECT_EQ(BTME_GetBtVersion(), 4);
}

TEST_F(Transport, ReplyOfAnyOtherSizeGivesFailed)
{
    Start();
    for (size_t size : {size_t(0), size_t(8), size_t(2063)}) {
        SCOPED_TRACE(size);
        sim.ShortenReplies(0x10008, size);
        _BD_ADDR address{};
        EXPECT_EQ(BTME_ReadLocalBdAddr(&address), BT_STATUS_FAILED);
        EXPECT_EQ(address.addr[0], 0); // no result read from a failed reply
    }
    // The same call succeeds once the reply has exactly the request's size, so size alone decides
    // the failures above.
    sim.ShortenReplies(0x10008, sizeof(BtCoreRequest));
    _BD_ADDR address{};
    EXPECT_EQ(BTME_ReadLocalBdAddr(&address), BT_STATUS_SUCCESS);
}

TEST_F(Transport, PulledDeviceFailsRequestsUntilTheThreadReopensIt)
{
    seams::ManualClock& clock = UseManualClock();
    testsupport::StackRecorder recorder;
    Start();
    WbtmeRegistration* presence = nullptr;
    WbtmeRegistration* other = nullptr;
    ASSERT_EQ(WBTME_RegisterCallback(recorder.CallbackOf(0), &presence), BT_STATUS_SUCCESS);
    ASSERT_EQ(WBTME_RegisterCallback(recorder.CallbackOf(1), &other), BT_STATUS_SUCCESS);
    ASSERT_EQ(WBTME_SetEventMask(presence, BTME_MASK_PRESENCE), BT_STATUS_SUCCESS);
    // Every bit except 0x40000000. This second registration must hear nothing of the presence
    // changes, which is why the event counts below stay at 1 and 2 and both events belong to node
    // 0.
    ASSERT_EQ(WBTME_SetEventMask(other, 0xBFFFFFFF), BT_STATUS_SUCCESS);
    testsupport::LibraryTraces traces;

    sim.SetPresent(false);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events().size() == 1; }));
    auto gone = recorder.Events()[0];
    EXPECT_EQ(gone.node, 0);
    EXPECT_EQ(gone.code, STACK_EVENT_PRESENCE);
    // The flag is 1 when the device goes and 0 when it returns.
    EXPECT_EQ(gone.presenceFlag, 1u);
    EXPECT_EQ(BTME_CancelInquiry(), BT_STATUS_FAILED);

    const int opensBefore = opens;
    ASSERT_TRUE(WaitUntil([&] { return clock.Waiters() == 1; })); // the thread's 1 s poll
    clock.Advance(1000);
    // One poll makes one attempt to open. Waiting for the thread to block again ensures that the
    // next advance wakes it.
    ASSERT_TRUE(WaitUntil([&] { return opens == opensBefore + 1 && clock.Waiters() == 1; }));
    EXPECT_EQ(BTME_CancelInquiry(), BT_STATUS_FAILED); // still absent

    sim.SetPresent(true);
    clock.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events().size() == 2; }));
    EXPECT_EQ(recorder.Events()[1].node, 0);
    EXPECT_EQ(recorder.Events()[1].presenceFlag, 0u);
    EXPECT_EQ(BTME_CancelInquiry(), BT_STATUS_SUCCESS);
    const std::string text = traces.Text();
    EXPECT_NE(text.find("BtCoreApi:  Read failed.  Closing stack\n"), std::string::npos);
    EXPECT_NE(text.find("BtCoreApi: CallbackThread indicating BTRS_NOT_PRESENT\n"), std::string::npos);
    EXPECT_NE(text.find("BtCoreApi: CallbackThread Checking for BT stack\n"), std::string::npos);
    EXPECT_NE(text.find("BtCoreApi: CallbackThread indicating BTRS_PRESENT\n"), std::string::npos);
}

} // namespace

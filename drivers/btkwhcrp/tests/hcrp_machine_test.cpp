/*
 * Tests the link and port state machines row by row: a case forces the starting states, scripts
 * the stack's answers, feeds one event, and compares the stack calls made and the states reached.
 * The machines drive each other, so both states are checked: an opened channel moves the port to
 * connected, and a write on demand starts the link. The last test needs no device and runs
 * RunMachine on a small table of its own to show what happens when a handler re-enters it.
 */
#include "hcrp_fixture.h"

#include "state_machine.h"

#include "byte_layout.h"

namespace hcrp_test {
namespace {

using stackbus::kPending;
using stackbus::kSuccess;

class Machines : public HcrpDevice {
protected:
    // Holds sendLock for the whole run of the link machine, including the stack calls its handlers
    // make. The port test calls FeedPort without taking this lock.
    NTSTATUS FeedLinkLocked(int event)
    {
        wdf::WaitLockAcquire(Dx()->sendLock);
        NTSTATUS status = hcrp::FeedLink(Dx(), event);
        wdf::WaitLockRelease(Dx()->sendLock);
        return status;
    }
    std::vector<std::string> StackCalls()
    {
        std::vector<std::string> out;
        // Interface queries are left out, so the tables list only the calls that handlers make, in
        // order.
        for (const auto& c : bus->Calls())
            if (c.slot.rfind("Query.", 0) != 0)
                out.push_back(c.slot);
        return out;
    }
};

// Link machine, client role: (state, event) -> handlers run (as stack calls), final state.
TEST_F(Machines, LinkMachineTable)
{
    using namespace hcrp;
    // The states are 0 idle, 1 connecting, 2 connected and 3 disconnecting. A stack call without a
    // scripted answer succeeds at once, so in the first row Link.Hold succeeds and the same run
    // goes on to HcrpClient.Open, while in the second a pending hold ends the run after one call.
    // An event can also chain through several handlers: a channel closed while connected closes,
    // releases and reports the disconnect before the machine is idle again.
    const struct {
        const char* name;
        int state, event;
        std::vector<std::pair<std::string, stackbus::BtStatus>> answers;
        std::vector<std::string> calls;
        int finalState;
        int finalPort;
    } kCases[] = {
        {"idle connect: link up at once, channel open pending", 0, LinkConnect, {{"HcrpClient.Open", kPending}},
         {"Link.Hold", "Connection.ConnectionHandle", "HcrpClient.Open"}, 1, 0},
        {"idle connect: link pending", 0, LinkConnect, {{"Link.Hold", kPending}}, {"Link.Hold"}, 1, 0},
        {"idle connect refused ends in link lost", 0, LinkConnect, {{"Link.Hold", 1}},
         {"Link.Hold", "ProfileService.Disconnected"}, 0, 0},
        {"idle disconnect", 0, LinkDisconnect, {}, {}, 0, 0},
        {"idle link up", 0, LinkUp, {}, {}, 0, 0},
        {"idle channel open", 0, ChannelOpen, {}, {}, 0, 0},
        {"connecting connect", 1, LinkConnect, {}, {}, 1, 0},
        {"connecting disconnect", 1, LinkDisconnect, {}, {"ProfileService.Disconnected"}, 0, 0},
        {"connecting link up opens the channel", 1, LinkUp, {{"HcrpClient.Open", kPending}}, {"HcrpClient.Open"}, 1, 0},
        {"connecting channel refused", 1, LinkUp, {{"HcrpClient.Open", 1}}, {"HcrpClient.Open", "ProfileService.Disconnected"}, 0, 0},
        {"connecting link failed", 1, LinkFailed, {}, {"ProfileService.Disconnected"}, 0, 0},
        {"connecting link down", 1, LinkDown, {}, {"ProfileService.Disconnected"}, 0, 0},
        {"connecting channel open", 1, ChannelOpen, {}, {"ProfileService.Connected"}, 2, 2},
        {"connecting channel closed", 1, ChannelClosed, {}, {"Link.Release", "ProfileService.Disconnected"}, 0, 0},
        {"connecting unused event", 1, LinkUnused, {}, {}, 1, 0},
        {"connected connect", 2, LinkConnect, {}, {}, 2, 0},
        {"connected disconnect closes the channel", 2, LinkDisconnect, {}, {"HcrpClient.Close"}, 3, 0},
        {"connected channel closed", 2, ChannelClosed, {},
         {"HcrpClient.Close", "Link.Release", "ProfileService.Disconnected"}, 0, 0},
        {"connected link down", 2, LinkDown, {}, {"ProfileService.Disconnected"}, 0, 0},
        {"connected link up", 2, LinkUp, {}, {}, 2, 0},
        {"disconnecting connect", 3, LinkConnect, {}, {}, 3, 0},
        {"disconnecting disconnect", 3, LinkDisconnect, {}, {}, 3, 0},
        {"disconnecting link failed", 3, LinkFailed, {}, {"ProfileService.Disconnected"}, 0, 0},
        {"disconnecting link down", 3, LinkDown, {}, {"ProfileService.Disconnected"}, 0, 0},
        {"disconnecting channel closed", 3, ChannelClosed, {}, {"Link.Release", "ProfileService.Disconnected"}, 0, 0},
        // the link ends even so: nothing waits for a link-down the stack will not send
        {"disconnecting channel closed, release refused", 3, ChannelClosed, {{"Link.Release", 1}},
         {"Link.Release", "ProfileService.Disconnected"}, 0, 0},
    };
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The states are written directly, so a row does not depend on how the one before it
        // ended. Starting the port at 0 makes its move to 2 on ChannelOpen visible.
        km::AtomicExchange(&Dx()->linkMachine.state, c.state);
        km::AtomicExchange(&Dx()->portMachine.state, 0);
        for (const auto& a : c.answers)
            bus->Answer(a.first, a.second);
        bus->ClearCalls();
        FeedLinkLocked(c.event);
        EXPECT_EQ(StackCalls(), c.calls);
        EXPECT_EQ(LinkState(), c.finalState);
        EXPECT_EQ(PortState(), c.finalPort);
        // An answer the row did not use up must not reach the next one.
        bus->ClearAnswers();
    }
    km::AtomicExchange(&Dx()->linkMachine.state, 0);
}

// Port machine, client role.
TEST_F(Machines, PortMachineTable)
{
    using namespace hcrp;
    // The port states are 0 idle, 1 connecting, 2 connected and 3 closing. The three numbers
    // before the event's effect are port, link and event, and the port follows the link it finds:
    // the same write on an idle port ends in 0, 1 or 2 as the link is 0, 1 or 2. Only with connect
    // on demand does it start the link itself.
    const struct {
        const char* name;
        bool onDemand;
        int port, link, event;
        int finalPort, finalLink;
        std::vector<std::string> calls;
    } kCases[] = {
        {"write with the link down fails", false, 0, 0, WriteStarts, 0, 0, {}},
        {"write while connected", false, 0, 2, WriteStarts, 2, 2, {}},
        {"write while connecting waits", false, 0, 1, WriteStarts, 1, 1, {}},
        {"write on demand connects", true, 0, 0, WriteStarts, 1, 1, {"Link.Hold"}},
        {"idle cancelled", false, 0, 0, RequestCancelled, 0, 0, {}},
        {"idle last close", false, 0, 0, LastClose, 0, 0, {}},
        {"idle connected", false, 0, 2, PortConnected, 2, 2, {}},
        {"connecting cancelled", false, 1, 0, RequestCancelled, 0, 0, {}},
        {"connecting connected", false, 1, 2, PortConnected, 2, 2, {}},
        {"connecting connection lost", false, 1, 0, ConnectionLost, 0, 0, {}},
        {"connected last close on demand disconnects", true, 2, 2, LastClose, 0, 3, {"HcrpClient.Close"}},
        {"connected last close", false, 2, 2, LastClose, 0, 2, {}},
        {"connected connection lost", false, 2, 0, ConnectionLost, 0, 0, {}},
        {"closing connected goes back through last close", false, 3, 2, PortConnected, 0, 2, {}},
        {"closing connection lost", false, 3, 0, ConnectionLost, 0, 0, {}},
    };
    Configure(stackbus::ProfHcrpClient);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The flag is changed in the running device's working configuration, so one start serves
        // the rows with and without connect on demand.
        bytes::WriteLE32(Dx()->workingConfig + kConfigConnectOnDemand, c.onDemand ? 1 : 0);
        km::AtomicExchange(&Dx()->linkMachine.state, c.link);
        km::AtomicExchange(&Dx()->portMachine.state, c.port);
        // A pending hold stops the on-demand write at connecting, with Link.Hold as its only call;
        // an immediate success would carry on to opening the channel.
        bus->Answer("Link.Hold", kPending);
        bus->ClearCalls();
        FeedPort(Dx(), c.event);
        auto calls = StackCalls();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(PortState(), c.finalPort);
        EXPECT_EQ(LinkState(), c.finalLink);
        bus->ClearAnswers();
    }
    km::AtomicExchange(&Dx()->linkMachine.state, 0);
}

// A run re-entered keeps one pending event; a later one replaces it.
namespace reentry {
std::vector<int> seen;
hcrp::StateMachine machine;
NTSTATUS Record(hcrp::DEVICE_EXTENSION*, int event);
// The rows serve events 0 to 2 in state 0 and name no follow-up event, so the events recorded come
// only from the test's call and from the calls inside Record.
const hcrp::MachineRow kTable[3] = {{Record, 0, hcrp::kNoEvent, hcrp::kNoEvent},
                                    {Record, 0, hcrp::kNoEvent, hcrp::kNoEvent},
                                    {Record, 0, hcrp::kNoEvent, hcrp::kNoEvent}};
NTSTATUS Record(hcrp::DEVICE_EXTENSION* dx, int event)
{
    seen.push_back(event);
    // Only event 0 re-enters. If event 2 did so too, each run would leave another event pending
    // and the machine would not come to rest.
    if (event == 0) {
        EXPECT_EQ(hcrp::RunMachine(&machine, kTable, 3, dx, 1), STATUS_PENDING);
        EXPECT_EQ(hcrp::RunMachine(&machine, kTable, 3, dx, 2), STATUS_PENDING);
    }
    return STATUS_SUCCESS;
}
} // namespace reentry

// Event 0 runs first and its handler asks for 1 and then 2. Both calls return STATUS_PENDING
// without running a handler, and 2 takes the place of 1. When the handler returns, the outer run
// picks up 2, so the record is 0, 2 and event 1 is lost.
TEST(StateMachine, ReentryLeavesOnePendingEventAndTheLaterWins)
{
    // The machine and the record are globals, so both are reset here in case the test is repeated
    // in one process.
    hcrp::InitMachine(&reentry::machine);
    reentry::seen.clear();
    EXPECT_EQ(hcrp::RunMachine(&reentry::machine, reentry::kTable, 3, nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(reentry::seen, (std::vector<int>{0, 2}));
    // The machine has to end inactive with nothing pending, or the next event would be parked
    // instead of run.
    EXPECT_EQ(reentry::machine.active, 0);
    EXPECT_EQ(reentry::machine.pendingEvent, hcrp::kNoEvent);
}

} // namespace
} // namespace hcrp_test

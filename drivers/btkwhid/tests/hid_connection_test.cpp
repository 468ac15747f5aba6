#include "hid_fixture.h"

#include "byte_layout.h"
#include "kernel/km_testing.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace hid_test {
namespace {

using namespace stackbus;
using Connection = HidDevice;

// Has the same name as the driver's own connection type, so the driver's type must be written
// hidbt::HidConnection in here. The helpers go through the mini extension of the node's device
// object, so they work only between StartNode and RemoveNode, which clears that pointer.
class HidConnection : public HidDevice {
protected:
    void StartIdle(bool fetch = false)
    {
        Configure(*node.bus, Record({Bytes(10, 1)}), fetch);
        ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    }
    hidbt::HidConnection* Conn(Node& n) { return Mini(n)->connection; }
    int32_t State(Node& n) { return hidbt::StateOf(Conn(n)); }
    // Writes the state word in place, without the transitions Connect, Disconnect or the events
    // would make: no stack call, no wake-up and no link hold goes with it.
    void SetState(Node& n, int32_t s) { km::AtomicExchange(reinterpret_cast<volatile int32_t*>(StatePtr(n)), s); }
    volatile int32_t* StatePtr(Node& n);
};

// the state sits after the list links and the stack record pointer
volatile int32_t* HidConnection::StatePtr(Node& n)
{
    // Three pointers are 24 bytes in a 64-bit build: two list links and the stack record pointer.
    // A field added before the state in hidbt::HidConnection must be matched here, or SetState
    // overwrites something else.
    return reinterpret_cast<volatile int32_t*>(reinterpret_cast<uint8_t*>(Conn(n)) + 3 * sizeof(void*));
}

TEST_F(HidConnection, ConnectByState)
{
    StartIdle();
    const struct {
        const char* name;
        int32_t state;
        bool explicitRequest;
        stackbus::BtStatus answer;
        // Result of Connect: 0 when already connected, 1 on failure, 2 otherwise. The 2 covers an
        // attempt under way as well as an idle connection left idle because the request was not
        // explicit.
        int want;
        int32_t after;
        size_t connects;
    } kCases[] = {
        {"none fails", hidbt::StateNone, true, kPending, 1, hidbt::StateNone, 0},
        {"connected", hidbt::StateConnected, true, kPending, 0, hidbt::StateConnected, 0},
        {"querying", hidbt::StateQuerying, true, kPending, 2, hidbt::StateQuerying, 0},
        {"connecting", hidbt::StateConnecting, true, kPending, 2, hidbt::StateConnecting, 0},
        {"idle without a reason", hidbt::StateIdle, false, kPending, 2, hidbt::StateIdle, 0},
        {"idle, explicit", hidbt::StateIdle, true, kPending, 2, hidbt::StateConnecting, 1},
        {"idle, busy answer", hidbt::StateIdle, true, kBusy, 2, hidbt::StateConnecting, 1},
        {"idle, refused", hidbt::StateIdle, true, 1, 1, hidbt::StateIdle, 1},
    };
    // Only the last three rows get as far as Hid.Connect. A pending and a busy answer both leave
    // the attempt under way; the plain error 1 takes the state back to idle.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetState(node, c.state);
        node.bus->ClearCalls();
        node.bus->Answer("Hid.Connect", c.answer);
        EXPECT_EQ(hidbt::Connect(Conn(node), c.explicitRequest), c.want);
        EXPECT_EQ(State(node), c.after);
        EXPECT_EQ(node.bus->CallsOf("Hid.Connect").size(), c.connects);
        // The first five rows never use the answer set for them, so it is dropped here before it
        // can reach a later row.
        node.bus->ClearAnswers();
    }
    SetState(node, hidbt::StateIdle);
}

TEST_F(HidConnection, ConnectRetriesInProgressTenTimes)
{
    StartIdle();
    // A default answer holds for repeated calls, which the ten attempts need.
    node.bus->DefaultAnswer("Hid.Connect", kInProgress);
    EXPECT_EQ(hidbt::Connect(Conn(node), true), 1);
    EXPECT_EQ(node.bus->CallsOf("Hid.Connect").size(), 10u);
    // Ten attempts have nine pauses between them, 50 microseconds each: 450 in total, with none
    // after the last.
    EXPECT_EQ(km::test::StalledMicroseconds(), 9u * 50);
    // Giving up lets go of the link once, not once per attempt.
    EXPECT_EQ(node.bus->CallsOf("Link.Release").size(), 1u);
    EXPECT_EQ(State(node), hidbt::StateIdle);
}

TEST_F(HidConnection, DisconnectByState)
{
    StartIdle();
    const struct {
        const char* name;
        int32_t state;
        size_t disconnects;
        int32_t after;
    } kCases[] = {
        {"idle: nothing", hidbt::StateIdle, 0, hidbt::StateIdle},
        {"connected: asks the stack", hidbt::StateConnected, 1, hidbt::StateDisconnecting},
        {"connecting: waits for the connection", hidbt::StateConnecting, 0, hidbt::StateDisconnecting},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetState(node, c.state);
        node.bus->ClearCalls();
        // With kNoLimit the call comes back while the state is still disconnecting, so it does not
        // wait for the link's end and can run on the test's own thread.
        hidbt::Disconnect(Conn(node), hidbt::kNoLimit);
        EXPECT_EQ(node.bus->CallsOf("Hid.Disconnect").size(), c.disconnects);
        // The link is released in all three rows, also from idle, where there is nothing to
        // disconnect.
        EXPECT_EQ(node.bus->CallsOf("Link.Release").size(), 1u);
        EXPECT_EQ(State(node), c.after);
    }
    SetState(node, hidbt::StateIdle);
}

// A disconnect asked for while connecting takes effect when the connection completes.
TEST_F(HidConnection, DisconnectWhileConnectingTakesEffectOnConnect)
{
    StartIdle();
    ASSERT_EQ(hidbt::Connect(Conn(node), true), 2);
    hidbt::Disconnect(Conn(node), hidbt::kNoLimit);
    // The request only moves the state to disconnecting at this point. The stack is asked to
    // disconnect when event 2 arrives, and event 4 then brings the state to idle.
    EXPECT_TRUE(node.bus->CallsOf("Hid.Disconnect").empty());
    node.bus->HidEvent(2, kSuccess, node.bus->Connection());
    EXPECT_EQ(node.bus->CallsOf("Hid.Disconnect").size(), 1u);
    node.bus->HidEvent(4, kSuccess);
    EXPECT_EQ(State(node), hidbt::StateIdle);
    auto disconnected = node.bus->CallsOf("ProfileService.Disconnected");
    ASSERT_EQ(disconnected.size(), 1u);
    EXPECT_EQ(disconnected[0].args[1], 0x1124);
}

// A removal that meets a connection under way closes it as it completes, and its wait ends
// with the link's end, not at its time-out.
TEST_F(HidConnection, DisconnectWaitingForAConnectionEndsWithTheLink)
{
    StartIdle();
    ASSERT_EQ(hidbt::Connect(Conn(node), true), 2);
    node.bus->Answer("Hid.Disconnect", kPending); // the link's end comes as its event
    // With a time limit Disconnect blocks until the link ends, so it needs a thread of its own
    // while this one plays the stack.
    std::thread removal([&] { hidbt::Disconnect(Conn(node), 30000); });
    // The removal must be waiting before the connection completes. Otherwise event 2 could arrive
    // first, and Disconnect would take the path for a connected device instead.
    WaitForWaiter();
    node.bus->HidEvent(2, kSuccess, node.bus->Connection());
    EXPECT_EQ(node.bus->CallsOf("Hid.Disconnect").size(), 1u);
    node.bus->HidEvent(4, kSuccess);
    // a deadline only a fault reaches; the test clock stands still, so only the link's end
    // can wake the wait
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (km::test::Waiters() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(km::test::Waiters(), 0u);
    clock.Advance(30000); // frees a wait the link's end did not
    // Joined before the state is read, and because destroying a std::thread that is still joinable
    // ends the process.
    removal.join();
    EXPECT_EQ(State(node), hidbt::StateIdle);
    // The removal and the event both see the link end, yet the stack is told only once.
    EXPECT_EQ(node.bus->CallsOf("ProfileService.Disconnected").size(), 1u);
}

// Each row forces a state, raises one event and compares the complete, ordered list of stack
// calls, so an extra or reordered call fails the row as well. The first row is accepted because
// Configure stored the bus's own remote address in the profile info.
TEST_F(HidConnection, EventTable)
{
    StartIdle();
    uint8_t report[4] = {1, 9, 9, 9};
    const uint8_t unplug[1] = {5};
    const uint8_t bootProtocol[2] = {0xE0, 1};
    const struct {
        const char* name;
        int32_t state;
        uint8_t code;
        const void* data;
        uint16_t length;
        int32_t after;
        std::vector<std::string> calls;
    } kCases[] = {
        {"request from the configured device", hidbt::StateIdle, 1, nullptr, 0, hidbt::StateConnecting,
         {"Connection.RemoteAddress", "Hid.Accept"}},
        {"request while fetching the record", hidbt::StateQuerying, 1, nullptr, 0, hidbt::StateQuerying,
         {"Connection.RemoteAddress", "Hid.Reject"}},
        {"connected", hidbt::StateConnecting, 2, nullptr, 0, hidbt::StateConnected,
         {"Connection.RemoteAddress", "ProfileService.Connected"}},
        {"disconnected while connected", hidbt::StateConnected, 4, nullptr, 0, hidbt::StateIdle, {"ProfileService.Disconnected"}},
        {"disconnected while idle", hidbt::StateIdle, 4, nullptr, 0, hidbt::StateIdle, {}},
        {"disconnected while fetching", hidbt::StateQuerying, 4, nullptr, 0, hidbt::StateQuerying, {}},
        {"virtual cable unplug", hidbt::StateConnected, 6, unplug, 1, hidbt::StateIdle, {"Hid.Disconnect"}},
        {"protocol notice", hidbt::StateConnected, 6, bootProtocol, 2, hidbt::StateConnected,
         {"Hid.Up", "ProfileService.ReportState"}},
        {"input report", hidbt::StateConnected, 9, report, 4, hidbt::StateConnected, {}},
        {"idle report", hidbt::StateConnected, 3, nullptr, 0, hidbt::StateConnected, {}},
        {"unknown event", hidbt::StateConnected, 7, nullptr, 0, hidbt::StateConnected, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetState(node, c.state);
        node.bus->ClearCalls();
        const void* data = c.data ? c.data : node.bus->Connection();
        node.bus->HidEvent(c.code, kSuccess, data, c.length);
        std::vector<std::string> calls;
        for (const auto& call : node.bus->Calls())
            calls.push_back(call.slot);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(State(node), c.after);
    }
    // the unplug marked the stored record, which the stack learns at removal
    SetState(node, hidbt::StateIdle);
    node.bus->ClearCalls();
    // Removed here rather than at tear-down because the report to check is made during removal.
    // RemoveNode also takes the node off the started list, so tear-down does not remove it again.
    RemoveNode(node);
    auto reports = node.bus->CallsOf("ProfileService.ReportProfileInfo");
    ASSERT_FALSE(reports.empty());
    // The record starts at byte 24 of the profile info, where Configure copies it, and its first
    // byte holds the flags. Byte 8 of the record must be zero after the unplug.
    EXPECT_EQ(reports[0].data[24] & hidbt::kFlagUnplugged, hidbt::kFlagUnplugged);
    EXPECT_EQ(reports[0].data[24 + 8], 0);
}

// A device configured on another node connects through this node's stack record: the two
// connections exchange their records and the other node accepts.
TEST_F(HidConnection, ConnectionForAnotherNodeSwapsStackRecords)
{
    StartIdle();
    // A local whose address StartNode keeps in the started list, so it has to be removed before
    // the test returns.
    Node other;
    other.bus = std::make_unique<busstandin::BusStandIn>();
    const uint8_t otherAddress[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    Configure(*other.bus, Record({Bytes(10, 1)}), false, otherAddress);
    ASSERT_EQ(StartNode(other), STATUS_SUCCESS);
    // Both pointers are taken before the exchange: afterwards the record called mine belongs to
    // the other node's connection, and theirs to this one's.
    void* mine = node.bus->HidStackRecord();
    void* theirs = other.bus->HidStackRecord();
    ASSERT_NE(mine, theirs);

    // the caller on this node's record is the other node's device
    std::memcpy(node.bus->remoteAddress, otherAddress, 6);
    node.bus->HidEvent(1, kSuccess, node.bus->Connection());
    auto accepts = other.bus->CallsOf("Hid.Accept");
    ASSERT_EQ(accepts.size(), 1u);
    // The other node accepts on the record the request came in on, not on the one it started with.
    EXPECT_EQ(accepts[0].args[0], int64_t(reinterpret_cast<uintptr_t>(mine)));
    EXPECT_TRUE(node.bus->CallsOf("Hid.Accept").empty());
    // events on the exchanged record now reach the other node's connection
    uint8_t buffer[4];
    km::Irp* read = Ioctl(other, hid::IOCTL_HID_READ_REPORT, buffer, 4);
    const uint8_t report[4] = {1, 2, 3, 4};
    // Raised on this node's bus but on the exchanged record, so it has to complete the read
    // waiting at the other node.
    node.bus->HidEvent(9, kSuccess, report, 4, mine);
    EXPECT_EQ(km::IrpStatus(read), STATUS_SUCCESS);

    // a caller configured nowhere is rejected
    const uint8_t stranger[6] = {1, 1, 1, 1, 1, 1};
    std::memcpy(node.bus->remoteAddress, stranger, 6);
    // This connection now holds the other record, so the request is raised on that one and the
    // rejection shows up on this node's bus.
    node.bus->HidEvent(1, kSuccess, node.bus->Connection(), 0, theirs);
    EXPECT_EQ(node.bus->CallsOf("Hid.Reject").size(), 1u);
    // the stack records are freed by the connections that hold them at removal
    RemoveNode(other);
    EXPECT_EQ(other.bus->TotalReferences(), 0);
}

TEST_F(HidConnection, StateQuery)
{
    StartIdle();
    // Filled with 0xEE so that a zero found later was written by the query.
    Bytes state(kStateRecordBytes, 0xEE);
    // before the record is known the callbacks are not handed over
    EXPECT_FALSE(node.bus->HasProfileCallbacks());
    uint8_t out[9];
    Ioctl(node, hid::IOCTL_HID_GET_DEVICE_DESCRIPTOR, out, 9);
    ASSERT_TRUE(node.bus->HasProfileCallbacks());
    // Makes the first query see the link as not up, giving 0 in the first byte. The second query,
    // without this answer, gives 1.
    node.bus->Answer("Hid.Up", 1);
    EXPECT_EQ(node.bus->QueryState(state.data()), kSuccess);
    EXPECT_EQ(state[0], 0);
    std::string description;
    // The description starts at byte 162 in 16-bit units. The loop takes the low byte of each and
    // stops at the first that is zero.
    for (size_t i = 162; state[i]; i += 2)
        description += char(state[i]);
    EXPECT_EQ(description, "Bluetooth HID Device");
    node.bus->QueryState(state.data());
    EXPECT_EQ(state[0], 1);
    EXPECT_EQ(Bytes(state.begin() + 2, state.begin() + 8), Bytes(node.bus->remoteAddress, node.bus->remoteAddress + 6));
    EXPECT_EQ(bytes::ReadLE16(&state[8]), 0x1124);
    // the stack's connect request connects explicitly
    node.bus->Answer("Hid.Connect", kPending);
    // An idle connection stays idle without an explicit request, so reaching the connecting state
    // shows that this one counted as explicit.
    EXPECT_EQ(node.bus->ConnectRequest(nullptr), 2);
    EXPECT_EQ(State(node), hidbt::StateConnecting);
    SetState(node, hidbt::StateIdle);
}

TEST_F(HidConnection, OutputReportRecordsAreFreedWhenTheStackHandsThemBack)
{
    StartIdle();
    // Output reports are sent only while connected, so the connection is completed first.
    node.bus->HidEvent(2, kSuccess, node.bus->Connection());
    Bytes data{3, 4};
    hid::HID_XFER_PACKET packet{data.data(), 2, 3};
    Ioctl(node, hid::IOCTL_HID_WRITE_REPORT, &packet, 0);
    auto calls = node.bus->CallsOf("Hid.OutputReport");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], 2); // the transfer record's type
    auto* transfer = reinterpret_cast<uint8_t*>(uintptr_t(calls[0].args[3]));
    // Counted after the write, while the transfer record and its copy of the data are both
    // allocated. Handing the record back must free exactly these two.
    const size_t live = km::test::LivePoolBlocks();
    transfer[0] = 3; // the stack marks it done
    node.bus->HidEvent(8, kSuccess, transfer, uint16_t(stackbus::kHidTransferBytes));
    EXPECT_EQ(km::test::LivePoolBlocks(), live - 2); // the record and its copy
    SetState(node, hidbt::StateIdle);
}

} // namespace
} // namespace hid_test

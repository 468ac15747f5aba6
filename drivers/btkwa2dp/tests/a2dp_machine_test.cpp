// The link's bring-up, its state machine against the scripted bus, the stack's callbacks and
// the operations of the wave stream.

#include "a2dp_fixture.h"

#include "kernel/km_testing.h"

#include <chrono>
#include <cstring>
#include <functional>

namespace a2dp_test {
namespace {

using namespace a2dp;

std::string EndpointName(const uint8_t* status)
{
    std::string name;
    for (size_t i = 0; i < 64 && status[kStatusEndpointName + 2 * i]; ++i)
        name += char(status[kStatusEndpointName + 2 * i]);
    return name;
}

TEST_F(A2dpLinkTest, BringUpRegistersTheEndpointForTheRole)
{
    struct Case {
        uint32_t role;
        Bytes capabilities;
        uint8_t endpointType;
        const char* name;
    } const kCases[] = {
        {4, {0x1F, 0xFF, 0x12, 0x21}, 0, "Bluetooth A2DP Source Device"},
        {5, {0xFF, 0xFF, 0x12, 0x21}, 1, "Bluetooth A2DP Sink Device"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.role);
        TearDownLink();
        delete link;
        link = new CA2dpLink();
        ConstructLink(link);
        bus->ClearCalls();
        SetRole(c.role);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        EXPECT_EQ(State(), StateIdle);
        auto reg = Calls("Avdtp.Register");
        ASSERT_EQ(reg.size(), 1u);
        EXPECT_EQ(reg[0].data, c.capabilities);
        EXPECT_EQ(link->streamRecord[stackbus::kStreamEndpointTypeOffset], c.endpointType);
        uint8_t status[kStatusRecordBytes];
        ASSERT_EQ(bus->QueryState(status), stackbus::kSuccess);
        EXPECT_EQ(EndpointName(status), c.name);
        // queries in order, each referenced once
        std::vector<std::string> queries;
        for (const auto& call : bus->Calls())
            if (call.slot.rfind("Query.", 0) == 0)
                queries.push_back(call.slot);
        EXPECT_EQ(queries, (std::vector<std::string>{"Query.StackIf92CE5343", "Query.StackIf2333542F",
                                                     "Query.StackIfD0E118CC", "Query.StackIfD1313C41"}));
        EXPECT_EQ(bus->TotalReferences(), 4);
    }
}

TEST_F(A2dpLinkTest, BringUpFailuresUndoWhatWasDone)
{
    // the callbacks' registration is the last step: the endpoint is deregistered again
    bus->Answer("ProfileService.RegisterCallbacks", stackbus::kNoResources);
    EXPECT_EQ(BringUp(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Calls("Avdtp.Deregister").size(), 1u);
    EXPECT_EQ(Calls("ProfileService.DeregisterCallbacks").size(), 0u);
    EXPECT_EQ(State(), StateUnregistered);
    EXPECT_EQ(link->bringUpCount, 0u);
    EXPECT_TRUE(km::EventIsSet(&link->eventWorkIdle));
}

TEST_F(A2dpLinkTest, MissingInterfaceFailsBringUp)
{
    bus->missingInterfaces = {"StackIfD1313C41"};
    EXPECT_EQ(BringUp(), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Calls("Avdtp.Register").size(), 0u);
}

// The stack is never left holding callbacks into a link whose bring-up failed.
TEST_F(A2dpLinkTest, UnknownRoleFailsTheLastStepWithoutCallbacks)
{
    SetRole(11);
    EXPECT_EQ(BringUp(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Calls("ProfileService.RegisterCallbacks").size(), 0u);
    EXPECT_FALSE(bus->HasProfileCallbacks());
    EXPECT_EQ(Calls("Avdtp.Deregister").size(), 1u);
}

TEST_F(A2dpLinkTest, ConnectAndDisconnectRequests)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    EXPECT_EQ(bus->DisconnectRequest(), stackbus::kNoConnection);
    Connect();
    auto connect = Calls("Avdtp.Connect");
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(connect[0].data, (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    ASSERT_EQ(Calls("ProfileService.Connected").size(), 1u);
    EXPECT_EQ(Calls("ProfileService.Connected")[0].args[1], 0x110B);
    EXPECT_EQ(subdevices.installs, 1);
    uint8_t status[kStatusRecordBytes];
    bus->QueryState(status);
    EXPECT_EQ(status[kStatusConnected], 1);
    EXPECT_EQ(Bytes(status + kStatusAddress, status + kStatusAddress + 6), Bytes(bus->remoteAddress, bus->remoteAddress + 6));

    // in use: answered 5, nothing changes
    uint8_t other[kConnectionInfoBytes] = {1};
    EXPECT_EQ(bus->ConnectRequest(other), stackbus::kInUse);
    Settle();
    EXPECT_EQ(Calls("Avdtp.Connect").size(), 1u);

    // disconnect: the abort answered at once chains the disconnection
    EXPECT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    Settle();
    EXPECT_EQ(Calls("Avdtp.Abort").size(), 1u);
    EXPECT_EQ(State(), StateIdle);
    EXPECT_EQ(subdevices.removals, 1);
    bus->QueryState(status);
    EXPECT_EQ(status[kStatusConnected], 0);
    EXPECT_EQ(Bytes(status + kStatusAddress, status + kStatusAddress + 6), Bytes(6, 0));
    EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);
}

// A connect the stack refuses, at once or by its failure event while connecting, frees the
// link and tells the stack the device's link is down; the next connect request is served.
TEST_F(A2dpLinkTest, RefusedConnectFreesTheLinkForTheNextRequest)
{
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        bus->Answer("Avdtp.Connect", atOnce ? stackbus::kFailed : stackbus::kPending);
        uint8_t info[kConnectionInfoBytes] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
        ASSERT_EQ(bus->ConnectRequest(info), stackbus::kPending);
        Settle();
        if (!atOnce) {
            EXPECT_EQ(State(), StateConnecting);
            bus->StreamEvent(10, 1);
            Settle();
        }
        EXPECT_EQ(State(), StateIdle);
        EXPECT_EQ(link->linkInUse, 0);
        EXPECT_EQ(Calls("ProfileService.Connected").size(), 0u);
        auto disconnected = Calls("ProfileService.Disconnected");
        ASSERT_EQ(disconnected.size(), 1u);
        EXPECT_EQ(disconnected[0].data, (Bytes{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}));
        EXPECT_EQ(Bytes(link->statusRecord + kStatusAddress, link->statusRecord + kStatusAddress + 6), Bytes(6, 0));

        Connect();
        EXPECT_EQ(Calls("Avdtp.Connect").size(), 2u);
        EXPECT_EQ(Calls("ProfileService.Connected").size(), 1u);
        TearDownLink();
        bus->ClearCalls();
        RenewLink();
    }
}

// A link's up and down are reported for one device: the one the stack names, else the one its
// connect named; an incoming link that ends before it came up is reported for no device, not the
// service's default one.
TEST_F(A2dpLinkTest, LinksEndsAreReportedForTheDeviceItCameUpFor)
{
    const Bytes asked = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    const Bytes named(bus->remoteAddress, bus->remoteAddress + 6);
    struct Case {
        const char* name;
        bool incoming;
        bool stackNamesDevice;
        Bytes connected; // empty: never reported up
        Bytes disconnected;
    } const kCases[] = {
        {"incoming, released before it came up", true, true, {}, Bytes(6, 0)},
        {"outgoing, the stack names the device", false, true, named, named},
        {"outgoing, the stack names no device", false, false, asked, asked},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // the service's default device, which no end is reported for
        std::memset(bus->profileInfo.raw + kConnectionInfoOffset, 0xDD, 6);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        if (!c.stackNamesDevice)
            bus->DefaultAnswer("Avdtp.RemoteDevice", stackbus::kFailed);
        if (c.incoming) {
            CodecEvent(1, {0x11, 0x15, 0x12, 0x21});
            ASSERT_EQ(State(), StateConnecting);
            bus->StreamEvent(7);
            Settle();
        } else {
            uint8_t info[kConnectionInfoBytes] = {};
            std::memcpy(info, asked.data(), asked.size());
            ASSERT_EQ(bus->ConnectRequest(info), stackbus::kPending);
            Settle();
            ASSERT_EQ(State(), StateConnected);
            ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
            Settle();
        }
        EXPECT_EQ(State(), StateIdle);
        auto connected = Calls("ProfileService.Connected");
        ASSERT_EQ(connected.size(), c.connected.empty() ? 0u : 1u);
        if (!c.connected.empty())
            EXPECT_EQ(connected[0].data, c.connected);
        auto disconnected = Calls("ProfileService.Disconnected");
        ASSERT_EQ(disconnected.size(), 1u);
        EXPECT_EQ(disconnected[0].data, c.disconnected);
        TearDownLink();
        bus->ClearCalls();
        bus->ClearAnswers();
        RenewLink();
    }
}

// A connect request that meets a link that is not idle cannot run: a link going down (its abort
// not answered yet), an incoming link coming up, or a link that is up whose disconnect request
// gave the link's use back and waits at the gate behind an operation. The stack, told it was
// pending, hears it end as a disconnection of the device it named, the other link is left as
// it was, and a later connect is served.
TEST_F(A2dpLinkTest, ConnectMeetingALinkNotIdleIsAnsweredAsDisconnected)
{
    const Bytes device = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
    std::future<NTSTATUS> disconnect;
    const auto disconnectAtTheGate = [&] {
        ASSERT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS); // an operation holds it
        disconnect = Async([&] { return NTSTATUS(bus->DisconnectRequest()); });
        WaitForWaiter();
    };
    const auto releaseTheGate = [&] {
        km::SetEvent(&link->operationGate);
        EXPECT_EQ(disconnect.get(), NTSTATUS(stackbus::kPending));
        Settle();
    };
    const auto released = [&] {
        bus->StreamEvent(7);
        Settle();
    };
    struct Case {
        const char* name;
        std::function<void()> meet;
        int32_t state;
        std::function<void()> end; // the other link's end
    } const kCases[] = {
        {"going down",
         [&] {
             Connect();
             bus->Answer("Avdtp.Abort", stackbus::kPending);
             ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
             Settle();
         },
         StateDisconnecting, released},
        {"incoming coming up", [&] { CodecEvent(1, {0x11, 0x15, 0x12, 0x21}); }, StateConnecting, released},
        {"connected, its disconnect at the gate",
         [&] {
             Connect();
             disconnectAtTheGate();
         },
         StateConnected, releaseTheGate},
        {"open, its disconnect at the gate",
         [&] {
             Connect();
             RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
             OpenStereo48k();
             disconnectAtTheGate();
         },
         StateOpen, releaseTheGate},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        c.meet();
        ASSERT_EQ(State(), c.state);
        bus->ClearCalls();
        uint8_t info[kConnectionInfoBytes] = {};
        std::memcpy(info, device.data(), device.size());
        ASSERT_EQ(bus->ConnectRequest(info), stackbus::kPending);
        Settle();
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(Calls("Avdtp.Connect").size(), 0u);
        auto disconnected = Calls("ProfileService.Disconnected");
        ASSERT_EQ(disconnected.size(), 1u);
        EXPECT_EQ(disconnected[0].data, device);
        // the other link ends as it would have; the link is free for the next connect
        c.end();
        EXPECT_EQ(State(), StateIdle);
        EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 2u);
        Connect();
        TearDownLink();
        bus->ClearCalls();
        RenewLink();
    }
}

// The stack asks to connect a device and, before that request has run, to disconnect: the
// connect still goes to the device asked for, and its end (refused, or cut short by the
// disconnect) is reported for that device.
TEST_F(A2dpLinkTest, DisconnectBeforeAPendingConnectRunsKeepsTheConnectsDevice)
{
    const Bytes device = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    for (const stackbus::BtStatus answer : {stackbus::kPending, stackbus::kFailed}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        bus->Answer("Avdtp.Connect", answer);
        uint8_t info[kConnectionInfoBytes] = {};
        std::memcpy(info, device.data(), device.size());
        // the event drain waits at the machine mutex, held here, until both requests are in
        km::AcquireMutex(&link->machineMutex);
        ASSERT_EQ(bus->ConnectRequest(info), stackbus::kPending);
        ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
        km::ReleaseMutex(&link->machineMutex);
        Settle();
        auto connect = Calls("Avdtp.Connect");
        ASSERT_EQ(connect.size(), 1u);
        EXPECT_EQ(connect[0].data, device);
        EXPECT_EQ(State(), StateIdle);
        EXPECT_EQ(link->linkInUse, 0);
        auto disconnected = Calls("ProfileService.Disconnected");
        ASSERT_EQ(disconnected.size(), 1u);
        EXPECT_EQ(disconnected[0].data, device);
        EXPECT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
        km::SetEvent(&link->operationGate);
        TearDownLink();
        bus->ClearCalls();
        RenewLink();
    }
}

// A request the link cannot queue (no event node) is refused and changes nothing: the link is
// free for the next connect, and a refused disconnect leaves the gate free and the link in use.
TEST_F(A2dpLinkTest, RequestsThatCannotBeQueuedAreRefused)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    uint8_t info[kConnectionInfoBytes] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    km::test::FailPoolAllocation(1);
    EXPECT_EQ(bus->ConnectRequest(info), stackbus::kNoResources);
    EXPECT_EQ(link->linkInUse, 0);
    Connect();
    km::test::FailPoolAllocation(1);
    EXPECT_EQ(bus->DisconnectRequest(), stackbus::kNoResources);
    EXPECT_EQ(link->linkInUse, 1);
    EXPECT_EQ(link->disconnectHoldsGate, 0);
    // the gate is free: a disconnect asked again is served at once
    EXPECT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    Settle();
    EXPECT_EQ(State(), StateIdle);
    EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);
}

// A disconnect request whose event cannot be queued while the link ends on its own (its release
// already queued): the end gave the gate back and a waiter took it, so the refusal leaves the
// gate to that waiter and answers that there is no connection.
TEST_F(A2dpLinkTest, UnqueuedDisconnectMeetingTheLinksEndLeavesTheGateToItsNextHolder)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    bool waiterEntered = false;
    km::test::SetAllocationFailureHook([&] {
        bus->StreamEvent(7);
        Settle();
        waiterEntered = km::WaitForEvent(&link->operationGate, 0) == STATUS_SUCCESS;
    });
    km::test::FailPoolAllocation(1);
    EXPECT_EQ(bus->DisconnectRequest(), stackbus::kNoConnection);
    km::test::SetAllocationFailureHook(nullptr);
    ASSERT_TRUE(waiterEntered);
    EXPECT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_TIMEOUT);
    km::SetEvent(&link->operationGate);
    EXPECT_EQ(State(), StateIdle);
    EXPECT_EQ(link->linkInUse, 0);
    EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);
}

// A question of the stack (a configuration, an open) whose event cannot be queued is refused at
// once: the stack waits for an answer no run would send. Nothing of the refused question is kept
// or done: no configuration taken, no status reported.
TEST_F(A2dpLinkTest, QuestionsThatCannotBeQueuedAreRefused)
{
    struct Case {
        const char* name;
        uint32_t role;
        uint8_t event;
        const char* answer;
    } const kCases[] = {
        {"configuration", 4, 1, "Avdtp.ConfigurationAnswer"},
        {"open", 4, 9, "Avdtp.OpenAnswer"},
        {"open of a sink", 5, 9, "Avdtp.OpenAnswer"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetRole(c.role);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        bus->ClearCalls();
        Bytes elements = {0x11, 0x15, 0x12, 0x21};
        stackbus::CodecInfo info{};
        info.length = 4;
        info.elements = elements.data();
        km::test::FailPoolAllocation(1);
        bus->StreamEvent(c.event, 0, &info);
        Settle();
        auto answers = Calls(c.answer);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].args[1], kAnswerRefused);
        EXPECT_EQ(State(), StateConnected);
        EXPECT_EQ(Bytes(link->configurationElements, link->configurationElements + 4), Bytes(4, 0));
        EXPECT_EQ(Calls("ProfileService.ReportState").size(), 0u);
        TearDownLink();
        bus->ClearCalls();
        RenewLink();
    }
}

// No failure in the table ends a chain in a state with no row for its failure event.
TEST_F(A2dpLinkTest, EveryFailureEventHasARowWhereItRuns)
{
    const MachineCell cell = FirstUnhandledFailure();
    EXPECT_EQ(cell.state, -1);
    EXPECT_EQ(cell.event, -1);
}

// A deregistration the stack refuses is tried again (a new abort, then the deregistration);
// one it keeps refusing ends locally after the removal's tries.
TEST_F(A2dpLinkTest, RemovalTriesARefusedDeregistrationAgain)
{
    struct Case {
        int refusals;
        size_t deregistrations;
        size_t aborts;
    } const kCases[] = {
        {1, 2, 2},
        {40, kDeregisterAttempts + 1, kDeregisterAttempts},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.refusals);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        for (int i = 0; i < c.refusals; ++i)
            bus->Answer("Avdtp.Deregister", stackbus::kFailed);
        bus->ClearCalls();
        TearDownLink();
        bus->ClearAnswers();
        EXPECT_EQ(Calls("Avdtp.Deregister").size(), c.deregistrations);
        EXPECT_EQ(Calls("Avdtp.Abort").size(), c.aborts);
        EXPECT_EQ(State(), StateUnregistered);
        EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);
        RenewLink();
    }
}

// (state, event) -> result, next state, and the stack calls of the chain
TEST_F(A2dpLinkTest, MachineTable)
{
    struct Case {
        const char* name;
        int32_t state;
        int32_t event;
        NTSTATUS result;
        int32_t next;
        std::vector<std::string> calls;
    } const kCases[] = {
        {"idle start", StateIdle, EvStart, STATUS_INVALID_DEVICE_STATE, StateIdle, {}},
        {"idle suspend", StateIdle, EvSuspend, STATUS_SUCCESS, StateIdle, {}},
        {"unregistered open", StateUnregistered, EvOpen, STATUS_UNSUCCESSFUL, StateUnregistered, {}},
        {"connected start", StateConnected, EvStart, STATUS_INVALID_DEVICE_STATE, StateConnected, {}},
        {"connected disconnect", StateConnected, EvDisconnectRequest, STATUS_SUCCESS, StateIdle,
         {"Avdtp.Abort", "ProfileService.Disconnected"}},
        // connect answered at once: the chain runs event 11 and connects
        {"idle connect", StateIdle, EvConnectRequest, STATUS_SUCCESS, StateConnected,
         {"Avdtp.Connect", "Avdtp.RemoteDevice", "Connection.RemoteAddress", "ProfileService.Connected"}},
        // an abort from the stack: aborted, then released
        {"open, stack abort", StateOpen, EvStackAbort, STATUS_SUCCESS, StateIdle,
         {"Avdtp.Abort", "ProfileService.Disconnected"}},
        {"streaming, stack closed", StateStreaming, EvStackClosed, STATUS_SUCCESS, StateConnected, {}},
        {"open, stack started", StateOpen, EvStackStarted, STATUS_SUCCESS, StateStreaming, {}},
        {"streaming, start", StateStreaming, EvStart, STATUS_SUCCESS, StateStreaming, {}},
        {"disconnecting, disconnect", StateDisconnecting, EvDisconnectRequest, STATUS_PENDING, StateDisconnecting, {}},
        // the removal of a connected link tells the service it is gone
        {"open, deregister", StateOpen, EvDeregister, STATUS_SUCCESS, StateUnregistered,
         {"Avdtp.Abort", "Avdtp.Deregister", "ProfileService.Disconnected"}},
    };
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        bus->ClearCalls();
        link->state = c.state;
        km::AcquireMutex(&link->machineMutex);
        NTSTATUS result = RunLinkEvent(link, c.event);
        km::ReleaseMutex(&link->machineMutex);
        Settle();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(State(), c.next);
        std::vector<std::string> calls;
        for (const auto& call : bus->Calls())
            if (call.slot != "Avdtp.StreamState")
                calls.push_back(call.slot);
        EXPECT_EQ(calls, c.calls);
    }
    link->state = StateIdle;
}

TEST_F(A2dpLinkTest, OpenStartSuspendClose)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    OpenStereo48k();
    auto configure = Calls("Avdtp.SetConfiguration");
    ASSERT_EQ(configure.size(), 1u);
    EXPECT_EQ(configure[0].data, (Bytes{0x11, 0x15, 0x12, 0x21}));
    StreamFormat format{};
    ASSERT_EQ(GetStreamFormat(link, &format), STATUS_SUCCESS);
    EXPECT_EQ(format.samplesPerSec, 48000u);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.avgBytesPerSec, 192000u);

    StartStream();
    EXPECT_EQ(Calls("Avdtp.Start").size(), 1u);
    uint16_t pcmPerFrame, framesPerPacket;
    GetPcmFraming(link, &pcmPerFrame, &framesPerPacket);
    EXPECT_EQ(pcmPerFrame, 512);
    // frame length of 48 kHz joint stereo, bitpool 33: 79; MTU 895 holds 11
    EXPECT_EQ(framesPerPacket, 11);
    EXPECT_EQ(SbcBitRate(link), 79u * 48000 * 8 / 8 / 16);
    EXPECT_EQ(FramesDuration(link, 3), 3 * 128 * 10000000LL / 48000);

    // suspend only while the stack streams
    EXPECT_EQ(SuspendStreaming(link), STATUS_SUCCESS);
    EXPECT_EQ(Calls("Avdtp.Suspend").size(), 0u);
    bus->streamState = stackbus::kStreamStreaming;
    auto suspend = Async([&] { return SuspendStreaming(link); });
    WaitForWaiter();
    bus->StreamEvent(11);
    Settle();
    EXPECT_EQ(suspend.get(), STATUS_SUCCESS);
    EXPECT_EQ(State(), StateOpen);

    auto close = Async([&] { return CloseStream(link); });
    WaitForWaiter();
    bus->StreamEvent(5);
    Settle();
    EXPECT_EQ(close.get(), STATUS_SUCCESS);
    EXPECT_EQ(State(), StateConnected);
}

TEST_F(A2dpLinkTest, OperationTimesOutAfterThirtySeconds)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    const StreamFormat format = Pcm(48000, 2);
    auto open = Async([&] { return OpenStream(link, &format); });
    WaitForWaiter();
    clock.Advance(29999);
    EXPECT_EQ(open.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.Advance(1);
    EXPECT_EQ(open.get(), STATUS_UNSUCCESSFUL);
    // the operation has ended: the machine is back where it began, and the stream the stack
    // opens late is taken as the stream's state
    EXPECT_EQ(State(), StateConnected);
    bus->StreamEvent(2);
    Settle();
    EXPECT_EQ(State(), StateOpen);
    EXPECT_EQ(link->operationResult, STATUS_UNSUCCESSFUL);
}

// An operation the stack never answers ends at its own bound, whoever asked for it: its caller
// is told it failed, the machine goes back where it began and the gate is free again. The late
// answer ends nothing: the operation stays failed and a gate taken meanwhile stays taken.
TEST_F(A2dpLinkTest, UnansweredOperationEndsAtItsBound)
{
    struct Case {
        const char* name;
        bool holdWorker; // else the wave stream's call, whose result is checked
        std::function<NTSTATUS()> call;
        int32_t waiting;
        uint8_t lateAnswer;
        int32_t afterLateAnswer;
    } const kCases[] = {
        {"wave start", false, [&] { return StartStreaming(link); }, StateAwaitStart, 10, StateStreaming},
        {"hold worker's start", true, nullptr, StateAwaitStart, 10, StateStreaming},
        {"close", false, [&] { return CloseStream(link); }, StateAwaitClosing, 5, StateConnected},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
        OpenStereo48k();
        std::future<NTSTATUS> call;
        if (c.holdWorker) {
            // the stack let audio go while a stream wants to play: the worker resumes it
            const uint32_t indication = 1;
            std::memcpy(link->statusRecord + kStatusIndication, &indication, 4);
            link->streamingWanted = 1;
            link->held = 1;
            ASSERT_EQ(bus->ReleaseAudio(), stackbus::kSuccess);
        } else {
            call = Async(c.call);
        }
        WaitForWaiter();
        EXPECT_EQ(State(), c.waiting);
        clock.Advance(link->operationTimeoutMs);
        if (c.holdWorker)
            Settle();
        else
            EXPECT_EQ(call.get(), STATUS_UNSUCCESSFUL);
        EXPECT_TRUE(km::EventIsSet(&link->holdWorkerIdle));
        EXPECT_EQ(State(), StateOpen);
        EXPECT_EQ(link->operationResult, STATUS_UNSUCCESSFUL);
        // the gate is free; taken again here, as by the next request
        ASSERT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
        bus->StreamEvent(c.lateAnswer);
        Settle();
        EXPECT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_TIMEOUT);
        EXPECT_EQ(link->operationResult, STATUS_UNSUCCESSFUL);
        EXPECT_EQ(State(), c.afterLateAnswer);
        km::SetEvent(&link->operationGate);
        TearDownLink();
        RenewLink();
    }
}

// A close does not wait for the gate: a disconnection may meet it while it waits for the stack.
// The link's end ends the close too, at once, not at its bound.
TEST_F(A2dpLinkTest, DisconnectionEndsTheOperationWaitingForTheStack)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    OpenStereo48k();
    auto close = Async([&] { return CloseStream(link); });
    WaitForWaiter();
    ASSERT_EQ(State(), StateAwaitClosing);
    EXPECT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    Settle();
    EXPECT_EQ(State(), StateIdle);
    // a deadline only a fault reaches: the clock stands still
    ASSERT_EQ(close.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(close.get(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
    km::SetEvent(&link->operationGate);
}

// A removal the stack finishes itself (its release after the abort) ends the link as the local
// end does: a link it found connected is reported disconnected once and Wave goes.
TEST_F(A2dpLinkTest, RemovalTheStackFinishesReportsTheLinkDisconnected)
{
    struct Case {
        const char* name;
        bool connected;
        bool abortPending; // answered later by the stack's release, else at once
    } const kCases[] = {
        {"connected, abort at once", true, false},
        {"connected, released later", true, true},
        {"idle, released later", false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        if (c.connected)
            Connect();
        const int removals = subdevices.removals;
        if (c.abortPending)
            bus->Answer("Avdtp.Abort", stackbus::kPending);
        bus->ClearCalls();
        auto teardown = Async([&] {
            TearDownLink();
            return STATUS_SUCCESS;
        });
        if (c.abortPending) {
            WaitForWaiter();
            bus->StreamEvent(7);
        }
        EXPECT_EQ(teardown.get(), STATUS_SUCCESS);
        bus->ClearAnswers();
        EXPECT_EQ(Calls("Avdtp.Deregister").size(), 1u);
        EXPECT_EQ(State(), StateUnregistered);
        EXPECT_EQ(Calls("ProfileService.Disconnected").size(), c.connected ? 1u : 0u);
        EXPECT_EQ(subdevices.removals - removals, c.connected ? 1 : 0);
        EXPECT_EQ(link->statusRecord[kStatusConnected], 0);
        RenewLink();
    }
}

TEST_F(A2dpLinkTest, OpenFailures)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    // idle: the Wave subdevice's removal is queued and the open fails at once
    const StreamFormat format = Pcm(48000, 2);
    EXPECT_EQ(OpenStream(link, &format), STATUS_UNSUCCESSFUL);
    Settle();
    EXPECT_EQ(subdevices.removals, 1);

    Connect();
    // remote capabilities without 16 blocks: the configuration cannot be built, the
    // operation fails at once and the machine goes back to where it was
    RemoteCapabilities({0xFF, 0xEF, 0x02, 0x35});
    EXPECT_EQ(OpenStream(link, &format), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(State(), StateConnected);
    EXPECT_EQ(Calls("Avdtp.SetConfiguration").size(), 0u);
}

TEST_F(A2dpLinkTest, RemoteConfigurationIsAnsweredAfterTheMachineRuns)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    // accepted: the request becomes the configuration; idle goes on to connecting
    CodecEvent(1, {0x11, 0x15, 0x12, 0x21});
    auto answers = Calls("Avdtp.ConfigurationAnswer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].args[1], 0);
    EXPECT_EQ(answers[0].args[2], 7);
    EXPECT_EQ(State(), StateConnecting);
    EXPECT_EQ(Bytes(link->configurationElements, link->configurationElements + 4), (Bytes{0x11, 0x15, 0x12, 0x21}));
    // stack event 2 connects with the stream open and programs the encoder
    bus->StreamEvent(2);
    Settle();
    EXPECT_EQ(State(), StateOpen);
    EXPECT_EQ(link->codecState.bitpool, 0x21);
    EXPECT_EQ(link->codecState.samplingFrequencyIndex, SBC_FREQ_48000);
    EXPECT_EQ(link->codecState.channelMode, SBC_MODE_JOINT_STEREO);
    EXPECT_EQ(subdevices.installs, 1);
}

TEST_F(A2dpLinkTest, RemoteRefusalsAreAnsweredAtOnce)
{
    struct Case {
        const char* name;
        Bytes request;
        uint8_t code;
    } const kCases[] = {
        {"44.1 kHz", {0x21, 0x15, 0x12, 0x21}, 0xC4},
        {"minimum bitpool 2", {0x11, 0x15, 0x02, 0x21}, 0xCC},
        {"maximum bitpool 53", {0x11, 0x15, 0x12, 0x35}, 0xCE},
    };
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        bus->ClearCalls();
        CodecEvent(1, c.request);
        auto answers = Calls("Avdtp.ConfigurationAnswer");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].args[1], c.code);
        EXPECT_EQ(State(), StateIdle);
    }
}

TEST_F(A2dpLinkTest, SecurityControlAlwaysGetsTheSameAnswer)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    bus->StreamEvent(14);
    auto answers = Calls("Avdtp.SecurityAnswer");
    ASSERT_EQ(answers.size(), 1u);
    const char expected[] = "DUMMY SECURITY DATA RSP";
    EXPECT_EQ(answers[0].data, Bytes(expected, expected + 24));
}

// One deferred event per run: an event posted from inside an action replaces an earlier one.
TEST_F(A2dpLinkTest, NestedRunKeepsOneDeferredEvent)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    link->state = StateOpen;
    km::AcquireMutex(&link->machineMutex);
    km::AtomicIncrement(&link->machineDepth); // as if an action were running
    EXPECT_EQ(RunLinkEvent(link, EvStackAbort), STATUS_PENDING);
    EXPECT_EQ(RunLinkEvent(link, EvStackStarted), STATUS_PENDING);
    EXPECT_EQ(link->machineDepth, 1);
    km::AtomicDecrement(&link->machineDepth);
    // the running loop takes the last one only
    EXPECT_EQ(RunLinkEvent(link, EvSuspend), STATUS_SUCCESS);
    km::ReleaseMutex(&link->machineMutex);
    EXPECT_EQ(State(), StateStreaming);
    EXPECT_EQ(Calls("Avdtp.Abort").size(), 0u);
    link->state = StateIdle;
}

TEST_F(A2dpLinkTest, TeardownWaitsForQueuedWork)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    // queued behind a blocked work item: teardown still runs them before it returns
    std::promise<void> release;
    auto released = release.get_future().share();
    km::WorkItem* blocker = km::AllocateWorkItem(bus->Pdo());
    km::QueueWorkItem(
        blocker, [](km::DeviceObject*, void* f) { static_cast<std::shared_future<void>*>(f)->wait(); }, &released);
    PostLinkEvent(link, EvRemoveWave, nullptr);
    PostLinkEvent(link, EvInstallWave, nullptr);
    auto teardown = std::async(std::launch::async, [&] { TearDownLink(); });
    EXPECT_EQ(teardown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    teardown.get();
    EXPECT_EQ(subdevices.removals, 2); // the queued one, then the removal's own for the connected link
    EXPECT_EQ(subdevices.installs, 2);
    Settle();
    km::FreeWorkItem(blocker);
}

TEST_F(A2dpLinkTest, HoldAudio)
{
    // role 4: while held, a start asks nothing of the stack
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    EXPECT_EQ(bus->HoldAudio(), stackbus::kSuccess);
    EXPECT_EQ(link->held, 1);
    EXPECT_EQ(StartStreaming(link), STATUS_SUCCESS);
    EXPECT_EQ(link->streamingWanted, 1);
    EXPECT_EQ(Calls("Avdtp.Start").size(), 0u);
    EXPECT_EQ(bus->ReleaseAudio(), stackbus::kSuccess);
    EXPECT_EQ(link->held, 0);
    Settle();

    // role 5: hold sets the sink-ready event that a connection clears
    TearDownLink();
    delete link;
    link = new CA2dpLink();
    ConstructLink(link);
    SetRole(5);
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    EXPECT_FALSE(km::EventIsSet(&link->sinkReady));
    EXPECT_EQ(bus->HoldAudio(), stackbus::kSuccess);
    EXPECT_TRUE(km::EventIsSet(&link->sinkReady));
}

// Hold and release requests while the hold worker waits to run queue it once, and it runs on
// the critical queue: a busy delayed queue does not hold it back.
TEST_F(A2dpLinkTest, HoldRequestsQueueTheWorkerOnceOnTheCriticalQueue)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    std::promise<void> releaseDelayed;
    std::promise<void> releaseCritical;
    auto delayed = releaseDelayed.get_future().share();
    auto critical = releaseCritical.get_future().share();
    const km::WorkRoutine block = [](km::DeviceObject*, void* f) { static_cast<std::shared_future<void>*>(f)->wait(); };
    km::WorkItem* blockers[2] = {km::AllocateWorkItem(bus->Pdo()), km::AllocateWorkItem(bus->Pdo())};
    km::QueueWorkItem(blockers[0], block, &delayed);
    km::QueueWorkItem(blockers[1], block, &critical, km::WorkQueue::Critical);

    const uint32_t indication = 1;
    std::memcpy(link->statusRecord + kStatusIndication, &indication, 4);
    link->streamingWanted = 1;
    link->state = StateOpen;
    EXPECT_EQ(bus->HoldAudio(), stackbus::kSuccess);    // queues the worker
    EXPECT_EQ(bus->ReleaseAudio(), stackbus::kSuccess); // while it waits: served by that run
    EXPECT_EQ(bus->HoldAudio(), stackbus::kSuccess);
    EXPECT_FALSE(km::EventIsSet(&link->holdWorkerIdle));

    releaseCritical.set_value();
    // a deadline only a fault reaches: the worker behind the delayed queue's blocker
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!km::EventIsSet(&link->holdWorkerIdle) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_TRUE(km::EventIsSet(&link->holdWorkerIdle));
    releaseDelayed.set_value();
    Settle();
    EXPECT_EQ(Calls("Avdtp.Suspend").size(), 0u); // the run found the link held and not streaming
    link->state = StateConnected;
    for (km::WorkItem* blocker : blockers)
        km::FreeWorkItem(blocker);
}

// A removal in any state deregisters the endpoint, so the stack never calls a freed link; an
// operation the wave stream waits for is failed.
TEST_F(A2dpLinkTest, RemovalDeregistersInEveryWaitingState)
{
    for (const int32_t state :
         {StateAwaitConfiguration, StateAwaitStart, StateAwaitSuspension, StateAwaitClosing, StateAborting}) {
        SCOPED_TRACE(state);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        link->state = state;
        link->savedState = StateOpen;
        link->operationResult = STATUS_PENDING;
        bus->ClearCalls();
        TearDownLink();
        EXPECT_EQ(Calls("Avdtp.Deregister").size(), 1u);
        EXPECT_EQ(State(), StateUnregistered);
        EXPECT_EQ(link->operationResult, STATUS_UNSUCCESSFUL);
        EXPECT_FALSE(bus->HasProfileCallbacks());
        RenewLink();
    }
}

// A stack that keeps refusing the abort gets a few tries, then the endpoint is deregistered
// regardless and the removal ends. A connected link so ended is reported disconnected, as no
// release from the stack will do it.
TEST_F(A2dpLinkTest, RemovalGivesUpOnAStackThatKeepsRefusingTheAbort)
{
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        if (connected)
            Connect();
        const int removals = subdevices.removals;
        // refused far more often than the removal tries: a machine without a bound cycles
        // through all of them under its mutex
        for (int i = 0; i < 40; ++i)
            bus->Answer("Avdtp.Abort", stackbus::kFailed);
        bus->ClearCalls();
        TearDownLink();
        bus->ClearAnswers();
        EXPECT_EQ(Calls("Avdtp.Abort").size(), size_t(kDeregisterAttempts));
        EXPECT_EQ(Calls("Avdtp.Deregister").size(), 1u);
        EXPECT_EQ(State(), StateUnregistered);
        EXPECT_EQ(Calls("ProfileService.Disconnected").size(), connected ? 1u : 0u);
        EXPECT_EQ(subdevices.removals - removals, connected ? 1 : 0);
        EXPECT_EQ(link->statusRecord[kStatusConnected], 0);
        RenewLink();
    }
}

// An abort the stack answers later and then never finishes: the removal waits its bound,
// then deregisters the endpoint itself and reports the link disconnected, once, also when a
// disconnect request the stack made before the removal ended the link meanwhile.
TEST_F(A2dpLinkTest, RemovalWaitsForTheStackWithABound)
{
    for (const bool disconnectMeetsRemoval : {false, true}) {
        SCOPED_TRACE(disconnectMeetsRemoval);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        const int removals = subdevices.removals;
        bus->Answer("Avdtp.Abort", stackbus::kPending);
        bus->ClearCalls();
        auto teardown = Async([&] {
            TearDownLink();
            return STATUS_SUCCESS;
        });
        WaitForWaiter();
        EXPECT_EQ(Calls("Avdtp.Deregister").size(), 0u);
        if (disconnectMeetsRemoval) {
            // queued by the stack's request before the callbacks went, run while the removal waits
            PostLinkEvent(link, EvDisconnectRequest, nullptr);
            Settle();
            EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);
        }
        clock.Advance(link->operationTimeoutMs);
        EXPECT_EQ(teardown.get(), STATUS_SUCCESS);
        EXPECT_EQ(Calls("Avdtp.Deregister").size(), 1u);
        EXPECT_EQ(State(), StateUnregistered);
        EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);
        EXPECT_EQ(subdevices.removals - removals, 1);
        RenewLink();
    }
}

// An operation holds the gate and the stack never answers it: each request that waits its turn
// gives up after the operation time-out as busy, and neither the machine nor the link's use
// changes.
TEST_F(A2dpLinkTest, RequestsWaitForTheOperationGateWithABound)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    OpenStereo48k();
    ASSERT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
    const StreamFormat other = Pcm(44100, 1);
    struct Case {
        const char* name;
        std::function<NTSTATUS()> call;
        NTSTATUS busy;
    } const kCases[] = {
        {"open", [&] { return OpenStream(link, &other); }, STATUS_DEVICE_BUSY},
        {"reopen", [&] { return ReopenStream(link); }, STATUS_DEVICE_BUSY},
        {"start", [&] { return StartStreaming(link); }, STATUS_DEVICE_BUSY},
        {"disconnect", [&] { return NTSTATUS(bus->DisconnectRequest()); }, NTSTATUS(stackbus::kBusy)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        bus->ClearCalls();
        auto call = Async(c.call);
        WaitForWaiter();
        clock.Advance(link->operationTimeoutMs - 1);
        EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        clock.Advance(1);
        EXPECT_EQ(call.get(), c.busy);
        Settle();
        EXPECT_EQ(State(), StateOpen);
        EXPECT_EQ(link->linkInUse, 1);
        EXPECT_EQ(link->streamFormat.samplesPerSec, 48000u);
        for (const auto& made : bus->Calls())
            EXPECT_TRUE(made.slot.rfind("Avdtp.", 0) != 0 || made.slot == "Avdtp.StreamState") << made.slot;
    }
    km::SetEvent(&link->operationGate);
}

// A disconnection the stack never finishes (no release after the abort) keeps the gate and the
// link for the operation time-out at most: what comes after its bound, a request at the gate or
// an event from the stack, finds the link ended and reported disconnected, once.
TEST_F(A2dpLinkTest, UnfinishedDisconnectionEndsAtItsBound)
{
    for (const bool atTheGate : {true, false}) {
        SCOPED_TRACE(atTheGate ? "reopen at the gate" : "connect request");
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        bus->Answer("Avdtp.Abort", stackbus::kPending);
        ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
        Settle();
        ASSERT_EQ(State(), StateDisconnecting);
        bus->ClearCalls();
        if (atTheGate) {
            auto reopen = Async([&] { return ReopenStream(link); });
            WaitForWaiter();
            clock.Advance(link->operationTimeoutMs);
            // idle: the request answers the last operation's result, none here
            EXPECT_EQ(reopen.get(), STATUS_UNSUCCESSFUL);
            EXPECT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
            km::SetEvent(&link->operationGate);
            // the stack's release, late, ends nothing more
            bus->StreamEvent(7);
            Settle();
            EXPECT_EQ(State(), StateIdle);
        } else {
            clock.Advance(link->operationTimeoutMs);
            uint8_t info[kConnectionInfoBytes] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
            EXPECT_EQ(bus->ConnectRequest(info), stackbus::kPending);
            Settle();
            EXPECT_EQ(State(), StateConnected);
        }
        EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);
        TearDownLink();
        RenewLink();
    }
}

// A disconnect request waits at the gate behind a start the headset never answers, and the
// link drops meanwhile (the headset went out of range): the request finds nothing to end and
// says so, and the gate is free for the next connection's requests at once. A request that
// took the gate just before the link's end gives it back when the machine finds the link idle.
TEST_F(A2dpLinkTest, DisconnectRequestThatMeetsTheLinksEndLeavesTheGateFree)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    OpenStereo48k();
    auto start = Async([&] { return StartStreaming(link); });
    WaitForWaiter();
    ASSERT_EQ(State(), StateAwaitStart);
    auto disconnect = Async([&] { return NTSTATUS(bus->DisconnectRequest()); });
    WaitForWaiter(2);
    bus->StreamEvent(7); // the stack's release: the link is gone
    Settle();
    // deadlines only a fault reaches: the clock stands still
    ASSERT_EQ(start.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(start.get(), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(disconnect.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(disconnect.get(), NTSTATUS(stackbus::kNoConnection));
    Settle();
    EXPECT_EQ(State(), StateIdle);
    EXPECT_EQ(link->linkInUse, 0);
    EXPECT_EQ(Calls("ProfileService.Disconnected").size(), 1u);

    // the next connection opens without waiting at the gate
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    OpenStereo48k();

    // the request's turn came first, the link's end before its event ran
    bus->StreamEvent(7);
    Settle();
    ASSERT_EQ(State(), StateIdle);
    ASSERT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
    link->disconnectHoldsGate = 1;
    km::AcquireMutex(&link->machineMutex);
    EXPECT_EQ(RunLinkEvent(link, EvDisconnectRequest), STATUS_SUCCESS);
    km::ReleaseMutex(&link->machineMutex);
    EXPECT_EQ(link->disconnectHoldsGate, 0);
    EXPECT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
    km::SetEvent(&link->operationGate);
}

// The hold worker waits its turn at the gate too: a removal while the gate's holder never hears
// from the stack ends once the worker has given up.
TEST_F(A2dpLinkTest, RemovalEndsWhileTheHoldWorkerWaitsForTheGate)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    Connect();
    link->state = StateOpen;
    link->held = 1;
    link->streamingWanted = 1;
    ASSERT_EQ(km::WaitForEvent(&link->operationGate, 0), STATUS_SUCCESS);
    EXPECT_EQ(bus->ReleaseAudio(), stackbus::kSuccess); // the worker resumes: a start at the gate
    WaitForWaiter();
    up = false;
    auto teardown = Async([&] {
        a2dp::TearDownLink(link);
        return STATUS_SUCCESS;
    });
    clock.Advance(link->operationTimeoutMs);
    EXPECT_EQ(teardown.get(), STATUS_SUCCESS);
    EXPECT_EQ(Calls("Avdtp.Start").size(), 0u);
    EXPECT_EQ(State(), StateUnregistered);
}

// The stack may raise stream events at dispatch level. Those that report the link's status wait
// for the event work item, in their place among the other events; nothing waits on a mutex or
// calls the stack at dispatch level (the kernel layer reports that as a violation).
TEST_F(A2dpLinkTest, StreamEventsAtDispatchLevelRunOnTheWorkItem)
{
    struct Case {
        const char* name;
        int32_t state;
        std::vector<uint8_t> events; // codes, in order; 0x8A is event 10 with an error
        int32_t next;
        size_t reports;
        std::vector<std::string> answers;
    } const kCases[] = {
        {"released", StateConnected, {7}, StateIdle, 1, {}},
        {"open asked", StateConnected, {9}, StateConnected, 0, {"Avdtp.OpenAnswer"}},
        {"started", StateOpen, {10}, StateStreaming, 1, {}},
        {"start failed", StateStreaming, {0x8A}, StateStreaming, 0, {}},
        // the order holds: started, then closed
        {"started, closed", StateOpen, {10, 5}, StateConnected, 1, {}},
    };
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Connect();
        link->state = c.state;
        bus->ClearCalls();
        km::SpinLock dispatch;
        km::InitSpinLock(&dispatch);
        const km::Irql irql = km::AcquireSpinLock(&dispatch);
        for (uint8_t code : c.events)
            bus->StreamEvent(code & 0x7F, code & 0x80 ? 1 : 0);
        km::ReleaseSpinLock(&dispatch, irql);
        Settle();
        EXPECT_EQ(km::test::Violations(), std::vector<std::string>());
        EXPECT_EQ(State(), c.next);
        EXPECT_EQ(Calls("ProfileService.ReportState").size(), c.reports);
        std::vector<std::string> answers;
        for (const auto& call : bus->Calls())
            if (call.slot == "Avdtp.OpenAnswer")
                answers.push_back(call.slot);
        EXPECT_EQ(answers, c.answers);
        // back to idle for the next case (the released case is there already)
        if (bus->DisconnectRequest() == stackbus::kPending)
            Settle();
        ASSERT_EQ(State(), StateIdle);
    }
}

} // namespace
} // namespace a2dp_test

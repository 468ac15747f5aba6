// The link's state machine: its table, its actions and the run that chains events.

#include "a2dp_link.h"

#include <cstring>
#include <initializer_list>

namespace a2dp {

using namespace stackbus;

namespace {

constexpr int8_t kNone = -1;  // next state: stay; next event: none
constexpr int8_t kSaved = -2; // next state: the saved state; next event: the same again

using Action = NTSTATUS (*)(CA2dpLink* link);

// A row's state is entered after its action has answered: `next` after a success or a pending
// answer, `nextOnFailure` (the same unless the row says otherwise) after a failure, before
// the failure's event runs there.
struct Transition {
    Action action;
    int8_t next;
    int8_t onSuccess;
    int8_t onFailure;
    int8_t nextOnFailure;
};

NTSTATUS Accept(CA2dpLink*) { return STATUS_SUCCESS; }
NTSTATUS Fail(CA2dpLink*) { return STATUS_UNSUCCESSFUL; }
// every pair the table does not set: fails and changes nothing
NTSTATUS Unlisted(CA2dpLink*) { return STATUS_UNSUCCESSFUL; }
NTSTATUS Pending(CA2dpLink*) { return STATUS_PENDING; }
NTSTATUS WrongState(CA2dpLink*) { return STATUS_INVALID_DEVICE_STATE; }

NTSTATUS DoRegister(CA2dpLink* link)
{
    return StatusFromStack(
        Avdtp(link)->Register(AvdtpContext(link), link->streamRecord, &link->localCapabilities, OnStackEvent));
}

NTSTATUS OnLinkDisconnected(CA2dpLink* link);
NTSTATUS EndDisconnectRequest(CA2dpLink* link);

// The removal's end, when the stack has released the stream or when the link ends it locally:
// the endpoint goes, and a link the removal found connected is reported disconnected, once.
// A deregistration the stack refuses is tried again, so the removal's waiter is let go only
// once the endpoint has gone (or the link ends it locally, EndLinkLocally).
NTSTATUS DoDeregister(CA2dpLink* link)
{
    NTSTATUS status = StatusFromStack(Avdtp(link)->Deregister(AvdtpContext(link), link->streamRecord));
    if (NT_SUCCESS(status))
        km::SetEvent(&link->deregistered);
    if (link->connectedAtRemoval)
        OnLinkDisconnected(link);
    return status;
}

// Connects the device the running request was asked for; it stays the link's device until the
// link ends, whatever requests come meanwhile.
NTSTATUS DoConnect(CA2dpLink* link)
{
    uint8_t address[6];
    std::memcpy(address, link->requestedAddress, sizeof address);
    km::AcquireMutex(&link->informationLock);
    std::memcpy(link->connectionInfo, address, sizeof address);
    km::ReleaseMutex(&link->informationLock);
    std::memcpy(link->linkDevice, address, sizeof address);
    return StatusFromStack(Avdtp(link)->Connect(AvdtpContext(link), link->streamRecord, address));
}

NTSTATUS DoAbort(CA2dpLink* link)
{
    BtStatus status = Avdtp(link)->Abort(AvdtpContext(link), link->streamRecord);
    return StatusFromStack(status == kNoConnection ? BtStatus(kSuccess) : status);
}

NTSTATUS BeginOperation(CA2dpLink* link)
{
    ++link->operationNumber;
    link->savedState = link->state;
    link->operationResult = STATUS_PENDING;
    km::ClearEvent(&link->operationDone);
    return STATUS_SUCCESS;
}

NTSTATUS OperationSucceeded(CA2dpLink* link)
{
    link->operationResult = STATUS_SUCCESS;
    km::SetEvent(&link->operationDone);
    return STATUS_SUCCESS;
}

NTSTATUS OperationFailed(CA2dpLink* link)
{
    link->operationResult = STATUS_UNSUCCESSFUL;
    km::SetEvent(&link->operationDone);
    return STATUS_SUCCESS;
}

// A removal aborts the stream before the endpoint goes; the tries start again here. Whether
// the link was connected (or connecting, or disconnecting) is kept for a removal that ends it
// locally, as the state says only "deregistering" from here on.
NTSTATUS BeginDeregister(CA2dpLink* link)
{
    link->deregisterAttempts = 0;
    link->connectedAtRemoval = link->state != StateIdle;
    return DoAbort(link);
}

// An operation the wave stream waits for is failed before the removal aborts the stream.
NTSTATUS FailOperationAndDeregister(CA2dpLink* link)
{
    OperationFailed(link);
    return BeginDeregister(link);
}

// A stack that keeps refusing the abort would cycle the machine for good under its mutex:
// after a few tries the endpoint is deregistered regardless and the link ends here, as the
// driver is going away.
NTSTATUS RetryDeregister(CA2dpLink* link)
{
    if (++link->deregisterAttempts < kDeregisterAttempts)
        return STATUS_SUCCESS;
    EndLinkLocally(link);
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS DoConfigure(CA2dpLink* link)
{
    NTSTATUS status = ConfigurationIsValid(link->configuration)
                          ? CheckConfiguration(link->configuration, link->streamFormat)
                          : BuildConfiguration(link->remoteCapabilities, link->streamFormat, &link->configuration);
    if (!NT_SUCCESS(status))
        return status;
    if (link->savedState != StateConnected && StackStreamState(link) != kStreamConfigurable)
        return status;
    return StatusFromStack(Avdtp(link)->SetConfiguration(AvdtpContext(link), link->streamRecord, &link->configuration));
}

NTSTATUS DoStart(CA2dpLink* link)
{
    if (StackStreamState(link) == kStreamStreaming)
        return STATUS_SUCCESS;
    return StatusFromStack(Avdtp(link)->Start(AvdtpContext(link), link->streamRecord));
}

NTSTATUS DoSuspend(CA2dpLink* link)
{
    return StatusFromStack(Avdtp(link)->Suspend(AvdtpContext(link), link->streamRecord));
}

NTSTATUS DoClose(CA2dpLink* link) { return StatusFromStack(Avdtp(link)->Close(AvdtpContext(link), link->streamRecord)); }

uint16_t RemoteServiceClass(CA2dpLink* link) { return LinkRole(link) == stackbus::ProfA2dpSrc ? 0x110B : 0x110A; }

NTSTATUS OnLinkConnected(CA2dpLink* link)
{
    void* remote = nullptr;
    Avdtp(link)->RemoteDevice(AvdtpContext(link), link->streamRecord, &remote);
    if (LinkRole(link) == stackbus::ProfA2dpSnk)
        km::ClearEvent(&link->sinkReady);
    if (remote) {
        uint8_t address[6] = {};
        link->connection.table->RemoteAddress(link->connection.header.Context, remote, address);
        std::memcpy(link->linkDevice, address, sizeof address);
        const uint16_t serviceClass = RemoteServiceClass(link);
        km::AcquireMutex(&link->informationLock);
        link->statusRecord[kStatusConnected] = 1;
        std::memcpy(link->statusRecord + kStatusAddress, address, 6);
        std::memcpy(link->statusRecord + kStatusServiceClass, &serviceClass, 2);
        km::ReleaseMutex(&link->informationLock);
    }
    km::AtomicExchange(&link->linkInUse, 1);
    // the link's up and down are reported for one device: the one the stack names, else the
    // one its connect named
    link->profileService.table->Connected(link->profileService.header.Context, link->profileHandle, link->linkDevice,
                                          RemoteServiceClass(link));
    km::SetEvent(&link->connectionChanged);
    PostLinkEvent(link, EvInstallWave, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS OnLinkDisconnected(CA2dpLink* link)
{
    link->connectedAtRemoval = false; // told once, whichever road ends the link
    // an operation still waiting for the stack ends with the link
    if (link->operationResult == STATUS_PENDING)
        OperationFailed(link);
    PostLinkEvent(link, EvRemoveWave, nullptr);
    ResetCodecInfo(&link->remoteCapabilities);
    ResetCodecInfo(&link->configuration);
    // the framing of the link's stream (its packets' frames from this device's MTU) goes too:
    // the next connection has none until its own stream starts
    km::AtomicExchange(&link->streamFraming, 0);
    // the link ends for the device it was reported up for; one that never came up, for the
    // device its connect named (none for an incoming one)
    uint8_t address[6];
    std::memcpy(address, link->linkDevice, sizeof address);
    std::memset(link->linkDevice, 0, sizeof link->linkDevice);
    km::AcquireMutex(&link->informationLock);
    link->statusRecord[kStatusConnected] = 0;
    std::memcpy(link->connectionInfo, link->serviceInfo + kConnectionInfoOffset, kConnectionInfoBytes);
    km::ReleaseMutex(&link->informationLock);
    km::AtomicExchange(&link->linkInUse, 0);
    link->profileService.table->Disconnected(link->profileService.header.Context, link->profileHandle, address,
                                             RemoteServiceClass(link));
    km::AcquireMutex(&link->informationLock);
    std::memset(link->statusRecord + kStatusAddress, 0, 6);
    km::ReleaseMutex(&link->informationLock);
    km::AtomicIncrement(&link->linkEnds);
    // so does the capture sink, once the end is counted: a pin kept open across it hears no
    // later connection, and its pause can no longer attach it again
    AttachCaptureSink(link, nullptr);
    km::SetEvent(&link->connectionChanged);
    // the gate is given back only for the disconnect request that took it; an operation's
    // holder gives it back itself once its operation has ended
    return EndDisconnectRequest(link);
}

// A disconnect request that finds no link to end (it ended before the request's turn) gives
// the gate back here: no release will come to do it.
NTSTATUS EndDisconnectRequest(CA2dpLink* link)
{
    if (km::AtomicExchange(&link->disconnectHoldsGate, 0))
        km::SetEvent(&link->operationGate);
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS RefuseConnect(CA2dpLink* link)
{
    uint8_t address[6];
    std::memcpy(address, link->requestedAddress, sizeof address);
    km::AtomicExchange(&link->linkInUse, 0);
    link->profileService.table->Disconnected(link->profileService.header.Context, link->profileHandle, address,
                                             RemoteServiceClass(link));
    return STATUS_INVALID_DEVICE_STATE;
}

namespace {

// A connect the stack refused (at once, or by its failure event while connecting) ends as a
// disconnection of the device it was for: the link is free again and the stack, told the
// request was pending, hears how it ended.
NTSTATUS OnConnectRefused(CA2dpLink* link) { return OnLinkDisconnected(link); }

NTSTATUS OnStreamOpened(CA2dpLink* link)
{
    if (LinkRole(link) == stackbus::ProfA2dpSnk)
        PostLinkEvent(link, EvInstallWave, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS OnStreamClosed(CA2dpLink* link)
{
    if (LinkRole(link) == stackbus::ProfA2dpSnk)
        PostLinkEvent(link, EvRemoveWave, nullptr);
    return STATUS_SUCCESS;
}

// An open on an idle link: there is no stream to open, and no Wave to open it through.
NTSTATUS DoRemoveWave(CA2dpLink* link)
{
    PostLinkEvent(link, EvRemoveWave, nullptr);
    return STATUS_UNSUCCESSFUL;
}

constexpr int kStates = 16;
constexpr int kEvents = 16;

struct Table {
    Transition cells[kStates][kEvents];
};

constexpr Transition T(Action action, int8_t next = kNone, int8_t success = kNone, int8_t failure = kNone)
{
    return Transition{action, next, success, failure, next};
}

// a row whose failure stays in the state it began in, where its failure event runs
constexpr Transition StayOnFailure(Transition tr)
{
    tr.nextOnFailure = kNone;
    return tr;
}

// The first row whose failure event finds no row in the state the failure enters: that chain
// would end there with the machine waiting for an answer no one sends (a link left
// "connecting" and in use for good). A saved state is any state an operation begins in.
constexpr MachineCell FirstUnhandledFailure(const Table& t)
{
    for (int state = 0; state < kStates; ++state) {
        for (int event = 0; event < kEvents; ++event) {
            const Transition& tr = t.cells[state][event];
            if (tr.action == Unlisted || tr.onFailure == kNone)
                continue;
            const int failureEvent = tr.onFailure == kSaved ? event : tr.onFailure;
            for (int entered = 0; entered < kStates; ++entered) {
                bool reached = tr.nextOnFailure == kNone ? entered == state : entered == tr.nextOnFailure;
                if (tr.nextOnFailure == kSaved)
                    for (const Transition& begun : t.cells[entered])
                        reached = reached || begun.action == BeginOperation;
                if (reached && t.cells[entered][failureEvent].action == Unlisted)
                    return MachineCell{state, event};
            }
        }
    }
    return MachineCell{-1, -1};
}

// Every pair not set here fails and changes nothing. A connect request runs here only on an idle
// link: the event drain refuses it in every other state (RefuseConnect).
constexpr Table MakeTable()
{
    Table t{};
    for (auto& row : t.cells)
        for (auto& cell : row)
            cell = T(Unlisted);
    auto set = [&t](int state, std::initializer_list<int> events, Transition tr) {
        for (int e : events)
            t.cells[state][e] = tr;
    };
    const auto abortDisconnect = T(DoAbort, StateDisconnecting, EvStackReleased, EvStackReleased);
    const auto abortDeregister = T(BeginDeregister, StateDeregistering, EvStackReleased, EvStackStartFailed);
    const auto failAndDeregister =
        T(FailOperationAndDeregister, StateDeregistering, EvStackReleased, EvStackStartFailed);
    const auto abortByStack = T(Accept, StateAborting, EvStackAbort, EvStackAbort);
    const auto begin = T(BeginOperation, StateDispatching, kSaved, kNone);
    const auto disconnected = T(OnLinkDisconnected, StateIdle);

    set(StateUnregistered, {EvRegister}, T(DoRegister, StateIdle));
    set(StateUnregistered, {EvDisconnectRequest}, T(EndDisconnectRequest));

    set(StateIdle, {EvConnectRequest}, T(DoConnect, StateConnecting, EvStackClosed, EvStackStartFailed));
    set(StateIdle, {EvSuspend, EvClose, EvStackStarted, EvStackReleased}, T(Accept));
    set(StateIdle, {EvDisconnectRequest}, T(EndDisconnectRequest));
    set(StateIdle, {EvOpen}, T(DoRemoveWave));
    set(StateIdle, {EvStart, EvRegister}, T(WrongState));
    set(StateIdle, {EvDeregister}, abortDeregister);
    set(StateIdle, {EvConfigureAccepted}, T(Accept, StateConnecting));

    set(StateConnected, {EvStart, EvRegister}, T(WrongState));
    set(StateConnected, {EvDisconnectRequest}, abortDisconnect);
    set(StateConnected, {EvOpen}, begin);
    set(StateConnected, {EvSuspend, EvClose, EvConfigureAccepted, EvStackOpen, EvStackClosed}, T(Accept));
    set(StateConnected, {EvDeregister}, abortDeregister);
    set(StateConnected, {EvStackAbort}, abortByStack);
    set(StateConnected, {EvStackOpened}, T(OnStreamOpened, StateOpen));
    set(StateConnected, {EvStackStarted}, T(OnStreamOpened, StateOpen, kSaved, kSaved));
    set(StateConnected, {EvStackReleased}, disconnected);

    set(StateOpen, {EvRegister}, T(WrongState));
    set(StateOpen, {EvDisconnectRequest}, abortDisconnect);
    set(StateOpen, {EvOpen, EvStart, EvClose}, begin);
    set(StateOpen, {EvSuspend, EvConfigureAccepted, EvStackOpen}, T(Accept));
    set(StateOpen, {EvDeregister}, abortDeregister);
    set(StateOpen, {EvStackAbort}, abortByStack);
    set(StateOpen, {EvStackClosed}, T(OnStreamClosed, StateConnected));
    set(StateOpen, {EvStackOpened}, T(Accept, StateOpen));
    set(StateOpen, {EvStackStarted}, T(Accept, StateStreaming));
    set(StateOpen, {EvStackReleased}, disconnected);

    set(StateStreaming, {EvRegister}, T(WrongState));
    set(StateStreaming, {EvDisconnectRequest}, abortDisconnect);
    set(StateStreaming, {EvOpen, EvSuspend, EvClose}, begin);
    set(StateStreaming, {EvStart, EvConfigureAccepted, EvStackStartFailed}, T(Accept));
    set(StateStreaming, {EvDeregister}, abortDeregister);
    set(StateStreaming, {EvStackAbort}, abortByStack);
    set(StateStreaming, {EvStackClosed}, T(OnStreamClosed, StateConnected));
    set(StateStreaming, {EvStackOpened}, T(Accept, StateOpen));
    set(StateStreaming, {EvStackStarted}, T(Accept, StateStreaming));
    set(StateStreaming, {EvStackReleased}, disconnected);

    set(StateConnecting, {EvOpen, EvStart, EvRegister}, T(WrongState));
    set(StateConnecting, {EvDisconnectRequest}, abortDisconnect);
    set(StateConnecting, {EvSuspend, EvClose}, T(Accept));
    set(StateConnecting, {EvDeregister}, abortDeregister);
    set(StateConnecting, {EvStackAbort}, abortByStack);
    set(StateConnecting, {EvStackClosed}, T(OnLinkConnected, StateConnected));
    set(StateConnecting, {EvStackOpened}, T(OnLinkConnected, StateOpen));
    set(StateConnecting, {EvStackStarted}, T(OnLinkConnected, StateStreaming));
    set(StateConnecting, {EvStackReleased}, disconnected);
    set(StateConnecting, {EvStackStartFailed}, T(OnConnectRefused, StateIdle));

    set(StateDisconnecting, {EvDisconnectRequest}, T(Pending));
    set(StateDisconnecting, {EvOpen, EvStart, EvRegister}, T(WrongState));
    set(StateDisconnecting, {EvSuspend, EvClose}, T(Accept));
    set(StateDisconnecting, {EvDeregister}, abortDeregister);
    set(StateDisconnecting, {EvStackAbort}, abortByStack);
    set(StateDisconnecting, {EvStackReleased}, disconnected);

    set(StateDeregistering, {EvDisconnectRequest}, abortDisconnect);
    set(StateDeregistering, {EvRegister}, T(WrongState));
    set(StateDeregistering, {EvStackAbort}, T(Fail, kNone, EvStackReleased, EvStackReleased));
    set(StateDeregistering, {EvStackClosed, EvStackOpened, EvStackStarted},
        T(DoAbort, kNone, EvStackReleased, EvStackStartFailed));
    // a refused deregistration stays here for the retry (a new abort, then the release)
    set(StateDeregistering, {EvStackReleased},
        StayOnFailure(T(DoDeregister, StateUnregistered, kNone, EvStackStartFailed)));
    set(StateDeregistering, {EvStackStartFailed}, T(RetryDeregister, kNone, EvStackClosed, kNone));

    set(StateDispatching, {EvOpen}, T(DoConfigure, StateAwaitConfiguration, EvStackOpened, EvStackStartFailed));
    set(StateDispatching, {EvStart}, T(DoStart, StateAwaitStart, EvStackStarted, EvStackStartFailed));
    set(StateDispatching, {EvSuspend}, T(DoSuspend, StateAwaitSuspension, EvStackOpened, EvStackStartFailed));
    set(StateDispatching, {EvClose}, T(DoClose, StateAwaitClosing, EvStackClosed, EvStackStartFailed));

    const auto failed = T(OperationFailed, kSaved, kSaved, kSaved);
    const auto succeeded = T(OperationSucceeded, kSaved, kSaved, kSaved);
    const auto failedEnd = T(OperationFailed, kSaved);

    set(StateAwaitConfiguration, {EvDeregister}, failAndDeregister);
    set(StateAwaitConfiguration, {EvDisconnectRequest}, abortDisconnect);
    set(StateAwaitConfiguration, {EvStackAbort, EvStackClosed, EvStackStarted, EvStackReleased}, failed);
    set(StateAwaitConfiguration, {EvStackOpened}, succeeded);
    set(StateAwaitConfiguration, {EvStackStartFailed}, failedEnd);

    set(StateAwaitStart, {EvDeregister}, failAndDeregister);
    set(StateAwaitStart, {EvDisconnectRequest}, T(OperationFailed, StateOpen, kSaved, kSaved));
    set(StateAwaitStart, {EvStackOpen}, T(Accept));
    set(StateAwaitStart, {EvStackAbort, EvStackClosed, EvStackOpened, EvStackReleased}, failed);
    set(StateAwaitStart, {EvStackStarted}, succeeded);
    set(StateAwaitStart, {EvStackStartFailed}, failedEnd);

    set(StateAwaitSuspension, {EvDeregister}, failAndDeregister);
    set(StateAwaitSuspension, {EvDisconnectRequest}, abortDisconnect);
    set(StateAwaitSuspension, {EvStackAbort, EvStackClosed, EvStackStarted, EvStackReleased}, failed);
    set(StateAwaitSuspension, {EvStackOpened}, succeeded);
    set(StateAwaitSuspension, {EvStackStartFailed}, failedEnd);

    set(StateAwaitClosing, {EvDeregister}, failAndDeregister);
    set(StateAwaitClosing, {EvDisconnectRequest}, abortDisconnect);
    set(StateAwaitClosing, {EvStackAbort, EvStackOpened, EvStackStarted, EvStackReleased}, failed);
    set(StateAwaitClosing, {EvStackClosed}, succeeded);
    set(StateAwaitClosing, {EvStackStartFailed}, failedEnd);

    set(StateAborting, {EvDisconnectRequest}, T(Pending));
    set(StateAborting, {EvDeregister}, abortDeregister);
    set(StateAborting, {EvSuspend, EvClose, EvStackClosed, EvStackOpened, EvStackStarted}, T(Accept));
    set(StateAborting, {EvStackAbort}, T(DoAbort, kNone, EvStackReleased, EvStackReleased));
    set(StateAborting, {EvStackReleased}, disconnected);
    return t;
}

constexpr Table kTable = MakeTable();
static_assert(FirstUnhandledFailure(kTable).state < 0, "a row's failure event has no row in the state it enters");
const Table& TheTable() { return kTable; }

} // namespace

MachineCell FirstUnhandledFailure() { return FirstUnhandledFailure(TheTable()); }

void EndLinkLocally(CA2dpLink* link)
{
    // no release will come from the stack now: the removal ends here as it would at the
    // stack's release (an unregistered link has had that end already), whatever the stack
    // answers the deregistration
    if (link->state != StateUnregistered)
        DoDeregister(link);
    km::SetEvent(&link->deregistered);
    link->state = StateUnregistered;
}

void EndOverdueDisconnection(CA2dpLink* link)
{
    if (!km::AtomicRead(&link->disconnectHoldsGate) || km::InterruptTimeMs() < link->disconnectDeadlineMs)
        return;
    if (link->state != StateDisconnecting && link->state != StateAborting)
        return;
    link->state = StateIdle;
    OnLinkDisconnected(link);
}

NTSTATUS EndOperation(CA2dpLink* link, uint32_t number)
{
    // a close (which takes no gate) has begun since: this operation ended before it, and its
    // result went with it
    if (link->operationNumber != number)
        return STATUS_UNSUCCESSFUL;
    if (link->operationResult == STATUS_PENDING) {
        // a late answer from the stack finds no operation waiting for it
        OperationFailed(link);
        if (link->state >= StateAwaitConfiguration && link->state <= StateAwaitClosing)
            link->state = link->savedState;
    }
    return link->operationResult;
}

NTSTATUS RunLinkEvent(CA2dpLink* link, int32_t event)
{
    if (km::AtomicIncrement(&link->machineDepth) > 1) {
        // a run from inside an action: the running loop takes it after the current chain (one
        // event is kept; a later one replaces it). The depth goes back down here too, or the
        // machine would never run again.
        link->deferredEvent = event;
        km::AtomicDecrement(&link->machineDepth);
        return STATUS_PENDING;
    }
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    while (event >= 0 && event < kEvents) {
        for (;;) {
            const int32_t state = link->state;
            const Transition& tr =
                state >= 0 && state < kStates ? TheTable().cells[state][event] : TheTable().cells[0][0];
            result = tr.action(link);
            const int8_t entered = NT_SUCCESS(result) ? tr.next : tr.nextOnFailure; // pending is a success
            if (entered == kSaved)
                link->state = link->savedState;
            else if (entered != kNone)
                link->state = entered;
            if (result == STATUS_PENDING)
                break;
            const int8_t next = NT_SUCCESS(result) ? tr.onSuccess : tr.onFailure;
            if (next == kNone)
                break;
            if (next != kSaved)
                event = next;
        }
        event = link->deferredEvent;
        link->deferredEvent = -1;
    }
    km::AtomicDecrement(&link->machineDepth);
    return result;
}

} // namespace a2dp

// The link and port state machines, the link events and the stack's three requests.

#include "hcrp_device.h"
#include "hcrp_status.h"

#include "byte_layout.h"

#include <cstring>

namespace hcrp {

using namespace stackbus;

namespace {

// These three do no work: the status they return steers RunMachine. Success feeds the row's
// success event, failure its failure event, and pending ends the run with the new state already
// entered.
NTSTATUS Ok(DEVICE_EXTENSION*, int) { return STATUS_SUCCESS; }
NTSTATUS Fail(DEVICE_EXTENSION*, int) { return STATUS_UNSUCCESSFUL; }
NTSTATUS Pending(DEVICE_EXTENSION*, int) { return STATUS_PENDING; }

bool IsClient(DEVICE_EXTENSION* dx) { return Role(dx) == ProfHcrpClient; }
bool ConnectOnDemand(DEVICE_EXTENSION* dx) { return bytes::ReadLE32(dx->workingConfig + kConfigConnectOnDemand) != 0; }

// ---- link machine handlers
NTSTATUS Connect(DEVICE_EXTENSION* dx, int)
{
    // Cleared for both roles, hence before the role check, because LinkLost sets it again for
    // both.
    km::ClearEvent(&dx->linkDone);
    if (!IsClient(dx))
        return STATUS_SUCCESS;
    BtStatus answer = dx->linkIf.table->Hold(dx->linkIf.header.Context, &dx->linkRecord, dx->workingConfig + kConfigAddress);
    // OpenChannel needs the connection, and after an immediate success it runs next in the same
    // machine run. When Hold answers pending, LinkEventCallback fetches the connection instead.
    if (answer == kSuccess)
        dx->connectionIf.table->ConnectionHandle(dx->connectionIf.header.Context, dx->workingConfig, &dx->connection);
    return FromStack(answer);
}

NTSTATUS OpenChannel(DEVICE_EXTENSION* dx, int)
{
    // A server has nothing to open: the row feeds no event on success, so the machine stays in
    // state 1 until ServerEventCallback feeds ChannelOpen.
    if (!IsClient(dx))
        return STATUS_SUCCESS;
    return FromStack(dx->clientIf.table->Open(dx->clientIf.header.Context, &dx->clientRecord, dx->connection));
}

const char16_t kDescription[] = u"Bluetooth HCRP Device";

NTSTATUS Connected(DEVICE_EXTENSION* dx, int)
{
    uint8_t address[6];
    wdf::WaitLockAcquire(dx->stateLock);
    dx->stateRecord[kStateConnected] = 1;
    bytes::WriteLE16(dx->stateRecord + kStateServiceClass, kServiceClassHcrPrint);
    for (size_t i = 0; i + 1 < sizeof kDescription / sizeof kDescription[0]; ++i)
        bytes::WriteLE16(dx->stateRecord + kStateDescription + 2 * i, uint16_t(kDescription[i]));
    // Copied out so that the service is called with stateLock released, leaving StackQueryState
    // free to take it.
    std::memcpy(address, dx->stateRecord + kStateAddress, 6);
    wdf::WaitLockRelease(dx->stateLock);
    dx->profileService.table->Connected(dx->profileService.header.Context, dx->serviceId, address, kServiceClassHcrPrint);
    // A client's write may be waiting in port state 1; PortConnected moves it on. If the port
    // machine is already running, the event is left for that run and STATUS_PENDING comes back.
    return IsClient(dx) ? FeedPort(dx, PortConnected) : STATUS_SUCCESS;
}

NTSTATUS DropLink(DEVICE_EXTENSION* dx, int)
{
    if (!IsClient(dx))
        return STATUS_SUCCESS;
    // A pending release keeps the machine in state 3 until link event 3 feeds LinkDown; any other
    // answer makes the row feed LinkDown itself.
    return FromStack(dx->linkIf.table->Release(dx->linkIf.header.Context, &dx->linkRecord));
}

NTSTATUS LinkLost(DEVICE_EXTENSION* dx, int)
{
    if (IsClient(dx)) {
        // off and on again, so the print monitor sees the port go and come back
        if (dx->childPrinter)
            (void)km::SetDeviceInterfaceState(&dx->printInterface, false);
        km::SetEvent(&dx->linkDone);
        if (dx->childPrinter)
            (void)km::SetDeviceInterfaceState(&dx->printInterface, true);
    } else {
        km::SetEvent(&dx->linkDone);
    }
    uint8_t address[6];
    wdf::WaitLockAcquire(dx->stateLock);
    dx->stateRecord[kStateConnected] = 0;
    // The address is saved before it is zeroed below, because Disconnected still has to name the
    // peer. Between the two locked sections a state query sees the flag cleared with the address
    // still present.
    std::memcpy(address, dx->stateRecord + kStateAddress, 6);
    wdf::WaitLockRelease(dx->stateLock);
    dx->profileService.table->Disconnected(dx->profileService.header.Context, dx->serviceId, address, kServiceClassHcrPrint);
    dx->connectRequested = 0;
    wdf::WaitLockAcquire(dx->stateLock);
    std::memset(dx->stateRecord + kStateAddress, 0, 6);
    wdf::WaitLockRelease(dx->stateLock);
    // A port waiting in state 1 fails its write through FailWrite, while a connected one just goes
    // idle. The client's result ignores that failure, since the link itself has ended as intended.
    NTSTATUS port = FeedPort(dx, ConnectionLost);
    return IsClient(dx) ? STATUS_SUCCESS : port;
}

// ---- port machine handlers
NTSTATUS StartWrite(DEVICE_EXTENSION* dx, int)
{
    const int32_t link = km::AtomicRead(&dx->linkMachine.state);
    // On demand, the write starts the link itself. While Hold or the channel open is pending, that
    // status goes back to the port machine, which stays in state 1 until Connected feeds
    // PortConnected.
    if (ConnectOnDemand(dx)) {
        if (link == 2)
            return STATUS_SUCCESS;
        wdf::WaitLockAcquire(dx->sendLock);
        NTSTATUS status = FeedLink(dx, LinkConnect);
        wdf::WaitLockRelease(dx->sendLock);
        return status;
    }
    if (link == 2)
        return STATUS_SUCCESS;
    // Without connect on demand a write waits just for a connection already under way. In link
    // state 0 or 3 the error makes the port row feed ConnectionLost, and FailWrite then ends the
    // write.
    return link == 1 ? STATUS_PENDING : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS PortDisconnect(DEVICE_EXTENSION* dx, int)
{
    // Without connect on demand the last close leaves the link up; success makes the row feed
    // ConnectionLost, so the port alone goes idle.
    if (!ConnectOnDemand(dx))
        return STATUS_SUCCESS;
    wdf::WaitLockAcquire(dx->sendLock);
    NTSTATUS status = FeedLink(dx, LinkDisconnect);
    wdf::WaitLockRelease(dx->sendLock);
    return status;
}

NTSTATUS FailWrite(DEVICE_EXTENSION* dx, int)
{
    wdf::WaitLockAcquire(dx->sendLock);
    // with chunks still at the stack the send path completes it when they come back
    if (dx->write.request && dx->write.outstanding == 0) {
        // Nothing of this write is reported as sent, so the count is reset before completion.
        dx->write.completed = 0;
        CompleteCurrentWrite(dx, STATUS_UNSUCCESSFUL);
    }
    wdf::WaitLockRelease(dx->sendLock);
    return STATUS_UNSUCCESSFUL;
}

constexpr int8_t N = kNoEvent;

} // namespace

NTSTATUS CloseChannel(DEVICE_EXTENSION* dx, int)
{
    if (IsClient(dx))
        return FromStack(dx->clientIf.table->Close(dx->clientIf.header.Context, &dx->clientRecord));
    // The server's Close answer is not used. Returning pending holds the machine in state 3 until
    // the "channels closed" event reaches EndServerConnection, which feeds LinkDown.
    dx->serverIf.table->Close(dx->serverIf.header.Context, &dx->serverRecord);
    return STATUS_PENDING;
}

// rows: state 0 idle, 1 connecting, 2 connected, 3 disconnecting; columns: the link events
const MachineRow kLinkTable[4 * LinkEvents] = {
    {Connect, 1, LinkUp, LinkFailed}, {Ok, 0, N, N}, {Fail, 0, N, N}, {Fail, 0, N, N},
    {Ok, 0, N, N}, {Fail, 0, N, N}, {Fail, 0, N, N}, {Fail, 0, N, N},

    {Pending, 1, N, N}, {Ok, 3, LinkDown, LinkDown}, {OpenChannel, 1, N, LinkDown}, {Ok, 3, LinkDown, LinkDown},
    {Ok, 3, LinkDown, LinkDown}, {Connected, 2, N, N}, {DropLink, 3, LinkDown, LinkDown}, {Fail, 1, N, N},

    {Ok, 2, N, N}, {CloseChannel, 3, N, N}, {Fail, 2, N, N}, {Ok, 3, LinkDown, LinkDown},
    {Ok, 3, LinkDown, LinkDown}, {Fail, 2, N, N}, {CloseChannel, 3, ChannelClosed, ChannelClosed}, {Fail, 2, N, N},

    {Fail, 3, N, N}, {Pending, 3, N, N}, {Fail, 3, N, N}, {Fail, 3, N, LinkDown},
    // the channels are closed: a link the stack will not release is still ended here, or the
    // machine would wait in state 3 for a link-down that never comes
    {LinkLost, 0, N, N}, {Fail, 3, N, N}, {DropLink, 3, LinkDown, LinkDown}, {Fail, 3, N, N},
};

// Rows are port states 0 idle, 1 waiting for the link, 2 connected, 3 disconnecting; columns
// follow the port events, so both orders must change together. An on-demand write goes from 0 to 1
// in StartWrite, to 2 on PortConnected, to 3 on the last close and back to 0 on ConnectionLost.
const MachineRow kPortTable[4 * PortEvents] = {
    {StartWrite, 1, PortConnected, ConnectionLost}, {Fail, 0, N, N}, {Ok, 0, N, N}, {Ok, 2, N, N}, {Ok, 0, N, N},
    {Fail, 1, N, N}, {PortDisconnect, 0, ConnectionLost, ConnectionLost}, {Fail, 1, N, N}, {Ok, 2, N, N}, {FailWrite, 0, N, N},
    {Ok, 2, N, N}, {Fail, 2, N, N}, {PortDisconnect, 3, ConnectionLost, ConnectionLost}, {Ok, 2, N, N}, {Ok, 0, N, N},
    {Fail, 3, N, N}, {Fail, 3, N, N}, {Ok, 3, N, N}, {Fail, 2, N, LastClose}, {Ok, 0, N, N},
};

// The calls in this file hold sendLock. STATUS_PENDING can also mean that the machine was already
// running and the event was merely left for it.
NTSTATUS FeedLink(DEVICE_EXTENSION* dx, int event) { return RunMachine(&dx->linkMachine, kLinkTable, LinkEvents, dx, event); }
NTSTATUS FeedPort(DEVICE_EXTENSION* dx, int event) { return RunMachine(&dx->portMachine, kPortTable, PortEvents, dx, event); }

// A client acts on events 1 and 3, a server on event 2 alone; the server's link machine is driven
// from ServerEventCallback.
void LinkEventCallback(LinkRecord* record, uint8_t event, BtStatus status, void* data)
{
    auto* dx = static_cast<DEVICE_EXTENSION*>(record->driverContext);
    switch (event) {
    case 1: // outgoing link result
        if (!IsClient(dx))
            return;
        if (status == kSuccess) {
            void* connection = nullptr;
            uint8_t address[6] = {};
            if (dx->linkIf.table->LinkConnection(dx->linkIf.header.Context, &dx->linkRecord, &connection) == kSuccess &&
                connection) {
                // Connection and address must be in place before LinkUp is fed: OpenChannel uses
                // the connection in that run, and Connected later reports the address.
                dx->connection = connection;
                dx->connectionIf.table->RemoteAddress(dx->connectionIf.header.Context, connection, address);
                wdf::WaitLockAcquire(dx->stateLock);
                std::memcpy(dx->stateRecord + kStateAddress, address, 6);
                wdf::WaitLockRelease(dx->stateLock);
            }
        }
        wdf::WaitLockAcquire(dx->sendLock);
        FeedLink(dx, status == kSuccess ? LinkUp : LinkFailed);
        wdf::WaitLockRelease(dx->sendLock);
        return;
    case 2: // incoming link up
        if (IsClient(dx) || status != kSuccess || !data)
            return;
        wdf::WaitLockAcquire(dx->stateLock);
        // Only the address is kept here, for Connected to report once the channels open.
        std::memcpy(dx->stateRecord + kStateAddress, data, 6);
        wdf::WaitLockRelease(dx->stateLock);
        return;
    case 3: // link down
        if (!IsClient(dx))
            return;
        wdf::WaitLockAcquire(dx->sendLock);
        FeedLink(dx, LinkDown);
        wdf::WaitLockRelease(dx->sendLock);
        return;
    default:
        return;
    }
}

BtStatus StackConnectRequest(void* context, const uint8_t* configuration)
{
    auto* dx = static_cast<DEVICE_EXTENSION*>(context);
    wdf::WaitLockAcquire(dx->sendLock);
    BtStatus answer = kInUse;
    // The check, the copy and the event share one hold of sendLock. In a state other than 0 the
    // caller gets kInUse and the configuration of the current connection stays untouched.
    if (km::AtomicRead(&dx->linkMachine.state) == 0) {
        std::memcpy(dx->workingConfig, configuration, kServiceConfigBytes);
        dx->connectRequested = 1;
        answer = ToStack(FeedLink(dx, LinkConnect));
    }
    wdf::WaitLockRelease(dx->sendLock);
    return answer;
}

BtStatus StackDisconnectRequest(void* context)
{
    auto* dx = static_cast<DEVICE_EXTENSION*>(context);
    wdf::WaitLockAcquire(dx->sendLock);
    NTSTATUS status = FeedLink(dx, LinkDisconnect);
    // StackConnectRequest may have replaced the working configuration with the caller's; the
    // stored one returns here, so a later on-demand write uses the stored address.
    std::memcpy(dx->workingConfig, dx->profileInfo + kServiceConfigOffset, kServiceConfigBytes);
    wdf::WaitLockRelease(dx->sendLock);
    return ToStack(status);
}

BtStatus StackQueryState(void* context, uint8_t* state)
{
    auto* dx = static_cast<DEVICE_EXTENSION*>(context);
    wdf::WaitLockAcquire(dx->stateLock);
    // The caller's buffer must hold kStateRecordBytes. Copying under the lock keeps the connected
    // flag and address from being read halfway through an update.
    std::memcpy(state, dx->stateRecord, kStateRecordBytes);
    wdf::WaitLockRelease(dx->stateLock);
    return kSuccess;
}

} // namespace hcrp

// The link's life (bring-up and tear-down), the stack's callbacks, the event queue with its
// work item, and the operations the wave stream calls.

#include "a2dp_link.h"

#include <cstring>

namespace a2dp {

using namespace stackbus;

namespace {

constexpr uint32_t kLinkTag = km::PoolTag('B', 't', 'a', '2');
constexpr int64_t kOperationTimeoutMs = 30000;
constexpr uint8_t kSourceCapabilities[4] = {0x1F, 0xFF, 0x12, 0x21};
constexpr uint8_t kSinkCapabilities[4] = {0xFF, 0xFF, 0x12, 0x21};

CA2dpLink* FromContext(void* context) { return static_cast<CA2dpLink*>(context); }

void InitList(ListEntry* head) { head->Flink = head->Blink = head; }
bool ListEmpty(const ListEntry* head) { return head->Flink == head; }
void Append(ListEntry* head, ListEntry* entry)
{
    entry->Flink = head;
    entry->Blink = head->Blink;
    head->Blink->Flink = entry;
    head->Blink = entry;
}
void Unlink(ListEntry* entry)
{
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
    entry->Flink = entry->Blink = entry;
}

// takes one from a work count and sets its idle event at 0
void EndWork(volatile int32_t* count, km::Event* idle)
{
    if (km::AtomicDecrement(count) == 0)
        km::SetEvent(idle);
}

void DrainLinkEvents(km::DeviceObject*, void* context);
void HoldWorker(km::DeviceObject*, void* context);

// An operation waits its turn at the gate for the operation time-out at most: a holder whose
// answer from the stack never comes must not stop every later request, nor the hold worker
// that the removal waits for. An operation's holder gives the gate back itself at its own
// bound; a disconnect request that has held it past its bound is ended here, as no one waits
// for that one.
bool EnterOperationGate(CA2dpLink* link)
{
    if (km::WaitForEvent(&link->operationGate, link->operationTimeoutMs) == STATUS_SUCCESS)
        return true;
    km::AcquireMutex(&link->machineMutex);
    EndOverdueDisconnection(link);
    km::ReleaseMutex(&link->machineMutex);
    return km::WaitForEvent(&link->operationGate, 0) == STATUS_SUCCESS;
}

// ---- the stack's callbacks
BtStatus OnConnectRequest(void* context, const uint8_t* connectionInfo)
{
    CA2dpLink* link = FromContext(context);
    if (km::AtomicExchange(&link->linkInUse, 1) == 1)
        return kInUse;
    // the request carries its device: nothing that comes before it runs (a disconnect request,
    // another connect request) changes whom it connects
    if (!PostLinkEvent(link, EvConnectRequest, nullptr, connectionInfo)) {
        km::AtomicExchange(&link->linkInUse, 0);
        return kNoResources;
    }
    return kPending;
}

BtStatus OnDisconnectRequest(void* context)
{
    CA2dpLink* link = FromContext(context);
    // read before the link's use is taken: an end after this is seen below
    const int32_t endsBefore = km::AtomicRead(&link->linkEnds);
    if (km::AtomicExchange(&link->linkInUse, 0) == 0)
        return kNoConnection;
    const bool entered = EnterOperationGate(link);
    // The link may have ended while the request waited (the headset went away): there is
    // nothing left to disconnect, and the link's use stays as that end left it. Checked under
    // the machine mutex, where a link ends, so no end comes between the check and the restore.
    km::AcquireMutex(&link->machineMutex);
    const bool ended = km::AtomicRead(&link->linkEnds) != endsBefore;
    if (!ended && !entered)
        km::AtomicExchange(&link->linkInUse, 1); // nothing was asked: the service may ask again
    km::ReleaseMutex(&link->machineMutex);
    if (ended) {
        if (entered)
            km::SetEvent(&link->operationGate);
        return kNoConnection;
    }
    if (!entered)
        return kBusy;
    link->disconnectDeadlineMs = km::InterruptTimeMs() + uint64_t(link->operationTimeoutMs);
    km::AtomicExchange(&link->disconnectHoldsGate, 1);
    if (!PostLinkEvent(link, EvDisconnectRequest, nullptr)) {
        // Nothing will run to give the gate back: the request is refused and nothing changes.
        // A link that ended meanwhile (its release was already queued) gave the gate back with
        // the flag, and a waiter may hold it now: the gate is freed only by whoever clears it.
        const bool holdsGate = km::AtomicExchange(&link->disconnectHoldsGate, 0) != 0;
        km::AcquireMutex(&link->machineMutex);
        const bool endedMeanwhile = km::AtomicRead(&link->linkEnds) != endsBefore;
        if (!endedMeanwhile)
            km::AtomicExchange(&link->linkInUse, 1);
        km::ReleaseMutex(&link->machineMutex);
        if (holdsGate)
            km::SetEvent(&link->operationGate);
        return endedMeanwhile ? kNoConnection : kNoResources;
    }
    return kPending;
}

BtStatus OnQueryStatus(void* context, uint8_t* out816)
{
    CA2dpLink* link = FromContext(context);
    km::AcquireMutex(&link->informationLock);
    std::memcpy(out816, link->statusRecord, kStatusRecordBytes);
    km::ReleaseMutex(&link->informationLock);
    return kSuccess;
}

uint32_t StatusIndication(CA2dpLink* link)
{
    uint32_t indication;
    std::memcpy(&indication, link->statusRecord + kStatusIndication, 4);
    return indication;
}

// Queued once: a request while a run waits to start is served by that run, which reads the
// held flag when it starts. The idle event is set only when no run is queued or running.
void QueueHoldWorker(CA2dpLink* link)
{
    km::Irql irql = km::AcquireSpinLock(&link->holdLock);
    const bool queue = !link->holdWorkQueued;
    if (queue) {
        link->holdWorkQueued = true;
        ++link->holdWorkCount;
        km::ClearEvent(&link->holdWorkerIdle);
    }
    km::ReleaseSpinLock(&link->holdLock, irql);
    if (queue)
        km::QueueWorkItem(link->holdWork, HoldWorker, link, km::WorkQueue::Critical);
}

BtStatus OnHoldAudio(void* context)
{
    CA2dpLink* link = FromContext(context);
    if (LinkRole(link) == stackbus::ProfA2dpSrc) {
        if (km::AtomicExchange(&link->held, 1) == 0 && StatusIndication(link) && km::AtomicRead(&link->streamingWanted))
            QueueHoldWorker(link);
    } else {
        km::SetEvent(&link->sinkReady);
    }
    return kSuccess;
}

BtStatus OnReleaseAudio(void* context)
{
    CA2dpLink* link = FromContext(context);
    if (LinkRole(link) != stackbus::ProfA2dpSrc)
        return kSuccess;
    const bool resume = link->state == StateOpen && km::AtomicRead(&link->held) &&
                        km::AtomicRead(&link->streamingWanted);
    km::AtomicExchange(&link->held, 0);
    if (resume)
        QueueHoldWorker(link);
    return kSuccess;
}

void HoldWorker(km::DeviceObject*, void* context)
{
    CA2dpLink* link = FromContext(context);
    // from here on a request queues another run
    km::Irql irql = km::AcquireSpinLock(&link->holdLock);
    link->holdWorkQueued = false;
    km::ReleaseSpinLock(&link->holdLock, irql);
    if (km::AtomicRead(&link->held))
        RequestSuspend(link, false);
    else
        RequestStart(link, false);
    irql = km::AcquireSpinLock(&link->holdLock);
    if (--link->holdWorkCount == 0)
        km::SetEvent(&link->holdWorkerIdle);
    km::ReleaseSpinLock(&link->holdLock, irql);
}

// ---- the event work item
// The control a Wave step goes to, with a reference of the run on its object: taken once per
// run and only while the object's count is not 0, so no port made by an install can take a
// reference on an adapter already being destroyed (its count would come back from 0 and it
// would be destroyed twice, or freed under the port). Null when the adapter has let the
// control go or is going.
IA2dpSubdeviceControl* StepControl(CA2dpLink* link, IA2dpSubdeviceControl** held)
{
    if (*held)
        return *held;
    IA2dpSubdeviceControl* control = SubdeviceControl(link);
    // the object stays in memory while this run lasts: its destruction waits for the run
    if (control && control->ReferenceForStep())
        *held = control;
    return *held;
}

void DrainLinkEvents(km::DeviceObject*, void* context)
{
    CA2dpLink* link = FromContext(context);
    // the reference taken for the Wave steps, given back once the run has ended: when port
    // class let the adapter go meanwhile it is the last, and the adapter's destruction (which
    // waits for this item) runs here
    IA2dpSubdeviceControl* held = nullptr;
    for (;;) {
        km::Irql irql = km::AcquireSpinLock(&link->eventLock);
        if (ListEmpty(&link->eventQueue)) {
            // from here on a new event queues the work item again
            link->eventWorkQueued = false;
            km::ReleaseSpinLock(&link->eventLock, irql);
            break;
        }
        auto* node = reinterpret_cast<A2dpLinkEvent*>(link->eventQueue.Flink);
        km::ReleaseSpinLock(&link->eventLock, irql);

        const int32_t code =
            node->code == EvPassiveStreamEvent ? RunPassiveStreamEvent(link, node->argument) : node->code;
        switch (code) {
        case EvInstallWave:
            if (IA2dpSubdeviceControl* control = StepControl(link, &held))
                control->InstallWaveSubdevice();
            break;
        case EvRemoveWave:
            if (IA2dpSubdeviceControl* control = StepControl(link, &held))
                control->RemoveWaveSubdevice();
            break;
        case EvRelease:
            static_cast<IA2dpStreamSink*>(node->argument)->Release();
            break;
        default: {
            km::AcquireMutex(&link->machineMutex);
            if (code == EvConnectRequest)
                std::memcpy(link->requestedAddress, node->address, sizeof link->requestedAddress);
            // an event that comes after a disconnection's bound finds it ended
            EndOverdueDisconnection(link);
            // the stack was told a connect request is pending: it is answered in every state
            NTSTATUS result = code == EvConnectRequest && link->state != StateIdle ? RefuseConnect(link)
                                                                                   : RunLinkEvent(link, code);
            const uint8_t answer = NT_SUCCESS(result) ? 0 : kAnswerRefused;
            if (code == EvConfigureAccepted)
                Avdtp(link)->ConfigurationAnswer(AvdtpContext(link), link->streamRecord, answer, kMediaCodecCategory);
            else if (code == EvStackOpen)
                Avdtp(link)->OpenAnswer(AvdtpContext(link), link->streamRecord, answer, kMediaCodecCategory);
            km::ReleaseMutex(&link->machineMutex);
            break;
        }
        }

        irql = km::AcquireSpinLock(&link->eventLock);
        Unlink(&node->entry);
        km::ReleaseSpinLock(&link->eventLock, irql);
        km::FreeToLookaside(&link->eventPool, node);
    }
    EndWork(&link->eventWorkCount, &link->eventWorkIdle);
    // the link is not touched from here on
    if (held)
        held->ReleaseStep();
}

// ---- bring-up
// a record filled before is let go first
NTSTATUS QueryInterfaceRecord(km::DeviceObject* device, const InterfaceId& id, void* buffer)
{
    DereferenceInterface(static_cast<InterfaceHeader*>(buffer));
    std::memset(buffer, 0, id.size);
    return QueryStackInterface(device, id, buffer);
}

void ReleaseInterfaceRecord(void* buffer, size_t size)
{
    DereferenceInterface(static_cast<InterfaceHeader*>(buffer));
    std::memset(buffer, 0, size);
}

NTSTATUS RunUnderMutex(CA2dpLink* link, int32_t event)
{
    km::AcquireMutex(&link->machineMutex);
    NTSTATUS status = RunLinkEvent(link, event);
    km::ReleaseMutex(&link->machineMutex);
    return status;
}

void WriteEndpointName(CA2dpLink* link, const char* name)
{
    uint8_t* out = link->statusRecord + kStatusEndpointName;
    for (size_t i = 0; name[i] && i < 63; ++i) {
        out[2 * i] = uint8_t(name[i]);
        out[2 * i + 1] = 0;
    }
}

NTSTATUS DoStep(CA2dpLink* link, uint32_t step)
{
    switch (step) {
    case 0: {
        link->profileHandle = link->profileService.Open(link->profileService.header.Context);
        std::memset(&link->callbacks, 0, sizeof link->callbacks);
        std::memset(link->serviceInfo, 0, sizeof link->serviceInfo);
        std::memset(link->statusRecord, 0, sizeof link->statusRecord);
        std::memset(link->connectionInfo, 0, sizeof link->connectionInfo);
        std::memset(link->linkDevice, 0, sizeof link->linkDevice);
        BtStatus status = link->profileService.table->ReadProfileInfo(link->profileService.header.Context,
                                                                      link->profileHandle, link->serviceInfo);
        km::AcquireMutex(&link->informationLock);
        std::memcpy(link->connectionInfo, link->serviceInfo + kConnectionInfoOffset, kConnectionInfoBytes);
        km::ReleaseMutex(&link->informationLock);
        return StatusFromStack(status);
    }
    case 3:
        ResetCodecInfo(&link->localCapabilities);
        ResetCodecInfo(&link->remoteCapabilities);
        ResetCodecInfo(&link->configuration);
        if (LinkRole(link) == stackbus::ProfA2dpSrc) {
            link->streamRecord[kStreamEndpointTypeOffset] = 0;
            std::memcpy(link->localElements, kSourceCapabilities, 4);
        } else if (LinkRole(link) == stackbus::ProfA2dpSnk) {
            link->streamRecord[kStreamEndpointTypeOffset] = 1;
            std::memcpy(link->localElements, kSinkCapabilities, 4);
        }
        return STATUS_SUCCESS;
    case 4:
        km::AtomicIncrement(&link->eventWorkCount);
        km::ClearEvent(&link->eventWorkIdle);
        return STATUS_SUCCESS;
    case 5:
        return RunUnderMutex(link, EvRegister);
    case 6: {
        // the role is checked before the stack holds callbacks into a link that fails to start
        const uint32_t role = LinkRole(link);
        if (role != stackbus::ProfA2dpSrc && role != stackbus::ProfA2dpSnk)
            return STATUS_INVALID_PARAMETER;
        link->callbacks.profile.connectRequest = OnConnectRequest;
        link->callbacks.profile.disconnectRequest = OnDisconnectRequest;
        link->callbacks.profile.queryState = OnQueryStatus;
        link->callbacks.holdAudio = OnHoldAudio;
        link->callbacks.releaseAudio = OnReleaseAudio;
        NTSTATUS status = StatusFromStack(link->profileService.table->RegisterCallbacks(
            link->profileService.header.Context, link->profileHandle, &link->callbacks.profile, link));
        if (!NT_SUCCESS(status))
            return status;
        WriteEndpointName(link, role == stackbus::ProfA2dpSrc ? "Bluetooth A2DP Source Device"
                                                              : "Bluetooth A2DP Sink Device");
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_SUCCESS;
    }
}

void UndoStep(CA2dpLink* link, uint32_t step)
{
    switch (step) {
    case 4:
        EndWork(&link->eventWorkCount, &link->eventWorkIdle);
        km::WaitForEvent(&link->eventWorkIdle, km::kInfinite);
        break;
    case 5:
        // The callbacks are gone already; a stack that never answers the abort must not hold
        // the removal: after the bound the endpoint is deregistered here.
        km::ClearEvent(&link->deregistered);
        if (RunUnderMutex(link, EvDeregister) == STATUS_PENDING &&
            km::WaitForEvent(&link->deregistered, link->operationTimeoutMs) == STATUS_TIMEOUT) {
            km::AcquireMutex(&link->machineMutex);
            EndLinkLocally(link);
            km::ReleaseMutex(&link->machineMutex);
        }
        break;
    case 6:
        link->profileService.table->DeregisterCallbacks(link->profileService.header.Context, link->profileHandle);
        break;
    default:
        break;
    }
}

void UndoSteps(CA2dpLink* link)
{
    while (link->bringUpCount > 0) {
        --link->bringUpCount;
        UndoStep(link, link->bringUpCount);
    }
}

constexpr uint32_t kBringUpSteps = 7;

} // namespace

void ConstructLink(CA2dpLink* link)
{
    link->state = StateUnregistered;
    link->deferredEvent = -1;
    link->savedState = -1;
    link->connectedAtRemoval = false;
    link->operationTimeoutMs = kOperationTimeoutMs;
    link->operationResult = STATUS_UNSUCCESSFUL;
    link->operationNumber = 0;
    link->disconnectHoldsGate = 0;
    link->disconnectDeadlineMs = 0;
    km::InitEvent(&link->operationGate, km::EventKind::Synchronization, true);
    km::InitMutex(&link->machineMutex);
    km::InitLookaside(&link->eventPool, sizeof(A2dpLinkEvent), kLinkTag);
    km::InitLookaside(&link->packetPool, sizeof(stackbus::MediaPacket), kLinkTag);
    km::InitEvent(&link->deregistered, km::EventKind::Notification, true);
    km::InitEvent(&link->operationDone, km::EventKind::Notification, true);
    km::InitSpinLock(&link->eventLock);
    InitList(&link->eventQueue);
    km::InitEvent(&link->eventWorkIdle, km::EventKind::Notification, true);
    km::InitMutex(&link->informationLock);
    km::InitMutex(&link->sendMutex);
    km::InitSpinLock(&link->codecLock);
    link->codecGeneration = 0;
    link->encodeGeneration = 0;
    link->decodeGeneration = 0;
    link->localCapabilities.elements = link->localElements;
    link->remoteCapabilities.elements = link->remoteElements;
    link->configuration.elements = link->configurationElements;
    ResetCodecInfo(&link->localCapabilities);
    ResetCodecInfo(&link->remoteCapabilities);
    ResetCodecInfo(&link->configuration);
    km::InitEvent(&link->connectionChanged, km::EventKind::Notification, false);
    km::InitSpinLock(&link->receiveLock);
    InitList(&link->receiveQueue);
    km::InitEvent(&link->receiveIdle, km::EventKind::Notification, true);
    km::InitSpinLock(&link->holdLock);
    link->holdWorkCount = 0;
    link->holdWorkQueued = false;
    km::InitEvent(&link->holdWorkerIdle, km::EventKind::Notification, true);
    km::InitEvent(&link->sinkReady, km::EventKind::Notification, true);
}

NTSTATUS BringUpLink(CA2dpLink* link, km::DeviceObject* device, IA2dpSubdeviceControl* control)
{
    link->device = device;
    link->receiveWork = km::AllocateWorkItem(device);
    link->eventWork = km::AllocateWorkItem(device);
    link->holdWork = km::AllocateWorkItem(device);
    if (!link->receiveWork || !link->eventWork || !link->holdWork) {
        link->subdeviceControl = control;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = QueryInterfaceRecord(device, kProfileService, &link->profileService);
    if (NT_SUCCESS(status))
        status = QueryInterfaceRecord(device, kConnection, &link->connection);
    if (NT_SUCCESS(status))
        status = QueryInterfaceRecord(device, kLink, &link->baseband);
    if (NT_SUCCESS(status))
        status = QueryInterfaceRecord(device, kAvdtp, &link->avdtp);
    if (NT_SUCCESS(status)) {
        for (uint32_t step = 0; step < kBringUpSteps; ++step) {
            status = DoStep(link, step);
            if (!NT_SUCCESS(status)) {
                UndoSteps(link);
                break;
            }
            ++link->bringUpCount;
        }
    }
    link->subdeviceControl = control;
    return status;
}

void TearDownLink(CA2dpLink* link)
{
    UndoSteps(link);
    if (link->receiveWork) {
        km::WaitForEvent(&link->receiveIdle, km::kInfinite);
        km::FreeWorkItem(link->receiveWork);
        link->receiveWork = nullptr;
    }
    FreeQueuedPackets(link);
    if (link->holdWork) {
        km::WaitForEvent(&link->holdWorkerIdle, km::kInfinite);
        km::FreeWorkItem(link->holdWork);
        link->holdWork = nullptr;
    }
    if (link->eventWork) {
        km::WaitForEvent(&link->eventWorkIdle, km::kInfinite);
        km::FreeWorkItem(link->eventWork);
        link->eventWork = nullptr;
    }
    AttachCaptureSink(link, nullptr);
    km::DeleteLookaside(&link->eventPool);
    km::DeleteLookaside(&link->packetPool);
    ReleaseInterfaceRecord(&link->avdtp, sizeof link->avdtp);
    ReleaseInterfaceRecord(&link->baseband, sizeof link->baseband);
    ReleaseInterfaceRecord(&link->connection, sizeof link->connection);
    ReleaseInterfaceRecord(&link->profileService, sizeof link->profileService);
}

void DetachSubdeviceControl(CA2dpLink* link)
{
    km::Irql irql = km::AcquireSpinLock(&link->eventLock);
    link->subdeviceControl = nullptr;
    km::ReleaseSpinLock(&link->eventLock, irql);
}

IA2dpSubdeviceControl* SubdeviceControl(CA2dpLink* link)
{
    km::Irql irql = km::AcquireSpinLock(&link->eventLock);
    IA2dpSubdeviceControl* control = link->subdeviceControl;
    km::ReleaseSpinLock(&link->eventLock, irql);
    return control;
}

// ---- events
bool PostLinkEvent(CA2dpLink* link, int32_t code, void* argument, const uint8_t* address)
{
    A2dpLinkEvent* node = NewLinkEvent(link);
    if (!node) {
        // a release must not be lost with the node: the reference goes back here, where the
        // caller allows it (the stack's return of a sent packet runs at passive level here)
        if (code == EvRelease && argument)
            static_cast<IA2dpStreamSink*>(argument)->Release();
        return false;
    }
    QueueLinkEvent(link, node, code, argument, address);
    return true;
}

A2dpLinkEvent* NewLinkEvent(CA2dpLink* link)
{
    return static_cast<A2dpLinkEvent*>(km::AllocateFromLookaside(&link->eventPool));
}

void QueueLinkEvent(CA2dpLink* link, A2dpLinkEvent* node, int32_t code, void* argument, const uint8_t* address)
{
    node->code = code;
    node->argument = argument;
    if (address)
        std::memcpy(node->address, address, sizeof node->address);
    else
        std::memset(node->address, 0, sizeof node->address);
    km::Irql irql = km::AcquireSpinLock(&link->eventLock);
    Append(&link->eventQueue, &node->entry);
    // One drain at a time takes every queued event. The queue can be empty while a drain
    // still runs (it has just taken the last node): only the drain's own end, under the lock,
    // lets the work item be queued again, so it is never queued twice and every counted
    // drain runs.
    const bool queue = !link->eventWorkQueued;
    if (queue) {
        link->eventWorkQueued = true;
        km::AtomicIncrement(&link->eventWorkCount);
        km::ClearEvent(&link->eventWorkIdle);
    }
    km::ReleaseSpinLock(&link->eventLock, irql);
    if (queue)
        km::QueueWorkItem(link->eventWork, DrainLinkEvents, link);
}

void ReportOwnStatus(CA2dpLink* link, uint32_t indication, uint32_t value)
{
    uint8_t copy[kStatusRecordBytes];
    km::AcquireMutex(&link->informationLock);
    std::memcpy(link->statusRecord + kStatusIndication, &indication, 4);
    std::memcpy(link->statusRecord + kStatusIndicationValue, &value, 4);
    std::memcpy(copy, link->statusRecord, sizeof copy);
    km::ReleaseMutex(&link->informationLock);
    ReportStatus(link, copy);
}

uint8_t StackStreamState(CA2dpLink* link) { return Avdtp(link)->StreamState(AvdtpContext(link), link->streamRecord); }

// ---- A2dpLinkInterface
uint32_t LinkRole(CA2dpLink* link)
{
    uint32_t role;
    std::memcpy(&role, link->serviceInfo, 4);
    return role;
}

namespace {

// Runs an open, start, suspend or close and waits for the stack's answer with the operation
// time-out. Every road ends in the one end step: confirmed, refused, failed with the link, or not
// answered in time, which fails the operation, so its caller is told once, the gate is given back
// and a late answer finds nothing waiting. A request that begins no operation answers its own
// row's result: a start or suspend that finds the link's stream already there succeeds, whatever
// the last operation's end was.
NTSTATUS RunOperation(CA2dpLink* link, int32_t event)
{
    km::AcquireMutex(&link->machineMutex);
    const uint32_t before = link->operationNumber;
    NTSTATUS status = RunLinkEvent(link, event);
    const uint32_t number = link->operationNumber;
    km::ReleaseMutex(&link->machineMutex);
    if (!NT_SUCCESS(status) || number == before)
        return status;
    km::WaitForEvent(&link->operationDone, link->operationTimeoutMs);
    km::AcquireMutex(&link->machineMutex);
    status = EndOperation(link, number);
    km::ReleaseMutex(&link->machineMutex);
    return status;
}

} // namespace

uint32_t ClaimLinkStream(CA2dpLink* link)
{
    int32_t number = km::AtomicIncrement(&link->streamClaims);
    if (number == 0) // 0 names no stream
        number = km::AtomicIncrement(&link->streamClaims);
    // under the send mutex: a send looks at the owner and its connection together
    km::AcquireMutex(&link->sendMutex);
    km::AtomicExchange(&link->ownerConnection, km::AtomicRead(&link->linkEnds));
    km::AtomicExchange(&link->currentStream, number);
    km::ReleaseMutex(&link->sendMutex);
    return uint32_t(number);
}

void ReleaseLinkStream(CA2dpLink* link, uint32_t stream)
{
    if (stream != kAnyStream)
        km::AtomicCompareExchange(&link->currentStream, 0, int32_t(stream));
}

bool OwnsLinkStream(CA2dpLink* link, uint32_t stream)
{
    return stream == kAnyStream || uint32_t(km::AtomicRead(&link->currentStream)) == stream;
}

bool IsCurrentLinkStream(CA2dpLink* link, uint32_t stream)
{
    return stream == kAnyStream ||
           (OwnsLinkStream(link, stream) && km::AtomicRead(&link->ownerConnection) == km::AtomicRead(&link->linkEnds));
}

namespace {

// An open (of `format`, or of the format kept) run through the operation gate. The owner is
// looked at once the gate is had: a newer stream's open then comes after this one.
NTSTATUS RunOpen(CA2dpLink* link, const StreamFormat* format, bool setFormat, uint32_t stream)
{
    if (!EnterOperationGate(link))
        return STATUS_DEVICE_BUSY;
    NTSTATUS status = STATUS_INVALID_DEVICE_STATE;
    if (OwnsLinkStream(link, stream)) {
        if (setFormat && format)
            std::memcpy(&link->streamFormat, format, sizeof link->streamFormat);
        else if (setFormat)
            std::memset(&link->streamFormat, 0, sizeof link->streamFormat);
        status = RunOperation(link, EvOpen);
    }
    km::SetEvent(&link->operationGate);
    return status;
}

} // namespace

NTSTATUS OpenStream(CA2dpLink* link, const StreamFormat* format, uint32_t stream)
{
    return RunOpen(link, format, true, stream);
}

NTSTATUS ReopenStream(CA2dpLink* link, uint32_t stream) { return RunOpen(link, nullptr, false, stream); }

NTSTATUS GetStreamFormat(CA2dpLink* link, StreamFormat* format)
{
    if (!format)
        return STATUS_INVALID_PARAMETER;
    format->formatTag = 1;
    format->extraSize = 0;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    km::AcquireMutex(&link->machineMutex);
    if (link->state != StateIdle && ConfigurationIsValid(link->configuration)) {
        const uint8_t e0 = link->configurationElements[0];
        format->samplesPerSec = SamplingRateOf(e0 & 0xF0);
        format->channels = (e0 & 0x08) ? 1 : 2;
        format->blockAlign = uint16_t(format->channels * 2);
        format->avgBytesPerSec = format->samplesPerSec * format->blockAlign;
        format->bitsPerSample = 16;
        status = STATUS_SUCCESS;
    }
    km::ReleaseMutex(&link->machineMutex);
    return status;
}

NTSTATUS ReportStatus(CA2dpLink* link, const uint8_t* record816)
{
    uint8_t copy[kStatusRecordBytes];
    std::memcpy(copy, record816, sizeof copy);
    return StatusFromStack(
        link->profileService.table->ReportState(link->profileService.header.Context, link->profileHandle, copy));
}

namespace {

// Runs a start or suspend of the wave stream or the hold worker through the operation gate; the
// gate is given back once the operation has ended. A turn not had within the operation time-out
// fails busy; a stream that no longer owns the link's stream when it has its turn changes nothing.
NTSTATUS RunGatedOperation(CA2dpLink* link, int32_t event, uint32_t stream)
{
    if (!EnterOperationGate(link))
        return STATUS_DEVICE_BUSY;
    const NTSTATUS status = OwnsLinkStream(link, stream) ? RunOperation(link, event) : STATUS_INVALID_DEVICE_STATE;
    km::SetEvent(&link->operationGate);
    return status;
}

} // namespace

NTSTATUS RequestStart(CA2dpLink* link, bool fromWave, uint32_t stream)
{
    if (!OwnsLinkStream(link, stream))
        return STATUS_INVALID_DEVICE_STATE;
    if (fromWave)
        km::AtomicExchange(&link->streamingWanted, 1);
    if (km::AtomicRead(&link->held))
        return STATUS_SUCCESS;
    return RunGatedOperation(link, EvStart, stream);
}

NTSTATUS RequestSuspend(CA2dpLink* link, bool fromWave, uint32_t stream)
{
    if (!OwnsLinkStream(link, stream))
        return STATUS_INVALID_DEVICE_STATE;
    if (fromWave)
        km::AtomicExchange(&link->streamingWanted, 0);
    if (StackStreamState(link) != kStreamStreaming)
        return STATUS_SUCCESS;
    return RunGatedOperation(link, EvSuspend, stream);
}

NTSTATUS StartStreaming(CA2dpLink* link, uint32_t stream) { return RequestStart(link, true, stream); }
NTSTATUS SuspendStreaming(CA2dpLink* link, uint32_t stream) { return RequestSuspend(link, true, stream); }

NTSTATUS CloseStream(CA2dpLink* link) { return RunOperation(link, EvClose); }

void GetPcmFraming(CA2dpLink* link, uint16_t* bytesPerFrame, uint16_t* framesPerPacket)
{
    const uint32_t framing = uint32_t(km::AtomicRead(&link->streamFraming));
    *bytesPerFrame = uint16_t(framing & 0xFFFF);
    *framesPerPacket = uint16_t(framing >> 16);
}

void GetSbcFraming(CA2dpLink* link, uint16_t* frameLength, uint16_t* framesPerPacket)
{
    uint16_t bytesPerFrame;
    GetPcmFraming(link, &bytesPerFrame, framesPerPacket);
    *frameLength = SbcFrameLength(&link->codecState);
}

bool AttachCaptureSink(CA2dpLink* link, IA2dpStreamSink* sink, uint32_t stream)
{
    if (sink)
        sink->AddRef();
    km::Irql irql = km::AcquireSpinLock(&link->receiveLock);
    // looked at under the lock the sink is set under: a newer stream's sink, set after its
    // claim, is never replaced by an older stream's
    const bool owns = IsCurrentLinkStream(link, stream);
    IA2dpStreamSink* old = owns ? link->captureSink : sink;
    if (owns)
        link->captureSink = sink;
    km::ReleaseSpinLock(&link->receiveLock, irql);
    if (old)
        old->Release();
    return owns;
}

void DetachCaptureSink(CA2dpLink* link, IA2dpStreamSink* sink)
{
    km::Irql irql = km::AcquireSpinLock(&link->receiveLock);
    const bool attached = sink && link->captureSink == sink;
    if (attached)
        link->captureSink = nullptr;
    km::ReleaseSpinLock(&link->receiveLock, irql);
    if (attached)
        sink->Release();
}

namespace {
const uint32_t kRates[4] = {16000, 32000, 44100, 48000};
}

uint32_t SbcBitRate(CA2dpLink* link)
{
    SbcCodecState& s = link->codecState;
    if (!s.subbands || !s.blocks)
        return 0;
    return uint32_t(SbcFrameLength(&s)) * kRates[s.samplingFrequencyIndex & 3] * 8 / s.subbands / s.blocks;
}

int64_t FramesDuration(CA2dpLink* link, uint32_t frames)
{
    SbcCodecState& s = link->codecState;
    return int64_t(frames) * s.subbands * s.blocks * 10000000 / kRates[s.samplingFrequencyIndex & 3];
}

} // namespace a2dp

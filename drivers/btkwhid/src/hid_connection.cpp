/*
 * Keeps one Bluetooth HID device's connection: it fetches the device's HID record, connects and
 * disconnects, and carries reports both ways. Calls go down through interface tables queried from
 * the stack, and answers come back through HidEvent, which finds the connection by its stack
 * record and passes the event to a handler. An atomic state decides what each side may do, one
 * event object wakes whoever waits for the stack, and the connection's mutex guards the record,
 * the last report and the transfer list. A connection is created first, its record is then
 * obtained with GetHidRecord, and DestroyConnection undoes the registrations before the memory
 * goes.
 */
#include "hid_connection.h"

#include "hid_record.h"

#include "byte_layout.h"

#include <cstring>

namespace hidbt {

using namespace stackbus;

namespace {

constexpr uint32_t kTag = km::PoolTag('B', 't', 'H', 'd');
// Marks a service that was never opened; an Open that fails is recognised by the same value.
constexpr uint32_t kNoService = 0xFFFFFFFF;
// profile info: the service configuration at 12 holds the address, the fetch flag at 8
// and the stored record from 12
constexpr size_t kInfoKept = 4;
constexpr size_t kInfoAddress = 12;
constexpr size_t kInfoFetch = 20;
constexpr size_t kInfoRecord = 24;
constexpr uint8_t kVirtualCableUnplug = 5;
constexpr uint8_t kProtocolNotice = 0xE0;
// output report transfer record: type 2 at 0, data at 8, length at 16, the copy at 24;
// the stack marks it 3 when it hands it back
constexpr size_t kTransferData = 8;
constexpr size_t kTransferLength = 16;
constexpr size_t kTransferCopy = 24;

} // namespace

// A transfer record in the connection's list while the stack has it (outside the anonymous
// namespace: HidConnection, which has linkage, holds them).
struct TransferSlot {
    // The list is a ring through the head inside HidConnection, so a slot can be taken out without
    // knowing the head.
    TransferSlot* next;
    TransferSlot* prev;
    uint8_t transfer[kHidTransferBytes];
};

struct HidConnection {
    // Must stay the first member: the search functions cast a list entry straight to a
    // HidConnection.
    ListEntry links;
    // Owned by the connection and freed with it, but two connections may swap theirs in
    // OnConnectionRequest, so it must not be cached across events.
    uint8_t* stackRecord;
    volatile int32_t state;
    StackIf2333542F connectionIf;
    StackIf9E8C8CBA hidIf;
    StackIf92CE5343 profileIf;
    StackIf3E9779C9 heldIf;
    StackIfD0E118CC linkIf;
    // Shared by every wait in this connection. It is a notification event and stays set, so it has
    // to be cleared before the request whose answer is awaited.
    km::Event event;
    km::Mutex mutex;
    // Null, or a pointer to receivedRecord or to the record inside profileInfo; it never owns
    // memory.
    const uint8_t* hidRecord;
    int32_t protocol;
    uint8_t control[kHidControlBytes];
    uint32_t serviceId;
    uint8_t profileInfo[kProfileInfoBytes];
    // Lets Connect go ahead without an explicit request. It starts set when the record still has
    // to be fetched and is cleared by the first connection.
    int32_t reconnect;
    LinkRecord linkRecord;
    ReportCallback report;
    void* reportContext;
    uint8_t reportCount;
    uint16_t reportTotal;
    // The newest input report, cut to 256 bytes, from which ReleaseAllKeys makes its empty report.
    uint8_t lastReport[256];
    uint16_t lastReportLength;
    ProfileCallbacks callbacks;
    bool callbacksHandedOver;
    bool hidRegistered;
    bool linkRegistered;
    uint8_t receivedRecord[kHidRecordBytes];
    TransferSlot transfers; // list head, under the mutex
};

namespace {

ListEntry globalList;
km::Mutex globalMutex;
bool globalReady;

void* Ctx(InterfaceHeader& h) { return h.Context; }
const uint8_t* Address(HidConnection* c) { return c->profileInfo + kInfoAddress; }
// Any fetch flag other than 1 means that the record in the profile info can be used without asking
// the device.
bool Stored(HidConnection* c) { return bytes::ReadLE32(c->profileInfo + kInfoFetch) != 1; }

// The callers hold globalMutex while the list is walked.
HidConnection* FindByStackRecord(void* stackRecord)
{
    for (ListEntry* e = globalList.Flink; e != &globalList; e = e->Flink) {
        auto* c = reinterpret_cast<HidConnection*>(e);
        if (c->stackRecord == stackRecord)
            return c;
    }
    return nullptr;
}

HidConnection* FindByAddress(const uint8_t* address)
{
    for (ListEntry* e = globalList.Flink; e != &globalList; e = e->Flink) {
        auto* c = reinterpret_cast<HidConnection*>(e);
        if (std::memcmp(Address(c), address, 6) == 0)
            return c;
    }
    return nullptr;
}

// Registering with the link interface takes a callback, but link events need no action here.
void LinkNothing(LinkRecord*, uint8_t, BtStatus, void*) {}

void DeliverReport(HidConnection* c, const uint8_t* data, uint16_t length)
{
    if (c->report)
        c->report(c->reportContext, data, length, false);
}

// Takes the connection's mutex, so it must be called without it. When the link is not up,
// everything but the description stays zero.
void FillState(HidConnection* c, uint8_t* state)
{
    std::memset(state, 0, kStateRecordBytes);
    if (c->hidIf.table->Up(Ctx(c->hidIf.header), c->stackRecord) == kSuccess) {
        km::AcquireMutex(&c->mutex);
        state[0] = 1;
        std::memcpy(state + 2, Address(c), 6);
        bytes::WriteLE16(state + 8, kServiceClassHid);
        bytes::WriteLE32(state + 292, uint32_t(c->protocol));
        km::ReleaseMutex(&c->mutex);
    }
    static const char kDescription[] = "Bluetooth HID Device";
    // The text is widened to UTF-16 from offset 162; the zeroed buffer supplies the terminator.
    for (size_t i = 0; kDescription[i]; ++i)
        bytes::WriteLE16(state + 162 + 2 * i, uint16_t(kDescription[i]));
}

// Counts as an explicit request, so it connects even when reconnect is clear. Connect's 0, 1 and 2
// are passed on as the stack status.
BtStatus ConnectRequest(void* context, const uint8_t*) { return BtStatus(Connect(static_cast<HidConnection*>(context), true)); }

// Without a limit Disconnect does not wait; OnDisconnected later brings the state back to idle.
BtStatus DisconnectRequest(void* context)
{
    Disconnect(static_cast<HidConnection*>(context), kNoLimit);
    return kSuccess;
}

BtStatus QueryState(void* context, uint8_t* state)
{
    FillState(static_cast<HidConnection*>(context), state);
    return kSuccess;
}

void RemoteAddressOf(HidConnection* c, void* connectionObject, uint8_t* address)
{
    std::memset(address, 0, 6);
    if (connectionObject)
        c->connectionIf.table->RemoteAddress(Ctx(c->connectionIf.header), connectionObject, address);
}

// The caller may be this connection's own device or one that belongs to another connection, since
// the stack can raise the request on any registered record. A caller that no connection is
// configured for is rejected.
void OnConnectionRequest(HidConnection* c, const EventRecord* event)
{
    uint8_t caller[6];
    RemoteAddressOf(c, event->data, caller);
    void* record = c->stackRecord;
    if (std::memcmp(caller, Address(c), 6) == 0) {
        // GetHidRecord is using the state for its query and will restore it, so a connection must
        // not start in between.
        if (km::AtomicRead(&c->state) == StateQuerying) {
            c->hidIf.table->Reject(Ctx(c->hidIf.header), record, event->data);
            return;
        }
        km::AtomicExchange(&c->state, StateConnecting);
        c->hidIf.table->Accept(Ctx(c->hidIf.header), record, event->data);
        return;
    }
    km::AcquireMutex(&globalMutex);
    HidConnection* other = FindByAddress(caller);
    km::ReleaseMutex(&globalMutex);
    if (!other) {
        c->hidIf.table->Reject(Ctx(c->hidIf.header), record, event->data);
        return;
    }
    // the connection configured for the caller takes the stack record the event names
    HidConnection* first = c < other ? c : other; // one order for every exchange
    HidConnection* second = c < other ? other : c;
    km::AcquireMutex(&first->mutex);
    km::AcquireMutex(&second->mutex);
    // A swap and not a plain assignment: each connection keeps exactly one record to free, and
    // later events for this record now find the connection that belongs to the caller. The two are
    // different objects, because c's own address was compared above.
    uint8_t* swap = c->stackRecord;
    c->stackRecord = other->stackRecord;
    other->stackRecord = swap;
    km::ReleaseMutex(&second->mutex);
    km::ReleaseMutex(&first->mutex);
    other->hidIf.table->Accept(Ctx(other->hidIf.header), record, event->data);
}

// Also finishes a Disconnect that came while the connection was being made: that call only marks
// the state, and the stack is asked to disconnect here.
void OnConnected(HidConnection* c, const EventRecord* event)
{
    uint8_t caller[6];
    RemoteAddressOf(c, event->data, caller);
    km::AcquireMutex(&c->mutex);
    c->protocol = 0;
    c->reconnect = 0;
    km::ReleaseMutex(&c->mutex);
    const int32_t was = km::AtomicExchange(&c->state, StateConnected);
    if (was == StateDisconnecting) {
        // a disconnection was asked for while connecting: the link stays marked as closing,
        // so that its end wakes whoever waits for it
        km::AtomicExchange(&c->state, StateDisconnecting);
        if (c->hidIf.table->Disconnect(Ctx(c->hidIf.header), c->stackRecord) != kPending) {
            km::AtomicExchange(&c->state, StateConnected);
            km::SetEvent(&c->event);
        }
    }
    // Reported even when the link is already closing, so that the Disconnected notice from
    // OnDisconnected has its counterpart.
    c->profileIf.table->Connected(Ctx(c->profileIf.header), c->serviceId, caller, kServiceClassHid);
}

void OnDisconnected(HidConnection* c)
{
    km::AcquireMutex(&c->mutex);
    c->hidRecord = nullptr;
    km::ReleaseMutex(&c->mutex);
    const int32_t was = km::AtomicRead(&c->state);
    if (was == StateDisconnecting) {
        km::AtomicExchange(&c->state, StateIdle);
        km::SetEvent(&c->event);
    } else if (was == StateQuerying) {
        // The state is left at querying, because GetHidRecord restores the remembered one after
        // its wait.
        km::SetEvent(&c->event);
    } else {
        km::AtomicExchange(&c->state, StateIdle);
    }
    // Uses the state from before the change; the end of a link used only for a record query is not
    // reported as a lost connection.
    if (was == StateConnecting || was == StateConnected || was == StateDisconnecting)
        c->profileIf.table->Disconnected(Ctx(c->profileIf.header), c->serviceId, Address(c), kServiceClassHid);
}

void OnRecord(HidConnection* c, const EventRecord* event)
{
    km::AcquireMutex(&c->mutex);
    if (event->status == kSuccess && event->data) {
        // Copied because hidRecord is read after this event has returned.
        std::memcpy(c->receivedRecord, event->data, kHidRecordBytes);
        c->hidRecord = c->receivedRecord;
        // Holds the link after the query so that Connect can follow on it; Connect and Disconnect
        // both release it.
        c->linkIf.table->Hold(Ctx(c->linkIf.header), &c->linkRecord, Address(c));
    } else {
        c->hidRecord = nullptr;
    }
    km::ReleaseMutex(&c->mutex);
    // Set on failure too, so that GetHidRecord does not sit out its whole time limit.
    km::SetEvent(&c->event);
}

void OnControl(HidConnection* c, const EventRecord* event)
{
    const auto* data = static_cast<const uint8_t*>(event->data);
    if (!data || event->length < 1)
        return;
    if (data[0] == kVirtualCableUnplug) {
        // Comes first, so that keys held down at the moment of unplugging do not stay pressed for
        // the receiver of the reports.
        ReleaseAllKeys(c);
        km::AcquireMutex(&c->mutex);
        c->profileInfo[kInfoRecord + kRecordFlags] |= kFlagUnplugged;
        c->profileInfo[kInfoRecord + kRecordByte8] = 0;
        km::ReleaseMutex(&c->mutex);
        km::AtomicExchange(&c->state, StateDisconnecting);
        if (c->hidIf.table->Disconnect(Ctx(c->hidIf.header), c->stackRecord) != kPending) {
            km::AtomicExchange(&c->state, StateIdle);
            km::SetEvent(&c->event);
        }
        return;
    }
    if (data[0] == kProtocolNotice && event->length >= 2) {
        km::AcquireMutex(&c->mutex);
        // 1 selects protocol 1 and 2 selects protocol 0; any other value leaves the protocol as it
        // was, though the state is still reported.
        if (data[1] == 1)
            c->protocol = 1;
        else if (data[1] == 2)
            c->protocol = 0;
        km::ReleaseMutex(&c->mutex);
        // Filled after the mutex is let go, since FillState takes it itself.
        uint8_t state[kStateRecordBytes];
        FillState(c, state);
        c->profileIf.table->ReportState(Ctx(c->profileIf.header), c->serviceId, state);
    }
}

// The caller holds the connection's mutex, except in Release, where no more events arrive. The
// slot is unlinked before it and its data copy are freed.
void FreeTransfer(TransferSlot* slot)
{
    slot->prev->next = slot->next;
    slot->next->prev = slot->prev;
    void* copy;
    std::memcpy(&copy, slot->transfer + kTransferCopy, sizeof copy);
    if (copy)
        km::FreePool(copy);
    km::FreePool(slot);
}

void OnTransferDone(HidConnection* c, const EventRecord* event)
{
    // an output report of ours comes back marked 3 (sent) or still 2: either way it is ours
    // to free, with its copy
    km::AcquireMutex(&c->mutex);
    for (TransferSlot* s = c->transfers.next; s != &c->transfers; s = s->next)
        if (s->transfer == event->data) {
            FreeTransfer(s);
            km::ReleaseMutex(&c->mutex);
            return;
        }
    // A transfer that is not in the list is not ours to free. It only sets the event, on which
    // DestroyConnection waits after a pending control request.
    km::ReleaseMutex(&c->mutex);
    km::SetEvent(&c->event);
}

void OnInputReport(HidConnection* c, const EventRecord* event)
{
    const auto* data = static_cast<const uint8_t*>(event->data);
    if (!data)
        return;
    km::AcquireMutex(&c->mutex);
    // Only the kept copy is limited: of a 300-byte report 256 bytes are stored, while all 300 are
    // delivered below, after the mutex is released.
    const uint16_t kept = event->length < sizeof c->lastReport ? event->length : uint16_t(sizeof c->lastReport);
    std::memcpy(c->lastReport, data, kept);
    c->lastReportLength = kept;
    km::ReleaseMutex(&c->mutex);
    DeliverReport(c, data, event->length);
}

void HidEvent(void* stackRecord, const EventRecord* event)
{
    km::AcquireMutex(&globalMutex);
    HidConnection* c = FindByStackRecord(stackRecord);
    km::ReleaseMutex(&globalMutex);
    // Events for a record that is not in the list are dropped. That includes events arriving while
    // CreateConnection is still at work, as it links the connection last.
    if (!c)
        return;
    switch (event->code) {
    case 1: OnConnectionRequest(c, event); break;
    case 2: OnConnected(c, event); break;
    case 3: ReleaseAllKeys(c); break;
    case 4: OnDisconnected(c); break;
    case 5: OnRecord(c, event); break;
    case 6: OnControl(c, event); break;
    case 8: OnTransferDone(c, event); break;
    case 9: OnInputReport(c, event); break;
    default: break;
    }
}

// Frees what a connection holds, whether complete or only partly built. It deregisters nothing, so
// callers must have done that first.
void Release(HidConnection* c)
{
    // the HID service is deregistered: reports it still had are not coming back
    while (c->transfers.next && c->transfers.next != &c->transfers)
        FreeTransfer(c->transfers.next);
    InterfaceHeader* all[] = {&c->connectionIf.header, &c->hidIf.header, &c->profileIf.header, &c->heldIf.header,
                              &c->linkIf.header};
    for (InterfaceHeader* h : all)
        DereferenceInterface(h);
    // The entries lie inside the connection, so one left in a list would point to freed memory.
    for (ListEntry& e : c->linkRecord.entries)
        if (IsLinked(e)) {
            e.Blink->Flink = e.Flink;
            e.Flink->Blink = e.Blink;
            e.Flink = e.Blink = &e;
        }
    if (c->stackRecord)
        km::FreePool(c->stackRecord);
    km::FreePool(c);
}

} // namespace

HidConnection* CreateConnection(km::DeviceObject* top, ReportCallback report, void* context)
{
    // The first creation sets up the list and its mutex, which must exist before the stack can
    // call HidEvent.
    if (!globalReady) {
        globalList.Flink = globalList.Blink = &globalList;
        km::InitMutex(&globalMutex);
        globalReady = true;
    }
    auto* c = static_cast<HidConnection*>(km::AllocatePool(sizeof(HidConnection), kTag));
    if (!c)
        return nullptr;
    // Zeroed before anything can fail, so that Release can be called from each failure below.
    std::memset(c, 0, sizeof *c);
    c->serviceId = kNoService;
    c->stackRecord = static_cast<uint8_t*>(km::AllocatePool(kHidStackRecordBytes, kTag));
    km::InitEvent(&c->event, km::EventKind::Notification, false);
    km::InitMutex(&c->mutex);
    c->transfers.next = c->transfers.prev = &c->transfers;
    bool ok = c->stackRecord != nullptr;
    if (ok) {
        std::memset(c->stackRecord, 0, kHidStackRecordBytes);
        // Queried one after another; the first failure skips the rest and leads to the common
        // clean-up.
        ok = NT_SUCCESS(QueryStackInterface(top, kConnection, &c->connectionIf)) &&
             NT_SUCCESS(QueryStackInterface(top, kHid, &c->hidIf)) &&
             NT_SUCCESS(QueryStackInterface(top, kProfileService, &c->profileIf)) &&
             NT_SUCCESS(QueryStackInterface(top, kHidHeld, &c->heldIf)) &&
             NT_SUCCESS(QueryStackInterface(top, kLink, &c->linkIf));
    }
    if (ok) {
        c->serviceId = c->profileIf.Open(Ctx(c->profileIf.header));
        ok = c->serviceId != kNoService &&
             c->profileIf.table->ReadProfileInfo(Ctx(c->profileIf.header), c->serviceId, c->profileInfo) == kSuccess;
    }
    if (ok) {
        c->reconnect = bytes::ReadLE32(c->profileInfo + kInfoFetch) == 1;
        ok = c->hidIf.table->Register(Ctx(c->hidIf.header), c->stackRecord, HidEvent) == kSuccess;
        c->hidRegistered = ok;
    }
    // A failure here does not fail the creation; it is only remembered, so that DestroyConnection
    // does not deregister it.
    if (ok)
        c->linkRegistered = c->linkIf.table->Register(Ctx(c->linkIf.header), &c->linkRecord, LinkNothing, c) == kSuccess;
    if (!ok) {
        if (c->hidRegistered)
            c->hidIf.table->Deregister(Ctx(c->hidIf.header), c->stackRecord);
        Release(c);
        return nullptr;
    }
    km::AtomicExchange(&c->state, StateIdle);
    // Both are set before the connection is linked, so no event can find it without its report
    // callback.
    c->report = report;
    c->reportContext = context;
    km::AcquireMutex(&globalMutex);
    c->links.Flink = globalList.Flink;
    c->links.Blink = &globalList;
    globalList.Flink->Blink = &c->links;
    globalList.Flink = &c->links;
    km::ReleaseMutex(&globalMutex);
    return c;
}

// Frees c; the pointer must not be used afterwards. The given reason goes out with the profile
// info, which is then read again to learn whether the device is still kept.
void DestroyConnection(HidConnection* c, int64_t timeoutMs, uint32_t reason)
{
    if (c->serviceId != kNoService) {
        void* ps = Ctx(c->profileIf.header);
        c->profileIf.table->ReportProfileInfo(ps, c->serviceId, c->profileInfo, reason);
        if (c->profileIf.table->ReadProfileInfo(ps, c->serviceId, c->profileInfo) != kSuccess ||
            bytes::ReadLE32(c->profileInfo + kInfoKept) == 0) {
            // A device that is no longer kept, or whose info cannot be read, is told to drop its
            // pairing with this host before the link is closed.
            std::memset(c->control, 0, sizeof c->control);
            c->control[0] = kVirtualCableUnplug;
            km::ClearEvent(&c->event);
            if (c->hidIf.table->Control(Ctx(c->hidIf.header), c->stackRecord, c->control) == kPending)
                km::WaitForEvent(&c->event, timeoutMs);
        }
        // Withdrawn before Disconnect, so that no connect request arrives while the connection is
        // being taken down.
        if (c->callbacksHandedOver)
            c->profileIf.table->DeregisterCallbacks(ps, c->serviceId);
        Disconnect(c, timeoutMs);
        if (c->linkRegistered)
            c->linkIf.table->Deregister(Ctx(c->linkIf.header), &c->linkRecord);
        // Done while the connection is still in the list, because its last events are looked up
        // there; only then is it unlinked and freed.
        if (c->hidRegistered)
            c->hidIf.table->Deregister(Ctx(c->hidIf.header), c->stackRecord);
    }
    km::AcquireMutex(&globalMutex);
    c->links.Blink->Flink = c->links.Flink;
    c->links.Flink->Blink = c->links.Blink;
    km::ReleaseMutex(&globalMutex);
    Release(c);
}

// Returns true once hidRecord points to a usable record. A stored one is taken as it is; otherwise
// the device is asked, at most twice. The state is querying meanwhile, which makes Connect hold
// off and incoming requests from the device be rejected.
bool GetHidRecord(HidConnection* c, int64_t timeoutMs)
{
    const int32_t remembered = km::AtomicRead(&c->state);
    if (remembered == StateNone)
        return false;
    km::AtomicExchange(&c->state, StateQuerying);
    void* ps = Ctx(c->profileIf.header);
    const uint8_t* record = nullptr;
    for (int attempt = 0; attempt < 2 && !record; ++attempt) {
        if (c->profileIf.table->ReadProfileInfo(ps, c->serviceId, c->profileInfo) != kSuccess ||
            c->connectionIf.table->HidQueryReady(Ctx(c->connectionIf.header)) != kSuccess)
            continue;
        if (Stored(c)) {
            record = c->profileInfo + kInfoRecord;
            break;
        }
        // The event and the old record are cleared before the request, so that neither an earlier
        // signal nor an earlier record passes for this answer.
        km::ClearEvent(&c->event);
        km::AcquireMutex(&c->mutex);
        c->hidRecord = nullptr;
        km::ReleaseMutex(&c->mutex);
        // A time-out ends the loop without a second attempt. Any other outcome goes on to look at
        // what OnRecord left, and a null there allows one more try.
        if (c->hidIf.table->HidRecord(Ctx(c->hidIf.header), c->stackRecord, Address(c)) == kPending &&
            km::WaitForEvent(&c->event, timeoutMs) == STATUS_TIMEOUT)
            break;
        km::AcquireMutex(&c->mutex);
        record = c->hidRecord;
        km::ReleaseMutex(&c->mutex);
    }
    // Restored only if nobody has changed the state since, so that a change made by an event is
    // not overwritten.
    if (km::AtomicRead(&c->state) == StateQuerying)
        km::AtomicExchange(&c->state, remembered);

    // A record without the descriptor list flag is as good as none.
    if (!record || !(record[kRecordFlags] & kFlagList)) {
        km::AcquireMutex(&c->mutex);
        c->hidRecord = nullptr;
        km::ReleaseMutex(&c->mutex);
        c->profileIf.table->ReportProfileInfo(ps, c->serviceId, c->profileInfo, 0);
        return false;
    }
    km::AcquireMutex(&c->mutex);
    // The source may already be the stored copy, in which case there is nothing to move.
    if (record != c->profileInfo + kInfoRecord)
        std::memcpy(c->profileInfo + kInfoRecord, record, kHidRecordBytes);
    // From now on Stored is true, so the next call does not ask the device again.
    bytes::WriteLE32(c->profileInfo + kInfoFetch, 0);
    c->hidRecord = c->profileInfo + kInfoRecord;
    const DescriptorCount count = CountDescriptors(ListOf(c->hidRecord));
    c->reportCount = count.count;
    c->reportTotal = count.total;
    km::ReleaseMutex(&c->mutex);
    c->callbacks = {ConnectRequest, DisconnectRequest, QueryState};
    c->profileIf.table->ReportProfileInfo(ps, c->serviceId, c->profileInfo, 0);
    // Handed over once. The flag is set only on success, so a failed attempt is repeated by the
    // next call.
    if (!c->callbacksHandedOver)
        c->callbacksHandedOver = c->profileIf.table->RegisterCallbacks(ps, c->serviceId, &c->callbacks, c) == kSuccess;
    return true;
}

const uint8_t* HidRecordOf(HidConnection* c)
{
    km::AcquireMutex(&c->mutex);
    const uint8_t* record = c->hidRecord;
    km::ReleaseMutex(&c->mutex);
    return record;
}

// Gives 0 when already connected, 1 on failure, and 2 when an attempt is under way or none was
// made, as for an idle connection without reconnect or an explicit request. The final result
// arrives through OnConnected.
int Connect(HidConnection* c, bool explicitRequest)
{
    // The test and the change to connecting are made under the mutex, so two callers cannot both
    // start an attempt.
    km::AcquireMutex(&c->mutex);
    const int32_t state = km::AtomicRead(&c->state);
    if (state == StateNone) {
        km::ReleaseMutex(&c->mutex);
        return 1;
    }
    if (state == StateConnected || state == StateQuerying || state == StateConnecting || state == StateDisconnecting ||
        !(c->reconnect || explicitRequest)) {
        km::ReleaseMutex(&c->mutex);
        return state == StateConnected ? 0 : 2;
    }
    km::AtomicExchange(&c->state, StateConnecting);
    km::ReleaseMutex(&c->mutex);
    BtStatus answer = kInProgress;
    // Repeats only while the stack says it is in progress: ten calls with nine stalls of 50
    // microseconds, 450 in all at most.
    for (int attempt = 0; attempt < 10 && answer == kInProgress; ++attempt) {
        if (attempt)
            km::StallMicroseconds(50);
        answer = c->hidIf.table->Connect(Ctx(c->hidIf.header), c->stackRecord, Address(c));
    }
    // The hold from OnRecord is given up only after the connect call, so the link from the query
    // can be used for it.
    c->linkIf.table->Release(Ctx(c->linkIf.header), &c->linkRecord);
    // Busy counts as under way like pending; any other answer, ten times in progress included,
    // returns the state to idle.
    if (answer != kPending && answer != kBusy) {
        km::AtomicExchange(&c->state, StateIdle);
        return 1;
    }
    return 2;
}

// With kNoLimit it starts the disconnection and returns, leaving the state to the events. With a
// limit it waits and then sets idle itself, even if the time ran out. In other states it only
// releases the link hold.
void Disconnect(HidConnection* c, int64_t timeoutMs)
{
    c->linkIf.table->Release(Ctx(c->linkIf.header), &c->linkRecord);
    const bool limited = timeoutMs != kNoLimit;
    const int32_t state = km::AtomicRead(&c->state);
    if (state == StateConnecting || state == StateDisconnecting) {
        // If a disconnection is already running, the event is not cleared, because its end may
        // have been signalled already and the wait would miss it.
        if (state == StateConnecting)
            km::ClearEvent(&c->event);
        // The stack is not called while it is still connecting; OnConnected sees this state and
        // disconnects then.
        km::AtomicExchange(&c->state, StateDisconnecting);
        if (limited) {
            km::WaitForEvent(&c->event, timeoutMs);
            km::AtomicExchange(&c->state, StateIdle);
        }
    } else if (state == StateConnected) {
        km::ClearEvent(&c->event);
        km::AtomicExchange(&c->state, StateDisconnecting);
        if (c->hidIf.table->Disconnect(Ctx(c->hidIf.header), c->stackRecord) == kPending && limited)
            km::WaitForEvent(&c->event, timeoutMs);
        if (limited)
            km::AtomicExchange(&c->state, StateIdle);
    }
}

// Returns 0 once the stack has the report, not when it has been sent. From then on the slot and
// the copy belong to the list and are freed by OnTransferDone or Release; the caller's buffer is
// not needed after the return.
int SendOutputReport(HidConnection* c, const uint8_t* data, uint16_t length)
{
    if (length == 0 || km::AtomicRead(&c->state) != StateConnected)
        return 1;
    auto* slot = static_cast<TransferSlot*>(km::AllocatePool(sizeof(TransferSlot), kTag));
    auto* copy = static_cast<uint8_t*>(km::AllocatePool(length, kTag));
    if (!slot || !copy) {
        if (slot)
            km::FreePool(slot);
        if (copy)
            km::FreePool(copy);
        return 1;
    }
    uint8_t* transfer = slot->transfer;
    std::memcpy(copy, data, length);
    std::memset(transfer, 0, kHidTransferBytes);
    transfer[0] = 2;
    std::memcpy(transfer + kTransferData, &copy, sizeof copy);
    std::memcpy(transfer + kTransferLength, &length, sizeof length);
    // The same pointer stands in the record twice: the first is the data for the stack, the second
    // is the one FreeTransfer frees.
    std::memcpy(transfer + kTransferCopy, &copy, sizeof copy);
    km::AcquireMutex(&c->mutex);
    // Linked before the stack is called, since the transfer may be done before OutputReport
    // returns and OnTransferDone has to find it.
    slot->next = c->transfers.next;
    slot->prev = &c->transfers;
    c->transfers.next->prev = slot;
    c->transfers.next = slot;
    km::ReleaseMutex(&c->mutex);
    const BtStatus answer = c->hidIf.table->OutputReport(Ctx(c->hidIf.header), c->stackRecord, transfer);
    if (answer == kPending)
        return 0;
    // Without a pending answer the slot is taken back here, under the mutex that was not held
    // during the call.
    km::AcquireMutex(&c->mutex);
    FreeTransfer(slot);
    km::ReleaseMutex(&c->mutex);
    return answer == kNotSupported ? kNotSupported : 1;
}

// Sends the last input report again with its contents cleared, so that the receiver sees
// everything let go. Nothing is sent if no report has come in yet.
void ReleaseAllKeys(HidConnection* c)
{
    uint8_t report[256];
    km::AcquireMutex(&c->mutex);
    const uint16_t length = c->lastReportLength;
    std::memcpy(report, c->lastReport, length);
    km::ReleaseMutex(&c->mutex);
    if (length == 0)
        return;
    // The first byte is kept and the rest zeroed: 01 00 04 becomes 01 00 00. Length is at least 1
    // here and, through the limit in OnInputReport, at most 256.
    std::memset(report + 1, 0, length - 1u);
    DeliverReport(c, report, length);
}

// A snapshot only; an event may change the state right after it is read.
int32_t StateOf(HidConnection* c) { return km::AtomicRead(&c->state); }

} // namespace hidbt

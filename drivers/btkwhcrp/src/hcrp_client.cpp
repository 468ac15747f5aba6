// The client role's data path: port writes to the printer in chunks, the device-ID query
// and the client channel events.

#include "control_response.h"
#include "hcrp_device.h"
#include "hcrp_status.h"

#include "byte_layout.h"

#include <cstring>

namespace hcrp {

using namespace stackbus;

namespace {

// The largest chunk that fits the 16-bit length of a packet record.
constexpr uint32_t kChunk = 0xFFFF;

bool IdStored(DEVICE_EXTENSION* dx)
{
    // The stored ID's own length field serves as the flag: zero means that none is kept yet.
    return bytes::ReadBE16(dx->profileInfo + kServiceConfigOffset + kConfigStoredId) != 0;
}

BtStatus AskForId(DEVICE_EXTENSION* dx)
{
    // The return value only tells whether the query was taken; the ID itself arrives later as
    // event 24.
    uint8_t parameters[4];
    bytes::WriteBE16(parameters, 0);       // starting offset
    bytes::WriteBE16(parameters + 2, 2048); // count
    return dx->clientIf.table->Control(dx->clientIf.header.Context, &dx->clientRecord, CR_Get1284ID, parameters, 4);
}

// These two codes mean that the outcome follows as an event. On any other the callers undo or fail
// what they had begun.
bool Accepted(BtStatus answer) { return answer == kPending || answer == kInProgress; }

// The waiting ID request, taken out at once with its own buffer: an answer is sized for and
// given to that request only, never to one that came after it.
struct IdRequest {
    wdf::Request* request;
    uint8_t* buffer;
    size_t length;
};

IdRequest TakeIdRequest(DEVICE_EXTENSION* dx)
{
    wdf::WaitLockAcquire(dx->stateLock);
    // pendingIdLength is not cleared with the pointers, so it counts as 0 when no request waits.
    // ReadIdAnswer then reports no success.
    const IdRequest taken{dx->pendingIdRequest, dx->pendingIdBuffer, dx->pendingIdRequest ? dx->pendingIdLength : 0};
    dx->pendingIdRequest = nullptr;
    dx->pendingIdBuffer = nullptr;
    wdf::WaitLockRelease(dx->stateLock);
    return taken;
}

void CompleteIdRequest(const IdRequest& taken, NTSTATUS status, const uint8_t* payload, size_t copy, size_t information)
{
    // No request is normal here: the query made on connecting has no caller, and another path may
    // have taken the request first.
    if (!taken.request)
        return;
    // The copy comes before the completion because the buffer belongs to the request and must not
    // be touched afterwards.
    if (copy)
        std::memcpy(taken.buffer, payload, copy);
    wdf::RequestComplete(taken.request, status, information);
}

void FailIdRequest(DEVICE_EXTENSION* dx) { CompleteIdRequest(TakeIdRequest(dx), STATUS_UNSUCCESSFUL, nullptr, 0, 0); }

void ControlResponse(DEVICE_EXTENSION* dx, const EventRecord* event)
{
    const auto* payload = static_cast<const uint8_t*>(event->data);
    const size_t length = payload ? event->length : 0;
    // Taken before the answer is judged, since the waiting buffer's length decides how much is
    // copied. Every path below must complete it.
    const IdRequest waiting = TakeIdRequest(dx);
    const IdAnswer answer = ReadIdAnswer(event->result, event->status, payload, length, waiting.length);
    if (answer.closeChannels) {
        CloseChannel(dx, 0);
        CompleteIdRequest(waiting, STATUS_UNSUCCESSFUL, nullptr, 0, 0);
        return;
    }
    // The first usable ID is kept and later answers leave it alone, so the report and the child
    // printer creation below are not repeated for each query.
    if (answer.storeId && !IdStored(dx)) {
        char model[64];
        ModelFromPayload(payload, length, model);
        wdf::WaitLockAcquire(dx->stateLock);
        // The whole field is cleared first so that no tail of a longer name remains. Without a
        // model in the ID the name becomes empty.
        std::memset(dx->stateRecord + kStateModelName, 0, 64);
        std::memcpy(dx->stateRecord + kStateModelName, model, std::strlen(model));
        wdf::WaitLockRelease(dx->stateLock);
        uint8_t* stored = dx->profileInfo + kServiceConfigOffset + kConfigStoredId;
        std::memset(stored, 0, 64);
        // The copy starts with the ID's length field, which is at least 2 here, so from now on
        // IdStored is true.
        std::memcpy(stored, payload, length < 64 ? length : 64);
        ReportProfileInfo(dx);
        (void)CreateChildPrinter(dx);
    }
    if (answer.success)
        CompleteIdRequest(waiting, STATUS_SUCCESS, payload, answer.copyBytes, answer.information);
    else
        CompleteIdRequest(waiting, STATUS_UNSUCCESSFUL, nullptr, 0, 0);
}

// ---- packet records (under the send lock)
void InitPackets(DEVICE_EXTENSION* dx)
{
    // The list is circular with dx->packets as its head. A null next means it was not set up yet,
    // and an empty list points to itself.
    if (!dx->packets.next)
        dx->packets.next = dx->packets.prev = &dx->packets;
}

PacketRecord* NewPacket(DEVICE_EXTENSION* dx)
{
    // The list owns the slot until FreePacket, while callers and the stack see just the record
    // inside it. Null means that no memory was left and nothing was linked.
    auto* slot = static_cast<PacketSlot*>(km::AllocatePool(sizeof(PacketSlot), kPoolTag));
    if (!slot)
        return nullptr;
    std::memset(slot, 0, sizeof *slot);
    InitPackets(dx);
    slot->next = dx->packets.next;
    slot->prev = &dx->packets;
    dx->packets.next->prev = slot;
    dx->packets.next = slot;
    return &slot->record;
}

PacketSlot* SlotOf(DEVICE_EXTENSION* dx, PacketRecord* record)
{
    InitPackets(dx);
    // Compares addresses without reading the record, so a pointer whose slot was already freed can
    // be looked up and yields null.
    for (PacketSlot* s = dx->packets.next; s != &dx->packets; s = s->next)
        if (&s->record == record)
            return s;
    return nullptr;
}

void FreePacket(PacketSlot* slot)
{
    // The head is a slot too, so unlinking needs no special case for the first or last one. The
    // slot must be non-null and still linked.
    slot->prev->next = slot->next;
    slot->next->prev = slot->prev;
    km::FreePool(slot);
}

// The send work item: one at a time, under the device's synchronisation.
void RunSend(wdf::Device* device, void* context)
{
    // Work without a packet starts or wakes the write, or fails it if an error is set; work with a
    // packet books a chunk that came back. In the write, queued counts bytes handed to the stack,
    // completed counts bytes returned without error, and outstanding counts chunks still out.
    DEVICE_EXTENSION* dx = Context(device);
    const auto* work = static_cast<const WRITE_REQUEST_CTX*>(context);
    CurrentWrite& w = dx->write;
    wdf::WaitLockAcquire(dx->sendLock);
    // only a record of ours still out: one dropped at clean-up is gone
    PacketSlot* slot = work->packet ? SlotOf(dx, work->packet) : nullptr;
    PacketRecord* packet = slot ? &slot->record : nullptr;
    // With no write in progress there is nothing to book, and only the returned record has to be
    // freed.
    if (!w.request) {
        if (slot)
            FreePacket(slot);
        wdf::WaitLockRelease(dx->sendLock);
        return;
    }
    NTSTATUS result = STATUS_PENDING;
    if (work->error)
        w.failed = true;
    else if (packet)
        w.completed += packet->length;
    if (w.failed) {
        // once a chunk failed nothing more is sent and the write fails when the rest is back
        result = STATUS_UNSUCCESSFUL;
    } else {
        // A start (more is 0) sends one chunk and stops. When that chunk returns (more is 1) it
        // still counts as outstanding, so the loop goes on to the end. For 200000 bytes, 65535 go
        // out first, then 65535, 65535 and 3395 together.
        while (w.queued < w.length) {
            PacketRecord* next = NewPacket(dx);
            if (!next)
                break;
            const uint64_t left = w.length - w.queued;
            const uint16_t chunk = uint16_t(left < kChunk ? left : kChunk);
            // The record points into the request's own buffer, so the request must stay open while
            // any chunk is out.
            next->data = w.buffer + w.queued;
            next->length = chunk;
            next->zero = 0;
            ++w.outstanding;
            w.queued += chunk;
            BtStatus answer = dx->clientIf.table->Send(dx->clientIf.header.Context, &dx->clientRecord, next);
            if (Accepted(answer)) {
                result = STATUS_PENDING;
                if (work->more && w.outstanding > 1)
                    continue;
                break;
            }
            // A refused chunk brings no sent event, so its counts are taken back and its slot is
            // freed here. Chunks accepted earlier stay out, and the write fails once they return.
            w.queued -= chunk;
            --w.outstanding;
            FreePacket(SlotOf(dx, next));
            w.failed = true;
            result = STATUS_UNSUCCESSFUL;
            break;
        }
        // Every byte is back, so no other chunk can still be out.
        if (w.completed == w.length)
            result = STATUS_SUCCESS;
    }
    if (slot) {
        // The returned chunk is released only after the loop. Done before it, the outstanding test
        // would stop after one new chunk each time.
        --w.outstanding;
        FreePacket(slot);
    }
    // A failed write also waits for its last chunk, because the stack may still be reading the
    // buffer.
    if (result != STATUS_PENDING && w.outstanding == 0)
        CompleteCurrentWrite(dx, result);
    wdf::WaitLockRelease(dx->sendLock);
}

} // namespace

void CompleteCurrentWrite(DEVICE_EXTENSION* dx, NTSTATUS status)
{
    // The request and count are saved before the write is reset, so a second call finds no request
    // and does nothing. Callers here hold sendLock. The bytes completed are reported for failed
    // writes too.
    wdf::Request* request = dx->write.request;
    const uint32_t completed = dx->write.completed;
    dx->write = CurrentWrite{};
    if (request)
        wdf::RequestComplete(request, status, completed);
}

void QueueSend(DEVICE_EXTENSION* dx, PacketRecord* packet, uint16_t error, uint32_t more)
{
    // The failure path below takes sendLock, so callers must have released it.
    const WRITE_REQUEST_CTX work{packet, error, more};
    if (!NT_SUCCESS(wdf::QueueWork(dx->device, RunSend, &work, sizeof work)) && packet) {
        // without the work item the chunk is lost: count it failed
        wdf::WaitLockAcquire(dx->sendLock);
        if (PacketSlot* slot = SlotOf(dx, packet)) {
            FreePacket(slot);
            if (dx->write.request) {
                --dx->write.outstanding;
                dx->write.failed = true;
                // Other chunks may still be out; the last of them to return then ends the write.
                if (dx->write.outstanding == 0)
                    CompleteCurrentWrite(dx, STATUS_UNSUCCESSFUL);
            }
        }
        wdf::WaitLockRelease(dx->sendLock);
    }
}

void DropWrite(DEVICE_EXTENSION* dx)
{
    wdf::WaitLockAcquire(dx->sendLock);
    // The list may never have been used, and the loop needs a head that points to itself.
    InitPackets(dx);
    while (dx->packets.next != &dx->packets)
        FreePacket(dx->packets.next);
    if (dx->write.request)
        CompleteCurrentWrite(dx, STATUS_CANCELLED);
    wdf::WaitLockRelease(dx->sendLock);
}

void EvtWrite(wdf::Queue* queue, wdf::Request* request, size_t)
{
    DEVICE_EXTENSION* dx = Context(wdf::QueueDevice(queue));
    void* buffer = nullptr;
    size_t length = 0;
    NTSTATUS status = wdf::RequestInputBuffer(request, 1, &buffer, &length);
    if (!NT_SUCCESS(status)) {
        wdf::RequestComplete(request, status);
        return;
    }
    wdf::WaitLockAcquire(dx->sendLock);
    // Replaces the current write without looking, so the queue has to deliver one at a time. It is
    // stored before FeedPort because the channel may open at once, and RunSend must then find it.
    dx->write = CurrentWrite{request, static_cast<const uint8_t*>(buffer), length, 0, 0, 0, false};
    wdf::WaitLockRelease(dx->sendLock);
    status = FeedPort(dx, WriteStarts);
    if (status == STATUS_PENDING)
        return; // started when the channel opens
    if (NT_SUCCESS(status)) {
        QueueSend(dx, nullptr, 0, 0);
        return;
    }
    wdf::WaitLockAcquire(dx->sendLock);
    // The lock was free during FeedPort, so a channel event may already have completed this
    // request. It is completed here only if it is still the current one.
    if (dx->write.request == request)
        CompleteCurrentWrite(dx, STATUS_UNSUCCESSFUL);
    wdf::WaitLockRelease(dx->sendLock);
}

void Get1284Id(DEVICE_EXTENSION* dx, wdf::Request* request, size_t outputLength)
{
    void* buffer = nullptr;
    size_t length = 0;
    // Three bytes are the least that holds the two-byte length field and the closing zero.
    if (outputLength < 3 || !NT_SUCCESS(wdf::RequestOutputBuffer(request, 3, &buffer, &length))) {
        wdf::RequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    wdf::WaitLockAcquire(dx->stateLock);
    // One ID request waits at a time; a second is turned away as busy and the first is left alone.
    if (dx->pendingIdRequest) {
        wdf::WaitLockRelease(dx->stateLock);
        wdf::RequestComplete(request, STATUS_DEVICE_BUSY);
        return;
    }
    // This supplies the closing zero byte: the answer copies at most length - 1 bytes and writes
    // no terminator itself.
    std::memset(buffer, 0, length);
    dx->pendingIdRequest = request;
    dx->pendingIdBuffer = static_cast<uint8_t*>(buffer);
    dx->pendingIdLength = length;
    dx->idStartOffset = 0;
    dx->idCount = 2048;
    wdf::WaitLockRelease(dx->stateLock);
    // The request was registered before the query so that a quick answer finds it. If the query is
    // refused it is taken back, which does nothing when an event has taken it already.
    if (!Accepted(AskForId(dx)))
        FailIdRequest(dx);
}

void ClientEventCallback(ClientRecord* record, const EventRecord* event)
{
    auto* dx = static_cast<DEVICE_EXTENSION*>(record->driverContext);
    switch (event->code) {
    case 18: // channels connected
        if (event->data) {
            uint8_t address[6] = {};
            dx->connection = event->data;
            // The address goes through a local so that the stack is called without stateLock held.
            dx->connectionIf.table->RemoteAddress(dx->connectionIf.header.Context, event->data, address);
            wdf::WaitLockAcquire(dx->stateLock);
            std::memcpy(dx->stateRecord + kStateAddress, address, 6);
            wdf::WaitLockRelease(dx->stateLock);
        }
        wdf::WaitLockAcquire(dx->sendLock);
        FeedLink(dx, ChannelOpen);
        wdf::WaitLockRelease(dx->sendLock);
        // A missing ID is queried before any data is sent, and a refused query closes the channel
        // instead of starting the write.
        if (!IdStored(dx) && !Accepted(AskForId(dx))) {
            CloseChannel(dx, 0);
            return;
        }
        // Starts a write that EvtWrite left pending for the channel; without one, RunSend returns
        // at once.
        QueueSend(dx, nullptr, 0, 0);
        return;
    case 20: // channels disconnected
        wdf::WaitLockAcquire(dx->sendLock);
        FeedLink(dx, ChannelClosed);
        wdf::WaitLockRelease(dx->sendLock);
        // An error without a packet marks the write failed. It completes now if no chunk is out,
        // otherwise when the last one returns.
        QueueSend(dx, nullptr, 1, 0);
        FailIdRequest(dx);
        return;
    case 22: // packet sent
        // The event's status becomes the error, and more is 1 so that the rest of the write
        // follows a good chunk.
        QueueSend(dx, static_cast<PacketRecord*>(event->data), event->status, 1);
        return;
    case 23: // printer status
        if (event->status == 0 && event->result == 1 && event->data) {
            const uint8_t status = *static_cast<const uint8_t*>(event->data);
            bool changed = false;
            uint8_t state[kStateRecordBytes];
            wdf::WaitLockAcquire(dx->stateLock);
            if (dx->stateRecord[kStatePrinterStatus] != status) {
                dx->stateRecord[kStatePrinterStatus] = status;
                changed = true;
            }
            // A snapshot is taken under the lock so that the report, made after release and only
            // on a change, shows one consistent state.
            std::memcpy(state, dx->stateRecord, sizeof state);
            wdf::WaitLockRelease(dx->stateLock);
            if (changed)
                dx->profileService.table->ReportState(dx->profileService.header.Context, dx->serviceId, state);
        }
        return;
    case 24: // control response
        ControlResponse(dx, event);
        return;
    default:
        return;
    }
}

} // namespace hcrp

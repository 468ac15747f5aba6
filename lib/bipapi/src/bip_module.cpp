/*
 * Carries object bodies between GOEP and the application for both roles. GOEP reaches ReadObject
 * and WriteObject through StoreTable, handing in an ObjectRecord from a small fixed pool; the
 * record's owner tells which role it serves and its kind tells the direction. The chunk is then
 * described in that role's request, an event lets the application fill or consume it, and Settle
 * turns what was moved into the answer to GOEP. Both roles share the single Module, which has to
 * be initialised before a record is taken. g_poolLock covers the taking and releasing of records,
 * not the transfers.
 */
#include "bip_module.h"

#include "btcoreapi/app_debug.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace bip {

namespace {
// the free list: GOEP's thread takes and releases records while another thread may end the
// responder's operation
std::mutex g_poolLock;
} // namespace

Module& TheModule()
{
    // Static storage starts out zeroed, so the marker cannot match before the first InitModule;
    // EnsureModule relies on that.
    static Module module;
    return module;
}

void InitModule()
{
    Module& m = TheModule();
    // This also drops both roles and their callbacks, and the loop below puts every record back on
    // the list, even one still in use. Call it only through EnsureModule while a role may be
    // registered.
    std::memset(&m, 0, sizeof m);
    for (int i = 0; i < kPoolSize; ++i) {
        m.pool[i].prev = i ? &m.pool[i - 1] : nullptr;
        m.pool[i].next = i + 1 < kPoolSize ? &m.pool[i + 1] : nullptr;
    }
    m.freeHead = &m.pool[0];
    m.freeTail = &m.pool[kPoolSize - 1];
    m.marker = kModuleMarker;
}

void EnsureModule()
{
    // With the marker set this does nothing, so the second role to register does not wipe the
    // first.
    if (TheModule().marker != kModuleMarker)
        InitModule();
}

void ForgetModuleWhenIdle()
{
    Module& m = TheModule();
    // Only the marker is cleared; the pool and callbacks stay as they are until the next
    // EnsureModule.
    if (!m.initiator && !m.responder)
        m.marker = 0;
}

ObjectRecord* TakeObject(void* owner)
{
    std::lock_guard<std::mutex> guard(g_poolLock);
    Module& m = TheModule();
    ObjectRecord* object = m.freeHead;
    if (!object)
        return nullptr;
    m.freeHead = object->next;
    // When the last free record goes, the tail must be cleared too, or ReleaseObject would link
    // the next record behind one in use.
    if (m.freeHead)
        m.freeHead->prev = nullptr;
    else
        m.freeTail = nullptr;
    object->next = object->prev = nullptr;
    object->owner = owner;
    object->source = nullptr;
    object->total = object->done = 0;
    object->nameCount = 0;
    object->typeCount = 0;
    // Only the first unit of each text is cleared; older content may remain behind it.
    object->name[0] = 0;
    object->type[0] = 0;
    object->kind = 0;
    object->responseCode = 0;
    return object;
}

bool ReleaseObject(void*& ownerPointer)
{
    // The owner's pointer is read and cleared under the lock, because the parameter refers to the
    // owner's own field. Reading it earlier would let two threads link the same record twice.
    std::lock_guard<std::mutex> guard(g_poolLock);
    auto* object = static_cast<ObjectRecord*>(ownerPointer);
    ownerPointer = nullptr;
    if (!object)
        return false;
    Module& m = TheModule();
    object->source = nullptr;
    // Without an owner the record matches neither role, so a late read or write through it is
    // refused until it is taken again.
    object->owner = nullptr;
    object->next = nullptr;
    object->prev = m.freeTail;
    if (m.freeTail)
        m.freeTail->next = object;
    else
        m.freeHead = object;
    m.freeTail = object;
    return true;
}

// Runs inside the catch block of a noexcept function: an exception leaving it would end the
// program.
void ApplicationFailed(uint8_t event) { AppDebugTraceAltA("BipApi: the application's handling of event %d failed\n", int(event)); }

void RaiseInitiator(BipInitiator& initiator, uint16_t status, uint8_t reason, uint8_t event)
{
    // The event record lives on the stack, so the callback may use its pointer only until it
    // returns.
    BipInitiatorEvent record{status, reason, event, initiator.role, initiator.current, &initiator};
    if (bip_initiator_callback callback = TheModule().initiatorCallback)
        CallApplication(event, [&] { callback(&record); });
}

void RaiseResponder(BipResponder& responder, uint16_t status, uint8_t reason, uint8_t event)
{
    BipResponderEvent record{status, reason, event, responder.role, &responder.request, &responder};
    if (bip_responder_callback callback = TheModule().responderCallback)
        CallApplication(event, [&] { callback(&record); });
}

size_t TakeAppParams(uint8_t* buffer, const uint8_t* value, uint16_t length, bool& tooLong)
{
    tooLong = length > BIP_APP_PARAMS_BYTES;
    size_t kept = std::min<size_t>(length, BIP_APP_PARAMS_BYTES);
    // An empty header copies nothing, so value may be null when length is 0.
    if (kept)
        std::memcpy(buffer, value, kept);
    return kept;
}

void CopyHandle(uint16_t handle[BIP_HANDLE_UNITS], const uint8_t* data, uint16_t length)
{
    // Zeroing first clears what a short or absent header leaves unfilled: 14 bytes fill seven
    // units and the eighth stays 0.
    std::memset(handle, 0, BIP_HANDLE_UNITS * 2);
    if (data)
        std::memcpy(handle, data, std::min<size_t>(length, BIP_HANDLE_UNITS * 2));
}

void ToWireOrder(const uint16_t* native, uint16_t* wire, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Shifting puts the high byte first whatever the machine's own order: 0x0041 becomes the
        // bytes 00 41.
        uint8_t bytes[2] = {uint8_t(native[i] >> 8), uint8_t(native[i])};
        std::memcpy(&wire[i], bytes, 2);
    }
}

// Converts exactly n units, neither stopping at a zero nor adding one; ReceivedName gets its
// terminator by converting one unit fewer into a zeroed array.
void FromWireOrder(const uint16_t* wire, uint16_t* native, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t bytes[2];
        std::memcpy(bytes, &wire[i], 2);
        native[i] = uint16_t(bytes[0] << 8 | bytes[1]);
    }
}

namespace {

// Role and direction together decide the call: an initiator's push and a responder's pull are read
// by GOEP, the opposite pairs are written.
bool IsPush(uint32_t kind) { return kind == BIPOP_PUT_IMAGE || kind == BIPOP_PUT_LINKED_THUMBNAIL; }
bool IsPull(uint32_t kind)
{
    switch (kind) {
    case BIPOP_GET_IMAGES_LIST: case BIPOP_GET_IMAGE_PROPERTIES: case BIPOP_GET_IMAGE: case BIPOP_GET_LINKED_THUMBNAIL:
    case BIPOP_GET_MONITORING_IMAGE: case BIPOP_GET_CAPABILITIES: return true;
    default: return false;
    }
}

BipInitiator* InitiatorOf(const ObjectRecord& object)
{
    BipInitiator* initiator = TheModule().initiator;
    return initiator && object.owner == &initiator->client ? initiator : nullptr;
}

BipResponder* ResponderOf(const ObjectRecord& object)
{
    BipResponder* responder = TheModule().responder;
    return responder && object.owner == &responder->server ? responder : nullptr;
}

// Sets chunkLength to the full length before the event, so a handler that leaves it alone counts
// as having moved everything. done is the chunk's offset in the body, which OnResponseWanted uses
// to find its place in a document.
void Describe(BipRequest& request, ObjectRecord& object, uint16_t length)
{
    if (object.done == 0)
        request.done = 0;
    request.kind = object.kind;
    request.chunkLength = length;
    request.file = object.source;
    request.total = object.total;
    request.done = object.done;
}

// What the application moved decides: all of the chunk goes on, anything less ends the transfer.
uint8_t Settle(BipRequest& request, ObjectRecord& object, uint16_t length)
{
    // With done at 1024 and a length of 512, a full chunk moves done to 1536; if fread delivers
    // only 300, done stays at 1024 and the transfer is refused.
    if (request.chunkLength == length) {
        object.done += length;
        request.done = object.done;
        return obex::RSP_SUCCESS;
    }
    request.done = object.done;
    return obex::RSP_FORBIDDEN;
}

uint8_t ReadObject(void* handle, uint8_t* buffer, uint16_t length)
{
    auto* object = static_cast<ObjectRecord*>(handle);
    if (!object)
        return obex::RSP_NOT_FOUND;
    if (BipInitiator* initiator = InitiatorOf(*object); initiator && IsPush(object->kind) && initiator->current) {
        BipRequest& request = *initiator->current;
        Describe(request, *object, length);
        if (object->kind == BIPOP_PUT_IMAGE) {
            request.dataKind = BIPDATA_IMAGE_WANTED;
            request.imageBuffer = buffer;
        } else {
            request.dataKind = BIPDATA_THUMBNAIL_WANTED;
            request.nameArea.buffer = buffer;
        }
        RaiseInitiator(*initiator, 0, 0, BIPEV_DATA_WANTED);
        return Settle(*initiator->current, *object, length);
    }
    if (BipResponder* responder = ResponderOf(*object); responder && IsPull(object->kind)) {
        // Held until Settle has run, so the record and request are up to date before this thread
        // leaves the responder.
        ResponderBusy busy;
        BipRequest& request = responder->request;
        Describe(request, *object, length);
        // The field that receives the buffer must agree with the one OnResponseWanted picks for
        // the same kind.
        switch (object->kind) {
        case BIPOP_GET_IMAGES_LIST: request.dataKind = BIPDATA_RESPONSE_LISTING; request.params.responseBuffer = buffer; break;
        case BIPOP_GET_CAPABILITIES: request.dataKind = BIPDATA_RESPONSE_CAPABILITIES; request.params.responseBuffer = buffer; break;
        case BIPOP_GET_IMAGE_PROPERTIES: request.dataKind = BIPDATA_RESPONSE_PROPERTIES; request.nameArea.buffer = buffer; break;
        case BIPOP_GET_LINKED_THUMBNAIL: request.dataKind = BIPDATA_RESPONSE_THUMBNAIL; request.nameArea.buffer = buffer; break;
        default: request.dataKind = BIPDATA_RESPONSE_IMAGE; request.imageBuffer = buffer; break;
        }
        RaiseResponder(*responder, 0, 0, BIPEV_RESPONSE_WANTED);
        return Settle(request, *object, length);
    }
    return obex::RSP_NOT_FOUND;
}

uint8_t WriteObject(void* handle, const uint8_t* buffer, uint16_t length)
{
    auto* object = static_cast<ObjectRecord*>(handle);
    if (!object)
        return obex::RSP_FORBIDDEN;
    if (BipInitiator* initiator = InitiatorOf(*object); initiator && IsPull(object->kind) && initiator->current) {
        // Before the first part the application gets an accept event, where it can still refuse
        // the pull.
        const bool first = object->done == 0;
        if (first) {
            Describe(*initiator->current, *object, length);
            RaiseInitiator(*initiator, 0, 0, BIPEV_ACCEPT);
            // the accept step may have refused the pull, or made another request the current one
            if (!IsPull(object->kind) || !initiator->current)
                return obex::RSP_FORBIDDEN;
        }
        BipRequest& request = *initiator->current;
        // Described again because the request may be a different one by now, and the accept
        // handler may have changed chunkLength.
        Describe(request, *object, length);
        switch (object->kind) {
        case BIPOP_GET_IMAGES_LIST: request.dataKind = BIPDATA_LISTING; request.receivedArea.received.data = buffer; break;
        case BIPOP_GET_IMAGE_PROPERTIES: request.dataKind = BIPDATA_PROPERTIES; request.receivedArea.received.data = buffer; break;
        case BIPOP_GET_CAPABILITIES: request.dataKind = BIPDATA_CAPABILITIES; request.receivedArea.received.data = buffer; break;
        case BIPOP_GET_LINKED_THUMBNAIL: request.dataKind = BIPDATA_THUMBNAIL; request.receivedArea.received.data = buffer; break;
        default: request.dataKind = BIPDATA_IMAGE; request.body = buffer; break;
        }
        RaiseInitiator(*initiator, 0, 0, BIPEV_DATA_RECEIVED);
        // current is read afresh, since the handler may have ended the operation; with no request
        // left the part is refused.
        return initiator->current ? Settle(*initiator->current, *object, length) : uint8_t(obex::RSP_FORBIDDEN);
    }
    if (BipResponder* responder = ResponderOf(*object); responder && IsPush(object->kind)) {
        ResponderBusy busy;
        BipRequest& request = responder->request;
        Describe(request, *object, length);
        request.dataKind = object->kind == BIPOP_PUT_IMAGE ? BIPDATA_IMAGE : BIPDATA_THUMBNAIL;
        request.body = buffer;
        // When the put was ended meanwhile, OnRequestData sets chunkLength to 0 and Settle refuses
        // the part.
        RaiseResponder(*responder, 0, 0, BIPEV_REQUEST_DATA);
        return Settle(request, *object, length);
    }
    return obex::RSP_FORBIDDEN;
}

uint32_t ObjectLength(void* handle)
{
    auto* object = static_cast<ObjectRecord*>(handle);
    return object ? object->total : 0;
}

} // namespace

const GoepStoreFunctions& StoreTable()
{
    static const GoepStoreFunctions table{ReadObject, WriteObject, ObjectLength};
    return table;
}

} // namespace bip

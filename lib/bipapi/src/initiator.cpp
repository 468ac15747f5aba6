// The initiator: one registered BipInitiator, a GOEP client, the application's requests turned
// into GOEP pushes and pulls, and GOEP's client events into initiator events.

#include "bip_module.h"
#include "bip_targets.h"
#include "outside_libraries.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace bip {
namespace {

// The initiator's state, current request and object are changed by GOEP's thread (its events)
// and by the application's thread (BIP_Connect, BIP_SendRequest). This lock covers each such
// step; it is never held across the application's callback or a GOEP call, which may wait for
// GOEP's thread.
std::mutex g_stepLock;
using Step = std::lock_guard<std::mutex>;
// Counts the requests sent: the step after an event's callback leaves a request sent meanwhile
// (from the callback or from another thread) alone, though it reuses the ended request's record.
uint32_t g_requestsSent = 0;

// The body of an SDP ServiceSearchAttributeRequest: the imaging responder over L2CAP, RFCOMM
// and OBEX, at most 0x2A0 attribute bytes, the protocol descriptor list only.
const uint8_t kSdpQuery[BIP_SDP_QUERY_BYTES] = {0x35, 0x0C, 0x19, 0x11, 0x1B, 0x19, 0x01, 0x00, 0x19, 0x00, 0x03,
                                                0x19, 0x00, 0x08, 0x02, 0xA0, 0x35, 0x03, 0x09, 0x00, 0x04};

// An event counts only when its record is the client member of the registered initiator; otherwise
// the result is null and OnClientEvent drops the event.
BipInitiator* Registered(const GoepEvent* event)
{
    BipInitiator* initiator = TheModule().initiator;
    return initiator && event && event->record == &initiator->client ? initiator : nullptr;
}

// Called with the step lock held. Clearing the pointer is what lets BIP_SendRequest take the next
// request, which it refuses with BT_STATUS_BUSY while an object is set.
void ReleaseCurrentObject(BipInitiator& initiator)
{
    void* object = initiator.objectRequest.object;
    ReleaseObject(object);
    initiator.objectRequest.object = nullptr;
}

// After an operation (the step lock held): the built-in request is current again, unless the
// application has sent the next request since sent was read.
void BackToBuiltIn(BipInitiator& initiator, const BipRequest* ended, uint32_t sent)
{
    // If sent was read as 5 and the callback sends a request, the count is 6 and the new request
    // stays current. The second test leaves alone a current request that was replaced without a
    // send, as BIP_ClientAccept can do.
    initiator.builtIn.done = initiator.builtIn.total = 0;
    if (g_requestsSent != sent || (initiator.current != ended && initiator.current != &initiator.builtIn))
        return;
    initiator.current = &initiator.builtIn;
    initiator.builtIn.kind = 0;
}

// Link events are reported on the built-in record, whatever request was current. The lock is let
// go before RaiseInitiator, so that the callback can call BIP_SendRequest, which takes the same
// lock.
void ConnectionEvent(BipInitiator& initiator, uint32_t kind, uint16_t status, uint8_t reason, uint8_t event)
{
    {
        Step step(g_stepLock);
        initiator.current = &initiator.builtIn;
        initiator.builtIn.kind = kind;
    }
    RaiseInitiator(initiator, status, reason, event);
}

// Stores the headers of a running operation for the current request. A handle or a description is
// announced at once with BIPEV_DATA_RECEIVED; the count of returned handles and the object's
// length are stored without an event.
void OnHeader(BipInitiator& initiator, const GoepEvent& event)
{
    BipRequest& request = *initiator.current;
    switch (event.headerId) {
    case BIP_HI_IMG_HANDLE:
        if (event.headerValue && (request.kind == BIPOP_PUT_IMAGE || request.kind == BIPOP_GET_MONITORING_IMAGE)) {
            request.dataKind = BIPDATA_IMAGE_HANDLE;
            CopyHandle(request.receivedArea.handle, event.headerValue, event.headerLength);
            RaiseInitiator(initiator, 0, 0, BIPEV_DATA_RECEIVED);
        }
        break;
    case obex::HI_APP_PARAMS: {
        if (!event.headerValue)
            break;
        bool tooLong = false; // the excess is ignored
        initiator.appParamsLength = uint8_t(TakeAppParams(initiator.appParams, event.headerValue, event.headerLength, tooLong));
        // Only a two-byte count is taken, high byte first: 01 2C is 300 handles. Other tags are
        // passed over.
        WalkAppParams(initiator.appParams, initiator.appParamsLength, [&](uint8_t tag, const uint8_t* value, uint8_t length) {
            if (tag == BIP_TAG_NB_RETURNED_HANDLES && length == 2)
                request.receivedArea.received.nbReturnedHandles = Big16(value);
        });
        initiator.appParamsLength = 0;
        break;
    }
    case BIP_HI_IMG_DESCRIPTION:
        request.done = 0;
        if (!event.headerValue || !event.headerLength)
            break;
        request.receivedArea.received.data = event.headerValue;
        request.total = event.headerLength;
        request.chunkLength = event.headerLength;
        if (request.kind == BIPOP_PUT_IMAGE || request.kind == BIPOP_GET_IMAGE)
            request.dataKind = BIPDATA_IMAGE_DESCRIPTOR;
        else if (request.kind == BIPOP_GET_IMAGES_LIST)
            request.dataKind = BIPDATA_HANDLES_DESCRIPTOR;
        // The callback may make another request current through BIP_ClientAccept, which is why the
        // counters are then cleared through initiator.current and not through request.
        RaiseInitiator(initiator, 0, 0, BIPEV_DATA_RECEIVED);
        // GOEP hands the header over whole
        initiator.current->done = initiator.current->total = 0;
        break;
    case obex::HI_LENGTH:
        // A pull learns its size from this header; a push already has its total from the request.
        if (event.operation == GOEP_OP_GET && initiator.objectRequest.object)
            static_cast<ObjectRecord*>(initiator.objectRequest.object)->total = event.headerNumber;
        break;
    default:
        break;
    }
}

// Ends an operation that succeeded. State and object are settled under the lock, the callback runs
// without it, and the state is then settled again. The current request and the send count are read
// first, because BackToBuiltIn compares them at the end to see whether a new request has taken
// over.
void OnComplete(BipInitiator& initiator, const GoepEvent& event, const GoepApi& goep)
{
    std::unique_lock<std::mutex> step(g_stepLock);
    BipRequest* ended = initiator.current;
    const uint32_t sent = g_requestsSent;
    switch (event.operation) {
    case GOEP_OP_CONNECT:
        initiator.state = BIPST_CONNECTED;
        step.unlock();
        ConnectionEvent(initiator, BIPOP_CONNECTION, 0, obex::RSP_SUCCESS, BIPEV_COMPLETE);
        ended = &initiator.builtIn;
        break;
    // The OBEX session has ended but the link still has to be closed. No event is raised here; the
    // application hears of the end when GOEP_EV_TRANSPORT_DOWN arrives.
    case GOEP_OP_DISCONNECT:
        initiator.state = BIPST_DISCONNECTED;
        initiator.current = &initiator.builtIn;
        initiator.builtIn.kind = BIPOP_DISCONNECTING;
        ended = &initiator.builtIn;
        step.unlock();
        (void)goep.tpDisconnect(&initiator.client);
        break;
    case GOEP_OP_PUT:
    case GOEP_OP_GET:
        // The object goes before the callback, and BIPST_COMPLETING is a state in which
        // BIP_SendRequest accepts, so the next request can be sent from inside the callback.
        ReleaseCurrentObject(initiator);
        initiator.state = BIPST_COMPLETING;
        step.unlock();
        RaiseInitiator(initiator, 0, obex::RSP_SUCCESS, BIPEV_COMPLETE);
        step.lock();
        // Only an untouched state moves on: if the link went down or BIP_Connect ran meanwhile,
        // that newer state stays.
        if (initiator.state == BIPST_COMPLETING)
            initiator.state = BIPST_CONNECTED;
        step.unlock();
        break;
    case GOEP_OP_ABORT:
        ReleaseCurrentObject(initiator);
        initiator.state = BIPST_ABORTING;
        step.unlock();
        RaiseInitiator(initiator, 0, event.response, BIPEV_ABORTED);
        step.lock();
        if (initiator.state == BIPST_ABORTING)
            initiator.state = BIPST_CONNECTED;
        step.unlock();
        break;
    default:
        return;
    }
    // Each case that gets here has unlocked step. The mutex is not recursive, so a new case that
    // kept it locked would hang on this line.
    Step again(g_stepLock);
    BackToBuiltIn(initiator, ended, sent);
}

// Ends an operation that did not plainly succeed, in three ways: a PutImage answered with Partial
// Content counts as complete, a refused CONNECT takes the link down, and the rest is reported as
// aborted. Unlike in OnComplete, each branch comes out with the lock held, as BackToBuiltIn needs
// it.
void OnAborted(BipInitiator& initiator, const GoepEvent& event, const GoepApi& goep)
{
    std::unique_lock<std::mutex> step(g_stepLock);
    BipRequest* ended = initiator.current;
    const uint32_t sent = g_requestsSent;
    const auto* object = static_cast<const ObjectRecord*>(initiator.objectRequest.object);
    // The kind is read from the object record, so this test must come before ReleaseCurrentObject
    // clears the pointer. In Basic Imaging this response means that the image was taken and its
    // thumbnail is wanted, so the code is passed on to the application.
    if (event.operation == GOEP_OP_PUT && object && object->kind == BIPOP_PUT_IMAGE &&
        event.response == BIP_RSP_PARTIAL_CONTENT) {
        ReleaseCurrentObject(initiator);
        initiator.state = BIPST_COMPLETING;
        step.unlock();
        RaiseInitiator(initiator, 0, BIP_RSP_PARTIAL_CONTENT, BIPEV_COMPLETE);
        step.lock();
        if (initiator.state == BIPST_COMPLETING)
            initiator.state = BIPST_CONNECTED;
    } else if (event.operation == GOEP_OP_CONNECT) {
        // Here the callback runs before the state changes: the BIPST_CONNECTING set by BIP_Connect
        // still stands, so a request sent from the callback gets BT_STATUS_NO_LINK.
        step.unlock();
        RaiseInitiator(initiator, 1, event.response, BIPEV_REFUSED);
        step.lock();
        ReleaseCurrentObject(initiator);
        initiator.state = BIPST_DISCONNECTED;
        initiator.current = &initiator.builtIn;
        initiator.builtIn.kind = BIPOP_DISCONNECTING;
        ended = &initiator.builtIn;
        step.unlock();
        (void)goep.tpDisconnect(&initiator.client);
        step.lock();
    } else {
        ReleaseCurrentObject(initiator);
        initiator.state = BIPST_ABORTING;
        step.unlock();
        RaiseInitiator(initiator, 1, event.response, BIPEV_ABORTED);
        step.lock();
        if (initiator.state == BIPST_ABORTING)
            initiator.state = BIPST_CONNECTED;
    }
    BackToBuiltIn(initiator, ended, sent);
}

// Receives the client events from GOEP and hands them on by type. Before that it makes sure that
// there is a current request, because the handlers use it without a check.
void OnClientEvent(GoepEvent* event)
{
    BipInitiator* initiator = Registered(event);
    const GoepApi* goep = Goep();
    if (!initiator || !goep)
        return;
    {
        Step step(g_stepLock);
        if (!initiator->current)
            initiator->current = &initiator->builtIn;
    }
    switch (event->type) {
    case GOEP_EV_CONTINUE: (void)goep->clientContinue(&initiator->client); break;
    case GOEP_EV_HEADER: OnHeader(*initiator, *event); break;
    case GOEP_EV_COMPLETE: OnComplete(*initiator, *event, *goep); break;
    case GOEP_EV_ABORTED: OnAborted(*initiator, *event, *goep); break;
    // The link came up after BIP_Connect had returned; the OBEX CONNECT follows with the target
    // header that BIP_Connect left in the initiator.
    case GOEP_EV_TRANSPORT_UP: (void)goep->connect(&initiator->client, &initiator->targetHeader); break;
    case GOEP_EV_TRANSPORT_DOWN: {
        std::unique_lock<std::mutex> step(g_stepLock);
        // Read before the state is overwritten, as it decides whether a failed connection is
        // reported. A link lost while connecting raises two events, BIPEV_CONNECT_FAILED and then
        // BIPEV_COMPLETE; one lost later raises only the second.
        const bool connecting = initiator->state == BIPST_CONNECTING;
        // no link, no requests: one sent now would leave its headers queued for the next CONNECT
        initiator->state = BIPST_DISCONNECTED;
        step.unlock();
        if (connecting)
            ConnectionEvent(*initiator, BIPOP_CONNECTION, 3, BIP_REASON_LINK_LOST, BIPEV_CONNECT_FAILED);
        step.lock();
        ReleaseCurrentObject(*initiator);
        step.unlock();
        ConnectionEvent(*initiator, BIPOP_CONNECTION, 3, BIP_REASON_LINK_LOST, BIPEV_COMPLETE);
        step.lock();
        initiator->builtIn.done = initiator->builtIn.total = 0;
        break;
    }
    case GOEP_EV_CONNECT_FAILED:
        ConnectionEvent(*initiator, BIPOP_CONNECTION, 1, obex::RSP_UNAVAILABLE, BIPEV_CONNECT_FAILED);
        break;
    default: break;
    }
}

const char* TypeOf(uint32_t kind)
{
    switch (kind) {
    case BIPOP_PUT_IMAGE: case BIPOP_GET_IMAGE: return kTypeImage;
    case BIPOP_PUT_LINKED_THUMBNAIL: case BIPOP_GET_LINKED_THUMBNAIL: return kTypeThumbnail;
    case BIPOP_GET_IMAGES_LIST: return kTypeListing;
    case BIPOP_GET_IMAGE_PROPERTIES: return kTypeProperties;
    case BIPOP_GET_MONITORING_IMAGE: return kTypeMonitoring;
    case BIPOP_GET_CAPABILITIES: return kTypeCapabilities;
    default: return nullptr;
    }
}

bool QueueHandle(const GoepApi& goep, BipInitiator& initiator, BipRequest& request)
{
    request.params.handle[BIP_HANDLE_UNITS - 1] = 0;
    return QueueWireText(request.params.handle, BIP_HANDLE_UNITS, [&](const void* data, uint16_t length) {
        return goep.clientQueueHeader(&initiator.client, BIP_HI_IMG_HANDLE, data, length) != 0;
    });
}

// The request's headers, by kind: 0 queued, else the status to return.
BtStatus QueueHeaders(const GoepApi& goep, BipInitiator& initiator, BipRequest& request)
{
    auto queue = [&](uint8_t id, const void* data, uint16_t length) {
        return goep.clientQueueHeader(&initiator.client, id, data, length) != 0;
    };
    switch (request.kind) {
    case BIPOP_PUT_IMAGE: {
        if (request.total == 0)
            return BT_STATUS_INVALID_PARM;
        if (!queue(obex::HI_TYPE, kTypeImage, sizeof kTypeImage))
            return BT_STATUS_FAILED;
        size_t units = 0;
        // The scan stops one unit short of the area, which leaves room for the terminator that
        // units + 1 adds: a.jpg has 5 units, so 6 are queued, 12 bytes.
        while (units < BIP_NAME_UNITS - 1 && request.nameArea.name[units])
            ++units;
        if (!QueueWireText(request.nameArea.name, units + 1, [&](const void* data, uint16_t length) {
                return queue(obex::HI_NAME, data, length);
            }))
            return BT_STATUS_FAILED;
        if (request.imageDescriptor &&
            !queue(BIP_HI_IMG_DESCRIPTION, request.imageDescriptor, request.imageDescriptorLength))
            return BT_STATUS_FAILED;
        return BT_STATUS_SUCCESS;
    }
    case BIPOP_PUT_LINKED_THUMBNAIL:
        if (request.total == 0)
            return BT_STATUS_INVALID_PARM;
        return QueueHandle(goep, initiator, request) ? BT_STATUS_SUCCESS : BT_STATUS_FAILED;
    case BIPOP_GET_IMAGES_LIST: {
        const BipListParams& list = request.params.list;
        // Three groups of tag, length and value, high byte first, 4 + 4 + 3 = 11 bytes; a count of
        // 300 goes as 01 2C. They are kept in the initiator's buffer, which outlives this call and
        // which OnHeader fills again with the response's parameters.
        const uint8_t params[11] = {BIP_TAG_NB_RETURNED_HANDLES, 2, uint8_t(list.nbReturnedHandles >> 8),
                                    uint8_t(list.nbReturnedHandles), BIP_TAG_LIST_START_OFFSET, 2,
                                    uint8_t(list.listStartOffset >> 8), uint8_t(list.listStartOffset),
                                    BIP_TAG_LATEST_CAPTURED_IMAGES, 1, list.latestCapturedImages};
        std::memcpy(initiator.appParams, params, sizeof params);
        if (!queue(obex::HI_APP_PARAMS, initiator.appParams, sizeof params))
            return BT_STATUS_FAILED;
        if (list.handlesDescriptor &&
            !queue(BIP_HI_IMG_DESCRIPTION, list.handlesDescriptor, request.nameArea.descriptorLength))
            return BT_STATUS_FAILED;
        return BT_STATUS_SUCCESS;
    }
    case BIPOP_GET_IMAGE_PROPERTIES:
    case BIPOP_GET_LINKED_THUMBNAIL:
        return QueueHandle(goep, initiator, request) ? BT_STATUS_SUCCESS : BT_STATUS_FAILED;
    case BIPOP_GET_IMAGE:
        if (!QueueHandle(goep, initiator, request))
            return BT_STATUS_FAILED;
        if (request.imageDescriptor &&
            !queue(BIP_HI_IMG_DESCRIPTION, request.imageDescriptor, request.imageDescriptorLength))
            return BT_STATUS_FAILED;
        return BT_STATUS_SUCCESS;
    case BIPOP_GET_MONITORING_IMAGE: {
        const uint8_t params[3] = {BIP_TAG_STORE_FLAG, 1, request.params.storeFlag};
        std::memcpy(initiator.appParams, params, sizeof params);
        return queue(obex::HI_APP_PARAMS, initiator.appParams, sizeof params) ? BT_STATUS_SUCCESS : BT_STATUS_FAILED;
    }
    case BIPOP_GET_CAPABILITIES:
        return BT_STATUS_SUCCESS;
    default:
        return BT_STATUS_INVALID_PARM;
    }
}

} // namespace

GoepEventCallback InitiatorCallback() { return OnClientEvent; }

} // namespace bip

using namespace bip;

extern "C" {

int BIP_Init()
{
    InitModule();
    return 1;
}

// Only the first initiator is kept. The call also returns success when it registers nothing:
// without a callback, with a callback other than the one registered, or when an initiator is
// already there. A null initiator registers the callback alone.
BtStatus BIP_RegisterInitiator(BipInitiator* initiator, bip_initiator_callback callback)
{
    Module& module = TheModule();
    if (!callback || (module.marker == kModuleMarker && module.initiatorCallback && module.initiatorCallback != callback))
        return BT_STATUS_SUCCESS;
    EnsureModule();
    module.initiatorCallback = callback;
    if (!initiator || module.initiator)
        return BT_STATUS_SUCCESS;
    module.initiator = initiator;
    // The record is put in order before registerClient, so that an event arriving from then on
    // finds the callback, the state and a current request.
    initiator->current = nullptr;
    std::memset(&initiator->builtIn, 0, sizeof initiator->builtIn);
    std::memset(initiator->target, 0, sizeof initiator->target);
    initiator->role = BIP_ROLE_INITIATOR;
    initiator->state = BIPST_REGISTERED;
    initiator->current = &initiator->builtIn;
    std::memset(&initiator->client, 0, sizeof initiator->client);
    initiator->client.callback = OnClientEvent;
    if (const GoepApi* goep = Goep())
        (void)goep->registerClient(&initiator->client, &StoreTable());
    return BT_STATUS_SUCCESS;
}

BtStatus BIP_DeregisterInitiator(BipInitiator* initiator)
{
    if (!initiator)
        return BT_STATUS_INVALID_PARM;
    const GoepApi* goep = Goep();
    BtStatus status = goep ? goep->deregisterClient(&initiator->client) : BtStatus(BT_STATUS_FAILED);
    Module& module = TheModule();
    // For the registered initiator the result is success whatever GOEP answered; for another one
    // GOEP's status is returned.
    if (module.marker == kModuleMarker && module.initiator == initiator) {
        module.initiator = nullptr;
        module.initiatorCallback = nullptr;
        status = BT_STATUS_SUCCESS;
    }
    ForgetModuleWhenIdle();
    return status;
}

BtStatus BIP_Connect(BipInitiator* initiator, ObexTransportAddress* address, uint16_t service)
{
    if (!initiator || !address)
        return BT_STATUS_INVALID_PARM;
    const uint8_t* target = nullptr;
    switch (service) {
    case BIP_SERVICE_PUSH_OLD: case BIP_SERVICE_PUSH: target = kImagePushTarget; break;
    case BIP_SERVICE_PULL: target = kImagePullTarget; break;
    case BIP_SERVICE_CAMERA: target = kRemoteCameraTarget; break;
    default: return BT_STATUS_INVALID_PARM;
    }
    const GoepApi* goep = Goep();
    if (!goep)
        return BT_STATUS_FAILED;
    // The target is copied into the initiator because it is needed again at GOEP_EV_TRANSPORT_UP,
    // which can come after this call has returned.
    std::memcpy(initiator->target, target, 16);
    initiator->targetHeader.data = initiator->target;
    initiator->targetHeader.length = 16;
    // Over Bluetooth the service has to be looked up first. The caller's address is changed to
    // point at the initiator's copy of the query, so the initiator must live as long as that
    // address is in use.
    if (address->kind == GOEP_TRANSPORT_BLUETOOTH) {
        std::memcpy(initiator->sdpQuery, kSdpQuery, sizeof kSdpQuery);
        address->sdpRequest = initiator->sdpQuery;
        address->sdpLength = sizeof kSdpQuery;
        address->queryType = GOEP_QUERY_SERVICE_SEARCH_ATTRIBUTE;
    }
    {
        // Set before tpConnect, since GOEP's thread may deliver the link's events before that call
        // returns.
        Step step(g_stepLock);
        initiator->state = BIPST_CONNECTING;
        initiator->current = &initiator->builtIn;
    }
    BtStatus status = goep->tpConnect(&initiator->client, address);
    // Success means that the CONNECT can go out now. While the link is still pending that status
    // is returned, and OnClientEvent sends the CONNECT later.
    if (status == BT_STATUS_SUCCESS)
        return goep->connect(&initiator->client, &initiator->targetHeader);
    return status;
}

// Ends the OBEX session only; OnComplete closes the link when the DISCONNECT has completed.
BtStatus BIP_Disconnect(BipInitiator* initiator)
{
    const GoepApi* goep = Goep();
    if (!initiator || !goep)
        return initiator ? BtStatus(BT_STATUS_FAILED) : BtStatus(BT_STATUS_INVALID_PARM);
    return goep->disconnect(&initiator->client);
}

BtStatus BIP_ForceDisconnect(BipInitiator* initiator)
{
    const GoepApi* goep = Goep();
    if (!initiator || !goep)
        return initiator ? BtStatus(BT_STATUS_FAILED) : BtStatus(BT_STATUS_INVALID_PARM);
    // When disconnect returns anything but success, the link is taken down directly. The caller
    // still gets the first status, so an error here does not mean that the link stays up.
    BtStatus status = goep->disconnect(&initiator->client);
    if (status != BT_STATUS_SUCCESS)
        (void)goep->tpDisconnect(&initiator->client);
    return status;
}

// Checks the state, queues the headers of the request's kind, takes an object record and starts
// the push or pull. The end is reported through OnComplete or OnAborted, so the request must live
// until then.
BtStatus BIP_SendRequest(BipInitiator* initiator, BipRequest* request)
{
    if (!initiator || !request)
        return BT_STATUS_INVALID_PARM;
    {
        Step step(g_stepLock);
        if (initiator->state != BIPST_CONNECTED && initiator->state != BIPST_COMPLETING &&
            initiator->state != BIPST_ABORTING)
            return BT_STATUS_NO_LINK;
        // a request still running holds its object record until its end (released before the
        // end's callback, so the callback may send the next one)
        if (initiator->objectRequest.object)
            return BT_STATUS_BUSY;
    }
    const GoepApi* goep = Goep();
    if (!goep)
        return BT_STATUS_FAILED;
    initiator->objectRequest.name = nullptr;
    const char* type = TypeOf(request->kind);
    // nothing is queued for a request that cannot start: no object record would leave its
    // headers to the next one
    if (!type || !TheModule().freeHead)
        return BT_STATUS_INVALID_PARM;
    if (BtStatus status = QueueHeaders(*goep, *initiator, *request))
        return status;
    // the Name and Type of a PutImage are queued above; a thumbnail has no name
    initiator->objectRequest.type = request->kind == BIPOP_PUT_IMAGE ? nullptr : type;
    auto* object = TakeObject(&initiator->client);
    if (!object)
        return BT_STATUS_INVALID_PARM;
    object->typeCount = uint8_t(std::strlen(type));
    std::memcpy(object->type, type, object->typeCount + 1u);
    object->kind = request->kind;
    object->source = request->file;
    const bool isPush = request->kind == BIPOP_PUT_IMAGE || request->kind == BIPOP_PUT_LINKED_THUMBNAIL;
    if (isPush)
        object->total = request->total;
    {
        // Set before push or pull, whose events may arrive on GOEP's thread before the call
        // returns. The raised count tells an ending step that is still finishing that the current
        // request is no longer its own.
        Step step(g_stepLock);
        initiator->current = request;
        ++g_requestsSent;
        initiator->objectRequest.object = object;
        initiator->objectRequest.length = object->total;
    }
    BtStatus status = isPush ? goep->push(&initiator->client, &initiator->objectRequest)
                             : goep->pull(&initiator->client, &initiator->objectRequest);
    if (status != BT_STATUS_SUCCESS && status != BT_STATUS_PENDING) {
        Step step(g_stepLock);
        // An event may already have ended the request and released the object, perhaps with a new
        // request in its place; only an object that is still set is given back here.
        if (initiator->objectRequest.object == object) {
            ReleaseCurrentObject(*initiator);
            initiator->current = &initiator->builtIn;
        }
    }
    return status;
}

void BIP_ClientAccept(BipInitiator* initiator, BipRequest* request)
{
    if (!initiator)
        return;
    std::unique_lock<std::mutex> step(g_stepLock);
    if (!initiator->current)
        return;
    auto* object = static_cast<ObjectRecord*>(initiator->objectRequest.object);
    switch (initiator->current->kind) {
    case BIPOP_GET_IMAGES_LIST: case BIPOP_GET_IMAGE_PROPERTIES: case BIPOP_GET_CAPABILITIES:
        // For the text documents a request given here becomes the current one and receives what
        // follows; null refuses the document and aborts the transfer.
        if (request) {
            initiator->current = request;
        } else if (const GoepApi* goep = Goep()) {
            if (object)
                object->kind = 0;
            step.unlock();
            (void)goep->clientAbort(&initiator->client);
        }
        break;
    case BIPOP_GET_IMAGE: case BIPOP_GET_LINKED_THUMBNAIL: case BIPOP_GET_MONITORING_IMAGE:
        // For images the answer only names the file for the data; without a request nothing
        // changes.
        if (request && object)
            object->source = request->file;
        break;
    default:
        break;
    }
}

} // extern "C"

// The responder's protocol layer: one registered BipResponder, a GOEP server for the three
// imaging targets, GOEP's server events turned into responder events, the kind of each request
// decided from its Type, and the response headers the application prepares.
//
// GoepImage raises no event for an operation the responder itself ends (45): the object is
// released and the end reported here, once the GOEP event being handled has returned. An end
// asked by another thread (the main program's abort) while GOEP's thread is inside an event or
// moving a body part is reported by GOEP's thread as it leaves, so the operation's file is
// never closed under a read or write.

#include "bip_module.h"
#include "bip_targets.h"
#include "outside_libraries.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace bip {
namespace {

enum : uint16_t { kImagingResponderClass = 0x111B };

// How deep inside the registered responder a thread is (GOEP's, or one reporting an end), and
// the end of an operation waiting to be reported when it leaves. The lock is never held across
// a call out.
std::mutex g_endLock;
int g_depth = 0;
bool g_endPending = false;
uint8_t g_endCode = 0;

bool IsEndPending()
{
    std::lock_guard<std::mutex> guard(g_endLock);
    return g_endPending;
}

BipResponder* Registered(const void* record)
{
    BipResponder* responder = TheModule().responder;
    return responder && record == &responder->server ? responder : nullptr;
}

ObjectRecord* ObjectOf(BipResponder& responder) { return static_cast<ObjectRecord*>(responder.object); }

void ResetCounts(BipResponder& responder)
{
    responder.request.done = responder.request.total = 0;
    responder.request.kind = 0;
}

void ReportEnd(BipResponder& responder, uint8_t code)
{
    // a thread that ends the operation at the same time as GOEP's finds it gone
    if (!ReleaseObject(responder.object))
        return;
    if (code == BIP_RSP_PARTIAL_CONTENT)
        RaiseResponder(responder, 0, code, BIPEV_SERVER_COMPLETE);
    else
        RaiseResponder(responder, 1, code, BIPEV_SERVER_ABORTED);
    ResetCounts(responder);
}

// Leaves the responder; the last thread out reports an end asked meanwhile, still counted as
// inside so that an end asked while it reports waits for it.
void Leave()
{
    for (;;) {
        uint8_t code;
        {
            std::lock_guard<std::mutex> guard(g_endLock);
            if (g_depth > 1 || !g_endPending) {
                --g_depth;
                return;
            }
            g_endPending = false;
            code = g_endCode;
        }
        if (BipResponder* responder = TheModule().responder)
            ReportEnd(*responder, code);
    }
}

// Ends the operation with code; its end is reported at once, or when the thread inside the
// responder leaves.
uint16_t EndWith(BipResponder& responder, uint8_t code)
{
    const GoepApi* goep = Goep();
    uint16_t status = goep ? goep->serverAbort(&responder.server, code) : uint16_t(BT_STATUS_FAILED);
    if (!responder.object)
        return status;
    {
        std::lock_guard<std::mutex> guard(g_endLock);
        g_endPending = true;
        g_endCode = code;
        if (g_depth > 0)
            return status;
        ++g_depth;
    }
    Leave();
    return status;
}

// The type bits of the text after "x-bt/img-".
uint32_t TypeBits(const char* type)
{
    const size_t prefix = sizeof bipwire::kTypePrefix - 1;
    for (size_t i = 0; i < prefix; ++i)
        if (!type[i] || std::tolower(static_cast<unsigned char>(type[i])) != bipwire::kTypePrefix[i])
            return 0;
    auto at = [&](size_t i) {
        for (size_t k = prefix; k < prefix + i; ++k)
            if (!type[k])
                return 0;
        return std::tolower(static_cast<unsigned char>(type[prefix + i]));
    };
    switch (at(0)) {
    case 'c': return 1;
    case 'l': return 2;
    case 'i': return 8;
    case 't': return 16;
    case 'm': return 128;
    case 's': return 256;
    case 'd': return 512;
    case 'a': return at(1) == 't' ? 32 : 2048;
    case 'p': return at(2) == 'o' ? 4 : at(2) == 'r' ? 64 : 1024;
    default: return 0;
    }
}

} // namespace

ResponderBusy::ResponderBusy()
{
    std::lock_guard<std::mutex> guard(g_endLock);
    ++g_depth;
}

ResponderBusy::~ResponderBusy() { Leave(); }

uint32_t DecideKind(const char* type, bool isGet)
{
    const uint32_t bits = type ? TypeBits(type) : 0;
    if (isGet) {
        switch (bits & 0x1FF) {
        case 1: return BIPOP_GET_CAPABILITIES;
        case 2: return BIPOP_GET_IMAGES_LIST;
        case 4: return BIPOP_GET_IMAGE_PROPERTIES;
        case 8: return BIPOP_GET_IMAGE;
        case 16: return BIPOP_GET_LINKED_THUMBNAIL;
        case 128: return BIPOP_GET_MONITORING_IMAGE;
        default: return 0;
        }
    }
    switch (bits & 0xE3F) {
    case 8: return BIPOP_PUT_IMAGE;
    case 16: return BIPOP_PUT_LINKED_THUMBNAIL;
    default: return 0;
    }
}

namespace {

bool IsPut(const ObjectRecord* object)
{
    return object && (object->kind == BIPOP_PUT_IMAGE || object->kind == BIPOP_PUT_LINKED_THUMBNAIL);
}

// The operation's kind, decided once; false when the Type is refused (the operation is ended).
bool Decide(BipResponder& responder, const GoepEvent& event)
{
    ObjectRecord* object = ObjectOf(responder);
    if (!object)
        return false;
    if (object->kind)
        return true;
    const auto& server = reinterpret_cast<const GoepServerEvent&>(event);
    char type[GOEP_TYPE_CHARS + 1] = {};
    std::memcpy(type, server.typeText, GOEP_TYPE_CHARS);
    const uint32_t kind = DecideKind(type, event.operation == GOEP_OP_GET);
    if (!kind) {
        EndWith(responder, obex::RSP_BAD_REQUEST);
        return false;
    }
    object->kind = responder.request.kind = kind;
    object->typeCount = uint8_t(std::min<size_t>(std::strlen(type), kObjectTypeBytes - 1));
    std::memcpy(object->type, type, object->typeCount);
    object->type[object->typeCount] = 0;
    return true;
}

bool QueueResponseHandle(const GoepApi& goep, BipResponder& responder, const uint16_t* handle, size_t units)
{
    return QueueWireText(handle, units, [&](const void* data, uint16_t length) {
        return goep.serverQueueHeader(&responder.server, BIP_HI_IMG_HANDLE, data, length) != 0;
    });
}

void OnHeader(BipResponder& responder, const GoepEvent& event)
{
    BipRequest& request = responder.request;
    ObjectRecord* object = ObjectOf(responder);
    switch (event.headerId) {
    case BIP_HI_IMG_HANDLE:
        if (event.headerValue)
            CopyHandle(request.params.handle, event.headerValue, event.headerLength);
        break;
    case obex::HI_APP_PARAMS: {
        if (!event.headerValue)
            break;
        bool tooLong = false;
        responder.appParamsLength = uint8_t(TakeAppParams(responder.appParams, event.headerValue, event.headerLength, tooLong));
        if (tooLong) {
            responder.appParamsLength = 0;
            EndWith(responder, obex::RSP_BAD_REQUEST);
            break;
        }
        WalkAppParams(responder.appParams, responder.appParamsLength, [&](uint8_t tag, const uint8_t* value, uint8_t length) {
            if (tag == BIP_TAG_NB_RETURNED_HANDLES && length == 2)
                request.params.list.nbReturnedHandles = Big16(value);
            else if (tag == BIP_TAG_LIST_START_OFFSET && length == 2)
                request.params.list.listStartOffset = Big16(value);
            else if (tag == BIP_TAG_LATEST_CAPTURED_IMAGES && length == 1)
                request.params.list.latestCapturedImages = value[0];
            else if (tag == BIP_TAG_STORE_FLAG && length == 1)
                request.params.storeFlag = value[0];
        });
        responder.appParamsLength = 0;
        break;
    }
    case BIP_HI_IMG_DESCRIPTION:
        request.done = 0;
        if (!event.headerValue || !event.headerLength || !object)
            break;
        if (!object->kind && !Decide(responder, event))
            break;
        request.total = event.headerLength;
        request.chunkLength = event.headerLength;
        request.receivedArea.received.data = event.headerValue;
        request.dataKind = object->kind == BIPOP_GET_IMAGES_LIST ? BIPDATA_HANDLES_DESCRIPTOR : BIPDATA_IMAGE_DESCRIPTOR;
        RaiseResponder(responder, 0, 0, BIPEV_REQUEST_DATA);
        // GOEP hands the header over whole
        request.done = request.total = 0;
        break;
    case obex::HI_NAME:
        if (object && event.headerValue) {
            const size_t units = std::min<size_t>(event.headerLength / 2, kObjectNameUnits - 1);
            std::memcpy(object->name, event.headerValue, units * 2);
            object->name[units] = 0;
            object->nameCount = uint16_t(units);
            // the wire's text carries its own terminator
            while (object->nameCount && object->name[object->nameCount - 1] == 0)
                --object->nameCount;
        }
        break;
    case obex::HI_LENGTH:
        if (object && event.operation == GOEP_OP_PUT)
            object->total = event.headerNumber;
        break;
    default:
        break;
    }
}

void OnObjectWanted(BipResponder& responder, GoepEvent& event, const GoepApi& goep)
{
    ObjectRecord* object = ObjectOf(responder);
    if (!object || (event.operation != GOEP_OP_GET && event.operation != GOEP_OP_PUT) || !Decide(responder, event))
        return;
    BipRequest& request = responder.request;
    request.kind = object->kind;
    if (event.operation == GOEP_OP_PUT && object->kind == BIPOP_PUT_IMAGE) {
        std::memset(request.nameArea.name, 0, sizeof request.nameArea.name);
        std::memcpy(request.nameArea.name, object->name, object->nameCount * 2u);
    }
    if ((event.operation == GOEP_OP_GET) != (object->kind >= BIPOP_GET_IMAGES_LIST))
        return;
    RaiseResponder(responder, 0, 0, BIPEV_SERVER_ACCEPT);
    if (!responder.object || IsEndPending())
        return;
    if (event.operation == GOEP_OP_GET)
        event.objectLength =
            object->kind == BIPOP_GET_IMAGE || object->kind == BIPOP_GET_MONITORING_IMAGE ? object->total : 0;
    (void)goep.serverAccept(&responder.server, object);
}

void OnServerEvent(GoepEvent* event)
{
    BipResponder* responder = event ? Registered(event->record) : nullptr;
    const GoepApi* goep = Goep();
    if (!responder || !goep)
        return;
    BipRequest& request = responder->request;
    ResponderBusy busy;
    switch (event->type) {
    case GOEP_EV_START:
        if (event->operation == GOEP_OP_PUT || event->operation == GOEP_OP_GET) {
            ReleaseObject(responder->object);
            std::memset(&request, 0, sizeof request);
            responder->object = TakeObject(&responder->server);
            // never run an operation without its object record
            if (!responder->object)
                (void)goep->serverAbort(&responder->server, obex::RSP_INTERNAL_ERROR);
        }
        break;
    case GOEP_EV_CONTINUE:
        if (event->operation == GOEP_OP_CONNECT)
            request.kind = BIPOP_CONNECTION;
        else if (event->operation == GOEP_OP_DISCONNECT)
            request.kind = BIPOP_DISCONNECTING;
        else if (event->operation == GOEP_OP_PUT && event->complete && ObjectOf(*responder) &&
                 ObjectOf(*responder)->kind == BIPOP_PUT_IMAGE) {
            request.params.handle[BIP_HANDLE_UNITS - 1] = 0;
            if (!QueueResponseHandle(*goep, *responder, request.params.handle, BIP_HANDLE_UNITS)) {
                EndWith(*responder, obex::RSP_INTERNAL_ERROR);
                break;
            }
        }
        RaiseResponder(*responder, event->operation == GOEP_OP_DISCONNECT ? 3 : 0, 0, BIPEV_SERVER_CONTINUE);
        break;
    case GOEP_EV_HEADER: OnHeader(*responder, *event); break;
    case GOEP_EV_PUT_ANSWER:
        if (!IsPut(ObjectOf(*responder)))
            break;
        // the put's body is all here: the application keeps it now, before the answer is
        // fixed, and refuses it (BIP_ServerAccept with another code) when it cannot
        RaiseResponder(*responder, 0, 0, BIPEV_SERVER_STORE);
        if (!responder->object || IsEndPending())
            break;
        // GoepImage answers a put before it asks to continue: the handle goes with Partial Content here
        if (ObjectOf(*responder)->kind == BIPOP_PUT_IMAGE && ObjectOf(*responder)->responseCode == BIP_RSP_PARTIAL_CONTENT) {
            request.params.handle[BIP_HANDLE_UNITS - 1] = 0;
            (void)QueueResponseHandle(*goep, *responder, request.params.handle, BIP_HANDLE_UNITS);
            EndWith(*responder, BIP_RSP_PARTIAL_CONTENT);
        }
        break;
    case GOEP_EV_OBJECT_WANTED: OnObjectWanted(*responder, *event, *goep); break;
    case GOEP_EV_COMPLETE:
        if (event->operation == GOEP_OP_CONNECT) {
            request.kind = BIPOP_CONNECTION;
            RaiseResponder(*responder, 0, obex::RSP_SUCCESS, BIPEV_SERVER_COMPLETE);
        } else if (event->operation == GOEP_OP_PUT || event->operation == GOEP_OP_GET) {
            ReleaseObject(responder->object);
            RaiseResponder(*responder, 0, obex::RSP_SUCCESS, BIPEV_SERVER_COMPLETE);
        }
        ResetCounts(*responder);
        break;
    case GOEP_EV_ABORTED:
        if (responder->object)
            ReportEnd(*responder, event->response == BIP_RSP_PARTIAL_CONTENT && ObjectOf(*responder)->kind == BIPOP_PUT_IMAGE
                                      ? uint8_t(BIP_RSP_PARTIAL_CONTENT)
                                      : event->response);
        break;
    case GOEP_EV_TRANSPORT_DOWN:
        ReleaseObject(responder->object);
        request.kind = BIPOP_CONNECTION;
        RaiseResponder(*responder, 3, BIP_REASON_LINK_LOST, BIPEV_SERVER_COMPLETE);
        request.done = request.total = 0;
        break;
    default:
        break;
    }
}

void PrepareServer(BipResponder& responder)
{
    std::memset(&responder, 0, sizeof responder);
    std::memcpy(responder.targets[0], kImagePushTarget, 16);
    std::memcpy(responder.targets[1], kImagePullTarget, 16);
    std::memcpy(responder.targets[2], kRemoteCameraTarget, 16);
    GoepServerRecord& server = responder.server;
    server.callback = OnServerEvent;
    for (int i = 0; i < 3; ++i)
        server.targets[i] = GoepTarget{responder.targets[i], 16};
    server.targetCount = 3;
    server.serviceClass = kImagingResponderClass;
    server.channelMode = GOEP_CHANNEL_ANY;
}

uint16_t RegisterServer(BipResponder& responder)
{
    PrepareServer(responder);
    const GoepApi* goep = Goep();
    return goep ? goep->registerServer(&responder.server, &StoreTable()) : uint16_t(BT_STATUS_FAILED);
}

} // namespace
} // namespace bip

using namespace bip;

extern "C" {

BtStatus BIP_RegisterResponder(BipResponder* responder, bip_responder_callback callback)
{
    if (!callback || !responder)
        return BT_STATUS_INVALID_PARM;
    Module& module = TheModule();
    if (module.marker == kModuleMarker && module.responderCallback && module.responderCallback != callback)
        return BT_STATUS_NO_RESOURCES;
    EnsureModule();
    module.responderCallback = callback;
    if (module.responder == responder)
        return BT_STATUS_IN_USE;
    if (module.responder)
        return BT_STATUS_NO_RESOURCES;
    module.responder = responder;
    if (RegisterServer(*responder) != BT_STATUS_SUCCESS) {
        module.responder = nullptr;
        return BT_STATUS_FAILED;
    }
    responder->role = BIP_ROLE_RESPONDER;
    responder->registered = 1;
    return BT_STATUS_SUCCESS;
}

BtStatus BIP_InitResponderChannel(BipResponder* responder, uint8_t role)
{
    EnsureModule();
    if (!responder || role != BIP_ROLE_RESPONDER)
        return BT_STATUS_FAILED;
    return RegisterServer(*responder);
}

BtStatus BIP_DeregisterResponder(BipResponder* responder)
{
    if (!responder)
        return BT_STATUS_INVALID_PARM;
    const GoepApi* goep = Goep();
    // GoepImage reports nothing of the connection its deregistration ends: the end is told here
    uint8_t info[goep::CONN_INFO_SIZE] = {};
    const bool linked = goep && goep->getConnectionInfo(&responder->server, info);
    BtStatus status = goep ? goep->deregisterServer(&responder->server) : BtStatus(BT_STATUS_FAILED);
    if (status != BT_STATUS_SUCCESS)
        return status;
    responder->registered = 0;
    Module& module = TheModule();
    if (module.responder == responder) {
        if (linked) {
            ResponderBusy busy;
            ReportEnd(*responder, obex::RSP_UNAVAILABLE);
            responder->request.kind = BIPOP_CONNECTION;
            RaiseResponder(*responder, 3, BIP_REASON_LINK_LOST, BIPEV_SERVER_COMPLETE);
            ResetCounts(*responder);
        }
        ReleaseObject(responder->object);
        module.responder = nullptr;
    }
    if (!module.responder)
        module.responderCallback = nullptr;
    ForgetModuleWhenIdle();
    return BT_STATUS_SUCCESS;
}

void BIP_ServerAccept(BipResponder* responder, uint8_t code, BipRequest* request)
{
    if (!responder)
        return;
    if (code != BIP_RSP_ACCEPTED && code != BIP_RSP_PARTIAL_CONTENT) {
        EndWith(*responder, code);
        return;
    }
    auto* object = static_cast<ObjectRecord*>(responder->object);
    if (!object || !request || (object->kind != BIPOP_PUT_IMAGE && object->kind != BIPOP_PUT_LINKED_THUMBNAIL))
        return;
    if (object->kind == BIPOP_PUT_IMAGE) {
        std::memmove(responder->request.params.handle, request->params.handle, sizeof request->params.handle);
        responder->request.params.handle[BIP_HANDLE_UNITS - 1] = 0;
    }
    object->responseCode = code;
    object->source = request->file;
}

BtStatus BIP_ServerContinue(BipResponder* responder)
{
    const GoepApi* goep = Goep();
    if (!responder || !goep)
        return responder ? BtStatus(BT_STATUS_FAILED) : BtStatus(BT_STATUS_INVALID_PARM);
    return goep->serverContinue(&responder->server);
}

BtStatus BIP_SendResponse(BipResponder* responder, BipRequest* response)
{
    const GoepApi* goep = Goep();
    if (!responder || !response)
        return BT_STATUS_INVALID_PARM;
    if (!goep)
        return BT_STATUS_FAILED;
    auto queue = [&](uint8_t id, const void* data, uint16_t length) {
        return goep->serverQueueHeader(&responder->server, id, data, length) != 0;
    };
    switch (response->kind) {
    case BIPOP_GET_IMAGES_LIST: {
        const uint16_t count = response->params.list.nbReturnedHandles;
        const uint8_t params[4] = {BIP_TAG_NB_RETURNED_HANDLES, 2, uint8_t(count >> 8), uint8_t(count)};
        if (!queue(obex::HI_APP_PARAMS, params, sizeof params))
            return BT_STATUS_FAILED;
        if (response->nameArea.descriptorLength == 0)
            return BT_STATUS_INVALID_PARM;
        if (!queue(BIP_HI_IMG_DESCRIPTION, response->params.list.handlesDescriptor, response->nameArea.descriptorLength)) {
            EndWith(*responder, obex::RSP_INTERNAL_ERROR);
            return BT_STATUS_FAILED;
        }
        break;
    }
    case BIPOP_GET_MONITORING_IMAGE: {
        response->params.handle[BIP_HANDLE_UNITS - 1] = 0;
        const bool queued = response->noHandle ? queue(BIP_HI_IMG_HANDLE, nullptr, 0)
                                               : QueueResponseHandle(*goep, *responder, response->params.handle, BIP_HANDLE_UNITS);
        if (!queued) {
            EndWith(*responder, obex::RSP_INTERNAL_ERROR);
            return BT_STATUS_FAILED;
        }
        break;
    }
    case BIPOP_GET_IMAGE_PROPERTIES: case BIPOP_GET_IMAGE: case BIPOP_GET_LINKED_THUMBNAIL: case BIPOP_GET_CAPABILITIES:
        break;
    default:
        return BT_STATUS_INVALID_PARM;
    }
    if (auto* object = static_cast<ObjectRecord*>(responder->object)) {
        object->kind = response->kind;
        object->source = response->file;
        object->total = response->total;
    }
    return BT_STATUS_SUCCESS;
}

BtStatus BIP_Abort(void* record, uint8_t which)
{
    if (!record)
        return BT_STATUS_INVALID_PARM;
    const GoepApi* goep = Goep();
    if (!goep)
        return BT_STATUS_FAILED;
    if (which == BIP_ABORT_INITIATOR)
        return goep->clientAbort(&static_cast<BipInitiator*>(record)->client);
    if (which == BIP_ABORT_RESPONDER)
        return EndWith(*static_cast<BipResponder*>(record), BIP_RSP_ABORTED);
    return BT_STATUS_INVALID_PARM;
}

} // extern "C"

// The sender role: the job and status channels as GoepPrint clients (documents by PUT, SOAP
// requests by GET), the referenced-object channel served to the printer, and the client events
// that the printer's referenced-object channel shares.

#include "bpp_module.h"

#include "app_params.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"

#include <cstring>

namespace bpp {

namespace {

const char kSoapType[] = "x-obex/bt-SOAP";
const char kReferencedObjectType[] = "x-obex/referencedObject";

bool IsSoapOperation(BppOperation operation)
{
    return (operation & BPP_OP_SOAP_MASK) || operation == 0x0800 || operation == BPP_OP_SOAP_UNKNOWN;
}

BppAuthFields* AuthOf(const BppChannel& channel)
{
    if (BppSender* sender = SenderOf(&channel))
        return &sender->auth;
    if (BppPrinter* printer = PrinterOf(&channel))
        return &printer->auth;
    return nullptr;
}

// A UTF-16 name into the request: at most BPP_NAME_BYTES, then the terminator.
void CopyName(BppRequest& request, const uint16_t* name)
{
    size_t count = 0;
    while (name && name[count] && count < BPP_NAME_BYTES / 2)
        ++count;
    if (count)
        std::memcpy(request.name, name, count * 2);
    request.name[count] = 0;
    request.nameLength = uint16_t(count * 2 + 2);
}

void CopyType(BppRequest& request, const char* type)
{
    size_t count = 0;
    while (type && type[count] && count < BPP_TYPE_BYTES)
        ++count;
    if (count)
        std::memcpy(request.type, type, count);
    request.type[count] = 0;
    request.typeLength = uint16_t(count);
}

void DetachAuth(BppChannel& channel)
{
    channel.goep.client.authResponse = nullptr;
    channel.authResponse = GoepAuthResponse{};
}

// The request ended badly: the application hears the OBEX code, the channel is connected again.
void Failure(BppChannel& channel, uint8_t code)
{
    BppSender* sender = SenderOf(&channel);
    channel.state = BPP_STATE_FAILED;
    Deliver(channel, BPP_EVENT_ABORTED, code);
    DropRequest(channel);
    channel.state = BPP_STATE_CONNECTED;
    ClearData(channel);
    channel.data.buffer = nullptr;
    if (sender && &channel == &sender->status) {
        sender->getEventActive = 0;
        // a disconnect asked while the GET still ran
        if (!channel.target.data)
            (void)GOEP_Disconnect(&channel.goep.client);
    }
}

void Disconnected(BppChannel& channel)
{
    channel.flags &= BPP_FLAG_AUTH_INFO_SET;
    channel.state = BPP_STATE_REGISTERED;
    DetachAuth(channel);
    (void)GOEP_TpDisconnect(&channel.goep.client);
}

// The response's text is complete: it ends with a zero inside the application's buffer.
bool Terminate(BppRequest& request)
{
    if (!request.buffer || request.received >= request.room)
        return false;
    request.buffer[request.received] = 0;
    return true;
}

void GetComplete(BppChannel& channel)
{
    BppSender* sender = SenderOf(&channel);
    BppRequest* request = RequestOf(channel);
    const BppOperation operation = channel.data.operation;
    if (!request) {
        Failure(channel, RSP_INTERNAL_ERROR);
        return;
    }
    if (operation == BPP_OP_GET_EVENT) {
        if (sender)
            sender->getEventActive = 0;
        // the last event document, when no Length told its end before
        if (request->received && Terminate(*request)) {
            channel.data.buffer = request->buffer;
            channel.data.length = channel.data.total = request->received;
            Deliver(channel, BPP_EVENT_RESPONSE_COMPLETE, 0);
        }
        DropRequest(channel);
        channel.data.buffer = nullptr;
        channel.data.operation = operation;
        Deliver(channel, BPP_EVENT_COMPLETE, 0);
        ClearData(channel);
        return;
    }
    // a referenced object went to the application chunk by chunk: no text to end
    if (!IsSoapOperation(operation)) {
        DropRequest(channel);
        channel.data.operation = operation;
        Deliver(channel, BPP_EVENT_COMPLETE, 0);
        ClearData(channel);
        return;
    }
    if (!Terminate(*request)) {
        Failure(channel, RSP_INTERNAL_ERROR);
        return;
    }
    request->total = request->received;
    if (operation == BPP_OP_CREATE_JOB) {
        if (!request->hasJobId) {
            Failure(channel, RSP_INTERNAL_ERROR);
            return;
        }
        channel.state = BPP_STATE_JOB_CREATED;
        if (sender && sender->getEventActive) {
            (void)GOEP_ClientAbort(&sender->status.goep.client);
            sender->getEventActive = 0;
        }
    } else if (operation == BPP_OP_CANCEL_JOB) {
        channel.state = BPP_STATE_CONNECTED;
    }
    channel.data.buffer = request->buffer;
    channel.data.length = channel.data.total = request->received;
    channel.data.userWord = request->userWord;
    DropRequest(channel);
    Deliver(channel, BPP_EVENT_RESPONSE_COMPLETE, 0);
    channel.data.buffer = nullptr;
    Deliver(channel, BPP_EVENT_COMPLETE, 0);
    ClearData(channel);
}

void OnResponseHeader(BppChannel& channel, const GoepEvent& event)
{
    BppRequest* request = RequestOf(channel);
    if (event.operation != GOEP_OP_GET || !request)
        return;
    if (event.headerId == HDR_APP_PARAMS) {
        // the stand-in hands a header whole; a longer one than the buffer is left unread
        const Gathered gathered = GatherParams(channel.params, BPP_PARAMS_BYTES, channel.paramsFill, event.headerValue,
                                               event.headerLength, event.headerLength);
        if (gathered == Gathered::Pending)
            return;
        uint32_t jobId = 0;
        if (gathered == Gathered::Complete && FindParam(channel.params, channel.paramsFill, TAG_JOB_ID, jobId)) {
            channel.data.jobId = jobId;
            request->hasJobId = 1;
        }
        channel.paramsFill = 0;
    } else if (event.headerId == HDR_LENGTH) {
        request->total = event.headerNumber;
    }
}

void OnClientContinue(BppChannel& channel, const GoepEvent& event)
{
    BppRequest* request = RequestOf(channel);
    if (event.operation == GOEP_OP_GET && request) {
        if (event.objectLength > request->total)
            request->total = event.objectLength;
        // one event document is all there: the next one starts afresh
        if (channel.data.operation == BPP_OP_GET_EVENT && request->total && request->received >= request->total &&
            Terminate(*request)) {
            channel.data.buffer = request->buffer;
            channel.data.length = request->received;
            Deliver(channel, BPP_EVENT_RESPONSE_COMPLETE, 0);
            channel.data.buffer = nullptr;
            request->buffer = nullptr;
            request->received = request->total = 0;
            channel.data.offset = channel.data.length = channel.data.total = 0;
        }
    }
    (void)GOEP_ClientContinue(&channel.goep.client);
}

} // namespace

void ClientEvent(GoepEvent* event)
{
    Lock lock(TheModule().lock);
    BppChannel* found = event ? ChannelOfRecord(event->record) : nullptr;
    if (!found)
        return;
    BppChannel& channel = *found;
    switch (event->type) {
    case GOEP_EV_TRANSPORT_UP:
        (void)GOEP_Connect(&channel.goep.client, &channel.target);
        break;
    case GOEP_EV_AUTH_CHALLENGE:
        if (BppAuthFields* auth = AuthOf(channel)) {
            channel.authResponse = GoepAuthResponse{auth->password, auth->passwordLength, auth->userId, auth->userIdLength};
            channel.flags |= BPP_FLAG_CHALLENGE_RECEIVED;
        }
        break;
    case GOEP_EV_HEADER:
        OnResponseHeader(channel, *event);
        break;
    case GOEP_EV_CONTINUE:
        OnClientContinue(channel, *event);
        break;
    case GOEP_EV_COMPLETE:
        switch (event->operation) {
        case GOEP_OP_CONNECT:
            channel.state = BPP_STATE_CONNECTED;
            channel.data.operation = BPP_OP_CONNECTION;
            Deliver(channel, BPP_EVENT_COMPLETE, 0);
            ClearData(channel);
            break;
        case GOEP_OP_PUT:
            DropRequest(channel);
            channel.state = BPP_STATE_PUT_COMPLETED;
            Deliver(channel, BPP_EVENT_COMPLETE, 0);
            channel.state = BPP_STATE_CONNECTED;
            ClearData(channel);
            break;
        case GOEP_OP_GET: GetComplete(channel); break;
        case GOEP_OP_DISCONNECT: Disconnected(channel); break;
        default: Failure(channel, event->response); break;
        }
        break;
    case GOEP_EV_ABORTED: {
        const uint8_t flags = channel.flags;
        if (event->operation == GOEP_OP_CONNECT && event->response == RSP_UNAUTHORIZED &&
            (flags & BPP_FLAG_CHALLENGE_RECEIVED) && !(flags & BPP_FLAG_ANSWERED_ONCE) && (flags & BPP_FLAG_AUTH_INFO_SET)) {
            channel.flags = uint8_t((flags & ~BPP_FLAG_CHALLENGE_RECEIVED) | BPP_FLAG_ANSWERED_ONCE);
            channel.goep.client.authResponse = &channel.authResponse;
            (void)GOEP_Connect(&channel.goep.client, &channel.target);
            break;
        }
        if (event->operation == GOEP_OP_DISCONNECT) {
            Disconnected(channel);
            break;
        }
        Failure(channel, event->response);
        break;
    }
    case GOEP_EV_TRANSPORT_DOWN: {
        if (channel.state == BPP_STATE_CONNECTING)
            Deliver(channel, BPP_EVENT_CONNECT_FAILED, event->response);
        channel.data.operation = BPP_OP_CONNECTION;
        Deliver(channel, BPP_EVENT_COMPLETE, 3);
        ClearData(channel);
        DropRequest(channel);
        channel.flags &= BPP_FLAG_AUTH_INFO_SET;
        channel.state = BPP_STATE_REGISTERED;
        DetachAuth(channel);
        if (BppSender* sender = SenderOf(&channel); sender && &channel == &sender->status)
            sender->getEventActive = 0;
        break;
    }
    case GOEP_EV_CONNECT_FAILED:
        channel.data.operation = BPP_OP_CONNECTION;
        channel.state = BPP_STATE_REGISTERED;
        Deliver(channel, BPP_EVENT_CONNECT_FAILED, RSP_UNAVAILABLE);
        break;
    default: break;
    }
}

uint8_t ClientRead(BppChannel& channel, BppRequest& request, uint8_t* buffer, uint16_t length)
{
    channel.data.buffer = buffer;
    channel.data.length = length;
    channel.data.total = request.total;
    channel.data.userWord = request.userWord;
    Deliver(channel, BPP_EVENT_DATA_REQ, 0);
    const uint32_t given = channel.data.length;
    channel.data.buffer = nullptr;
    if (given != length)
        return RSP_INTERNAL_ERROR;
    channel.data.offset += given;
    return RSP_OK;
}

uint8_t ClientWrite(BppChannel& channel, BppRequest& request, const uint8_t* buffer, uint16_t length)
{
    if (request.received == 0) {
        channel.data.total = request.total ? request.total : length;
        channel.data.operation = request.operation;
    }
    channel.data.buffer = const_cast<uint8_t*>(buffer);
    channel.data.length = length;
    channel.data.offset = request.received;
    Deliver(channel, BPP_EVENT_DATA_IND, 0);
    channel.data.buffer = nullptr;
    request.received += length;
    return RSP_OK;
}

BppStatus ConnectChannel(Lock& lock, BppChannel& channel, uint8_t* query, ObexTransportAddress* address,
                         uint16_t service)
{
    SetServiceUuid(channel, service);
    if (address->kind == GOEP_TRANSPORT_BLUETOOTH) {
        BuildSdpQuery(query, service, service == SERVICE_PRINTING_STATUS ? 0x0D : 0x04);
        address->sdpRequest = query;
        address->sdpLength = BPP_SDP_QUERY_BYTES;
        address->queryType = GOEP_QUERY_SERVICE_SEARCH_ATTRIBUTE;
    }
    const uint8_t before = channel.state;
    channel.state = BPP_STATE_CONNECTING;
    BppStatus status = Unlocked(lock, [&] { return GOEP_TpConnect(&channel.goep.client, address); });
    if (status == GOEP_OK)
        status = Unlocked(lock, [&] { return GOEP_Connect(&channel.goep.client, &channel.target); });
    if (status != GOEP_OK && status != GOEP_PENDING && channel.state == BPP_STATE_CONNECTING)
        channel.state = before;
    return status;
}

namespace {

// Starts a PUT of the document on the sender's job channel.
BppStatus Push(Lock& lock, BppSender& sender, BppData& request, BppJob& document, BppOperation operation)
{
    BppChannel& channel = sender.job;
    BppRequest* context = NewRequest(&channel.goep);
    if (!context)
        return GOEP_INVALID;
    // one request at a time: the one under way keeps its context
    if (RequestOf(channel)) {
        FreeRequest(context);
        return GOEP_BUSY;
    }
    CopyName(*context, document.name);
    CopyType(*context, document.type);
    context->operation = operation;
    context->userWord = request.userWord;
    context->total = request.total;
    channel.request = GoepObjectRequest{context->name, context->type, context, request.total};
    const uint8_t before = channel.state;
    channel.data.operation = operation;
    channel.data.userWord = request.userWord;
    channel.data.total = request.total;
    channel.data.offset = 0;
    channel.state = BPP_STATE_SENDING;
    GoepObjectRequest object = channel.request;
    if (operation == BPP_OP_SEND_DOCUMENT) {
        WriteParam(context->params, TAG_JOB_ID, request.jobId);
        const uint8_t* params = context->params;
        if (!Unlocked(lock, [&] { return GOEP_ClientQueueHeader(&channel.goep.client, HDR_APP_PARAMS, params, 6); })) {
            DropRequest(channel);
            channel.state = before;
            return GOEP_FAILED;
        }
    }
    const BppStatus status = Unlocked(lock, [&] { return GOEP_Push(&channel.goep.client, &object); });
    if (status != GOEP_PENDING && status != GOEP_OK && RequestOf(channel) == context) {
        // refused before it ran: nothing of it remains
        DropRequest(channel);
        ClearData(channel);
        channel.state = before;
    }
    return status;
}

} // namespace

} // namespace bpp

using namespace bpp;

extern "C" {

BppStatus BPP_Connect(BppSender* sender, ObexTransportAddress* address, uint16_t service)
{
    AppDebugTraceAltA("BppApi: BPP_Connect 0x%04x\n", service);
    Lock lock(TheModule().lock);
    if (!sender || sender != TheModule().sender || !address)
        return GOEP_INVALID;
    BppChannel* channel = service == SERVICE_DIRECT_PRINTING   ? &sender->job
                          : service == SERVICE_PRINTING_STATUS ? &sender->status
                                                               : nullptr;
    if (!channel || !channel->registered)
        return GOEP_INVALID;
    return ConnectChannel(lock, *channel, sender->sdpQuery, address, service);
}

BppStatus BPP_Disconnect(BppSender* sender, uint16_t service)
{
    Lock lock(TheModule().lock);
    if (service == SERVICE_REFERENCED_OBJECTS) {
        BppPrinter* printer = TheModule().printer;
        lock.unlock(); // that export lets the lock go around GoepPrint only when this level holds none
        return BPP_ReferencedObjectDisconnect(printer);
    }
    if (!sender || sender != TheModule().sender)
        return GOEP_INVALID;
    BppChannel& status = sender->status;
    if (status.target.data) {
        if (sender->getEventActive) {
            Unlocked(lock, [&] { return GOEP_ClientAbort(&status.goep.client); });
            sender->getEventActive = 0;
        }
        status.target = GoepTarget{};
        Unlocked(lock, [&] { return GOEP_Disconnect(&status.goep.client); });
    }
    return Unlocked(lock, [&] { return GOEP_Disconnect(&sender->job.goep.client); });
}

BppStatus BPP_SimplePush(BppSender* sender, BppData* request, BppJob* document)
{
    Lock lock(TheModule().lock);
    if (!sender || sender != TheModule().sender || !request || !document)
        return GOEP_INVALID;
    return Push(lock, *sender, *request, *document, BPP_OP_SIMPLE_PUSH);
}

BppStatus BPP_SendDocument(BppSender* sender, BppData* request, BppJob* document)
{
    Lock lock(TheModule().lock);
    if (!sender || sender != TheModule().sender || !request || !document ||
        sender->job.state != BPP_STATE_JOB_CREATED)
        return GOEP_INVALID;
    document->jobId = int32_t(sender->job.data.jobId);
    request->jobId = sender->job.data.jobId;
    return Push(lock, *sender, *request, *document, BPP_OP_SEND_DOCUMENT);
}

BppStatus BPP_SendRequest(BppSender* sender, BppData* request)
{
    Lock lock(TheModule().lock);
    if (!sender || sender != TheModule().sender || !request)
        return GOEP_INVALID;
    // the Body header's length is 16 bits: a longer body cannot be described
    if (request->total > 0xFFFF || (request->total && !request->buffer))
        return GOEP_INVALID;
    const BppOperation operation = request->operation;
    BppChannel* channel = nullptr;
    switch (operation) {
    case BPP_OP_CREATE_JOB:
    case BPP_OP_GET_MARGINS:
        channel = &sender->job;
        if (channel->state > BPP_STATE_CONNECTED)
            return GOEP_BUSY;
        break;
    case BPP_OP_GET_JOB_ATTRIBUTES:
    case BPP_OP_GET_PRINTER_ATTRIBUTES:
    case BPP_OP_CANCEL_JOB:
        channel = sender->job.state > BPP_STATE_JOB_CREATED ? &sender->status : &sender->job;
        if (channel == &sender->status && channel->state > BPP_STATE_CONNECTED)
            return GOEP_BUSY;
        break;
    case BPP_OP_GET_EVENT:
        channel = &sender->status;
        if (sender->getEventActive)
            return GOEP_BUSY;
        sender->getEventActive = 1;
        break;
    default: return GOEP_INVALID;
    }
    auto undo = [&](BppStatus status) {
        if (operation == BPP_OP_GET_EVENT)
            sender->getEventActive = 0;
        return status;
    };
    if (channel->state < BPP_STATE_CONNECTED)
        return undo(GOEP_NOT_CONNECTED);
    BppRequest* context = NewRequest(&channel->goep);
    if (!context)
        return undo(GOEP_INVALID);
    if (RequestOf(*channel)) {
        FreeRequest(context);
        return undo(GOEP_BUSY);
    }
    CopyType(*context, kSoapType);
    context->operation = operation;
    context->userWord = request->userWord;
    channel->request = GoepObjectRequest{nullptr, context->type, context, 0};
    channel->data.operation = operation;
    channel->data.offset = channel->data.length = channel->data.total = 0;
    bytes::WriteBE32(request->lengthBE, request->total);
    GoepClientRecord* client = &channel->goep.client;
    const uint32_t total = request->total;
    const uint8_t* body = request->buffer;
    GoepObjectRequest object = channel->request;
    const BppStatus status = Unlocked(lock, [&]() -> BppStatus {
        if (!GOEP_ClientQueueHeader(client, HDR_LENGTH, &total, 4) ||
            !GOEP_ClientQueueHeader(client, HDR_BODY, body, uint16_t(total)) ||
            !GOEP_ClientQueueHeader(client, HDR_END_OF_BODY, nullptr, 0))
            return GOEP_FAILED;
        return GOEP_Pull(client, &object);
    });
    if (status != GOEP_PENDING && status != GOEP_OK && RequestOf(*channel) == context) {
        DropRequest(*channel);
        ClearData(*channel);
        undo(status);
    }
    return status;
}

void BPP_ClientAccept(BppChannel* channel, BppData* data)
{
    Lock lock(TheModule().lock);
    if (!channel || !data || (!SenderOf(channel) && !PrinterOf(channel)))
        return;
    const BppOperation operation = channel->data.operation;
    if (operation == BPP_OP_CREATE_JOB)
        data->jobId = channel->data.jobId;
    if (!IsSoapOperation(operation))
        return;
    BppRequest* request = RequestOf(*channel);
    if (!data->buffer || !request) {
        Unlocked(lock, [&] { return GOEP_ClientAbort(&channel->goep.client); });
        return;
    }
    // the buffer's length is its room: the text's zero must fit in it
    request->buffer = data->buffer;
    request->room = data->length;
    request->userWord = data->userWord;
    channel->data.userWord = data->userWord;
}

BppStatus BPP_ClientSetAuthInfo(BppSender* sender, BppAuthInfo* info)
{
    Lock lock(TheModule().lock);
    if (!sender || !info || info->passwordLength >= BPP_AUTH_BYTES || info->userIdLength >= BPP_AUTH_BYTES ||
        info->realmLength >= BPP_AUTH_BYTES)
        return GOEP_INVALID;
    if ((info->passwordLength && !info->password) || (info->userIdLength && !info->userId) ||
        (info->realmLength && !info->realm))
        return GOEP_INVALID;
    BppAuthFields& auth = sender->auth;
    auth = BppAuthFields{};
    if (info->passwordLength)
        std::memcpy(auth.password, info->password, info->passwordLength);
    if (info->userIdLength)
        std::memcpy(auth.userId, info->userId, info->userIdLength);
    if (info->realmLength)
        std::memcpy(auth.realm, info->realm, info->realmLength);
    auth.passwordLength = info->passwordLength;
    auth.userIdLength = info->userIdLength;
    auth.realmLength = info->realmLength;
    sender->job.flags |= BPP_FLAG_AUTH_INFO_SET;
    sender->status.flags |= BPP_FLAG_AUTH_INFO_SET;
    return GOEP_OK;
}

BppStatus BPP_ReferencedObjectConnect(BppPrinter* printer, ObexTransportAddress* address)
{
    Lock lock(TheModule().lock);
    if (!printer || printer != TheModule().printer || !address || !printer->referencedObjects.registered)
        return GOEP_INVALID;
    return ConnectChannel(lock, printer->referencedObjects, printer->sdpQuery, address, SERVICE_REFERENCED_OBJECTS);
}

BppStatus BPP_ReferencedObjectDisconnect(BppPrinter* printer)
{
    Lock lock(TheModule().lock);
    if (!printer || printer != TheModule().printer)
        return GOEP_INVALID;
    return Unlocked(lock, [&] { return GOEP_Disconnect(&printer->referencedObjects.goep.client); });
}

BppStatus BPP_GetReferencedObject(BppPrinter* printer, const uint16_t* name, BppData* data)
{
    Lock lock(TheModule().lock);
    if (!printer || printer != TheModule().printer || !data || printer->referencedObjects.state < BPP_STATE_CONNECTED)
        return GOEP_INVALID;
    BppChannel& channel = printer->referencedObjects;
    BppRequest* context = NewRequest(&channel.goep);
    if (!context)
        return GOEP_FAILED;
    if (RequestOf(channel)) {
        FreeRequest(context);
        return GOEP_BUSY;
    }
    CopyName(*context, name);
    CopyType(*context, kReferencedObjectType);
    context->operation = BPP_OP_REFERENCED_OBJECT;
    context->userWord = data->userWord;
    // three whole triplets, as a sender's referenced-object server reads them
    WriteParam(context->params, TAG_OFFSET, data->offset);
    WriteParam(context->params + 6, TAG_COUNT, data->length);
    WriteParam(context->params + 12, TAG_FILE_SIZE, data->total);
    channel.request = GoepObjectRequest{context->name, context->type, context, 0};
    channel.data.operation = BPP_OP_REFERENCED_OBJECT;
    GoepObjectRequest object = channel.request;
    const uint8_t* params = context->params;
    const BppStatus status = Unlocked(lock, [&]() -> BppStatus {
        if (!GOEP_ClientQueueHeader(&channel.goep.client, HDR_APP_PARAMS, params, 18))
            return GOEP_FAILED;
        return GOEP_Pull(&channel.goep.client, &object);
    });
    if (status != GOEP_PENDING && status != GOEP_OK && RequestOf(channel) == context) {
        DropRequest(channel);
        ClearData(channel);
    }
    return status;
}

} // extern "C"

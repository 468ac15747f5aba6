// The printer role: the job and status channels served through GoepPrint, each SOAP body
// scanned for its action and JobId, documents handed to the application, authentication; and
// the sender's referenced-object server, which shares the served object's bytes.

#include "bpp_module.h"

#include "app_params.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"

#include <algorithm>
#include <cstring>

namespace bpp {

namespace {

// The MIME type's class, by single letters: the profile's reference types (0x04, 0x08, 0x10),
// SOAP (0x02), a referenced object (0x20), the reflected user interface (0x40).
uint8_t TypeClass(const char* type)
{
    const size_t length = type ? std::strlen(type) : 0;
    auto letter = [&](size_t i) { return i < length ? char(type[i] | 0x20) : '\0'; };
    if (letter(0) == 't' && letter(11) == 's')
        return 0x04;
    if (letter(0) == 't' && letter(11) == 'x')
        return 0x08;
    if (letter(0) == 't' && letter(11) == 'l')
        return 0x10;
    if (letter(0) == 'x' && letter(8) == 't')
        return 0x02;
    if (letter(0) == 'x' && letter(8) == 'e')
        return 0x20;
    if (letter(0) == 'x' && letter(8) == 'u')
        return 0x40;
    return 0;
}

constexpr uint8_t kReferenceTypes = 0x1C;
constexpr BppOperation kPutUnsorted = 0x09;      // SimplePush or SendDocument
constexpr BppOperation kReferenceUnsorted = 0x12; // either reference push

bool IsSoapRequest(BppOperation operation)
{
    return (operation & BPP_OP_SOAP_MASK) || operation == BPP_OP_SOAP_UNKNOWN;
}

SoapScanState& ScanOf(const BppChannel& channel)
{
    return TheModule().scan[channel.id == BPP_PRINTER_STATUS ? 1 : 0];
}

bool NeedsVerification(const BppChannel& channel)
{
    return (channel.flags & BPP_FLAG_CHALLENGE_REQUIRED) && !(channel.flags & BPP_FLAG_PEER_VERIFIED);
}

// Ends the printer's GetEvent: the status channel's GET is ended with 0x25, a held-back
// continue released, the context back to the pool.
void CancelGetEvent(BppPrinter& printer)
{
    printer.getEventState = BPP_GET_EVENT_ENDED;
    BppChannel& status = printer.status;
    BppRequest* context = printer.getEventContext;
    printer.getEventContext = nullptr;
    if (RequestOf(status) == context)
        status.request.object = nullptr;
    FreeRequest(context);
    ClearData(status);
    (void)GOEP_ServerAbort(&status.goep.server, RSP_PARTIAL);
    if (printer.heldContinues) {
        --printer.heldContinues;
        (void)GOEP_ServerContinue(&status.goep.server);
    }
    // ended by the printer's own refusal, which raises no event: the next GetEvent is served
    printer.getEventState = BPP_GET_EVENT_NONE;
}

void StartRequest(BppChannel& channel, const GoepEvent& event)
{
    BppPrinter* printer = PrinterOf(&channel);
    if (event.operation == GOEP_OP_ABORT && printer && &channel == &printer->status &&
        printer->getEventState != BPP_GET_EVENT_NONE)
        CancelGetEvent(*printer);
    if (event.operation != GOEP_OP_PUT && event.operation != GOEP_OP_GET)
        return;
    // nothing of an unverified peer reaches the application
    if (NeedsVerification(channel)) {
        RefuseRequest(nullptr, channel, RSP_UNAUTHORIZED);
        return;
    }
    DropRequest(channel);
    channel.request.object = NewRequest(&channel.goep);
    ClearData(channel);
    channel.data.jobId = 0;
    channel.paramsFill = 0;
    ResetSoapScan(ScanOf(channel));
    channel.data.operation = event.operation == GOEP_OP_PUT ? kPutUnsorted : 0;
}

// A Body or End-of-Body chunk of a SOAP request.
void OnSoapChunk(BppChannel& channel, BppRequest& request, const GoepEvent& event)
{
    SoapScanState& scan = ScanOf(channel);
    if (event.headerLength == 0) {
        if (request.total == 0)
            request.total = event.objectLength ? event.objectLength : channel.data.total;
        channel.data.total = request.total;
        ResetSoapScan(scan);
        return;
    }
    if (request.total == 0) {
        RefuseRequest(nullptr, channel, RSP_LENGTH_REQUIRED);
        return;
    }
    if (uint64_t(channel.data.offset) + event.headerLength > request.total) {
        RefuseRequest(nullptr, channel, RSP_BAD_REQUEST);
        return;
    }
    SoapScanResult found;
    ScanSoap(scan, event.headerValue, event.headerLength, found);
    if (found.operation)
        channel.data.operation = found.operation;
    if (found.hasJobId)
        channel.data.jobId = found.jobId;
    channel.data.buffer = const_cast<uint8_t*>(event.headerValue);
    channel.data.length = event.headerLength;
    channel.data.total = request.total;
    Deliver(channel, BPP_EVENT_SERVER_DATA_IND, 0);
    channel.data.buffer = nullptr;
    channel.data.offset += event.headerLength;
}

void OnHeader(BppChannel& channel, const GoepEvent& event)
{
    BppRequest* request = RequestOf(channel);
    if (!request)
        return;
    const BppOperation operation = channel.data.operation;
    switch (event.headerId) {
    case HDR_TYPE: {
        const auto& server = reinterpret_cast<const GoepServerEvent&>(event);
        const char* type = server.typeText;
        const size_t length = strnlen(type, GOEP_TYPE_CHARS);
        std::memcpy(request->type, type, length);
        request->type[length] = 0;
        request->typeLength = uint16_t(length);
        if (event.operation == GOEP_OP_PUT && (operation == kPutUnsorted || operation == kReferenceUnsorted))
            channel.data.operation = TypeClass(type) & kReferenceTypes ? kReferenceUnsorted : kPutUnsorted;
        else if (event.operation == GOEP_OP_GET) {
            if (TypeClass(type) != 0x02) {
                RefuseRequest(nullptr, channel, RSP_BAD_REQUEST);
                return;
            }
            channel.data.operation = BPP_OP_SOAP_UNKNOWN;
        }
        break;
    }
    case HDR_APP_PARAMS: {
        const Gathered gathered = GatherParams(channel.params, BPP_PARAMS_BYTES, channel.paramsFill, event.headerValue,
                                               event.headerLength, event.headerLength);
        if (gathered == Gathered::Overflow) {
            channel.paramsFill = 0;
            RefuseRequest(nullptr, channel, RSP_BAD_REQUEST);
            return;
        }
        if (gathered == Gathered::Pending)
            break;
        uint32_t jobId = 0;
        if (FindParam(channel.params, channel.paramsFill, TAG_JOB_ID, jobId)) {
            channel.data.jobId = jobId;
            if (operation & 0x08)
                channel.data.operation = BPP_OP_SEND_DOCUMENT;
            else if (operation & 0x10)
                channel.data.operation = BPP_OP_SEND_REFERENCE;
        }
        channel.paramsFill = 0;
        break;
    }
    case HDR_LENGTH:
        if (event.headerNumber) {
            request->total = event.headerNumber;
            channel.data.total = event.headerNumber;
        }
        break;
    case HDR_BODY:
    case HDR_END_OF_BODY:
        // a client may send its whole body in End-of-Body
        if (IsSoapRequest(operation) && (event.headerId == HDR_BODY || event.headerLength))
            OnSoapChunk(channel, *request, event);
        if (event.headerId == HDR_END_OF_BODY && RequestOf(channel))
            channel.data.offset = 0;
        break;
    default: break;
    }
}

void OnObjectWanted(BppChannel& channel, GoepEvent& event)
{
    BppPrinter* printer = PrinterOf(&channel);
    BppRequest* request = RequestOf(channel);
    if (!request || !printer) {
        RefuseRequest(nullptr, channel, RSP_BAD_REQUEST);
        return;
    }
    const auto& server = reinterpret_cast<const GoepServerEvent&>(event);
    size_t count = 0;
    while (count < GOEP_NAME_CHARS && count < BPP_NAME_BYTES / 2 && server.name[count])
        ++count;
    std::memcpy(request->name, server.name, count * 2);
    request->name[count] = 0;
    request->nameLength = uint16_t(count * 2 + 2);
    const BppOperation operation = channel.data.operation;
    if (event.operation == GOEP_OP_GET) {
        if (!IsSoapRequest(operation)) {
            RefuseRequest(nullptr, channel, RSP_BAD_REQUEST);
            return;
        }
        channel.data.job = nullptr;
        channel.data.total = request->total;
        Deliver(channel, BPP_EVENT_REQUEST_IND, 0);
        // refused or aborted from inside the callback
        if (RequestOf(channel) != request)
            return;
        BppRequest* answer = operation == BPP_OP_GET_EVENT ? printer->getEventContext : request;
        if (answer && answer->answered) {
            answer->operation = channel.data.operation;
            // goes out as the response's Length: a sender tells one event document from the next by it
            event.objectLength = answer->total;
            (void)GOEP_ServerAccept(&channel.goep.server, answer);
        } else {
            (void)GOEP_ServerAccept(&channel.goep.server, nullptr);
        }
        return;
    }
    if (event.operation == GOEP_OP_PUT) {
        if (operation == kPutUnsorted)
            channel.data.operation = BPP_OP_SIMPLE_PUSH;
        else if (operation == kReferenceUnsorted)
            channel.data.operation = BPP_OP_SIMPLE_REFERENCE_PUSH;
        request->operation = channel.data.operation;
        (void)GOEP_ServerAccept(&channel.goep.server, request);
        return;
    }
    (void)GOEP_ServerAccept(&channel.goep.server, nullptr);
}

void OnContinue(BppChannel& channel, GoepEvent& event)
{
    BppPrinter* printer = PrinterOf(&channel);
    if (printer && &channel == &printer->status && channel.data.operation == BPP_OP_GET_EVENT) {
        // held back until the next event document is answered; GoepPrint keeps the GET open
        // when its final response is due
        if (printer->getEventState == BPP_GET_EVENT_GIVEN) {
            event.complete = 0;
            ++printer->heldContinues;
            return;
        }
        if (printer->getEventState == BPP_GET_EVENT_ENDED)
            printer->getEventState = BPP_GET_EVENT_NONE;
    }
    if (event.operation == GOEP_OP_CONNECT)
        channel.data.operation = BPP_OP_CONNECTION;
    Deliver(channel, BPP_EVENT_CONTINUE, 0);
}

void OnComplete(BppChannel& channel, const GoepEvent& event)
{
    if (event.operation == GOEP_OP_CONNECT) {
        channel.data.operation = BPP_OP_CONNECTION;
        Deliver(channel, BPP_EVENT_SERVER_COMPLETE, 0);
    } else if (event.operation == GOEP_OP_PUT || event.operation == GOEP_OP_GET) {
        if (event.operation == GOEP_OP_PUT && channel.data.job)
            UnlinkJob(channel.data.job);
        DropRequest(channel);
        Deliver(channel, BPP_EVENT_SERVER_COMPLETE, 0);
    }
    ClearData(channel);
    channel.data.job = nullptr;
}

void OnTransportDown(BppChannel& channel)
{
    UnlinkJobsOf(channel);
    DropRequest(channel);
    channel.data.operation = BPP_OP_CONNECTION;
    Deliver(channel, BPP_EVENT_SERVER_COMPLETE, 3);
    channel.flags &= BPP_FLAG_AUTH_INFO_SET;
    ClearData(channel);
    channel.data.job = nullptr;
    ResetSoapScan(ScanOf(channel));
}

} // namespace

void ServerEvent(GoepEvent* event)
{
    Lock lock(TheModule().lock);
    BppChannel* found = event ? ChannelOfRecord(event->record) : nullptr;
    BppPrinter* printer = found ? PrinterOf(found) : nullptr;
    if (!printer)
        return;
    BppChannel& channel = *found;
    switch (event->type) {
    case GOEP_EV_START: StartRequest(channel, *event); break;
    case GOEP_EV_HEADER: OnHeader(channel, *event); break;
    case GOEP_EV_AUTH_RESPONSE: {
        const BppAuthFields& auth = printer->auth;
        if (GOEP_AuthVerify(&channel.goep.server, reinterpret_cast<const char*>(auth.password), auth.passwordLength))
            channel.flags |= BPP_FLAG_PEER_VERIFIED;
        else
            RefuseRequest(nullptr, channel, RSP_UNAUTHORIZED);
        break;
    }
    case GOEP_EV_OBJECT_WANTED:
    case GOEP_EV_OBJECT_WANTED_AGAIN: OnObjectWanted(channel, *event); break;
    case GOEP_EV_CONTINUE:
    case GOEP_EV_PUT_ANSWER: OnContinue(channel, *event); break;
    case GOEP_EV_COMPLETE: OnComplete(channel, *event); break;
    case GOEP_EV_ABORTED:
        DropRequest(channel);
        ClearData(channel);
        Deliver(channel, BPP_EVENT_SERVER_ABORTED, event->response);
        channel.data.job = nullptr;
        break;
    case GOEP_EV_TRANSPORT_DOWN: OnTransportDown(channel); break;
    default: break;
    }
}

// Served objects: from the buffer the application answered with (the object from the first
// byte asked for), else asked of it exactly, at the object's own offsets.
uint8_t ServerRead(BppChannel& channel, BppRequest& request, uint8_t* buffer, uint16_t length)
{
    BppPrinter* printer = PrinterOf(&channel);
    if (printer && printer->getEventContext == &request && printer->getEventState == BPP_GET_EVENT_ENDED)
        return RSP_NO_CONTENT;
    uint8_t code = RSP_OK;
    if (request.buffer) {
        if (uint64_t(request.received) + length > request.total)
            return RSP_BAD_REQUEST;
        std::memcpy(buffer, request.buffer + request.received, length);
    } else {
        channel.data.buffer = buffer;
        channel.data.length = length;
        channel.data.offset = request.offset + request.received;
        channel.data.total = request.total;
        channel.data.userWord = request.userWord;
        Deliver(channel, BPP_EVENT_SERVER_DATA_REQ, 0);
        channel.data.buffer = nullptr;
        if (channel.data.length != length)
            code = RSP_FORBIDDEN;
    }
    request.received += length;
    if (printer && printer->getEventContext == &request) {
        printer->getEventState = BPP_GET_EVENT_GIVEN;
        if (printer->heldContinues) {
            --printer->heldContinues;
            (void)GOEP_ServerContinue(&channel.goep.server);
        }
    }
    return code;
}

// Received document bytes: the first chunk finds the document's job and asks the application.
uint8_t ServerWrite(BppChannel& channel, BppRequest& request, const uint8_t* buffer, uint16_t length)
{
    const BppOperation operation = channel.data.operation;
    if (request.received == 0) {
        if (operation == BPP_OP_SIMPLE_REFERENCE_PUSH || operation == BPP_OP_SEND_REFERENCE)
            return RSP_NOT_IMPLEMENTED;
        BppJob temporary{};
        BppJob* job = nullptr;
        if (operation == BPP_OP_SEND_DOCUMENT) {
            job = FindJob(channel.data.jobId);
            if (!job) {
                request.acceptCode = RSP_UNAVAILABLE;
                return RSP_UNAVAILABLE;
            }
        } else {
            job = &temporary;
            temporary.jobId = -1;
        }
        std::memcpy(job->name, request.name, std::min<size_t>(sizeof job->name, sizeof request.name));
        job->name[BPP_JOB_NAME_BYTES / 2 - 1] = 0;
        std::memcpy(job->type, request.type, std::min<size_t>(sizeof job->type, sizeof request.type));
        job->type[BPP_JOB_TYPE_BYTES - 1] = 0;
        request.job = job == &temporary ? nullptr : job;
        channel.data.job = job;
        channel.data.offset = 0;
        channel.data.total = request.total;
        request.inWrite = 1;
        Deliver(channel, BPP_EVENT_REQUEST_IND, 0);
        request.inWrite = 0;
        channel.data.job = request.job;
        if (RequestOf(channel) != &request)
            return RSP_INTERNAL_ERROR;
    }
    if (request.acceptCode != RSP_ACCEPTED)
        return request.acceptCode ? request.acceptCode : uint8_t(RSP_FORBIDDEN);
    channel.data.buffer = const_cast<uint8_t*>(buffer);
    channel.data.length = length;
    channel.data.total = request.total;
    Deliver(channel, BPP_EVENT_SERVER_DATA_IND, 0);
    channel.data.buffer = nullptr;
    // bytes the application did not keep (its file not open, its disk full) fail the document:
    // the sender never hears of a whole one
    if (channel.data.length != length)
        return RSP_INTERNAL_ERROR;
    channel.data.offset += length;
    request.received += length;
    return RSP_OK;
}

void ReferencedObjectServerEvent(GoepEvent* event)
{
    Lock lock(TheModule().lock);
    BppChannel* found = event ? ChannelOfRecord(event->record) : nullptr;
    if (!found || !SenderOf(found))
        return;
    BppChannel& channel = *found;
    switch (event->type) {
    case GOEP_EV_HEADER:
        if (event->headerId == HDR_APP_PARAMS) {
            channel.data.operation = BPP_OP_REFERENCED_OBJECT;
            const Gathered gathered = GatherParams(channel.params, BPP_PARAMS_BYTES, channel.paramsFill,
                                                   event->headerValue, event->headerLength, event->headerLength);
            if (gathered == Gathered::Pending)
                break;
            uint32_t value = 0;
            if (gathered == Gathered::Complete) {
                if (FindParam(channel.params, channel.paramsFill, TAG_OFFSET, value))
                    channel.data.offset = value;
                if (FindParam(channel.params, channel.paramsFill, TAG_COUNT, value))
                    channel.data.length = value;
                if (FindParam(channel.params, channel.paramsFill, TAG_FILE_SIZE, value))
                    channel.data.total = value;
            }
            channel.paramsFill = 0;
        } else if (event->headerId == HDR_LENGTH) {
            channel.data.total = event->headerNumber;
        }
        break;
    case GOEP_EV_OBJECT_WANTED: {
        DropRequest(channel);
        BppRequest* request = NewRequest(&channel.goep);
        if (!request || event->operation != GOEP_OP_GET || channel.data.operation != BPP_OP_REFERENCED_OBJECT) {
            FreeRequest(request);
            RefuseRequest(nullptr, channel, RSP_BAD_REQUEST);
            break;
        }
        channel.request.object = request;
        request->offset = channel.data.offset;
        const auto& server = reinterpret_cast<const GoepServerEvent&>(*event);
        channel.data.buffer = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(server.name));
        Deliver(channel, BPP_EVENT_REQUEST_IND, 0);
        channel.data.buffer = nullptr;
        if (RequestOf(channel) != request)
            break;
        request->operation = channel.data.operation;
        if (!request->total)
            request->total = event->objectLength;
        (void)GOEP_ServerAccept(&channel.goep.server, request);
        break;
    }
    case GOEP_EV_CONTINUE:
    case GOEP_EV_PUT_ANSWER:
        if (event->operation == GOEP_OP_CONNECT)
            channel.data.operation = BPP_OP_CONNECTION;
        Deliver(channel, BPP_EVENT_CONTINUE, 0);
        break;
    case GOEP_EV_COMPLETE:
        if (event->operation == GOEP_OP_CONNECT) {
            channel.data.operation = BPP_OP_CONNECTION;
            Deliver(channel, BPP_EVENT_SERVER_COMPLETE, 0);
        } else if (event->operation == GOEP_OP_GET) {
            DropRequest(channel);
            channel.data.operation = BPP_OP_REFERENCED_OBJECT;
            Deliver(channel, BPP_EVENT_SERVER_COMPLETE, 0);
        }
        ClearData(channel);
        break;
    case GOEP_EV_ABORTED:
        DropRequest(channel);
        Deliver(channel, BPP_EVENT_SERVER_ABORTED, event->response);
        ClearData(channel);
        break;
    case GOEP_EV_TRANSPORT_DOWN:
        DropRequest(channel);
        channel.data.operation = BPP_OP_CONNECTION;
        Deliver(channel, BPP_EVENT_SERVER_COMPLETE, 3);
        channel.flags &= BPP_FLAG_AUTH_INFO_SET;
        ClearData(channel);
        break;
    default: break;
    }
}

} // namespace bpp

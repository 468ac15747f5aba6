// The answers the applications give from inside their callbacks: the printer's accept,
// continue, SOAP response and authentication, and the sender's referenced-object response.

#include "bpp_module.h"

#include "app_params.h"
#include "millisecond_clock.h"

#include "byte_layout.h"

#include <cstring>

namespace bpp {

namespace {

const char kSoapAnswerType[] = "x-obex/bt-SOAP";

// Ends the printer's GetEvent (a new job or a cancel ends the events of the old one); while
// the GET is being ended an answer to it is busy.
void EndGetEvent(Lock& lock, BppPrinter& printer)
{
    if (printer.getEventState == BPP_GET_EVENT_NONE)
        return;
    printer.getEventState = BPP_GET_EVENT_ENDED;
    BppChannel& status = printer.status;
    BppRequest* context = printer.getEventContext;
    printer.getEventContext = nullptr;
    if (RequestOf(status) == context)
        status.request.object = nullptr;
    FreeRequest(context);
    const bool release = printer.heldContinues > 0;
    if (release)
        --printer.heldContinues;
    Unlocked(lock, [&] {
        (void)GOEP_ServerAbort(&status.goep.server, RSP_PARTIAL);
        return release ? GOEP_ServerContinue(&status.goep.server) : uint16_t(GOEP_OK);
    });
    // the GET ended by the printer's own refusal raises no event: its end is here, and the
    // next GetEvent is served
    if (printer.getEventState == BPP_GET_EVENT_ENDED && !printer.getEventContext)
        printer.getEventState = BPP_GET_EVENT_NONE;
}

} // namespace

} // namespace bpp

using namespace bpp;

extern "C" {

void BPP_ServerAccept(BppChannel* channel, uint8_t code, BppData* data)
{
    Lock lock(TheModule().lock);
    if (!channel || !PrinterOf(channel))
        return;
    BppRequest* request = RequestOf(*channel);
    if (code != RSP_ACCEPTED) {
        // inside a document's first chunk the write itself answers the code
        if (request && request->inWrite) {
            request->acceptCode = code;
            return;
        }
        RefuseRequest(&lock, *channel, code);
        return;
    }
    if (!request)
        return;
    switch (channel->data.operation) {
    case BPP_OP_SIMPLE_PUSH:
        request->acceptCode = RSP_ACCEPTED;
        channel->data.jobId = 0;
        break;
    case BPP_OP_SEND_DOCUMENT: request->acceptCode = RSP_ACCEPTED; break;
    case BPP_OP_CREATE_JOB:
    case BPP_OP_GET_JOB_ATTRIBUTES:
    case BPP_OP_GET_PRINTER_ATTRIBUTES:
    case BPP_OP_CANCEL_JOB:
    case BPP_OP_GET_EVENT:
    case BPP_OP_GET_MARGINS:
    case BPP_OP_SOAP_UNKNOWN:
        if (!data || !data->buffer) {
            RefuseRequest(&lock, *channel, RSP_INTERNAL_ERROR);
            return;
        }
        request->buffer = data->buffer;
        break;
    default: break;
    }
}

void BPP_ServerContinue(BppChannel* channel)
{
    Lock lock(TheModule().lock);
    BppPrinter* printer = channel ? PrinterOf(channel) : nullptr;
    if (!channel || (!printer && !SenderOf(channel)))
        return;
    if (printer && (channel->flags & BPP_FLAG_CHALLENGE_TO_SEND)) {
        channel->flags &= uint8_t(~BPP_FLAG_CHALLENGE_TO_SEND);
        const GoepAuthChallenge challenge = printer->challenge;
        if (Unlocked(lock, [&] { return GOEP_AuthChallenge(&channel->goep.server, 0, &challenge); }) != 0)
            RefuseRequest(&lock, *channel, RSP_UNAUTHORIZED);
        return;
    }
    // a connect that would complete unverified while a challenge is required
    if (printer && channel->data.operation == BPP_OP_CONNECTION && (channel->flags & BPP_FLAG_CHALLENGE_REQUIRED) &&
        !(channel->flags & BPP_FLAG_PEER_VERIFIED)) {
        RefuseRequest(&lock, *channel, RSP_UNAUTHORIZED);
        return;
    }
    Unlocked(lock, [&] { return GOEP_ServerContinue(&channel->goep.server); });
}

BppStatus BPP_SendResponse(BppChannel* channel, BppData* answer)
{
    Lock lock(TheModule().lock);
    BppPrinter* printer = channel ? PrinterOf(channel) : nullptr;
    if (!printer || !answer || channel == &printer->referencedObjects)
        return GOEP_INVALID;
    BppRequest* request = RequestOf(*channel);
    if (!request)
        return GOEP_FAILED;
    BppRequest* answering = request;
    bool release = false;
    switch (answer->operation) {
    case BPP_OP_CREATE_JOB: {
        BppJob* job = answer->job;
        if (!job) {
            RefuseRequest(&lock, *channel, RSP_INTERNAL_ERROR);
            return GOEP_FAILED;
        }
        EndGetEvent(lock, *printer);
        channel->data.jobId = answer->jobId;
        WriteParam(request->params, TAG_JOB_ID, answer->jobId);
        const uint8_t* params = request->params;
        if (!Unlocked(lock, [&] { return GOEP_ServerQueueHeader(&channel->goep.server, HDR_APP_PARAMS, params, 6); }))
            return GOEP_FAILED;
        job->owner = channel;
        if (!IsListed(job)) {
            job->jobId = int32_t(answer->jobId);
            std::memset(job->name, 0, sizeof job->name);
            std::memcpy(job->name, request->name, 260);
            std::memset(job->type, 0, sizeof job->type);
            std::memcpy(job->type, request->type, std::min<size_t>(request->typeLength, sizeof job->type - 1));
            LinkJob(job);
        }
        break;
    }
    case BPP_OP_CANCEL_JOB: EndGetEvent(lock, *printer); break;
    case BPP_OP_GET_EVENT:
        if (printer->getEventState == BPP_GET_EVENT_ENDED)
            return GOEP_BUSY;
        if (printer->getEventState == BPP_GET_EVENT_NONE) {
            // the GET's own context answers; it ends with the GET
            printer->getEventContext = request;
            printer->getEventState = BPP_GET_EVENT_PENDING;
        } else if (printer->getEventState == BPP_GET_EVENT_GIVEN) {
            const uint32_t total = answer->total;
            if (!Unlocked(lock, [&] { return GOEP_ServerQueueHeader(&channel->goep.server, HDR_LENGTH, &total, 4); }))
                return GOEP_FAILED;
            printer->getEventState = BPP_GET_EVENT_PENDING;
            // the GET waits for this document: nothing else would let it go on
            if (printer->heldContinues) {
                --printer->heldContinues;
                release = true;
            }
        }
        answering = printer->getEventContext ? printer->getEventContext : request;
        answering->received = 0;
        break;
    default: break;
    }
    std::memcpy(answering->type, kSoapAnswerType, sizeof kSoapAnswerType);
    answering->typeLength = uint16_t(sizeof kSoapAnswerType - 1);
    answering->total = answer->total;
    answering->buffer = answer->buffer;
    answering->userWord = answer->userWord;
    answering->operation = answer->operation;
    answering->answered = 1;
    if (release)
        (void)Unlocked(lock, [&] { return GOEP_ServerContinue(&channel->goep.server); });
    return GOEP_OK;
}

BppStatus BPP_ServerSetAuthInfo(BppChannel* channel, BppAuthInfo* info)
{
    Lock lock(TheModule().lock);
    BppPrinter* printer = channel ? PrinterOf(channel) : nullptr;
    if (!printer || !info || info->passwordLength >= BPP_AUTH_BYTES || info->userIdLength >= BPP_AUTH_BYTES ||
        info->realmLength >= BPP_AUTH_BYTES)
        return GOEP_INVALID;
    if ((info->passwordLength && !info->password) || (info->userIdLength && !info->userId) ||
        (info->realmLength && !info->realm))
        return GOEP_INVALID;
    BppAuthFields& auth = printer->auth;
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
    channel->flags |= BPP_FLAG_AUTH_INFO_SET;
    return GOEP_OK;
}

BppStatus BPP_ServerAuthenticate(BppChannel* channel)
{
    Lock lock(TheModule().lock);
    BppPrinter* printer = channel ? PrinterOf(channel) : nullptr;
    if (!printer)
        return GOEP_INVALID;
    if (channel->flags & BPP_FLAG_PEER_VERIFIED)
        return GOEP_OK;
    channel->flags |= BPP_FLAG_CHALLENGE_REQUIRED;
    const BppAuthFields& auth = printer->auth;
    uint8_t* text = printer->challengeText;
    bytes::WriteLE32(text, MillisecondCount());
    text[4] = ':';
    std::memcpy(text + 5, auth.password, auth.passwordLength);
    printer->challenge = GoepAuthChallenge{1, text, uint8_t(auth.passwordLength + 5), auth.realmLength ? auth.realm : nullptr,
                                           auth.realmLength};
    channel->flags |= BPP_FLAG_CHALLENGE_TO_SEND;
    return GOEP_OK;
}

BppStatus BPP_SendReferencedObjectRsp(BppChannel* channel, BppData* data)
{
    Lock lock(TheModule().lock);
    if (!channel || !data || !SenderOf(channel))
        return GOEP_INVALID;
    BppRequest* request = RequestOf(*channel);
    if (!request)
        return GOEP_FAILED;
    WriteParam(request->params, TAG_FILE_SIZE, data->total);
    const uint8_t* params = request->params;
    if (!Unlocked(lock, [&] { return GOEP_ServerQueueHeader(&channel->goep.server, HDR_APP_PARAMS, params, 6); }))
        return GOEP_FAILED;
    request->buffer = data->buffer;
    request->total = data->length;
    request->userWord = data->userWord;
    request->operation = BPP_OP_REFERENCED_OBJECT;
    channel->data.operation = BPP_OP_REFERENCED_OBJECT;
    return GOEP_OK;
}

} // extern "C"

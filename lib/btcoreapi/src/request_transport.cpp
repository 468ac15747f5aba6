// The one request path of every family, and the traces of the exports.

#include "core.h"
#include "family_request.h"

#include "btcoreapi/app_debug.h"
#include "seams/clock.h"
#include "btcoreapi/xad_decode.h"

void (*core::beforeRequestLock)() = nullptr;

core::RequestScope::RequestScope(uint32_t opcode)
{
    if (hold_) {
        if (beforeRequestLock)
            beforeRequestLock();
        hold_->requestLock.lock();
    }
    record().clear();
    record().setU32(BtCoreRequest::kOpcode, opcode);
}

core::RequestScope::~RequestScope()
{
    if (hold_)
        hold_->requestLock.unlock();
}

BtStatus core::SendRequest(BtCoreContext& context)
{
    BtCoreContext* c = &context;
    if (c->released || !c->device)
        return BT_STATUS_FAILED;
    uint32_t bytes = 0;
    IoStart started = c->device->Start(IOCTL_BTSTACK_REQUEST, c->request->raw, sizeof c->request->raw,
                                       c->reply->raw, sizeof c->reply->raw, c->requestIo, &bytes);
    if (started == IoStart::Failed)
        return BT_STATUS_FAILED;
    if (started == IoStart::Pending) {
        if (!c->requestIo.done.Wait(DEVICE_REQUEST_WAIT_MS)) {
            // the device may still write the reply: take the I/O back before the buffers
            // and the overlapped record serve the next request
            c->device->Cancel(c->requestIo);
            return BT_STATUS_FAILED;
        }
        if (!c->device->Result(c->requestIo, &bytes))
            return BT_STATUS_FAILED;
    }
    if (bytes != sizeof c->reply->raw)
        return BT_STATUS_FAILED;
    *c->request = *c->reply;
    return c->request->status();
}

void core::TraceEnter(const char* name) { AppDebugTraceAltA("%s ==>\n", name); }

void core::TraceExit(const char* name, BtStatus status)
{
    AppDebugTraceAltA("%s <== %s\n", name, XAD_Decode(status, "BtStatus"));
}

void core::TraceEnterOld(const char* name) { AppDebugTraceAltA("BtCoreApi: ==>%s\n", name); }

void core::TraceExitOld(const char* name, BtStatus status)
{
    AppDebugTraceAltA("BtCoreApi: <==%s (BtStatus %d)\r\n", name, int(status));
}

void btcore::TraceEntry(Trace trace, const char* name)
{
    if (trace == Trace::Current)
        core::TraceEnter(name);
    else if (trace == Trace::Old)
        core::TraceEnterOld(name);
}

void btcore::TraceExit(Trace trace, const char* name, BtStatus status)
{
    if (trace == Trace::Current)
        core::TraceExit(name, status);
    else if (trace == Trace::Old)
        core::TraceExitOld(name, status);
}

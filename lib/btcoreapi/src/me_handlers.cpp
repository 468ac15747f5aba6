// Global event handlers of the management entity, ProcessMeEvent and its two counters.

#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_me.h"
#include "bt_me_layout.h"
#include "core.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"
#include "btcoreapi/xad_decode.h"

#include <cstring>
#include <set>

namespace {

ListNode handlers;           // caller-owned _BtHandler records, linked through their first two fields
bool handlersReady = false;  // the list is made empty once per process
std::recursive_mutex handlerLock;
std::atomic<long> fatalErrorCount{0};
std::atomic<long> globalHandlerCount{0};
BtEvent meEvent;
_BtHandler temporaryHandler; // routes a name or command completion to its token's callback

ListNode* AsNode(_BtHandler* handler) { return reinterpret_cast<ListNode*>(handler); }

// Handlers given to BTME_CreateLink without being registered. Delivery asks this set, never the
// handler's own fields: an event may arrive for a handler whose owner has freed it.
std::set<const _BtHandler*> marked;

bool IsMarked(const _BtHandler* handler) { return marked.count(handler) != 0; }

bool IsListed(_BtHandler* handler) { return ListContains(&handlers, AsNode(handler)); }

void Unlist(_BtHandler* handler)
{
    handlerLock.lock();
    if (IsListed(handler))
        ListUnlink(AsNode(handler));
    handlerLock.unlock();
}

// Which events still reach handlers once a fatal HCI error was seen.
bool PassesFatalFilter(BtEventType type)
{
    return fatalErrorCount <= 0 || type == BTEVENT_HCI_DEINITIALIZED || type == BTEVENT_LINK_DISCONNECT ||
           type == BTEVENT_HCI_FATAL_ERROR;
}

void WriteDataPointer(const void* pointer) { std::memcpy(meEvent.data, &pointer, sizeof pointer); }

} // namespace

void core::MeStartup()
{
    if (!handlersReady) {
        ListInit(&handlers);
        handlersReady = true;
    }
}

extern "C" BtStatus BTME_RegisterGlobalHandler(_BtHandler* handler)
{
    AppDebugTraceAltA("%s (%x)==>\n", "BTME_RegisterGlobalHandler", unsigned(uintptr_t(handler)));
    BtStatus status;
    if (!core::IsStarted()) {
        status = BT_STATUS_FAILED;
    } else if (!handler) {
        status = BT_STATUS_INVALID_PARM;
    } else {
        handlerLock.lock();
        if (!IsListed(handler)) {
            handler->next = handler->prev = nullptr;
            ListInsertTail(&handlers, AsNode(handler));
        }
        handlerLock.unlock();
        {
            core::RequestScope q(ME_REGISTER_GLOBAL_HANDLER);
            q.record().setU32(MEREQ_HANDLER, cookies::ToCookie(handler));
            status = q.Send();
        }
        if (status == BT_STATUS_SUCCESS)
            ++globalHandlerCount;
        else
            Unlist(handler);
    }
    core::TraceExit("BTME_RegisterGlobalHandler", status);
    return status;
}

extern "C" BtStatus BTME_UnregisterGlobalHandler(_BtHandler* handler)
{
    AppDebugTraceAltA("%s (%x) ==>\n", "BTME_UnregisterGlobalHandler", unsigned(uintptr_t(handler)));
    BtStatus status;
    if (!core::IsStarted()) {
        status = BT_STATUS_FAILED;
    } else if (!handler) {
        status = BT_STATUS_INVALID_PARM;
    } else {
        Unlist(handler);
        {
            core::RequestScope q(ME_UNREGISTER_GLOBAL_HANDLER);
            q.record().setU32(MEREQ_HANDLER, cookies::ToCookie(handler));
            status = q.Send();
        }
        // events still on their way for it are dropped; one already in its callback ends first,
        // and may make requests meanwhile: the request is over
        cookies::Release(handler);
    }
    core::TraceExit("BTME_UnregisterGlobalHandler", status);
    return status;
}

extern "C" BtStatus BTME_CreateLink(_BtHandler* handler, const _BD_ADDR* address, const BtPageScanInfo* pageScan)
{
    core::TraceEnter("BTME_CreateLink");
    BtStatus status;
    if (!core::IsStarted()) {
        status = BT_STATUS_FAILED;
    } else if (!handler || !handler->callback || !address) {
        status = BT_STATUS_INVALID_PARM;
    } else {
        handlerLock.lock();
        if (!IsListed(handler)) {
            // delivered to although not registered (ProcessMeEvent)
            handler->next = BT_HANDLER_UNREGISTERED_NEXT;
            handler->prev = BT_HANDLER_UNREGISTERED_PREV;
            marked.insert(handler);
        }
        handlerLock.unlock();
        core::RequestScope q(ME_CREATE_LINK);
        BtCoreRequest& r = q.record();
        r.setU32(MEREQ_HANDLER, cookies::ToCookie(handler));
        std::memcpy(r.at(MEREQ_LINK_ADDRESS), address->addr, 6);
        if (pageScan) {
            r.setU8(MEREQ_LINK_PS_REP_MODE, pageScan->psRepMode);
            r.setU8(MEREQ_LINK_PS_MODE, pageScan->psMode);
            r.setU16(MEREQ_LINK_CLOCK_OFFSET, pageScan->clockOffset);
        }
        r.setU32(MEREQ_LINK_PAGE_SCAN_GIVEN, pageScan ? 1 : 0);
        status = q.Send();
    }
    core::TraceExit("BTME_CreateLink", status);
    return status;
}

void core::ForgetLinkHandler(_BtHandler* handler)
{
    handlerLock.lock();
    // a registered handler keeps its cookie: its global events still reach it
    const bool listed = IsListed(handler);
    if (marked.erase(handler) != 0 && !listed)
        handler->next = handler->prev = nullptr;
    handlerLock.unlock();
    // a page answer or a disconnect still on its way finds no handler, also one whose handler
    // was only named in a disconnect
    if (!listed)
        cookies::Release(handler);
}

extern "C" int32_t BTME_GetHciFatalErrorCount(void) { return fatalErrorCount; }

extern "C" int32_t BTME_IsGlobalHandlerUnregisterEnabled(void) { return globalHandlerCount < 1; }

extern "C" int32_t BTME_EnableGlobalHandlerUnregister(void)
{
    globalHandlerCount = 0;
    fatalErrorCount = 0;
    return 0;
}

void core::ProcessMeEvent(uint8_t* p)
{
    const BtEventType type = p[ME_TYPE];
    AppDebugTraceAltA("%s ==> %s\n", "ProcessMeEvent", XAD_Decode(type, "BtEventType"));
    meEvent.eType = type;
    meEvent.errCode = p[ME_ERROR];
    // the handler and a token are held until the callback has returned
    const auto held = cookies::FromCookie<_BtHandler>(bytes::ReadLE32(p + ME_HANDLER));
    cookies::Hold<_MeCommandToken> token;
    meEvent.handler = held.get();
    std::memcpy(meEvent.data, p + (type == BTEVENT_INQUIRY_RESULT ? ME_INQUIRY_RESULT : ME_DATA), BT_EVENT_DATA_SIZE);

    switch (type) {
    case BTEVENT_LINK_DISCONNECT:
        meEvent.data[BTEVDATA_VALUE] = p[ME_DISCONNECT_REASON];
        break;
    case BTEVENT_MODE_CHANGE:
        meEvent.data[BTEVDATA_VALUE] = p[ME_MODE];
        bytes::WriteLE16(meEvent.data + BTEVDATA_INTERVAL, bytes::ReadLE16(p + ME_INTERVAL));
        break;
    case BTEVENT_ENCRYPTION_CHANGE:
        meEvent.data[BTEVDATA_VALUE] = p[ME_ENCRYPT_MODE];
        break;
    case BTEVENT_ROLE_CHANGE:
        meEvent.data[BTEVDATA_VALUE] = p[ME_ROLE];
        break;
    case BTEVENT_NAME_RESULT: {
        token = cookies::FromCookie<_MeCommandToken>(bytes::ReadLE32(p + ME_NAME_TOKEN));
        cookies::Release(token.get());
        temporaryHandler.callback = cookies::FunctionFromCookie<void(const BtEvent*)>(
            bytes::ReadLE32(p + ME_NAME_CALLBACK)).get();
        meEvent.handler = &temporaryHandler;
        WriteDataPointer(token.get());
        if (token) {
            token->psRepMode = p[ME_NAME_LENGTH];
            token->name = p + ME_NAME;
        }
        break;
    }
    case BTEVENT_COMMAND_COMPLETE: {
        token = cookies::FromCookie<_MeCommandToken>(bytes::ReadLE32(p + ME_TOKEN));
        cookies::Release(token.get());
        temporaryHandler.callback = token ? token->callback : nullptr;
        meEvent.handler = &temporaryHandler;
        WriteDataPointer(token.get());
        if (token) {
            token->completionWord = bytes::ReadLE16(p + ME_COMPLETION_WORD);
            token->completionByte1 = p[ME_COMPLETION_BYTE1];
            token->completionByte2 = p[ME_COMPLETION_BYTE2];
            token->returnedData = p + ME_DATA;
        }
        break;
    }
    default:
        break;
    }

    if (!PassesFatalFilter(type))
        return;

    BtCallback callback = nullptr;
    handlerLock.lock();
    _BtHandler* handler = meEvent.handler;
    if (handler && (handler == &temporaryHandler || IsListed(handler) || IsMarked(handler)))
        callback = handler->callback;
    handlerLock.unlock();
    if (callback)
        callback(&meEvent);

    if (type == BTEVENT_HCI_FATAL_ERROR) {
        ++fatalErrorCount;
    } else if (type == BTEVENT_HCI_DEINITIALIZED) {
        if (--globalHandlerCount <= 0)
            BT_SetHciDinitFinishEvent();
    }
    AppDebugTraceAltA("%s <==\n", "ProcessMeEvent");
}

// The raw stack-event family: WBTME_ registrations with their masks, their fan-out on
// CallbackThread, and HCI commands without a token (calling form B).

#include "btcoreapi/bt_ddb.h"
#include "bt_ddb_layout.h"
#include "family_request.h"

#include <cstring>
#include <mutex>
#include <new>
#include <set>

struct WbtmeRegistration {
    ListNode link;
    WbtmeCallback callback;
    uint32_t mask;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(WbtmeRegistration) == 16, "32-bit WBTME_ node");
#endif

namespace {

WbtmeRegistration* AsRegistration(ListNode* node) { return reinterpret_cast<WbtmeRegistration*>(node); }

// Registrations of ended sessions that their owners have not unregistered yet. They stay
// allocated, so no registration of a later session gets one's address and an owner's late
// unregistration frees only its own node.
// Never destroyed: a registration its owner keeps to the end of the process stays reachable.
std::mutex endedLock;
std::set<WbtmeRegistration*>& ended = *new std::set<WbtmeRegistration*>;

bool ForgetEnded(WbtmeRegistration* registration)
{
    std::lock_guard<std::mutex> guard(endedLock);
    if (!ended.erase(registration))
        return false;
    delete registration;
    return true;
}

uint32_t CombinedMask(BtCoreContext& c)
{
    uint32_t mask = 0;
    for (ListNode* n = c.wbtmeList.next; n != &c.wbtmeList; n = n->next)
        mask |= AsRegistration(n)->mask;
    return mask;
}

// Called with the request lock held.
BtStatus SendStackRequest(BtCoreContext& c, uint32_t opcode, uint32_t mask)
{
    BtCoreRequest& r = *c.request;
    r.clear();
    r.setU32(BtCoreRequest::kOpcode, opcode);
    r.setU32(WBREQ_MASK, mask);
    return core::SendRequest(c);
}

// Sends the combined mask when it changed; 0 when nothing was sent.
BtStatus UpdateCombinedMask(BtCoreContext& c)
{
    uint32_t mask = CombinedMask(c);
    if (mask == c.wbtmeMask)
        return BT_STATUS_SUCCESS;
    c.wbtmeMask = mask;
    return SendStackRequest(c, WB_SET_EVENT_MASK, mask);
}

BtStatus HciCommand(const char* name, uint32_t request, uint16_t opcode, uint16_t length, const uint8_t* parms,
                    uint8_t value)
{
    return btcore::FamilyRequest(btcore::kFormBOld, name, request,
                                 btcore::RefuseUnless(length <= WB_HCI_PARMS_MAX && (!length || parms)), [&](BtCoreRequest& r) {
                                     r.setU16(WBREQ_HCI_OPCODE, opcode);
                                     r.setU16(WBREQ_HCI_LENGTH, length);
                                     if (length)
                                         std::memcpy(r.at(WBREQ_HCI_PARMS), parms, length);
                                     r.setU8(WBREQ_HCI_VALUE, value);
                                 });
}

} // namespace

void core::FanOut(BtCoreContext& context, uint8_t* payload, uint32_t mask)
{
    BtCoreContext* c = &context;
    const uint32_t param = bytes::ReadLE32(payload + STACK_EVENT_PARAM - BtCoreEventRecord::kPayload);
    c->requestLock.lock();
    for (ListNode* n = c->wbtmeList.next; n != &c->wbtmeList; n = n->next) {
        WbtmeRegistration* node = AsRegistration(n);
        // mask 0 reaches every callback; presence indications reach those that ask for them
        if (mask != 0 && !(node->mask & mask))
            continue;
        WbtmeCallback callback = node->callback;
        c->fanoutCursor = n;
        c->requestLock.unlock();
        callback(payload, param);
        c->requestLock.lock();
        if (c->released)
            break; // the library was cleaned up inside the callback: the others are not called
        n = c->fanoutCursor; // moved back when the node left the list meanwhile
    }
    c->fanoutCursor = nullptr;
    c->requestLock.unlock();
}

void core::FreeRegistrations(BtCoreContext& c)
{
    if (!c.wbtmeList.next)
        return;
    std::lock_guard<std::mutex> guard(endedLock);
    while (ListNode* n = ListRemoveFirst(&c.wbtmeList))
        ended.insert(AsRegistration(n));
}

extern "C" {

BtStatus WBTME_RegisterCallback(WbtmeCallback callback, WbtmeRegistration** registration)
{
    core::TraceEnterOld("WBTME_RegisterCallback");
    BtStatus status = BT_STATUS_SUCCESS;
    core::ContextHold c;
    if (!c || !core::IsStarted()) {
        status = BT_STATUS_CLOSED;
    } else if (!callback || !registration) {
        status = BT_STATUS_FAILED;
    } else if (auto* node = new (std::nothrow) WbtmeRegistration{}) {
        c->requestLock.lock();
        if (ListIsEmpty(&c->wbtmeList)) {
            status = SendStackRequest(*c, WB_START_EVENTS, 0);
            c->wbtmeMask = 0;
        }
        if (status == BT_STATUS_SUCCESS) {
            node->callback = callback;
            node->mask = 0;
            ListInsertHead(&c->wbtmeList, &node->link);
            *registration = node;
        } else {
            delete node;
        }
        c->requestLock.unlock();
    } else {
        status = BT_STATUS_NO_RESOURCES;
    }
    core::TraceExitOld("WBTME_RegisterCallback", status);
    return status;
}

BtStatus WBTME_SetEventMask(WbtmeRegistration* registration, uint32_t mask)
{
    core::TraceEnterOld("WBTME_SetEventMask");
    BtStatus status;
    core::ContextHold c;
    if (!c || !core::IsStarted()) {
        status = BT_STATUS_CLOSED;
    } else {
        c->requestLock.lock();
        if (!registration || !ListContains(&c->wbtmeList, &registration->link)) {
            status = BT_STATUS_FAILED;
        } else {
            registration->mask = mask;
            status = UpdateCombinedMask(*c);
        }
        c->requestLock.unlock();
    }
    core::TraceExitOld("WBTME_SetEventMask", status);
    return status;
}

BtStatus WBTME_UnregisterCallback(WbtmeRegistration* registration)
{
    core::TraceEnterOld("WBTME_UnregisterCallback");
    BtStatus status = BT_STATUS_SUCCESS;
    if (registration && ForgetEnded(registration)) {
        // a session that has ended: the current one is not touched
        core::TraceExitOld("WBTME_UnregisterCallback", status);
        return status;
    }
    core::ContextHold c;
    if (!c || !registration) {
        status = BT_STATUS_FAILED;
    } else {
        c->requestLock.lock();
        if (!ListContains(&c->wbtmeList, &registration->link)) {
            status = BT_STATUS_FAILED;
        } else {
            if (c->fanoutCursor == &registration->link)
                c->fanoutCursor = registration->link.prev;
            ListUnlink(&registration->link);
            delete registration;
            if (core::IsStarted()) {
                if (ListIsEmpty(&c->wbtmeList)) {
                    c->wbtmeMask = 0;
                    status = SendStackRequest(*c, WB_STOP_EVENTS, 0);
                } else {
                    status = UpdateCombinedMask(*c);
                }
            }
        }
        c->requestLock.unlock();
    }
    core::TraceExitOld("WBTME_UnregisterCallback", status);
    return status;
}

BtStatus WBTME_HciReadRssi(uint32_t connection)
{
    return btcore::FamilyRequest(btcore::kFormBOld, "WBTME_HciReadRssi", WB_HCI_READ_RSSI,
                                 BT_STATUS_SUCCESS, [&](BtCoreRequest& r) { r.setU32(WBREQ_CONNECTION, connection); });
}

BtStatus WBTME_SendHciCommandSync(uint16_t opcode, uint16_t length, const uint8_t* parms, uint8_t value)
{
    return HciCommand("WBTME_SendHciCommandSync", WB_SEND_HCI_COMMAND_SYNC, opcode, length, parms, value);
}

BtStatus WBTME_SendHciCommandAsync(uint16_t opcode, uint16_t length, const uint8_t* parms, uint8_t value)
{
    return HciCommand("WBTME_SendHciCommandAsync", WB_SEND_HCI_COMMAND_ASYNC, opcode, length, parms, value);
}

} // extern "C"

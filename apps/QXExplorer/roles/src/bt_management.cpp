/*
 * Keeps a process-wide registry between the Bluetooth stack and its clients: handlers are mapped
 * to clients, and pending HCI command tokens to handlers. The stack calls Dispatch, which finds
 * the client and calls it after giving up its hold on the lock, but inside a pass of the gate
 * busy_. Removing a handler therefore has a fixed order: erase the mapping, release the handler at
 * the stack, close the gate.
 */
#include "roles/bt_management.h"

#include "roles/role_log.h"
#include "text_convert.h"

#include <atomic>
#include <cstring>

namespace {

enum : uint8_t { kCommandCompleteEvent = 14, kUserTerminated = 19 };
enum : size_t { kMaxLocalName = 248 };

// A token of the registry with room for its parameters, which must outlive the send.
struct HciToken {
    // First member, so FreeHciToken can turn the token's address back into the record; the 255
    // bytes after it hold any 8-bit length.
    _MeCommandToken token;
    uint8_t parms[255];
};
static_assert(offsetof(HciToken, token) == 0, "the token starts the record");

std::atomic<size_t> liveTokens{0};

} // namespace

CBtManagement& CBtManagement::Instance()
{
    static CBtManagement registry;
    return registry;
}

CBtManagement::~CBtManagement()
{
    try {
        UnregisterAll();
    } catch (...) {
    }
}

BtStatus CBtManagement::RegisterHandler(_BtHandler* handler, CQXClientCallback* client)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Mapping and gate are ready before the stack knows the handler, so its first event already
    // finds the client.
    handler->callback = &CBtManagement::Dispatch;
    handlers_[handler] = client;
    busy_.Open(handler);
    const BtStatus status = BTME_RegisterGlobalHandler(handler);
    if (status != BT_STATUS_SUCCESS)
        return status;
    return BTME_SetEventMask(handler, handler->eventMask);
}

void CBtManagement::UnregisterHandler(_BtHandler* handler)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        handlers_.erase(handler);
        // Pending tokens stay in the map without a receiver: their completion reaches no client,
        // but still frees them.
        for (auto& entry : tokens_)
            if (entry.second == handler)
                entry.second = nullptr;
    }
    // outside the lock: the stack's release of the handler waits for an event already on its
    // way into Dispatch, which takes the lock (an event after the erase finds no handler)
    BTME_UnregisterGlobalHandler(handler);
    // Waits until no callback is inside the client, unless called from that client's own callback,
    // where waiting would never end.
    busy_.Close(handler);
}

void CBtManagement::UnregisterAll()
{
    for (;;) {
        // Fetched anew each round, since the lock must be free while UnregisterHandler waits for
        // events that take it.
        _BtHandler* first;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            if (handlers_.empty())
                return;
            first = handlers_.begin()->first;
        }
        UnregisterHandler(first);
    }
}

BtStatus CBtManagement::CreateLink(_BtHandler* handler, const _BD_ADDR* address, const BtPageScanInfo* pageScan)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const BtStatus status = BTME_CreateLink(handler, address, pageScan);
    qxroles::RoleLog("Call Status %s \n", qxroles::StatusName(status).c_str());
    return status;
}

BtStatus CBtManagement::BTM_Disconnect(const _BD_ADDR* address, _BtHandler* handler, uint32_t flag)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    qxroles::RoleLog("%s(Line %d)  \n", "CBtManagement::BTM_Disconnect", __LINE__);
    const BtStatus status = BTME_ForceDisconnectLinkWithReason(handler, address, kUserTerminated, flag);
    qxroles::RoleLog("BTME_ForceDisconnectLinkWithReason %s \n", qxroles::StatusName(status).c_str());
    return status;
}

BtStatus CBtManagement::SetLocalDeviceName(const std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string bytes = text::WideToUtf8(name);
    // The terminator is sent when it fits: 247 bytes make 248 with it. Exactly 248 bytes go out
    // uncut below, without a terminator.
    if (bytes.size() + 1 <= kMaxLocalName)
        return BTME_SetLocalDeviceName(reinterpret_cast<const uint8_t*>(bytes.c_str()), uint8_t(bytes.size() + 1));
    // too long: drop whole characters from the end (a surrogate pair is one character)
    std::wstring cut = name;
    while (!cut.empty() && bytes.size() > kMaxLocalName) {
        // Masking with 0xFC00 tells the halves of a pair: D83D DE00 gives D800 and DC00, so both
        // units go together. A name of 100 three-byte characters, 300 bytes, is cut to 82
        // characters and 246 bytes.
        const bool pair = cut.size() >= 2 && (cut.back() & 0xFC00) == 0xDC00 && (cut[cut.size() - 2] & 0xFC00) == 0xD800;
        cut.resize(cut.size() - (pair ? 2 : 1));
        bytes = text::WideToUtf8(cut);
    }
    return BTME_SetLocalDeviceName(reinterpret_cast<const uint8_t*>(bytes.data()), uint8_t(bytes.size()));
}

_MeCommandToken* CBtManagement::NewHciToken(uint16_t opcode, const uint8_t* parms, uint8_t length)
{
    auto* owned = new HciToken();
    if (length && parms)
        std::memcpy(owned->parms, parms, length);
    owned->token.hciOpcode = opcode;
    owned->token.parmLen = length;
    owned->token.parms = owned->parms;
    owned->token.awaitedEvent = kCommandCompleteEvent;
    owned->token.callback = &CBtManagement::Dispatch;
    ++liveTokens;
    return &owned->token;
}

void CBtManagement::FreeHciToken(_MeCommandToken* token)
{
    if (!token)
        return;
    delete reinterpret_cast<HciToken*>(token);
    --liveTokens;
}

BtStatus CBtManagement::SendHciCommand(uint16_t opcode, const uint8_t* parms, uint8_t length, _BtHandler* handler)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    _MeCommandToken* token = NewHciToken(opcode, parms, length);
    const BtStatus status = BTME_SendHciCommandSync(token);
    // The lock is held across send and mapping, so a completion on another thread waits until the
    // token is mapped. Without a pending status the token is freed here at once.
    if (status != BT_STATUS_PENDING)
        FreeHciToken(token);
    else if (handler)
        tokens_[token] = handler;
    return status;
}

void CBtManagement::Dispatch(const BtEvent* event) { Instance().DispatchEvent(event); }

void CBtManagement::DispatchEvent(const BtEvent* event)
{
    std::unique_lock<std::recursive_mutex> guard(lock_);
    _BtHandler* receiver = event->handler;
    _MeCommandToken* token = nullptr;
    if (event->eType == BTEVENT_COMMAND_COMPLETE) {
        std::memcpy(&token, event->data, sizeof token);
        auto mapped = tokens_.find(token);
        receiver = mapped == tokens_.end() ? nullptr : mapped->second;
    }
    auto found = receiver ? handlers_.find(receiver) : handlers_.end();
    if (found != handlers_.end()) {
        CQXClientCallback* object = found->second;
        {
            // The pass is taken before the lock is released; otherwise UnregisterHandler could
            // finish in between and the client be gone.
            qxroles::CallbackGate::Pass inside(busy_, receiver);
            guard.unlock();
            if (inside)
                object->QXClientCallback(event);
        }
        guard.lock();
    }
    // Freed only after the client has seen the event. A token sent without a handler is not in the
    // map and is known by its callback instead.
    if (event->eType == BTEVENT_COMMAND_COMPLETE && token) {
        // only tokens of the registry are freed here; a role's own token is its own
        if (tokens_.erase(token) || token->callback == &CBtManagement::Dispatch)
            FreeHciToken(token);
    }
}

size_t CBtManagement::LiveTokens() const { return liveTokens; }

size_t CBtManagement::MappedHandlers()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return handlers_.size();
}

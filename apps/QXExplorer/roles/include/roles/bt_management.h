#pragma once
// The main program's stack event registry: every object that wants management-entity events
// registers its handler here, and HCI commands, links and the local name go through it. Its
// stack-call lock also serialises the roles' own stack calls.

#include "btcoreapi/bt_me.h"
#include "roles/callback_gate.h"
#include "bt_types.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Receives the management-entity events of its registered handler.
class CQXClientCallback {
public:
    virtual ~CQXClientCallback() = default;
    virtual void QXClientCallback(const BtEvent* event) = 0;
};

class CBtManagement {
public:
    // The program's one registry.
    static CBtManagement& Instance();

    BtStatus RegisterHandler(_BtHandler* handler, CQXClientCallback* client);
    // Returns once no dispatch is inside the handler's object; called from that object's own
    // callback it removes the mapping and returns at once.
    void UnregisterHandler(_BtHandler* handler);
    void UnregisterAll();
    BtStatus CreateLink(_BtHandler* handler, const _BD_ADDR* address, const BtPageScanInfo* pageScan);
    BtStatus BTM_Disconnect(const _BD_ADDR* address, _BtHandler* handler, uint32_t flag);
    BtStatus SetLocalDeviceName(const std::wstring& name);
    BtStatus SendHciCommand(uint16_t opcode, const uint8_t* parms, uint8_t length, _BtHandler* handler);
    // The callback of every registered handler and every token sent through the registry.
    static void Dispatch(const BtEvent* event);

    // The stack-call lock (re-entrant).
    std::recursive_mutex& StackCallLock() { return lock_; }

    // A token of the registry; `Release` frees one that the stack did not take.
    static _MeCommandToken* NewHciToken(uint16_t opcode, const uint8_t* parms, uint8_t length);
    static void FreeHciToken(_MeCommandToken* token);

    // Tests: tokens alive, and handlers mapped.
    size_t LiveTokens() const;
    size_t MappedHandlers();

    ~CBtManagement();

private:
    CBtManagement() = default;
    void DispatchEvent(const BtEvent* event);

    std::recursive_mutex lock_;
    std::map<_BtHandler*, CQXClientCallback*> handlers_;
    // dispatches running inside each handler's object, under the gate's own lock so that a
    // dispatch leaving its object never waits for the stack-call lock
    qxroles::CallbackGate busy_;
    std::map<_MeCommandToken*, _BtHandler*> tokens_;
};

#pragma once
// The main program's security object: pairing and authorisation handler of the stack,
// security events as registered messages, stored device records and trust.

#include "roles/owner_messages.h"

#include "btcoreapi/bt_me.h"
#include "btcoreapi/bt_sec.h"
#include "bt_types.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

// Handed to the main frame with WM_SEC_CONFIRM_NUMERIC_MSG and WM_SEC_DISPLAY_NUMERIC_MSG.
struct _BtNumericReq {
    _BD_ADDR address{};
    uint32_t numericValue = 0;
    uint32_t needsConfirmation = 0;
};

class CQXSecurity {
public:
    CQXSecurity();
    ~CQXSecurity();

    bool QXSEC_Initialize(qxroles::OwnerWindow owner);
    bool QXSEC_Authorize(const _BD_ADDR& address);
    bool QXSEC_PinResponse(const _BD_ADDR& address, const std::wstring& pin, uint8_t pinType);
    bool QXSEC_AuthenticateLink(uint32_t handler, const _BD_ADDR& address);
    void QXSEC_SetBondingMode(uint8_t mode);
    bool QXSEC_FindDeviceRecord(const _BD_ADDR& address, BtDeviceRecord* record);
    bool QXSEC_AddDeviceRecord(const BtDeviceRecord& record);
    bool QXSEC_DeleteDeviceRecord(const _BD_ADDR* address);
    bool QXSEC_IsDeviceTrusted(const _BD_ADDR& address);

    bool IsTrustPending(const _BD_ADDR& address);
    void AddTrustPending(const _BD_ADDR& address);
    void RemoveTrustPending(const _BD_ADDR& address);

    static void QXClientCallback(const BtEvent* event);
    _BtHandler* Handler() { return &handler_; }

private:
    void HandleEvent(const BtEvent* event);
    void PairingComplete(const BtEvent* event, const _BD_ADDR& address);
    // The user took part in the device's pairing now running: a PIN or a number went to the
    // main frame. Taken (and forgotten) when the pairing completes.
    void NoteUserAsked(const _BD_ADDR& address);
    bool TakeUserAsked(const _BD_ADDR& address);

    _BtHandler handler_{};
    qxroles::OwnerWindow owner_ = 0;
    std::mutex lock_;  // the trust-pending map, read on CallbackThread and changed on the GUI thread
    std::map<std::wstring, _BD_ADDR> trustPending_;
    std::set<std::wstring> userAsked_; // on CallbackThread only, under the lock all the same
};

// The program's one security object.
CQXSecurity& TheSecurity();

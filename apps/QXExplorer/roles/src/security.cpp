/*
 * Handles pairing, PIN, authorisation and trust between the Bluetooth stack and the owner window.
 * QXSEC_Initialize registers one handler for pairing and authorisation; its static callback passes
 * events to the single CQXSecurity object. HandleEvent answers authorisation requests itself from
 * the stored trust flag, while PIN and numeric requests go to the window, whose answer can return
 * through QXSEC_PinResponse. Such requests also mark the address as user-asked, and
 * PairingComplete uses that mark to decide whether a new bond is trusted. The mark and the
 * pending-trust table are guarded by lock_.
 */
#include "roles/security.h"

#include "roles/bt_management.h"
#include "roles/generic_access.h"
#include "roles/role_log.h"
#include "text_convert.h"

#include <cstring>
#include <memory>

namespace {

enum : uint8_t { kEventConfirmNumeric = 61, kEventDisplayNumeric = 62, kUnauthenticatedCombinationKey = 4 };
enum : uint16_t { kForgetDeviceCommand = 0xFC5A };

// The event data starts with a four-byte remote id, copied out because the buffer need not be
// aligned for it. The address starts as zeros and stays so if the lookup fills in nothing.
_BD_ADDR EventAddress(const BtEvent* event)
{
    uint32_t remote = 0;
    std::memcpy(&remote, event->data, sizeof remote);
    _BD_ADDR address{};
    BTME_GetBdAddr(remote, &address);
    return address;
}

void LogEntry(const char* name) { qxroles::RoleLog("%s(Line %d)  \n", name, __LINE__); }
void LogStatus(const char* name, BtStatus status)
{
    qxroles::RoleLog("%s Call Status(%s)  \n", name, qxroles::StatusName(status).c_str());
}

} // namespace

CQXSecurity& TheSecurity()
{
    // Created on first use. The callback carries no context of its own, so this object is the one
    // that receives the events.
    static CQXSecurity security;
    return security;
}

CQXSecurity::CQXSecurity()
{
    handler_.callback = &CQXSecurity::QXClientCallback;
    handler_.eventMask = 0xFFFFFFFFu;
}

CQXSecurity::~CQXSecurity()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& entry : trustPending_)
        qxroles::RoleLog("%s Delete Addr %s) \n", "CQXSecurity::~CQXSecurity", text::WideToUtf8(entry.first).c_str());
    trustPending_.clear();
}

bool CQXSecurity::QXSEC_Initialize(qxroles::OwnerWindow owner)
{
    // Set before registering, because an event may arrive as soon as the first handler is in
    // place.
    owner_ = owner;
    BtStatus status = BTSEC_RegisterPairingHandler(&handler_);
    qxroles::RoleLog("BTSEC_RegisterPairingHandler (Call Status %s) \n", qxroles::StatusName(status).c_str());
    // If this registration fails, the authorisation handler is not tried. If only the second
    // fails, the result is false although the pairing handler was registered.
    if (status != BT_STATUS_SUCCESS)
        return false;
    status = BTSEC_RegisterAuthorizeHandler(&handler_);
    qxroles::RoleLog("BTSEC_RegisterAuthorizeHandler (Call Status %s) \n", qxroles::StatusName(status).c_str());
    return status == BT_STATUS_SUCCESS;
}

bool CQXSecurity::QXSEC_Authorize(const _BD_ADDR& address)
{
    LogEntry("CQXSecurity::QXSEC_Authorize");
    const bool trusted = QXSEC_IsDeviceTrusted(address);
    // Both flags follow the stored trust: 1 and 1 for a trusted device, 0 and 0 for one that is
    // untrusted or has no record.
    const BtStatus status = BTSEC_AuthorizeServiceB(&address, trusted ? 1 : 0, trusted ? 1 : 0, 0);
    LogStatus("CQXSecurity::QXSEC_Authorize", status);
    return status == BT_STATUS_SUCCESS || status == BT_STATUS_PENDING;
}

bool CQXSecurity::QXSEC_PinResponse(const _BD_ADDR& address, const std::wstring& pin, uint8_t pinType)
{
    // the PIN itself is never logged
    qxroles::RoleLog("%s(Line %d) PIN type %u \n", "CQXSecurity::QXSEC_PinResponse", __LINE__, unsigned(pinType));
    std::string bytes = text::WideToUtf8(pin);
    // The limit counts UTF-8 bytes, not characters: ten two-byte characters make 20 bytes and are
    // cut to the first eight characters.
    if (bytes.size() > 16)
        bytes.resize(16);
    const BtStatus status = bytes.empty()
                                ? BTSEC_SetPin(&address, nullptr, 0, pinType)
                                : BTSEC_SetPin(&address, reinterpret_cast<const uint8_t*>(bytes.data()),
                                               uint8_t(bytes.size()), pinType);
    // Overwrites the local copy of the PIN. This has to come after BTSEC_SetPin, which is given a
    // pointer into the same buffer.
    std::fill(bytes.begin(), bytes.end(), '\0');
    LogStatus("CQXSecurity::QXSEC_PinResponse", status);
    return status == BT_STATUS_SUCCESS || status == BT_STATUS_PENDING;
}

bool CQXSecurity::QXSEC_AuthenticateLink(uint32_t handler, const _BD_ADDR& address)
{
    LogEntry("CQXSecurity::QXSEC_AuthenticateLink");
    const BtStatus status = BTSEC_AuthenticateLink(handler, &address);
    LogStatus("CQXSecurity::QXSEC_AuthenticateLink", status);
    // Only a pending status counts as started, so even BT_STATUS_SUCCESS gives false. The outcome
    // comes later as BTEVENT_AUTHENTICATE_CNF, which HandleEvent forwards to the window.
    return status == BT_STATUS_PENDING;
}

void CQXSecurity::QXSEC_SetBondingMode(uint8_t mode)
{
    qxroles::RoleLog("%s(0x%x)\n", "CQXSecurity::QXSEC_SetBondingMode", unsigned(mode));
    BTSEC_SetBondingMode(mode);
}

bool CQXSecurity::QXSEC_FindDeviceRecord(const _BD_ADDR& address, BtDeviceRecord* record)
{
    LogEntry("CQXSecurity::QXSEC_FindDeviceRecord");
    const BtStatus status = BTSEC_FindDeviceRecord(&address, record);
    LogStatus("CQXSecurity::QXSEC_FindDeviceRecord", status);
    return status == BT_STATUS_SUCCESS;
}

bool CQXSecurity::QXSEC_AddDeviceRecord(const BtDeviceRecord& record)
{
    LogEntry("CQXSecurity::QXSEC_AddDeviceRecord");
    const BtStatus status = BTSEC_AddDeviceRecord(&record);
    LogStatus("CQXSecurity::QXSEC_AddDeviceRecord", status);
    return status == BT_STATUS_SUCCESS;
}

bool CQXSecurity::QXSEC_DeleteDeviceRecord(const _BD_ADDR* address)
{
    LogEntry("CQXSecurity::QXSEC_DeleteDeviceRecord");
    const BtStatus status = BTSEC_DeleteDeviceRecord(address);
    LogStatus("CQXSecurity::QXSEC_DeleteDeviceRecord", status);
    if (status != BT_STATUS_SUCCESS)
        return false;
    // The command goes out only once the record is deleted, and its result does not affect the
    // return value. A null address is handed to the stack as it is, and no command follows because
    // there is no address to send.
    if (address)
        CBtManagement::Instance().SendHciCommand(kForgetDeviceCommand, address->addr, sizeof address->addr, nullptr);
    return true;
}

bool CQXSecurity::QXSEC_IsDeviceTrusted(const _BD_ADDR& address)
{
    BtDeviceRecord record;
    record.clear();
    const BtStatus status = BTSEC_FindDeviceRecord(&address, &record);
    LogStatus("CQXSecurity::QXSEC_IsDeviceTrusted", status);
    // Any failure of the lookup, not just a missing record, ends as untrusted.
    if (status != BT_STATUS_SUCCESS) {
        qxroles::RoleLog("%s has no record, so by default it is NOT trusted.\n",
                         text::WideToUtf8(qxroles::AddressText(address)).c_str());
        return false;
    }
    return record.u8(BtDeviceRecord::kTrusted) != 0;
}

bool CQXSecurity::IsTrustPending(const _BD_ADDR& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    return trustPending_.count(qxroles::AddressText(address)) != 0;
}

void CQXSecurity::AddTrustPending(const _BD_ADDR& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Keyed by the address text, so adding the same device twice keeps one entry.
    trustPending_[qxroles::AddressText(address)] = address;
}

void CQXSecurity::RemoveTrustPending(const _BD_ADDR& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    trustPending_.erase(qxroles::AddressText(address));
}

// Called before the request is posted to the window, so the mark is in place before the user can
// answer.
void CQXSecurity::NoteUserAsked(const _BD_ADDR& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    userAsked_.insert(qxroles::AddressText(address));
}

// Reads and removes the mark in one step under the lock, so one question to the user counts for
// one pairing only.
bool CQXSecurity::TakeUserAsked(const _BD_ADDR& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    return userAsked_.erase(qxroles::AddressText(address)) != 0;
}

void CQXSecurity::QXClientCallback(const BtEvent* event) { TheSecurity().HandleEvent(event); }

void CQXSecurity::HandleEvent(const BtEvent* event)
{
    qxroles::RoleLog("%s(Event(%s), Error(%s)) \n", "CQXSecurity::QXClientCallback",
                     qxroles::EventName(event->eType).c_str(), qxroles::ErrorText(event->errCode).c_str());
    using qxroles::Posted;
    switch (event->eType) {
    case BTEVENT_AUTHORIZATION_REQ:
        QXSEC_Authorize(EventAddress(event));
        break;
    case BTEVENT_PIN_REQ:
        NoteUserAsked(EventAddress(event));
        // The address travels in its own heap object, since the event may be gone by the time the
        // window handles the message.
        qxroles::PostToOwner(owner_, regmsg::Id::WM_SEC_PIN_REQUEST, event->errCode,
                             std::make_unique<Posted<_BD_ADDR>>(EventAddress(event)));
        break;
    case BTEVENT_PAIRING_COMPLETE:
        PairingComplete(event, EventAddress(event));
        break;
    case BTEVENT_AUTHENTICATE_CNF:
        qxroles::RoleLog("--> BTEVENT_AUTHENTICATE_CNF \n");
        qxroles::PostToOwner(owner_, regmsg::Id::WM_SEC_LINK_AUTHENTICATED_MSG, event->errCode,
                             std::make_unique<Posted<_BD_ADDR>>(EventAddress(event)));
        break;
    case BTEVENT_SECURITY3_COMPLETE:
        qxroles::RoleLog("--> BTEVENT_SECURITY3_COMPLETE \n");
        qxroles::RoleLog("Default Event Handler. \n");
        break;
    case kEventConfirmNumeric:
    case kEventDisplayNumeric:
        // A numeric event that carries an error is dropped: no mark is set and the window is not
        // told.
        if (event->errCode == BEC_NO_ERROR) {
            _BtNumericReq request;
            request.address = EventAddress(event);
            std::memcpy(&request.numericValue, event->data + BTEVDATA_NUMERIC, sizeof request.numericValue);
            const uint8_t mode = event->data[BTEVDATA_SP_MODE];
            // Modes 2 and 4 ask the user to confirm; other modes are only passed on with the flag
            // at 0.
            request.needsConfirmation = (mode == 2 || mode == 4) ? 1 : 0;
            NoteUserAsked(request.address);
            qxroles::PostToOwner(owner_,
                                 event->eType == kEventConfirmNumeric ? regmsg::Id::WM_SEC_CONFIRM_NUMERIC_MSG
                                                                      : regmsg::Id::WM_SEC_DISPLAY_NUMERIC_MSG,
                                 event->eType, std::make_unique<Posted<_BtNumericReq>>(request));
        }
        break;
    default:
        qxroles::RoleLog("Default Event Handler. \n");
        break;
    }
    qxroles::RoleLog("%s EXIT \n", "CQXSecurity::QXClientCallback");
}

void CQXSecurity::PairingComplete(const BtEvent* event, const _BD_ADDR& address)
{
    BtDeviceRecord record;
    record.clear();
    const bool stored = QXSEC_FindDeviceRecord(address, &record);
    // Taken before the error check, so a failed pairing uses up the mark too. Otherwise a PIN
    // request that ended in failure would make a later bond from the same address, which asked
    // nobody, look like one the user agreed to.
    const bool asked = TakeUserAsked(address);
    if (event->errCode == BEC_NO_ERROR) {
        const bool pending = IsTrustPending(address);
        // Any other stored record is left untouched, including its trust flag. The pending entry
        // is only read here, not removed.
        if (!stored || (pending && record.u8(BtDeviceRecord::kKeyType) == kUnauthenticatedCombinationKey)) {
            // the record takes the key and key type of the event, never an empty key that no
            // later link could authenticate with. A pairing the user took part in (a PIN
            // entered, a number shown, a bonding started here) is the user's consent: the
            // device is trusted. A "just works" bond that the remote device started asked
            // nobody: it is stored untrusted, so none of its service requests is granted
            // with trust until the user trusts the device
            if (!stored)
                std::memcpy(record.at(BtDeviceRecord::kAddress), address.addr, sizeof address.addr);
            record.setU8(BtDeviceRecord::kKeyType, event->data[BTEVDATA_VALUE]);
            std::memcpy(record.at(BtDeviceRecord::kLinkKey), event->data + BTEVDATA_LINK_KEY,
                        BtDeviceRecord::kLinkKeySize);
            record.setU8(BtDeviceRecord::kTrusted, asked || pending ? 1 : 0);
            QXSEC_AddDeviceRecord(record);
        }
    }
    // Posted for failed pairings as well, with the error code, and after the record is written, so
    // that the window finds it when it handles the message.
    qxroles::PostToOwner(owner_, regmsg::Id::WM_SEC_PAIRING_COMPLETE, event->errCode,
                         std::make_unique<qxroles::Posted<_BD_ADDR>>(address));
}

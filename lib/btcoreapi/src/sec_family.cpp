// The security family and its event processor.

#include "btcoreapi/bt_sec.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"
#include "family_request.h"
#include "btcoreapi/xad_decode.h"

#include <cstring>

namespace {

// Security events have their own BtEvent, separate from the management entity's.
BtEvent g_secEvent;

using btcore::FamilyRequest;
using btcore::kFormA;
using btcore::RefuseUnless;

BtStatus SendHandler(const char* name, uint32_t opcode, _BtHandler* handler)
{
    // A null handler is accepted and sent on, while a handler without a callback is refused. The
    // mode 3 exports differ: they refuse null as well.
    return FamilyRequest(kFormA, name, opcode, RefuseUnless(!handler || handler->callback),
                         [&](BtCoreRequest& r) { r.setU32(SECREQ_HANDLER, cookies::ToCookie(handler)); });
}

// The exports whose one required argument is `required`.
template <typename Fill, typename Read = btcore::NoResults>
BtStatus SendAddressed(const char* name, uint32_t opcode, const void* required, Fill fill, Read read = {})
{
    // Only this one pointer is checked. Exports with further pointer arguments must test them
    // themselves, as BTSEC_SetPin does for its PIN.
    return FamilyRequest(kFormA, name, opcode, RefuseUnless(required != nullptr), fill, read);
}

void PutSecAddress(BtCoreRequest& r, size_t offset, const _BD_ADDR* address)
{
    // No null check here: callers rely on the address having been the required argument of their
    // request.
    std::memcpy(r.at(offset), address->addr, 6);
}

// The value exports: the byte at reply 8, or the default; the log shows the request status.
uint8_t SendValue(const char* name, uint32_t opcode, bool withArgument, uint8_t argument, uint8_t fallback)
{
    // Starts as the default and changes only if the reply is read, so a caller cannot tell a
    // failed request from a reply that happens to equal the default. The setters also return the
    // reply's byte, not the argument they sent.
    uint8_t result = fallback;
    FamilyRequest(
        kFormA, name, opcode, BT_STATUS_SUCCESS,
        [&](BtCoreRequest& r) {
            // The getters pass false, which leaves the value field unwritten; their argument of 0
            // is a filler.
            if (withArgument)
                r.setU8(SECREQ_VALUE, argument);
        },
        [&](const BtCoreRequest& r) { result = r.u8(SECREP_VALUE); });
    return result;
}

} // namespace

extern "C" {

BtStatus BTSEC_RegisterPairingHandler(_BtHandler* handler)
{
    return SendHandler("BTSEC_RegisterPairingHandler", SEC_REGISTER_PAIRING_HANDLER, handler);
}

BtStatus BTSEC_RegisterAuthorizeHandler(_BtHandler* handler)
{
    return SendHandler("BTSEC_RegisterAuthorizeHandler", SEC_REGISTER_AUTHORIZE_HANDLER, handler);
}

BtStatus BTSEC_AuthorizeServiceB(const _BD_ADDR* address, uint32_t grant, uint32_t trust, uint32_t third)
{
    return SendAddressed("BTSEC_AuthorizeServiceB", SEC_AUTHORIZE_SERVICE, address, [&](BtCoreRequest& r) {
        PutSecAddress(r, SECREQ_ADDRESS, address);
        r.setU32(SECREQ_GRANT, grant);
        r.setU32(SECREQ_TRUST, trust);
        r.setU32(SECREQ_THIRD, third);
    });
}

// Answers at once without sending a request, as BTSEC_GetProtocolUuid does.
BtStatus BTSEC_GetSecurityRecord(void) { return BT_STATUS_NOT_SUPPORTED; }

BtStatus BTSEC_SetPin(const _BD_ADDR* address, const uint8_t* pin, uint8_t length, uint8_t type)
{
    // the PIN itself is never traced
    return SendAddressed("BTSEC_SetPin", SEC_SET_PIN, address, [&](BtCoreRequest& r) {
        PutSecAddress(r, SECREQ_ADDRESS, address);
        // Only the address is required, so a null PIN is a valid call: it sets the refuse byte to
        // 1 and ignores the length and type. With a PIN the byte is written as 0.
        if (pin) {
            std::memcpy(r.at(SECREQ_PIN), pin, length);
            r.setU8(SECREQ_PIN_LENGTH, length);
            r.setU8(SECREQ_PIN_TYPE, type);
            r.setU8(SECREQ_PIN_REFUSE, 0);
        } else {
            r.setU8(SECREQ_PIN_REFUSE, 1);
        }
    });
}

BtStatus BTSEC_AuthenticateLink(uint32_t handler, const _BD_ADDR* address)
{
    return SendAddressed("BTSEC_AuthenticateLink", SEC_AUTHENTICATE_LINK, address, [&](BtCoreRequest& r) {
        PutSecAddress(r, SECREQ_ADDRESS, address);
        // This handler is a plain 32-bit number that goes out unchanged, unlike the _BtHandler
        // pointers elsewhere, which are turned into cookies first.
        r.setU32(SECREQ_LINK_HANDLER, handler);
    });
}

BtStatus BTSEC_SetLinkEncryption(uint32_t handler, const _BD_ADDR* address, uint8_t mode)
{
    return SendAddressed("BTSEC_SetLinkEncryption", SEC_SET_LINK_ENCRYPTION, address, [&](BtCoreRequest& r) {
        PutSecAddress(r, SECREQ_ADDRESS, address);
        r.setU32(SECREQ_LINK_HANDLER, handler);
        r.setU8(SECREQ_ENCRYPT_MODE, mode);
    });
}

BtStatus BTSEC_EnableSecurityMode3(_BtHandler* handler, uint32_t value)
{
    // SendAddressed tests a single pointer, so both conditions are folded into one: a null handler
    // or one without a callback becomes null and is refused.
    const void* required = handler && handler->callback ? handler : nullptr;
    return SendAddressed("BTSEC_EnableSecurityMode3", SEC_ENABLE_SECURITY_MODE3, required, [&](BtCoreRequest& r) {
        r.setU32(SECREQ_HANDLER, cookies::ToCookie(handler));
        r.setU32(SECREQ_MODE3_VALUE, value);
    });
}

BtStatus BTSEC_DisableSecurityMode3(_BtHandler* handler)
{
    const void* required = handler && handler->callback ? handler : nullptr;
    return SendAddressed("BTSEC_DisableSecurityMode3", SEC_DISABLE_SECURITY_MODE3, required,
                         [&](BtCoreRequest& r) { r.setU32(SECREQ_HANDLER, cookies::ToCookie(handler)); });
}

BtStatus BTSEC_DeleteDeviceRecord(const _BD_ADDR* address)
{
    return SendAddressed("BTSEC_DeleteDeviceRecord", SEC_DELETE_DEVICE_RECORD, address,
                         [&](BtCoreRequest& r) { PutSecAddress(r, SECREQ_ADDRESS, address); });
}

BtStatus BTSEC_FindDeviceRecord(const _BD_ADDR* address, BtDeviceRecord* record)
{
    // Two pointers are required here, one to read from and one to write to, so this calls
    // FamilyRequest directly instead of SendAddressed.
    return FamilyRequest(
        kFormA, "BTSEC_FindDeviceRecord", SEC_FIND_DEVICE_RECORD, RefuseUnless(address && record),
        [&](BtCoreRequest& r) { PutSecAddress(r, SECREQ_ADDRESS, address); },
        [&](const BtCoreRequest& r) { std::memcpy(record->raw, r.at(SECREP_FIND_RECORD), sizeof(record->raw)); });
}

BtStatus BTSEC_EnumDeviceRecords(uint16_t index, BtDeviceRecord* record)
{
    // The required argument is the output record, since the read step copies into it. The index
    // takes the same request offset as the single-byte values of SendValue, but as 16 bits.
    return SendAddressed(
        "BTSEC_EnumDeviceRecords", SEC_ENUM_DEVICE_RECORDS, record,
        [&](BtCoreRequest& r) { r.setU16(SECREQ_VALUE, index); },
        [&](const BtCoreRequest& r) { std::memcpy(record->raw, r.at(SECREP_ENUM_RECORD), sizeof(record->raw)); });
}

BtStatus BTSEC_AddDeviceRecord(const BtDeviceRecord* record)
{
    return SendAddressed("BTSEC_AddDeviceRecord", SEC_ADD_DEVICE_RECORD, record, [&](BtCoreRequest& r) {
        // The record is copied as raw bytes in full, so its layout has to match what the receiver
        // of the request expects.
        std::memcpy(r.at(SECREQ_RECORD), record->raw, sizeof(record->raw));
    });
}

BtStatus BTSEC_UserConfirm(const _BD_ADDR* address, uint8_t accept, uint8_t second)
{
    return SendAddressed("BTSEC_UserConfirm", SEC_USER_CONFIRM, address, [&](BtCoreRequest& r) {
        PutSecAddress(r, SECREQ_ADDRESS, address);
        r.setU8(SECREQ_CONFIRM_ACCEPT, accept);
        r.setU8(SECREQ_CONFIRM_SECOND, second);
    });
}

BtStatus BTSEC_OobDataReceived(const BtOobData* data)
{
    return SendAddressed("BTSEC_OobDataReceived", SEC_OOB_DATA_RECEIVED, data, [&](BtCoreRequest& r) {
        // Shares the request offset used for device records; the amount copied follows the size of
        // the out-of-band data.
        std::memcpy(r.at(SECREQ_RECORD), data->raw, sizeof(data->raw));
    });
}

BtStatus BTSEC_GetLocalOobData(void)
{
    // This call has no argument to check, so the address of a dummy stands in as a pointer that is
    // never null and passes the test in SendAddressed.
    static const int kNothingRequired = 0;
    return SendAddressed("BTSEC_GetLocalOobData", SEC_GET_LOCAL_OOB_DATA, &kNothingRequired, [](BtCoreRequest&) {});
}

uint8_t BTSEC_SetAuthRequirements(uint8_t requirements)
{
    // The default is the same one the matching getter uses, so a failed set and a failed get
    // report the same value.
    return SendValue("BTSEC_SetAuthRequirements", SEC_SET_AUTH_REQUIREMENTS, true, requirements, SEC_DEFAULT_AUTH);
}
uint8_t BTSEC_GetAuthRequirements(void)
{
    return SendValue("BTSEC_GetAuthRequirements", SEC_GET_AUTH_REQUIREMENTS, false, 0, SEC_DEFAULT_AUTH);
}
uint8_t BTSEC_GetSimplePairingMode(void)
{
    return SendValue("BTSEC_GetSimplePairingMode", SEC_GET_SIMPLE_PAIRING_MODE, false, 0, SEC_DEFAULT_SP_MODE);
}
uint8_t BTSEC_SetBondingMode(uint8_t mode)
{
    return SendValue("BTSEC_SetBondingMode", SEC_SET_BONDING_MODE, true, mode, SEC_DEFAULT_BONDING);
}
uint8_t BTSEC_GetBondingMode(void)
{
    return SendValue("BTSEC_GetBondingMode", SEC_GET_BONDING_MODE, false, 0, SEC_DEFAULT_BONDING);
}
uint8_t BTSEC_SetIoCapabilities(uint8_t capabilities)
{
    return SendValue("BTSEC_SetIoCapabilities", SEC_SET_IO_CAPABILITIES, true, capabilities, SEC_DEFAULT_IO_CAPS);
}
uint8_t BTSEC_GetIoCapabilities(void)
{
    return SendValue("BTSEC_GetIoCapabilities", SEC_GET_IO_CAPABILITIES, false, 0, SEC_DEFAULT_IO_CAPS);
}

BtStatus BTSEC_GetProtocolUuid(void) { return BT_STATUS_NOT_SUPPORTED; }

} // extern "C"

void ProcessSecEvent(uint8_t* payload)
{
    const uint8_t type = payload[SECEV_TYPE];
    AppDebugTraceAltA("%s ==> %s\n", "ProcessSecEvent", XAD_Decode(type, "BtEventType"));
    // Every security event reuses this one static object, so its contents last only until the next
    // event. A callback that needs the data later must copy it.
    BtEvent& event = g_secEvent;
    event.eType = type;
    event.errCode = payload[SECEV_ERROR];
    // held until its callback has returned
    const auto handler = cookies::FromCookie<_BtHandler>(bytes::ReadLE32(payload + SECEV_HANDLER));
    event.handler = handler.get();
    // The general copy has to come before the switch, whose cases overwrite parts of the same
    // buffer. Done afterwards, it would wipe out those fields.
    std::memcpy(event.data, payload + SECEV_DATA, sizeof(event.data));
    switch (type) {
    case BTEVENT_PAIRING_COMPLETE:
        // The key type goes in the value byte and the link key at its own offset, each taken from
        // a separate place in the payload.
        event.data[BTEVDATA_VALUE] = payload[SECEV_KEY_TYPE];
        std::memcpy(event.data + BTEVDATA_LINK_KEY, payload + SECEV_KEY, BtDeviceRecord::kLinkKeySize);
        break;
    case BTEVENT_USER_CONFIRM_REQ:
        event.data[BTEVDATA_SP_MODE] = payload[SECEV_SP_MODE];
        break;
    case BTEVENT_PASSKEY_NOTIFY:
    case BTEVENT_PASSKEY_REQ:
        // Four bytes are copied as they arrive, with no byte order conversion, unlike the handler
        // cookie, which is read as little-endian.
        std::memcpy(event.data + BTEVDATA_NUMERIC, payload + SECEV_NUMERIC, 4);
        event.data[BTEVDATA_SP_MODE] = payload[SECEV_SP_MODE];
        break;
    // Other types keep the plain copy of the payload data and are still delivered.
    default:
        break;
    }
    // The cookie may resolve to nothing, or to a handler whose callback is empty; the event is
    // then traced but not delivered. The callback runs synchronously, before the closing trace.
    if (event.handler && event.handler->callback)
        event.handler->callback(&event);
    AppDebugTraceAltA("%s <==\n", "ProcessSecEvent");
}

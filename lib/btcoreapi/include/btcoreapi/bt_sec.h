#pragma once
// Security family: pairing and authorisation handlers, PIN and confirmation answers, link
// authentication and encryption, stored device records and simple-pairing settings.

#include "bt_sec_layout.h"
#include "bt_types.h"

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

extern "C" {

BTCOREAPI_EXPORT BtStatus BTSEC_RegisterPairingHandler(_BtHandler* handler);
BTCOREAPI_EXPORT BtStatus BTSEC_RegisterAuthorizeHandler(_BtHandler* handler);
BTCOREAPI_EXPORT BtStatus BTSEC_AuthorizeServiceB(const _BD_ADDR* address, uint32_t grant, uint32_t trust,
                                                   uint32_t third);
BTCOREAPI_EXPORT BtStatus BTSEC_GetSecurityRecord(void);
// A null PIN refuses the request.
BTCOREAPI_EXPORT BtStatus BTSEC_SetPin(const _BD_ADDR* address, const uint8_t* pin, uint8_t length, uint8_t type);
BTCOREAPI_EXPORT BtStatus BTSEC_AuthenticateLink(uint32_t handler, const _BD_ADDR* address);
BTCOREAPI_EXPORT BtStatus BTSEC_SetLinkEncryption(uint32_t handler, const _BD_ADDR* address, uint8_t mode);
BTCOREAPI_EXPORT BtStatus BTSEC_EnableSecurityMode3(_BtHandler* handler, uint32_t value);
BTCOREAPI_EXPORT BtStatus BTSEC_DisableSecurityMode3(_BtHandler* handler);
BTCOREAPI_EXPORT BtStatus BTSEC_DeleteDeviceRecord(const _BD_ADDR* address);
BTCOREAPI_EXPORT BtStatus BTSEC_FindDeviceRecord(const _BD_ADDR* address, BtDeviceRecord* record);
BTCOREAPI_EXPORT BtStatus BTSEC_EnumDeviceRecords(uint16_t index, BtDeviceRecord* record);
BTCOREAPI_EXPORT BtStatus BTSEC_AddDeviceRecord(const BtDeviceRecord* record);
BTCOREAPI_EXPORT BtStatus BTSEC_UserConfirm(const _BD_ADDR* address, uint8_t accept, uint8_t second);
BTCOREAPI_EXPORT BtStatus BTSEC_OobDataReceived(const BtOobData* data);
BTCOREAPI_EXPORT BtStatus BTSEC_GetLocalOobData(void);
BTCOREAPI_EXPORT uint8_t BTSEC_SetAuthRequirements(uint8_t requirements);
BTCOREAPI_EXPORT uint8_t BTSEC_GetAuthRequirements(void);
BTCOREAPI_EXPORT uint8_t BTSEC_GetSimplePairingMode(void);
BTCOREAPI_EXPORT uint8_t BTSEC_SetBondingMode(uint8_t mode);
BTCOREAPI_EXPORT uint8_t BTSEC_GetBondingMode(void);
BTCOREAPI_EXPORT uint8_t BTSEC_SetIoCapabilities(uint8_t capabilities);
BTCOREAPI_EXPORT uint8_t BTSEC_GetIoCapabilities(void);
BTCOREAPI_EXPORT BtStatus BTSEC_GetProtocolUuid(void);

} // extern "C"

// Delivers one security event (the payload from record offset 4) on the event thread.
void ProcessSecEvent(uint8_t* payload);

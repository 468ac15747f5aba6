#pragma once
// The management-entity family of BtCoreApi: inquiry, names, the local radio, links, modes
// and roles, accessibility, raw HCI commands, features, channel maps, coexistence, and the
// global event handlers. Not started: status exports answer 1, value exports their default.

#include "bt_types.h"

#pragma pack(push, 1)
// Sniff parameters as the stack takes them (8 bytes).
struct BtSniffInfo {
    uint16_t maxInterval;
    uint16_t minInterval;
    uint16_t attempt;
    uint16_t timeout;
};
// Inquiry and page scan intervals and windows of an accessibility mode (8 bytes).
struct BtAccessModeInfo {
    uint16_t inqInterval;
    uint16_t inqWindow;
    uint16_t pageInterval;
    uint16_t pageWindow;
};
// Page-scan information of a remote device (4 bytes).
struct BtPageScanInfo {
    uint8_t psRepMode;
    uint8_t psMode;
    uint16_t clockOffset;
};
#pragma pack(pop)
static_assert(sizeof(BtSniffInfo) == 8 && sizeof(BtAccessModeInfo) == 8 && sizeof(BtPageScanInfo) == 4,
              "stack parameter records");

enum { BT_CHANNEL_MAP_SIZE = 10, BT_EIR_SIZE = 240, BT_MAX_NAME_LENGTH = 248, BT_MAX_HCI_PARMS = 248 };

extern "C" {

BtStatus BTME_RegisterGlobalHandler(_BtHandler* handler);
BtStatus BTME_UnregisterGlobalHandler(_BtHandler* handler);
BtStatus BTME_SetEventMask(_BtHandler* handler, uint32_t mask);
uint32_t BTME_GetEventMask(_BtHandler* handler);
BtStatus BTME_Inquiry(uint32_t accessCode, uint8_t length, uint8_t maxResponses);
BtStatus BTME_CancelInquiry(void);
// Normally 2: the name follows as BTEVENT_NAME_RESULT to the token's callback.
BtStatus BTME_GetRemoteDeviceName(_MeCommandToken* token);
BtStatus BTME_SetLocalDeviceName(const uint8_t* name, uint8_t length);
BtStatus BTME_ReadLocalBdAddr(_BD_ADDR* address);
BtStatus BTME_SetClassOfDevice(uint32_t classOfDevice);
uint8_t BTME_SetConnectionRole(uint8_t role);
uint8_t BTME_GetCurrentMode(const _BD_ADDR* address);
uint8_t BTME_GetCurrentRole(const _BD_ADDR* address);
BtStatus BTME_Hold(const _BD_ADDR* address, uint16_t maxInterval, uint16_t minInterval);
BtStatus BTME_StartSniff(const _BD_ADDR* address, const BtSniffInfo* info);
BtStatus BTME_StopSniff(const _BD_ADDR* address);
BtStatus BTME_StartPark(const _BD_ADDR* address, uint16_t beaconMax, uint16_t beaconMin);
BtStatus BTME_StopPark(const _BD_ADDR* address);
BtStatus BTME_StartParkAll(uint16_t beaconMax, uint16_t beaconMin, uint8_t* parked);
BtStatus BTME_StopParkAll(uint8_t* unparked);
BtStatus BTME_SwitchRole(const _BD_ADDR* address);
// Scan parameters may be null (all zero: the stack's defaults).
BtStatus BTME_SetAccessibleModeNC(uint8_t mode, const BtAccessModeInfo* info);
BtStatus BTME_GetAccessibleModeNC(uint8_t* mode, BtAccessModeInfo* info);
BtStatus BTME_GetCurAccessibleMode(uint8_t* mode, BtAccessModeInfo* info);
BtStatus BTME_SetAccessibleModeC(uint8_t mode, const BtAccessModeInfo* info);
BtStatus BTME_GetAccessibleModeC(uint8_t* mode, BtAccessModeInfo* info);
// The address of a remote-device handle from an event; reports no status.
void BTME_GetBdAddr(uint32_t remoteDevice, _BD_ADDR* address);
uint8_t BTME_GetRemDevState(const _BD_ADDR* address);
uint32_t BTME_GetRemDevCOD(const _BD_ADDR* address);
uint8_t BTME_GetRemDevEncryptState(const _BD_ADDR* address);
uint8_t BTME_GetStackInitState(void);
uint8_t BTME_GetBtVersion(void);
uint8_t BTME_GetBtFeatures(uint8_t index);
BtStatus BTME_GetChannelClassification(uint8_t* map);
BtStatus BTME_SetChannelClassification(const uint8_t* map, uint32_t value);
BtStatus BTME_MarkAfhChannels(uint8_t* map, uint8_t first, uint8_t last, uint32_t value1, uint32_t value2);
BtStatus BTME_MarkWiFiChannel(uint8_t* map, uint8_t channel, uint32_t value1, uint32_t value2);
BtStatus BTME_SendHciCommandSync(_MeCommandToken* token);
// The handler needs a callback; an unregistered one still receives the link's events.
BtStatus BTME_CreateLink(_BtHandler* handler, const _BD_ADDR* address, const BtPageScanInfo* pageScan);
BtStatus BTME_ForceDisconnectLinkWithReason(_BtHandler* handler, const _BD_ADDR* address, uint8_t reason,
                                            uint32_t flag);
BtStatus BTME_CancelCreateLink(_BtHandler* handler, const _BD_ADDR* address);
uint16_t BTME_GetHciConnectionHandle(const _BD_ADDR* address);
uint8_t BTME_GetNumLinks(void);
uint32_t BTME_CheckRadioFeature(uint8_t feature);
uint32_t BTME_CheckRemoteFeature(const _BD_ADDR* address, uint8_t feature);
uint32_t BTME_CheckRemoteHostFeature(const _BD_ADDR* address, uint8_t feature);
uint8_t BTME_GetExtInqRemoteDeviceName(const uint8_t* eir, uint8_t* name, uint8_t size, uint32_t* word);
uint8_t BTME_GetExtInqServiceClassList(const uint8_t* eir, uint8_t kind, uint8_t* list, uint8_t size,
                                       uint32_t* word);
BtStatus BTME_SetInquiryMode(uint8_t mode);
uint32_t BTME_SetRemDevCOD(const _BD_ADDR* address, uint32_t classOfDevice);
BtStatus BTME_SetCoexPriority(uint32_t value, const uint32_t* words);
BtStatus BTME_GetCoexPriority(void);
BtStatus BTME_QueryProductID(void);
BtStatus BTME_ChngPktType(const _BD_ADDR* address, uint16_t packetTypes);
BtStatus BTME_SetUsbDbgState(uint32_t value);
int32_t BTME_GetHciFatalErrorCount(void);
int32_t BTME_IsGlobalHandlerUnregisterEnabled(void);
// Clears the global-handler count and the fatal-error count; returns 0.
int32_t BTME_EnableGlobalHandlerUnregister(void);

} // extern "C"

#pragma once
// The device database (BTDDB_) and raw stack-event (WBTME_) families of BtCoreApi.
// While the library is closed they answer 34; missing required pointers give 18.

#include "bt_types.h"

enum { BT_DEVICE_RECORD_BYTES = 284, BT_DEVICE_QUERY_WORDS = 5 };

// The stack's description of one known device; its layout is the stack's.
struct BtDdbDeviceRecord {
    uint8_t bytes[BT_DEVICE_RECORD_BYTES];
};
// A device query; the stack keeps its position in words 3 and 4.
struct BtDeviceQuery {
    uint32_t words[BT_DEVICE_QUERY_WORDS];
};

// Called on CallbackThread with the stack event (its code first) and its 32-bit parameter.
typedef void (*WbtmeCallback)(const uint8_t* event, uint32_t param);
// A registration, returned by WBTME_RegisterCallback.
struct WbtmeRegistration;

extern "C" {

BtStatus BTDDB_QueryStart(BtDeviceQuery* query, BtDdbDeviceRecord* record);
BtStatus BTDDB_QueryNext(BtDeviceQuery* query, BtDdbDeviceRecord* record);
BtStatus BTDDB_Inquire(uint16_t value);
// 0: the link is up; 2: it is being set up (stack event 4 or 7 follows).
BtStatus BTDDB_BindToACL(uint32_t device);
// 19 asks the caller to try again later.
BtStatus BTDDB_UnbindFromACL(uint32_t device);
BtStatus BTDDB_FindDevice(uint32_t value);
BtStatus BTDDB_GetDeviceInfo(uint32_t device, BtDdbDeviceRecord* record);
// 0 and 33 both come with a valid handle for the address.
BtStatus BTDDB_AddDevice(const _BD_ADDR* address, uint32_t param, uint32_t* device);

BtStatus WBTME_RegisterCallback(WbtmeCallback callback, WbtmeRegistration** registration);
// The registration is released whatever the answer, which is that of the stack's event mask
// update: the pointer is never used again.
BtStatus WBTME_UnregisterCallback(WbtmeRegistration* registration);
BtStatus WBTME_SetEventMask(WbtmeRegistration* registration, uint32_t mask);
BtStatus WBTME_HciReadRssi(uint32_t connection);
BtStatus WBTME_SendHciCommandSync(uint16_t opcode, uint16_t length, const uint8_t* parms, uint8_t value);
BtStatus WBTME_SendHciCommandAsync(uint16_t opcode, uint16_t length, const uint8_t* parms, uint8_t value);

} // extern "C"

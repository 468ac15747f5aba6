#pragma once
// Service discovery: the raw SDP record and query family, and the SDP client that searches
// one remote device for the service classes the suite knows.

#include "bt_sdp_layout.h"
#include "bt_types.h"

#include <cstddef>

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

// Called on the event thread with the SDP result payload (record offset 4).
typedef void (*SdpResultCallback)(uint8_t* payload);

// A single SDP query, passed by value to SDPQuery.
struct BtSdpQueryToken {
    uint32_t device;                 // handle from BTDDB_AddDevice
    uint8_t kind;                    // 6: Service Search Attribute request
    const uint8_t* parms;
    uint16_t parmLength;             // 1 to 256
    uint8_t contState[SDP_CONT_STATE_MAX];
    uint8_t contCount;               // continuation bytes kept, length byte included
    SdpResultCallback callback;
};

enum : uint16_t {
    BTSDP_EVENT_QUERY_RSP = 0,
    BTSDP_EVENT_QUERY_CANCELED = 1,
    BTSDP_EVENT_QUERY_COMPLETE = 2,
};

// What the client hands its application callback; valid during the call.
struct BtSdpQueryEvent {
    uint16_t event;
    _BD_ADDR address;
    BtStatus status;
    uint16_t serviceClass;
    uint32_t context;
    uint16_t nameLength;
    uint8_t name[128];               // UTF-8 as the record holds it, not terminated
};

typedef void (*BtSdpCallback)(const BtSdpQueryEvent* event);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BtSdpQueryToken) == 36, "32-bit BtSdpQueryToken");
static_assert(offsetof(BtSdpQueryToken, contState) == 14 && offsetof(BtSdpQueryToken, callback) == 32,
              "32-bit BtSdpQueryToken layout");
#endif

extern "C" {

BTCOREAPI_EXPORT BtStatus SDPCreateRecord(uint32_t* handle);
// idAndLength: the attribute id in the low 16 bits, the value length in the high 16 bits
BTCOREAPI_EXPORT BtStatus SDPAddAttribute(uint32_t handle, uint32_t idAndLength, const uint8_t* value);
BTCOREAPI_EXPORT BtStatus SDPCommitRecord(uint32_t handle);
BTCOREAPI_EXPORT BtStatus SDPDeleteRecord(uint32_t handle);
BTCOREAPI_EXPORT BtStatus SDPQuery(BtSdpQueryToken token, uint8_t continuation);
BTCOREAPI_EXPORT BtStatus SDPKeepClientAlive(const _BD_ADDR* address, uint32_t keep);
BTCOREAPI_EXPORT BtStatus SDPQueryCancel(const _BD_ADDR* address);

BTCOREAPI_EXPORT BtStatus BTSDP_Register(BtSdpCallback callback, uint16_t value, uint32_t context);
BTCOREAPI_EXPORT BtStatus BTSDP_Deregister(void);
// 2: the results follow through the callback.
BTCOREAPI_EXPORT BtStatus BTSDP_QueryServices(const _BD_ADDR* address);
BTCOREAPI_EXPORT BtStatus BTSDP_CancelQueryServices(const _BD_ADDR* address);

} // extern "C"

// Event class 8: calls the callback the result names.
void ProcessSdpEvent(uint8_t* payload);

/*
 * Declares the audio gateway calls, the parameter records they take and the record its callback
 * gets. A client registers a channel, then uses it for links, indicators and the answers sent to
 * the hands-free side. Incoming events reach ProcessHfgEvent on the event thread, and the callback
 * receives an HfgCallbackParms whose param is read according to the event. In the other direction
 * the caller fills a small record, such as HfgCallListParms, and passes it by const pointer to the
 * matching send call. Members that hold pointers make several of these layouts depend on the
 * build's pointer size.
 */
#pragma once
// Audio gateway family: the PC as the telephone side of the Hands-Free Profile.

#include "bt_hfg_layout.h"
#include "bt_types.h"

#include <cstddef>

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

// Caller-owned and zeroed before registration; the library reads and writes only the
// callback at 8 and the hands-free flag at 156; the rest is the stack's.
struct HfgChannel {
    // The caller allocates this, so the size must cover all that the stack keeps in the channel; a
    // smaller array would let its writes run past the caller's memory.
    uint8_t reserved[2844];
};
// Byte offsets into reserved, which has no named members for these two fields.
enum : size_t { HFG_CHANNEL_CALLBACK = 8, HFG_CHANNEL_HANDSFREE_FLAG = 156 };

// What the callback receives; lives on the event thread's stack during the call.
struct HfgCallbackParms {
    // One byte here, while the event in HfCallbackParms takes two; the two callback records are
    // not interchangeable.
    uint8_t event;
    uint8_t padding;
    BtStatus status;
    BtErrorCode errCode;
    uint8_t zero[3];
    // Pointer-sized so that either form fits. It starts at offset 8 in both builds, which makes
    // the record 12 bytes in a 32-bit build and 16 in a 64-bit one.
    uintptr_t param;   // four bytes of the event, or a pointer for the data events
};

// The 8-bit length limits one block to 255 bytes. Nothing in the type promises a terminating zero,
// so read exactly length bytes.
struct HfgAtData {
    const uint8_t* data;
    uint8_t length;
};

// The record is gone once the callback returns, so a handler that passes work to another thread
// must copy the fields, not keep the parms pointer.
typedef void (*HfgCallback)(HfgChannel* channel, const HfgCallbackParms* parms);

// Five single bytes and three of padding put number at 8 in both builds; type then follows at 12
// with 32-bit pointers and at 16 with 64-bit ones.
struct HfgCallListParms {
    uint8_t index;
    uint8_t direction;
    uint8_t state;
    uint8_t mode;
    uint8_t multiParty;
    uint8_t padding[3];
    const char* number;
    uint8_t type;
};
struct HfgCallerIdParms {
    const char* number;
    uint8_t type;
};
// Has the same member layout as HfgCallWaitingParms, but as a separate type, so passing one where
// the other is expected does not compile.
struct HfgSubscriberNumberParms {
    const char* number;
    uint8_t first;
    uint8_t second;
};
struct HfgCallWaitingParms {
    const char* number;
    uint8_t first;
    uint8_t second;
};
struct HfgNetworkOperatorParms {
    uint8_t mode;
    uint8_t format;
    // Brings name to offset 4 in a 32-bit build; with 64-bit pointers the compiler adds four more
    // bytes and name moves to 8.
    uint8_t padding[2];
    const char* name;
};

#if defined(_WIN32) && !defined(_WIN64)
// Checked for 32-bit Windows only, because these numbers change with the pointer size.
static_assert(sizeof(HfgCallbackParms) == 12, "32-bit HfgCallbackParms");
static_assert(offsetof(HfgCallListParms, number) == 8 && offsetof(HfgCallListParms, type) == 12, "32-bit call list");
static_assert(offsetof(HfgNetworkOperatorParms, name) == 4, "32-bit network operator");
#endif

extern "C" {

BTCOREAPI_EXPORT BtStatus BTHFG_Register(HfgChannel* channel, HfgCallback callback);
BTCOREAPI_EXPORT BtStatus BTHFG_Deregister(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_CreateServiceLink(HfgChannel* channel, const _BD_ADDR* address);
BTCOREAPI_EXPORT BtStatus BTHFG_DisconnectServiceLink(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_CreateAudioLink(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_DisconnectAudioLink(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_SetIndicatorValue(HfgChannel* channel, uint8_t indicator, uint8_t value);
// The return value is the status, so the indicator comes back through the pointer; check the
// status before using it.
BTCOREAPI_EXPORT BtStatus BTHFG_GetIndicatorValue(HfgChannel* channel, uint8_t indicator, uint8_t* value);
BTCOREAPI_EXPORT uint32_t BTHFG_IsNRECEnabled(HfgChannel* channel);
BTCOREAPI_EXPORT uint32_t BTHFG_IsInbandRingEnabled(HfgChannel* channel);
BTCOREAPI_EXPORT uint32_t BTHFG_IsCallIdNotifyEnabled(HfgChannel* channel);
BTCOREAPI_EXPORT uint32_t BTHFG_IsVoiceRecActive(HfgChannel* channel);
BTCOREAPI_EXPORT uint32_t BTHFG_IsCallWaitingActive(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_SetSniffExitPolicy(HfgChannel* channel, uint8_t policy);
BTCOREAPI_EXPORT uint8_t BTHFG_GetSniffExitPolicy(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_SetMasterRole(HfgChannel* channel, uint32_t flag);
BTCOREAPI_EXPORT BtStatus BTHFG_SendOK(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_SendError(HfgChannel* channel, uint8_t code);
BTCOREAPI_EXPORT BtStatus BTHFG_SendRing(HfgChannel* channel);
// One record describes one call, so a list of three takes three sends, with isFinal to mark the
// last.
BTCOREAPI_EXPORT BtStatus BTHFG_SendCallListRsp(HfgChannel* channel, const HfgCallListParms* parms, uint32_t isFinal);
BTCOREAPI_EXPORT BtStatus BTHFG_SendCallerId(HfgChannel* channel, const HfgCallerIdParms* parms);
BTCOREAPI_EXPORT BtStatus BTHFG_SendSubscriberNumberRsp(HfgChannel* channel, const HfgSubscriberNumberParms* parms);
BTCOREAPI_EXPORT BtStatus BTHFG_SendNetworkOperatorRsp(HfgChannel* channel, const HfgNetworkOperatorParms* parms);
BTCOREAPI_EXPORT BtStatus BTHFG_SendMicVolume(HfgChannel* channel, uint8_t gain);
BTCOREAPI_EXPORT BtStatus BTHFG_SendSpeakerVolume(HfgChannel* channel, uint8_t gain);
BTCOREAPI_EXPORT BtStatus BTHFG_SendRingToneStatus(HfgChannel* channel, uint32_t flag);
BTCOREAPI_EXPORT BtStatus BTHFG_CallWaiting(HfgChannel* channel, const HfgCallWaitingParms* parms);
BTCOREAPI_EXPORT BtStatus BTHFG_EnableVoiceRec(HfgChannel* channel, uint32_t flag);
BTCOREAPI_EXPORT BtStatus BTHFG_VoiceTagRsp(HfgChannel* channel, const char* number);
BTCOREAPI_EXPORT BtStatus BTHFG_NoCarrierRsp(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_BusyRsp(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_NoAnswerRsp(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_DelayedRsp(HfgChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHFG_BlacklistedRsp(HfgChannel* channel);
// The text has no length argument, so it has to be zero-terminated.
BTCOREAPI_EXPORT BtStatus BTHFG_SendAtResponse(HfgChannel* channel, const char* text);
BTCOREAPI_EXPORT BtStatus BTHFG_EnableSniffMode(HfgChannel* channel, uint32_t flag);
BTCOREAPI_EXPORT uint32_t BTHFG_IsSniffModeEnabled(HfgChannel* channel);

} // extern "C"

// Delivers one audio-gateway event (the payload from record offset 4) on the event thread.
void ProcessHfgEvent(uint8_t* payload);

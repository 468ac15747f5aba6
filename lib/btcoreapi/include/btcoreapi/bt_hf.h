/*
 * Declares the hands-free unit calls, the channel they act on and the event view its callback
 * gets. A client registers a channel with a callback, then passes that channel to the link, call
 * and phonebook requests, so it is the state they share. Events travel the other way:
 * ProcessHfEvent takes a payload on the event thread, and the callback sees the record from offset
 * 8 as HfCallbackParms. The first group of calls has C linkage and the export macro; the group
 * after it has C++ linkage and no macro.
 */
#pragma once
// Hands-free unit family: the PC as the car-kit side of the Hands-Free Profile.

#include "bt_hf_layout.h"
#include "bt_types.h"

#include <cstddef>

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

// Caller-owned and zeroed before registration; the library writes only the callback at 8.
struct HfChannel {
    uint8_t reserved[2724];
};
// A byte offset into the channel, because HfChannel has no named callback member. In a 32-bit
// build a pointer stored there covers bytes 8 to 11.
enum : size_t { HF_CHANNEL_CALLBACK = 8 };

// The event record seen from offset 8; the rest of the record follows unchanged.
struct HfCallbackParms {
    // Add 8 to a member's offset to find it in the record: event is at 8, errCode at 12,
    // remoteDevice at 16. A payload starts at record offset 4, so there the same fields lie at 4,
    // 8 and 12.
    uint16_t event;
    uint8_t reserved[2];
    BtErrorCode errCode;
    // Bytes 5 to 7, spelled out so that remoteDevice falls on 8; this holds while BtErrorCode is
    // one byte wide.
    uint8_t reserved2[3];
    uint32_t remoteDevice;   // for the connection events: the handle BTME_GetBdAddr resolves
};
// These tie the view to the layout header, so a member resized on one side only stops the build
// instead of shifting what callbacks read.
static_assert(offsetof(HfCallbackParms, errCode) == HFEV_ERROR - HFEV_PARMS, "error code at 4");
static_assert(offsetof(HfCallbackParms, remoteDevice) == HFEV_DEVICE - HFEV_PARMS, "device at 8");

// The record goes on after the 12 bytes of HfCallbackParms, so a copy made with
// sizeof(HfCallbackParms) drops whatever an event carries beyond them.
typedef void (*HfCallback)(HfChannel* channel, const HfCallbackParms* parms);

extern "C" {

// The callback is stored in the channel itself, so the caller's memory must stay in place for as
// long as the channel is registered.
BTCOREAPI_EXPORT BtStatus BTHF_Register(HfChannel* channel, HfCallback callback);
BTCOREAPI_EXPORT BtStatus BTHF_Deregister(HfChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHF_CreateServiceLink(HfChannel* channel, const _BD_ADDR* address);
BTCOREAPI_EXPORT BtStatus BTHF_DisconnectServiceLink(HfChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHF_CreateAudioLink(HfChannel* channel);
BTCOREAPI_EXPORT BtStatus BTHF_DisconnectAudioLink(HfChannel* channel);
// The token is 32 bits wide in every build, so a pointer does not fit in it on 64-bit targets.
BTCOREAPI_EXPORT BtStatus BTHF_AnswerCall(HfChannel* channel, uint32_t token);
BTCOREAPI_EXPORT BtStatus BTHF_Hangup(HfChannel* channel, uint32_t token);
// No length is passed, so the text has to be zero-terminated, unlike the counted bytes of
// BTHF_DialNumber and BTHF_MemoryDial.
BTCOREAPI_EXPORT BtStatus BTHF_SendAtCommand(HfChannel* channel, const char* text, uint32_t token);

} // extern "C"

// Requests the library carries without exporting them.
BtStatus BTHF_DialNumber(HfChannel* channel, const uint8_t* number, uint16_t length, uint32_t token);
BtStatus BTHF_MemoryDial(HfChannel* channel, const uint8_t* location, uint16_t length, uint32_t token);
BtStatus BTHF_Redial(HfChannel* channel, uint32_t token);
BtStatus BTHF_CallHold(HfChannel* channel, uint8_t action, uint8_t index, uint32_t token);
BtStatus BTHF_QueryResponseHold(HfChannel* channel, uint32_t token);
BtStatus BTHF_ResponseHold(HfChannel* channel, uint8_t action, uint32_t token);
BtStatus BTHF_ListCurrentCalls(HfChannel* channel, uint32_t token);
BtStatus BTHF_EnableCallerIdNotify(HfChannel* channel, uint32_t flag, uint32_t token);
BtStatus BTHF_EnableCallWaitNotify(HfChannel* channel, uint32_t flag, uint32_t token);
BtStatus BTHF_GenerateDtmf(HfChannel* channel, uint8_t tone, uint32_t token);
BtStatus BTHF_GetLastVoiceTag(HfChannel* channel, uint32_t token);
BtStatus BTHF_EnableVoiceRecognition(HfChannel* channel, uint32_t flag, uint32_t token);
BtStatus BTHF_DisableNREC(HfChannel* channel, uint32_t token);
BtStatus BTHF_ReportMicVolume(HfChannel* channel, uint8_t gain, uint32_t token);
BtStatus BTHF_ReportSpeakerVolume(HfChannel* channel, uint8_t gain, uint32_t token);
BtStatus BTHF_QueryNetworkOperator(HfChannel* channel, uint32_t token);
BtStatus BTHF_QuerySubscriberNumber(HfChannel* channel, uint32_t token);
BtStatus BTHF_EnableExtendedErrors(HfChannel* channel, uint32_t token);
BtStatus BTHF_QueryPhonebooks(HfChannel* channel, uint32_t token);
BtStatus BTHF_SelectPhonebook(HfChannel* channel, uint16_t phonebook, uint32_t token);
BtStatus BTHF_GetCurrentPhonebookInfo(HfChannel* channel, uint32_t token);
BtStatus BTHF_GetPhonebookSize(HfChannel* channel, uint32_t token);
BtStatus BTHF_ReadPhonebookEntries(HfChannel* channel, uint16_t first, uint16_t last, uint32_t token);
BtStatus BTHF_FindPhonebookEntries(HfChannel* channel, const char* text, uint32_t token);
BtStatus BTHF_WritePhonebookEntry(HfChannel* channel, uint16_t index, const char* number, const char* text,
                                  uint8_t type, uint32_t token);
// This and the other queries below that do not return BtStatus hand back the value itself, so a
// zero carries no separate reason with it.
uint32_t BTHF_IsChannelOpen(HfChannel* channel);
uint32_t BTHF_IsACLConnected(HfChannel* channel);
uint32_t BTHF_IsHandsfreeConnected(HfChannel* channel);
uint32_t BTHF_IsAudioConnected(HfChannel* channel);
BtStatus BTHF_RemoteDevice(HfChannel* channel, const _BD_ADDR* address);
uint8_t BTHF_CallState(HfChannel* channel, uint8_t index);
uint16_t BTHF_ProfileVersion(HfChannel* channel);
uint32_t BTHF_GatewayFeatures(HfChannel* channel);
uint8_t BTHF_GatewayHoldFeatures(HfChannel* channel);
uint8_t BTHF_SpeakerVolume(HfChannel* channel);
uint8_t BTHF_MicVolume(HfChannel* channel);
uint32_t BTHF_IsNRECEnabled(HfChannel* channel);
uint32_t BTHF_IsInbandRingEnabled(HfChannel* channel);
uint32_t BTHF_IsCallIdNotifyEnabled(HfChannel* channel);
uint32_t BTHF_IsVoiceRecActive(HfChannel* channel);
uint32_t BTHF_IsCallWaitingActive(HfChannel* channel);
// The flag is 8 bits here but 32 bits in calls such as BTHF_EnableCallerIdNotify: 256 is non-zero
// there and arrives as 0 here, so pass 0 or 1.
BtStatus BTHF_EnableSniffMode(HfChannel* channel, uint8_t flag);
uint32_t BTHF_IsSniffModeEnabled(HfChannel* channel);
BtStatus BTHF_SetSniffExitPolicy(HfChannel* channel, uint8_t policy);
uint8_t BTHF_GetSniffExitPolicy(HfChannel* channel);
BtStatus BTHF_SetMasterRole(HfChannel* channel, uint8_t flag);

// Delivers one hands-free unit event (the payload from record offset 4) on the event thread.
void ProcessHfEvent(uint8_t* payload);

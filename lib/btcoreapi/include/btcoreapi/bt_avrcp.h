#pragma once
// AV remote control family: controller and target roles of the stack's AVRCP.

#include "bt_avrcp_layout.h"
#include "bt_types.h"

#include <cstddef>

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

// What the callback receives: a view of the library's event buffer, valid during the call.
struct AvrcpEvent {
    uint8_t raw[AVEV_SIZE];
};

struct AvrcpChannel;
typedef void (*AvrcpCallback)(AvrcpChannel* channel, AvrcpEvent* event);

// Caller-owned: the service class (0x110C target, 0x110E controller) and the callback that
// BTAVRCP_Register writes; the rest is the caller's.
struct AvrcpChannel {
    uint16_t serviceClass;
    AvrcpCallback callback;
    uint8_t reserved[13760];
};

// The 32-byte AV/C frame of SendCommand and SendResponse: its operand length (16 bits at 20)
// and operand address (at 24) are the fields the library reads.
struct AvrcpCmdFrame {
    uint8_t raw[AVRCP_FRAME_SIZE];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(AvrcpChannel, callback) == 4, "32-bit AvrcpChannel");
static_assert(sizeof(AvrcpChannel) == 13768, "32-bit AvrcpChannel");
#endif

extern "C" {

BTCOREAPI_EXPORT BtStatus BTAVRCP_Register(AvrcpChannel* channel, AvrcpCallback callback, uint16_t serviceClass);
BTCOREAPI_EXPORT BtStatus BTAVRCP_Deregister(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_Connect(AvrcpChannel* channel, const _BD_ADDR* address);
BTCOREAPI_EXPORT BtStatus BTAVRCP_ConnectRsp(AvrcpChannel* channel, uint32_t accept);
BTCOREAPI_EXPORT BtStatus BTAVRCP_Disconnect(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_SendCommand(AvrcpChannel* channel, const AvrcpCmdFrame* frame);
BTCOREAPI_EXPORT BtStatus BTAVRCP_SendResponse(AvrcpChannel* channel, const AvrcpCmdFrame* frame);
BTCOREAPI_EXPORT BtStatus BTAVRCP_SetPanelKey(AvrcpChannel* channel, uint16_t operation, uint32_t pressed);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaEventMask(AvrcpChannel* channel, uint8_t mask);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaPlayerSettingsMask(AvrcpChannel* channel, uint8_t mask);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaMediaAttributesMask(AvrcpChannel* channel, uint8_t mask);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaPlayerSetting(AvrcpChannel* channel, const uint8_t* settings8);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaPlayerStrings(AvrcpChannel* channel, uint8_t kind, const uint8_t* record32);
// entries: `count` records of 24 bytes (attribute, 64-bit text address at 8, 16-bit length at 16)
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaMediaInfo(AvrcpChannel* channel, uint8_t count, const uint8_t* entries);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaPlayStatus(AvrcpChannel* channel, uint8_t status);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaPlayPosition(AvrcpChannel* channel, uint32_t position, uint32_t length);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaBattStatus(AvrcpChannel* channel, uint8_t status);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaSystemStatus(AvrcpChannel* channel, uint8_t status);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetMdaTrack(AvrcpChannel* channel, uint32_t track);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSignalMdaTrackStart(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSignalMdaTrackEnd(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgSetCurrentMdaCharSet(AvrcpChannel* channel, uint16_t charSet);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgGetCurrentMdaCharSet(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgBindUserChannel(AvrcpChannel* channel, uint16_t serviceClass);
BTCOREAPI_EXPORT BtStatus BTAVRCP_TgMetadataAbort(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_PluginDataPassby(AvrcpChannel* channel, uint32_t opcode, const uint8_t* data,
                                                    uint32_t length);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtGetMdaCapabilities(AvrcpChannel* channel, uint8_t capability);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtListMdaPlayerSettingAttrs(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtListMdaPlayerSettingValues(AvrcpChannel* channel, uint8_t attribute);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtGetMdaPlayerSettingValues(AvrcpChannel* channel, uint8_t value);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtSetMdaPlayerSettingValues(AvrcpChannel* channel, uint32_t count,
                                                               const uint8_t* pairs);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtGetMdaPlayerSettingAttrTxt(AvrcpChannel* channel, uint8_t attribute);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtGetMdaPlayerSettingValueTxt(AvrcpChannel* channel, uint8_t attribute);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtInformMdaCharset(AvrcpChannel* channel, uint32_t count, uint16_t charSet);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtInformMdaBatteryStatus(AvrcpChannel* channel, uint8_t status);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtGetMdaMediaInfo(AvrcpChannel* channel, uint8_t mask);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtGetMdaPlayStatus(AvrcpChannel* channel);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtRegisterMdaNotification(AvrcpChannel* channel, uint8_t event, uint32_t interval);
BTCOREAPI_EXPORT BtStatus BTAVRCP_CtMetadataAbort(AvrcpChannel* channel);

} // extern "C"

// Delivers one AV remote control event (the payload from record offset 4) on the event thread;
// sets the frame and operand addresses of frame-carrying events to point into the event.
void ProcessAvrcpEvent(uint8_t* payload);

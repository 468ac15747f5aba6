#pragma once
// RFCOMM family: RFCOMM users, server and client channels, data with credit-based flow
// control, serial-port settings and a simple service record.

#include "bt_rfcomm_layout.h"
#include "bt_types.h"

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

// Called on the event thread with a pointer to record offset 4 of the RFCOMM event.
typedef void (*RfCallback)(uint8_t* event);

extern "C" {

BTCOREAPI_EXPORT BtStatus BTRF_RegisterUser(RfCallback callback, uint8_t* user);
BTCOREAPI_EXPORT BtStatus BTRF_DeregisterUser(uint8_t user);
BTCOREAPI_EXPORT BtStatus BTRF_RegisterServerChannel(void);
BTCOREAPI_EXPORT BtStatus BTRF_DeregisterService(uint8_t user, uint32_t value);
BTCOREAPI_EXPORT BtStatus BTRF_OpenClientChannel(void);
BTCOREAPI_EXPORT BtStatus BTRF_CloseChannel(uint8_t channel);
BTCOREAPI_EXPORT BtStatus BTRF_AcceptChannel(uint8_t channel);
BTCOREAPI_EXPORT BtStatus BTRF_RejectChannel(uint8_t channel);
BTCOREAPI_EXPORT BtStatus BTRF_SendData(uint8_t channel, const uint8_t* data, uint32_t length, uint32_t value);
BTCOREAPI_EXPORT BtStatus BTRF_FrameSize(uint8_t channel, uint16_t* frameSize);
BTCOREAPI_EXPORT BtStatus BTRF_SetModemStatus(uint8_t channel, uint16_t status);
BTCOREAPI_EXPORT BtStatus BTRF_SetLineStatus(uint8_t channel, uint8_t status);
BTCOREAPI_EXPORT BtStatus BTRF_RequestPortSettings(uint8_t channel, uint32_t first, uint32_t second);
BTCOREAPI_EXPORT BtStatus BTRF_AcceptPortSettings(uint8_t channel, uint32_t first, uint32_t second);
BTCOREAPI_EXPORT BtStatus BTRF_RequestPortStatus(uint8_t channel);
BTCOREAPI_EXPORT BtStatus BTRF_SendPortSettings(uint8_t channel, uint32_t first, uint32_t second);
BTCOREAPI_EXPORT BtStatus BTRF_AdvanceCredit(uint8_t channel, uint8_t credits);
BTCOREAPI_EXPORT uint32_t BTRF_CreditFlowEnabled(uint8_t channel);
BTCOREAPI_EXPORT BtStatus BTRF_RegisterServerChannelEx(uint8_t user, uint32_t first, uint32_t second, uint32_t third,
                                                        uint32_t* inOut, uint8_t* channel, uint32_t word,
                                                        uint8_t value);
BTCOREAPI_EXPORT BtStatus BTRF_OpenClientChannelEx(uint8_t user, uint32_t first, uint32_t second, uint32_t third,
                                                    uint32_t fourth, uint32_t fifth, uint8_t* channel,
                                                    uint32_t word, uint8_t value);
BTCOREAPI_EXPORT BtStatus BTRF_QueryForProfile(uint8_t user, uint32_t first, uint32_t second, uint32_t third,
                                                uint32_t fourth);
BTCOREAPI_EXPORT BtStatus BTRF_AddServiceRecord(uint32_t first, uint32_t second, const bt_wchar* text1,
                                                 const bt_wchar* text2, const bt_wchar* text3, uint32_t* handle);
BTCOREAPI_EXPORT BtStatus BTRF_ObexSnifferOn(uint8_t channel);
BTCOREAPI_EXPORT BtStatus BTRF_ObexSnifferOff(uint8_t channel);
BTCOREAPI_EXPORT BtStatus BTRF_RemoteDevice(uint8_t channel, _BD_ADDR* address);

} // extern "C"

// Delivers one RFCOMM event on the event thread (`payload` is record offset 4): moves the
// extra data into the inline fields and calls the callback the record names. A data event
// longer than the inline area is dropped.
void ProcessRfEvent(uint8_t* payload);

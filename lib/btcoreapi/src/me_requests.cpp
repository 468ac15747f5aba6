// The management-entity exports that are one request each (calling form A).

#include "btcoreapi/bt_me.h"
#include "bt_me_layout.h"
#include "core.h"
#include "family_request.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"

#include <algorithm>
#include <cstring>

namespace {

using core::RequestScope;

using btcore::NoResults;

// Form A: not started 1, a missing required argument 18; results are read on success.
template <typename Fill, typename Read = NoResults>
BtStatus StatusCall(const char* name, uint32_t opcode, bool argumentsGiven, Fill fill, Read read = {})
{
    return btcore::FamilyRequest(btcore::kFormA, name, opcode,
                                 btcore::RefuseUnless(argumentsGiven), fill, read);
}

// A value export: its default when not started, an argument is missing or the request fails.
template <typename T, typename Fill, typename Read>
T ValueCall(const char* name, uint32_t opcode, bool argumentsGiven, T fallback, Fill fill, Read read)
{
    T value = fallback;
    StatusCall(name, opcode, argumentsGiven, fill, [&](const BtCoreRequest& r) { value = read(r); });
    return value;
}

void Nothing(BtCoreRequest&) {}

void PutAddress(BtCoreRequest& r, size_t offset, const _BD_ADDR* address)
{
    std::memcpy(r.at(offset), address->addr, 6);
}

void PutAccessInfo(BtCoreRequest& r, size_t offset, const BtAccessModeInfo* info)
{
    if (!info)
        return;
    r.setU16(offset + ACCESS_INQ_INTERVAL, info->inqInterval);
    r.setU16(offset + ACCESS_INQ_WINDOW, info->inqWindow);
    r.setU16(offset + ACCESS_PAGE_INTERVAL, info->pageInterval);
    r.setU16(offset + ACCESS_PAGE_WINDOW, info->pageWindow);
}

void GetAccessInfo(const BtCoreRequest& r, size_t offset, BtAccessModeInfo* info)
{
    info->inqInterval = r.u16(offset + ACCESS_INQ_INTERVAL);
    info->inqWindow = r.u16(offset + ACCESS_INQ_WINDOW);
    info->pageInterval = r.u16(offset + ACCESS_PAGE_INTERVAL);
    info->pageWindow = r.u16(offset + ACCESS_PAGE_WINDOW);
}

BtStatus GetAccessibleMode(const char* name, uint32_t opcode, uint8_t* mode, BtAccessModeInfo* info)
{
    return StatusCall(name, opcode, mode && info, Nothing, [&](const BtCoreRequest& r) {
        *mode = r.u8(MEREQ_ACCESS_MODE);
        GetAccessInfo(r, MEREQ_ACCESS_INFO, info);
    });
}

BtStatus AddressOnly(const char* name, uint32_t opcode, const _BD_ADDR* address)
{
    return StatusCall(name, opcode, address != nullptr, [&](BtCoreRequest& r) { PutAddress(r, MEREQ_ADDRESS, address); });
}

template <typename T>
T AddressValue(const char* name, uint32_t opcode, const _BD_ADDR* address, T fallback, size_t replyOffset)
{
    return ValueCall<T>(
        name, opcode, address != nullptr, fallback, [&](BtCoreRequest& r) { PutAddress(r, MEREQ_ADDRESS, address); },
        [&](const BtCoreRequest& r) {
            return sizeof(T) == 1 ? T(r.u8(replyOffset)) : sizeof(T) == 2 ? T(r.u16(replyOffset)) : T(r.u32(replyOffset));
        });
}

// Hands a token to the stack by its cookie; a request that will not complete takes it back.
BtStatus TokenCall(const char* name, uint32_t opcode, _MeCommandToken* token, bool argumentsGiven,
                   void (*fill)(BtCoreRequest&, _MeCommandToken*))
{
    BtStatus status = StatusCall(name, opcode, token && argumentsGiven, [&](BtCoreRequest& r) { fill(r, token); });
    if (token && status != BT_STATUS_PENDING)
        cookies::Release(token);
    return status;
}

} // namespace

extern "C" {

BtStatus BTME_SetEventMask(_BtHandler* handler, uint32_t mask)
{
    return StatusCall("BTME_SetEventMask", ME_SET_EVENT_MASK, handler != nullptr, [&](BtCoreRequest& r) {
        r.setU32(MEREQ_HANDLER, cookies::ToCookie(handler));
        r.setU32(MEREQ_EVENT_MASK, mask);
    });
}

uint32_t BTME_GetEventMask(_BtHandler* handler)
{
    return ValueCall<uint32_t>(
        "BTME_GetEventMask", ME_GET_EVENT_MASK, handler != nullptr, 0,
        [&](BtCoreRequest& r) { r.setU32(MEREQ_HANDLER, cookies::ToCookie(handler)); },
        [](const BtCoreRequest& r) { return r.u32(MEREQ_EVENT_MASK); });
}

BtStatus BTME_Inquiry(uint32_t accessCode, uint8_t length, uint8_t maxResponses)
{
    return StatusCall("BTME_Inquiry", ME_INQUIRY, true, [&](BtCoreRequest& r) {
        r.setU32(MEREQ_ACCESS_CODE, accessCode);
        r.setU8(MEREQ_INQUIRY_LENGTH, length);
        r.setU8(MEREQ_MAX_RESPONSES, maxResponses);
    });
}

BtStatus BTME_CancelInquiry(void) { return StatusCall("BTME_CancelInquiry", ME_CANCEL_INQUIRY, true, Nothing); }

BtStatus BTME_GetRemoteDeviceName(_MeCommandToken* token)
{
    return TokenCall("BTME_GetRemoteDeviceName", ME_GET_REMOTE_DEVICE_NAME, token, true,
                     [](BtCoreRequest& r, _MeCommandToken* t) {
                         std::memcpy(r.at(MEREQ_ADDRESS), t->remoteAddr.addr, 6);
                         r.setU8(MEREQ_NAME_PS_REP_MODE, t->psRepMode);
                         r.setU8(MEREQ_NAME_PS_MODE, t->psMode);
                         r.setU16(MEREQ_NAME_CLOCK_OFFSET, t->clockOffset);
                         r.setU32(MEREQ_NAME_CALLBACK, cookies::FunctionCookie(t->callback));
                         r.setU32(MEREQ_NAME_TOKEN, cookies::ToCookie(t));
                     });
}

BtStatus BTME_SetLocalDeviceName(const uint8_t* name, uint8_t length)
{
    return StatusCall("BTME_SetLocalDeviceName", ME_SET_LOCAL_DEVICE_NAME,
                      name && length >= 1 && length <= BT_MAX_NAME_LENGTH,
                      [&](BtCoreRequest& r) {
                          // the field is zero-filled: a name shorter than 248 bytes ends with a zero
                          std::memcpy(r.at(MEREQ_LOCAL_NAME), name, length);
                          r.setU8(MEREQ_LOCAL_NAME_LENGTH, length);
                      });
}

BtStatus BTME_ReadLocalBdAddr(_BD_ADDR* address)
{
    return StatusCall("BTME_ReadLocalBdAddr", ME_READ_LOCAL_BD_ADDR, address != nullptr, Nothing,
                      [&](const BtCoreRequest& r) { std::memcpy(address->addr, r.at(MEREQ_ADDRESS), 6); });
}

BtStatus BTME_SetClassOfDevice(uint32_t classOfDevice)
{
    AppDebugTraceAltA("%s ==> COD: 0x%x\n", "BTME_SetClassOfDevice", unsigned(classOfDevice));
    BtStatus status;
    if (!core::IsStarted()) {
        status = BT_STATUS_FAILED;
    } else {
        RequestScope q(ME_SET_CLASS_OF_DEVICE);
        q.record().setU32(MEREQ_VALUE, classOfDevice);
        status = q.Send();
    }
    core::TraceExit("BTME_SetClassOfDevice", status);
    return status;
}

uint8_t BTME_SetConnectionRole(uint8_t role)
{
    return ValueCall<uint8_t>(
        "BTME_SetConnectionRole", ME_SET_CONNECTION_ROLE, true, ME_NO_ROLE,
        [&](BtCoreRequest& r) { r.setU8(MEREQ_VALUE, role); },
        [](const BtCoreRequest& r) { return r.u8(MEREQ_VALUE); });
}

uint8_t BTME_GetCurrentMode(const _BD_ADDR* address)
{
    return AddressValue<uint8_t>("BTME_GetCurrentMode", ME_GET_CURRENT_MODE, address, 0, MEREQ_ADDRESS_VALUE);
}

uint8_t BTME_GetCurrentRole(const _BD_ADDR* address)
{
    return AddressValue<uint8_t>("BTME_GetCurrentRole", ME_GET_CURRENT_ROLE, address, ME_NO_ROLE, MEREQ_ADDRESS_VALUE);
}

BtStatus BTME_Hold(const _BD_ADDR* address, uint16_t maxInterval, uint16_t minInterval)
{
    return StatusCall("BTME_Hold", ME_HOLD, address != nullptr, [&](BtCoreRequest& r) {
        PutAddress(r, MEREQ_ADDRESS, address);
        r.setU16(MEREQ_MAX_INTERVAL, maxInterval);
        r.setU16(MEREQ_MIN_INTERVAL, minInterval);
    });
}

BtStatus BTME_StartSniff(const _BD_ADDR* address, const BtSniffInfo* info)
{
    return StatusCall("BTME_StartSniff", ME_START_SNIFF, address && info, [&](BtCoreRequest& r) {
        PutAddress(r, MEREQ_ADDRESS, address);
        r.setU16(MEREQ_MAX_INTERVAL, info->maxInterval);
        r.setU16(MEREQ_MIN_INTERVAL, info->minInterval);
        r.setU16(MEREQ_SNIFF_ATTEMPT, info->attempt);
        r.setU16(MEREQ_SNIFF_TIMEOUT, info->timeout);
    });
}

BtStatus BTME_StopSniff(const _BD_ADDR* address) { return AddressOnly("BTME_StopSniff", ME_STOP_SNIFF, address); }

BtStatus BTME_StartPark(const _BD_ADDR* address, uint16_t beaconMax, uint16_t beaconMin)
{
    return StatusCall("BTME_StartPark", ME_START_PARK, address != nullptr, [&](BtCoreRequest& r) {
        PutAddress(r, MEREQ_ADDRESS, address);
        r.setU16(MEREQ_MAX_INTERVAL, beaconMax);
        r.setU16(MEREQ_MIN_INTERVAL, beaconMin);
    });
}

BtStatus BTME_StopPark(const _BD_ADDR* address) { return AddressOnly("BTME_StopPark", ME_STOP_PARK, address); }

BtStatus BTME_StartParkAll(uint16_t beaconMax, uint16_t beaconMin, uint8_t* parked)
{
    return StatusCall(
        "BTME_StartParkAll", ME_START_PARK_ALL, parked != nullptr,
        [&](BtCoreRequest& r) {
            r.setU16(MEREQ_ALL_BEACON_MAX, beaconMax);
            r.setU16(MEREQ_ALL_BEACON_MIN, beaconMin);
        },
        [&](const BtCoreRequest& r) { *parked = r.u8(MEREQ_PARKED); });
}

BtStatus BTME_StopParkAll(uint8_t* unparked)
{
    return StatusCall("BTME_StopParkAll", ME_STOP_PARK_ALL, unparked != nullptr, Nothing,
                      [&](const BtCoreRequest& r) { *unparked = r.u8(MEREQ_VALUE); });
}

BtStatus BTME_SwitchRole(const _BD_ADDR* address) { return AddressOnly("BTME_SwitchRole", ME_SWITCH_ROLE, address); }

BtStatus BTME_SetAccessibleModeNC(uint8_t mode, const BtAccessModeInfo* info)
{
    return StatusCall("BTME_SetAccessibleModeNC", ME_SET_ACCESSIBLE_MODE_NC, true, [&](BtCoreRequest& r) {
        r.setU8(MEREQ_ACCESS_MODE, mode);
        PutAccessInfo(r, MEREQ_ACCESS_INFO, info);
    });
}

BtStatus BTME_GetAccessibleModeNC(uint8_t* mode, BtAccessModeInfo* info)
{
    return GetAccessibleMode("BTME_GetAccessibleModeNC", ME_GET_ACCESSIBLE_MODE_NC, mode, info);
}

BtStatus BTME_GetCurAccessibleMode(uint8_t* mode, BtAccessModeInfo* info)
{
    return GetAccessibleMode("BTME_GetCurAccessibleMode", ME_GET_CUR_ACCESSIBLE_MODE, mode, info);
}

BtStatus BTME_SetAccessibleModeC(uint8_t mode, const BtAccessModeInfo* info)
{
    return StatusCall("BTME_SetAccessibleModeC", ME_SET_ACCESSIBLE_MODE_C, true, [&](BtCoreRequest& r) {
        r.setU8(MEREQ_ACCESS_MODE, mode);
        PutAccessInfo(r, MEREQ_ACCESS_INFO, info);
    });
}

BtStatus BTME_GetAccessibleModeC(uint8_t* mode, BtAccessModeInfo* info)
{
    return GetAccessibleMode("BTME_GetAccessibleModeC", ME_GET_ACCESSIBLE_MODE_C, mode, info);
}

void BTME_GetBdAddr(uint32_t remoteDevice, _BD_ADDR* address)
{
    core::TraceEnter("BTME_GetBdAddr");
    if (!core::IsStarted() || !address)
        return;
    RequestScope q(ME_GET_BD_ADDR);
    q.record().setU32(MEREQ_VALUE, remoteDevice);
    BtStatus status = q.Send();
    // without a status to report, the address is what the reply holds
    std::memcpy(address->addr, q.record().at(MEREQ_DEVICE_ADDRESS), 6);
    if (status == BT_STATUS_SUCCESS) {
        char text[BDADDR_TEXT_CHARS];
        AppDebugTraceAltA("%s: %s\n", "BTME_GetBdAddr", bdaddr_ntoa(address, text));
    }
}

uint8_t BTME_GetRemDevState(const _BD_ADDR* address)
{
    return AddressValue<uint8_t>("BTME_GetRemDevState", ME_GET_REM_DEV_STATE, address, 0, MEREQ_ADDRESS_VALUE);
}

uint32_t BTME_GetRemDevCOD(const _BD_ADDR* address)
{
    return AddressValue<uint32_t>("BTME_GetRemDevCOD", ME_GET_REM_DEV_COD, address, 0, MEREQ_DEVICE_CLASS);
}

uint8_t BTME_GetRemDevEncryptState(const _BD_ADDR* address)
{
    return AddressValue<uint8_t>("BTME_GetRemDevEncryptState", ME_GET_REM_DEV_ENCRYPT_STATE, address, 0,
                                 MEREQ_ADDRESS_VALUE);
}

uint8_t BTME_GetStackInitState(void)
{
    return ValueCall<uint8_t>("BTME_GetStackInitState", ME_GET_STACK_INIT_STATE, true, 0, Nothing,
                              [](const BtCoreRequest& r) { return r.u8(MEREQ_VALUE); });
}

uint8_t BTME_GetBtVersion(void)
{
    return ValueCall<uint8_t>("BTME_GetBtVersion", ME_GET_BT_VERSION, true, 0, Nothing,
                              [](const BtCoreRequest& r) { return r.u8(MEREQ_VALUE); });
}

uint8_t BTME_GetBtFeatures(uint8_t index)
{
    return ValueCall<uint8_t>(
        "BTME_GetBtFeatures", ME_GET_BT_FEATURES, true, 0, [&](BtCoreRequest& r) { r.setU8(MEREQ_VALUE, index); },
        [](const BtCoreRequest& r) { return r.u8(MEREQ_VALUE); });
}

BtStatus BTME_GetChannelClassification(uint8_t* map)
{
    return StatusCall("BTME_GetChannelClassification", ME_GET_CHANNEL_CLASSIFICATION, map != nullptr, Nothing,
                      [&](const BtCoreRequest& r) { std::memcpy(map, r.at(MEREQ_CHANNEL_MAP), BT_CHANNEL_MAP_SIZE); });
}

BtStatus BTME_SetChannelClassification(const uint8_t* map, uint32_t value)
{
    return StatusCall("BTME_SetChannelClassification", ME_SET_CHANNEL_CLASSIFICATION, map != nullptr,
                      [&](BtCoreRequest& r) {
                          std::memcpy(r.at(MEREQ_CHANNEL_MAP), map, BT_CHANNEL_MAP_SIZE);
                          r.setU32(MEREQ_MAP_WORD1, value);
                      });
}

BtStatus BTME_MarkAfhChannels(uint8_t* map, uint8_t first, uint8_t last, uint32_t value1, uint32_t value2)
{
    return StatusCall(
        "BTME_MarkAfhChannels", ME_MARK_AFH_CHANNELS, map != nullptr,
        [&](BtCoreRequest& r) {
            std::memcpy(r.at(MEREQ_CHANNEL_MAP), map, BT_CHANNEL_MAP_SIZE);
            r.setU8(MEREQ_FIRST_CHANNEL, first);
            r.setU8(MEREQ_LAST_CHANNEL, last);
            r.setU32(MEREQ_MAP_WORD1, value1);
            r.setU32(MEREQ_MAP_WORD2, value2);
        },
        [&](const BtCoreRequest& r) { std::memcpy(map, r.at(MEREQ_CHANNEL_MAP), BT_CHANNEL_MAP_SIZE); });
}

BtStatus BTME_MarkWiFiChannel(uint8_t* map, uint8_t channel, uint32_t value1, uint32_t value2)
{
    return StatusCall(
        "BTME_MarkWiFiChannel", ME_MARK_WIFI_CHANNEL, map != nullptr,
        [&](BtCoreRequest& r) {
            std::memcpy(r.at(MEREQ_CHANNEL_MAP), map, BT_CHANNEL_MAP_SIZE);
            r.setU8(MEREQ_FIRST_CHANNEL, channel);
            r.setU32(MEREQ_MAP_WORD1, value1);
            r.setU32(MEREQ_MAP_WORD2, value2);
        },
        [&](const BtCoreRequest& r) { std::memcpy(map, r.at(MEREQ_CHANNEL_MAP), BT_CHANNEL_MAP_SIZE); });
}

BtStatus BTME_SendHciCommandSync(_MeCommandToken* token)
{
    const bool valid = token && token->parmLen <= BT_MAX_HCI_PARMS && (token->parmLen == 0 || token->parms);
    return TokenCall("BTME_SendHciCommandSync", ME_SEND_HCI_COMMAND_SYNC, token, valid,
                     [](BtCoreRequest& r, _MeCommandToken* t) {
                         r.setU32(MEREQ_TOKEN, cookies::ToCookie(t));
                         if (t->parmLen)
                             std::memcpy(r.at(MEREQ_HCI_PARMS), t->parms, t->parmLen);
                         r.setU16(MEREQ_HCI_OPCODE, t->hciOpcode);
                         r.setU8(MEREQ_HCI_PARM_LENGTH, t->parmLen);
                         r.setU8(MEREQ_HCI_AWAITED_EVENT, t->awaitedEvent);
                     });
}

BtStatus BTME_ForceDisconnectLinkWithReason(_BtHandler* handler, const _BD_ADDR* address, uint8_t reason,
                                            uint32_t flag)
{
    return StatusCall("BTME_ForceDisconnectLinkWithReason", ME_FORCE_DISCONNECT_LINK_WITH_REASON, handler && address,
                      [&](BtCoreRequest& r) {
                          r.setU32(MEREQ_HANDLER, cookies::ToCookie(handler));
                          PutAddress(r, MEREQ_LINK_ADDRESS, address);
                          r.setU8(MEREQ_DISCONNECT_REASON, reason);
                          r.setU32(MEREQ_DISCONNECT_FLAG, flag);
                      });
}

BtStatus BTME_CancelCreateLink(_BtHandler* handler, const _BD_ADDR* address)
{
    const BtStatus status =
        StatusCall("BTME_CancelCreateLink", ME_CANCEL_CREATE_LINK, handler && address, [&](BtCoreRequest& r) {
            r.setU32(MEREQ_HANDLER, cookies::ToCookie(handler));
            PutAddress(r, MEREQ_LINK_ADDRESS, address);
        });
    if (handler)
        core::ForgetLinkHandler(handler);
    return status;
}

uint16_t BTME_GetHciConnectionHandle(const _BD_ADDR* address)
{
    return AddressValue<uint16_t>("BTME_GetHciConnectionHandle", ME_GET_HCI_CONNECTION_HANDLE, address, 0,
                                  MEREQ_ADDRESS_VALUE);
}

uint8_t BTME_GetNumLinks(void)
{
    return ValueCall<uint8_t>("BTME_GetNumLinks", ME_GET_NUM_LINKS, true, 0, Nothing,
                              [](const BtCoreRequest& r) { return r.u8(MEREQ_VALUE); });
}

uint32_t BTME_CheckRadioFeature(uint8_t feature)
{
    return ValueCall<uint32_t>(
        "BTME_CheckRadioFeature", ME_CHECK_RADIO_FEATURE, true, 0,
        [&](BtCoreRequest& r) { r.setU8(MEREQ_ADDRESS_VALUE, feature); },
        [](const BtCoreRequest& r) { return r.u32(MEREQ_DEVICE_CLASS); });
}

uint32_t BTME_CheckRemoteFeature(const _BD_ADDR* address, uint8_t feature)
{
    return ValueCall<uint32_t>(
        "BTME_CheckRemoteFeature", ME_CHECK_REMOTE_FEATURE, address != nullptr, 0,
        [&](BtCoreRequest& r) {
            PutAddress(r, MEREQ_ADDRESS, address);
            r.setU8(MEREQ_ADDRESS_VALUE, feature);
        },
        [](const BtCoreRequest& r) { return r.u32(MEREQ_DEVICE_CLASS); });
}

uint32_t BTME_CheckRemoteHostFeature(const _BD_ADDR* address, uint8_t feature)
{
    return ValueCall<uint32_t>(
        "BTME_CheckRemoteHostFeature", ME_CHECK_REMOTE_HOST_FEATURE, address != nullptr, 0,
        [&](BtCoreRequest& r) {
            PutAddress(r, MEREQ_ADDRESS, address);
            r.setU8(MEREQ_ADDRESS_VALUE, feature);
        },
        [](const BtCoreRequest& r) { return r.u32(MEREQ_DEVICE_CLASS); });
}

uint8_t BTME_GetExtInqRemoteDeviceName(const uint8_t* eir, uint8_t* name, uint8_t size, uint32_t* word)
{
    return ValueCall<uint8_t>(
        "BTME_GetExtInqRemoteDeviceName", ME_GET_EXT_INQ_REMOTE_DEVICE_NAME, eir && name && size && word, 0,
        [&](BtCoreRequest& r) { std::memcpy(r.at(MEREQ_EIR), eir, BT_EIR_SIZE); },
        [&](const BtCoreRequest& r) {
            std::memcpy(name, r.at(MEREQ_EIR), std::min<size_t>(size, BT_EIR_SIZE));
            *word = r.u32(MEREQ_EIR_COMPLETE);
            return r.u8(MEREQ_EIR_NAME_LENGTH);
        });
}

uint8_t BTME_GetExtInqServiceClassList(const uint8_t* eir, uint8_t kind, uint8_t* list, uint8_t size,
                                       uint32_t* word)
{
    return ValueCall<uint8_t>(
        "BTME_GetExtInqServiceClassList", ME_GET_EXT_INQ_SERVICE_CLASS_LIST, eir && kind && list && word, 0,
        [&](BtCoreRequest& r) {
            std::memcpy(r.at(MEREQ_EIR), eir, BT_EIR_SIZE);
            r.setU8(MEREQ_EIR_KIND, kind);
        },
        [&](const BtCoreRequest& r) {
            std::memcpy(list, r.at(MEREQ_EIR), std::min<size_t>(size, BT_EIR_SIZE));
            *word = r.u32(MEREQ_EIR_COMPLETE);
            return r.u8(MEREQ_EIR_LIST_LENGTH);
        });
}

BtStatus BTME_SetInquiryMode(uint8_t mode)
{
    return StatusCall("BTME_SetInquiryMode", ME_SET_INQUIRY_MODE, true,
                      [&](BtCoreRequest& r) { r.setU8(MEREQ_VALUE, mode); });
}

uint32_t BTME_SetRemDevCOD(const _BD_ADDR* address, uint32_t classOfDevice)
{
    return ValueCall<uint32_t>(
        "BTME_SetRemDevCOD", ME_SET_REM_DEV_COD, address != nullptr, 0,
        [&](BtCoreRequest& r) {
            PutAddress(r, MEREQ_ADDRESS, address);
            r.setU32(MEREQ_DEVICE_CLASS, classOfDevice);
        },
        [](const BtCoreRequest& r) { return r.u32(MEREQ_DEVICE_CLASS); });
}

BtStatus BTME_SetCoexPriority(uint32_t value, const uint32_t* words)
{
    return StatusCall("BTME_SetCoexPriority", ME_SET_COEX_PRIORITY, words != nullptr, [&](BtCoreRequest& r) {
        r.setU32(MEREQ_COEX_VALUE, value);
        for (size_t i = 0; i < ME_COEX_WORDS; ++i)
            r.setU32(MEREQ_COEX_WORDS + 4 * i, words[i]);
    });
}

BtStatus BTME_GetCoexPriority(void) { return StatusCall("BTME_GetCoexPriority", ME_GET_COEX_PRIORITY, true, Nothing); }

BtStatus BTME_QueryProductID(void) { return StatusCall("BTME_QueryProductID", ME_QUERY_PRODUCT_ID, true, Nothing); }

BtStatus BTME_ChngPktType(const _BD_ADDR* address, uint16_t packetTypes)
{
    return StatusCall("BTME_ChangePktType", ME_CHNG_PKT_TYPE, address != nullptr, [&](BtCoreRequest& r) {
        PutAddress(r, MEREQ_ADDRESS, address);
        r.setU16(MEREQ_ADDRESS_VALUE, packetTypes);
    });
}

BtStatus BTME_SetUsbDbgState(uint32_t value)
{
    return StatusCall("BTME_SetUsbDbgState", ME_SET_USB_DBG_STATE, true,
                      [&](BtCoreRequest& r) { r.setU32(MEREQ_VALUE, value); });
}

} // extern "C"

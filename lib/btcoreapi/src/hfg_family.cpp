// The audio-gateway family and its event processor.

#include "btcoreapi/bt_hfg.h"

#include "btcoreapi/app_debug.h"
#include "channel_request.h"
#include "registered_channels.h"

#include <cstring>

using btcore::BoundedLength;
using btcore::ChannelRequest;
using btcore::PutSelfPointer;

namespace {

btcore::RegisteredChannels<HfgChannel, HfgCallback> hfgChannels;

void PutText(BtCoreRequest& r, size_t offset, const char* text, size_t length)
{
    std::memcpy(r.at(offset), text, length);
}

// The query exports hide the status: any failure reads as 0.
uint32_t Query32(const char* name, uint32_t opcode, HfgChannel* channel)
{
    uint32_t value = 0;
    ChannelRequest(name, opcode, channel, true, btcore::NoFields,
                   [&](const BtCoreRequest& r) { value = r.u32(HFREQ_ARG); });
    return value;
}

template <typename T>
BtStatus SendByte(const char* name, uint32_t opcode, HfgChannel* channel, size_t offset, T value)
{
    return ChannelRequest(name, opcode, channel, true, [&](BtCoreRequest& r) {
        if (sizeof(T) == 1)
            r.setU8(offset, uint8_t(value));
        else
            r.setU32(offset, uint32_t(value));
    });
}

} // namespace

extern "C" {

BtStatus BTHFG_Register(HfgChannel* channel, HfgCallback callback)
{
    const char* name = "BTHFG_Register";
    if (!core::IsStarted() || !channel || !callback)
        return ChannelRequest(name, HFG_REGISTER, channel, callback != nullptr, btcore::NoFields);
    std::memcpy(channel->reserved + HFG_CHANNEL_CALLBACK, &callback, sizeof(callback));
    uint32_t handsFree;
    std::memcpy(&handsFree, channel->reserved + HFG_CHANNEL_HANDSFREE_FLAG, sizeof(handsFree));
    // known before the request: the stack may answer with an event at once
    hfgChannels.Add(channel, callback);
    const BtStatus status =
        ChannelRequest(name, handsFree ? HFG_REGISTER : HFG_REGISTER_HEADSET, channel, true, btcore::NoFields);
    if (status != BT_STATUS_SUCCESS)
        hfgChannels.Remove(channel);
    return status;
}

BTCORE_LINK_EXPORTS(BTHFG, HfgChannel, HFG, HFREQ_ARG, hfgChannels)

BtStatus BTHFG_SetIndicatorValue(HfgChannel* channel, uint8_t indicator, uint8_t value)
{
    return ChannelRequest("BTHFG_SetIndicatorValue", HFG_SET_INDICATOR_VALUE, channel, true, [&](BtCoreRequest& r) {
        r.setU8(HFREQ_ARG, indicator);
        r.setU8(HFGREQ_SECOND_BYTE, value);
    });
}

BtStatus BTHFG_GetIndicatorValue(HfgChannel* channel, uint8_t indicator, uint8_t* value)
{
    return ChannelRequest(
        "BTHFG_GetIndicatorValue", HFG_GET_INDICATOR_VALUE, channel, value != nullptr,
        [&](BtCoreRequest& r) { r.setU8(HFREQ_ARG, indicator); },
        [&](const BtCoreRequest& r) { *value = r.u8(HFGREQ_SECOND_BYTE); });
}

uint32_t BTHFG_IsNRECEnabled(HfgChannel* channel)
{
    return Query32("BTHFG_IsNRECEnabled", HFG_IS_NREC_ENABLED, channel);
}
uint32_t BTHFG_IsInbandRingEnabled(HfgChannel* channel)
{
    return Query32("BTHFG_IsInbandRingEnabled", HFG_IS_INBAND_RING_ENABLED, channel);
}
uint32_t BTHFG_IsCallIdNotifyEnabled(HfgChannel* channel)
{
    return Query32("BTHFG_IsCallIdNotifyEnabled", HFG_IS_CALL_ID_NOTIFY_ENABLED, channel);
}
uint32_t BTHFG_IsVoiceRecActive(HfgChannel* channel)
{
    return Query32("BTHFG_IsVoiceRecActive", HFG_IS_VOICE_REC_ACTIVE, channel);
}
uint32_t BTHFG_IsCallWaitingActive(HfgChannel* channel)
{
    return Query32("BTHFG_IsCallWaitingActive", HFG_IS_CALL_WAITING_ACTIVE, channel);
}
uint32_t BTHFG_IsSniffModeEnabled(HfgChannel* channel)
{
    return Query32("BTHFG_IsSniffModeEnabled", HFG_IS_SNIFF_MODE_ENABLED, channel);
}

BtStatus BTHFG_SetSniffExitPolicy(HfgChannel* channel, uint8_t policy)
{
    return SendByte("BTHFG_SetSniffExitPolicy", HFG_SET_SNIFF_EXIT_POLICY, channel, HFREQ_ARG, policy);
}

uint8_t BTHFG_GetSniffExitPolicy(HfgChannel* channel)
{
    uint8_t policy = 0;
    ChannelRequest("BTHFG_GetSniffExitPolicy", HFG_GET_SNIFF_EXIT_POLICY, channel, true, btcore::NoFields,
                   [&](const BtCoreRequest& r) { policy = r.u8(HFREQ_ARG); });
    return policy;
}

BtStatus BTHFG_SetMasterRole(HfgChannel* channel, uint32_t flag)
{
    return SendByte("BTHFG_SetMasterRole", HFG_SET_MASTER_ROLE, channel, HFREQ_ARG, flag);
}

BtStatus BTHFG_SendOK(HfgChannel* channel) { return ChannelRequest("BTHFG_SendOK", HFG_SEND_OK, channel); }

BtStatus BTHFG_SendError(HfgChannel* channel, uint8_t code)
{
    return SendByte("BTHFG_SendError", HFG_SEND_ERROR, channel, HFREQ_ARG, code);
}

BtStatus BTHFG_SendRing(HfgChannel* channel) { return ChannelRequest("BTHFG_SendRing", HFG_SEND_RING, channel); }

BtStatus BTHFG_SendCallListRsp(HfgChannel* channel, const HfgCallListParms* parms, uint32_t isFinal)
{
    const size_t length = parms && parms->number ? BoundedLength(parms->number, HFG_NUMBER_MAX) : 0;
    const bool accepted = parms && parms->number && length <= HFG_NUMBER_MAX;
    return ChannelRequest("BTHFG_SendCallListRsp", HFG_SEND_CALL_LIST_RSP, channel, accepted, [&](BtCoreRequest& r) {
        r.setU8(HFGREQ_LIST_INDEX, parms->index);
        r.setU8(HFGREQ_LIST_DIRECTION, parms->direction);
        r.setU8(HFGREQ_LIST_STATE, parms->state);
        r.setU8(HFGREQ_LIST_MODE, parms->mode);
        r.setU8(HFGREQ_LIST_MULTIPARTY, parms->multiParty);
        PutSelfPointer(r, HFGREQ_LIST_NUMBER_POINTER, HFGREQ_LIST_NUMBER);
        r.setU8(HFGREQ_LIST_TYPE, parms->type);
        r.setU32(HFGREQ_LIST_FINAL, isFinal);
        PutText(r, HFGREQ_LIST_NUMBER, parms->number, length);
        r.setU16(HFGREQ_LIST_NUMBER_LENGTH, uint16_t(length));
    });
}

BtStatus BTHFG_SendCallerId(HfgChannel* channel, const HfgCallerIdParms* parms)
{
    const size_t length = parms && parms->number ? BoundedLength(parms->number, HFG_NUMBER_WITH_NUL_MAX) : 0;
    const bool accepted = parms && parms->number && length <= HFG_NUMBER_WITH_NUL_MAX;
    return ChannelRequest("BTHFG_SendCallerId", HFG_SEND_CALLER_ID, channel, accepted, [&](BtCoreRequest& r) {
        PutSelfPointer(r, HFGREQ_TEXT_POINTER, HFGREQ_TEXT);
        r.setU8(HFGREQ_TEXT_TYPE, parms->type);
        PutText(r, HFGREQ_TEXT, parms->number, length + 1);
        r.setU16(HFGREQ_TEXT_LENGTH, uint16_t(length + 1));
    });
}

BtStatus BTHFG_SendSubscriberNumberRsp(HfgChannel* channel, const HfgSubscriberNumberParms* parms)
{
    const size_t length = parms && parms->number ? BoundedLength(parms->number, HFG_NUMBER_MAX) : 0;
    const bool accepted = parms && parms->number && length <= HFG_NUMBER_MAX;
    return ChannelRequest("BTHFG_SendSubscriberNumberRsp", HFG_SEND_SUBSCRIBER_NUMBER_RSP, channel, accepted,
                          [&](BtCoreRequest& r) {
                              PutSelfPointer(r, HFGREQ_TEXT_POINTER, HFGREQ_TEXT);
                              r.setU8(HFGREQ_TEXT_TYPE, parms->first);
                              r.setU8(HFGREQ_TEXT_SECOND, parms->second);
                              PutText(r, HFGREQ_TEXT, parms->number, length);
                              // the buffer still holds the previous reply: give the stack the
                              // end of the number as the sibling exports do
                              r.setU16(HFGREQ_TEXT_LENGTH, uint16_t(length));
                          });
}

BtStatus BTHFG_SendNetworkOperatorRsp(HfgChannel* channel, const HfgNetworkOperatorParms* parms)
{
    const size_t length = parms && parms->name ? BoundedLength(parms->name, HFG_NUMBER_WITH_NUL_MAX) : 0;
    const bool accepted = parms && parms->name && length <= HFG_NUMBER_WITH_NUL_MAX;
    return ChannelRequest("BTHFG_SendNetworkOperatorRsp", HFG_SEND_NETWORK_OPERATOR_RSP, channel, accepted,
                          [&](BtCoreRequest& r) {
                              r.setU8(HFGREQ_OPERATOR_MODE, parms->mode);
                              r.setU8(HFGREQ_OPERATOR_FORMAT, parms->format);
                              PutSelfPointer(r, HFGREQ_OPERATOR_POINTER, HFGREQ_TEXT);
                              PutText(r, HFGREQ_TEXT, parms->name, length + 1);
                              r.setU16(HFGREQ_TEXT_LENGTH, uint16_t(length + 1));
                          });
}

BtStatus BTHFG_SendMicVolume(HfgChannel* channel, uint8_t gain)
{
    return SendByte("BTHFG_SendMicVolume", HFG_SEND_MIC_VOLUME, channel, HFGREQ_SECOND_BYTE, gain);
}
BtStatus BTHFG_SendSpeakerVolume(HfgChannel* channel, uint8_t gain)
{
    return SendByte("BTHFG_SendSpeakerVolume", HFG_SEND_SPEAKER_VOLUME, channel, HFGREQ_SECOND_BYTE, gain);
}
BtStatus BTHFG_SendRingToneStatus(HfgChannel* channel, uint32_t flag)
{
    return SendByte("BTHFG_SendRingToneStatus", HFG_SEND_RING_TONE_STATUS, channel, HFGREQ_FLAG, flag);
}

BtStatus BTHFG_CallWaiting(HfgChannel* channel, const HfgCallWaitingParms* parms)
{
    const size_t length = parms && parms->number ? BoundedLength(parms->number, HFG_NUMBER_MAX) : 0;
    const bool accepted = parms && parms->number && length <= HFG_NUMBER_MAX;
    return ChannelRequest("BTHFG_CallWaiting", HFG_CALL_WAITING, channel, accepted, [&](BtCoreRequest& r) {
        PutSelfPointer(r, HFGREQ_TEXT_POINTER, HFGREQ_TEXT);
        r.setU8(HFGREQ_TEXT_TYPE, parms->first);
        r.setU8(HFGREQ_TEXT_SECOND, parms->second);
        PutText(r, HFGREQ_TEXT, parms->number, length);
        r.setU16(HFGREQ_TEXT_LENGTH, uint16_t(length));
    });
}

BtStatus BTHFG_EnableVoiceRec(HfgChannel* channel, uint32_t flag)
{
    return SendByte("BTHFG_EnableVoiceRec", HFG_ENABLE_VOICE_REC, channel, HFGREQ_FLAG, flag);
}

BtStatus BTHFG_VoiceTagRsp(HfgChannel* channel, const char* number)
{
    const size_t length = number ? BoundedLength(number, HFG_NUMBER_MAX) : 0;
    return ChannelRequest("BTHFG_VoiceTagRsp", HFG_VOICE_TAG_RSP, channel, number && length <= HFG_NUMBER_MAX,
                          [&](BtCoreRequest& r) {
                              PutText(r, HFGREQ_VOICE_TAG, number, length);
                              r.setU16(HFGREQ_VOICE_TAG_LENGTH, uint16_t(length));
                          });
}

BtStatus BTHFG_NoCarrierRsp(HfgChannel* channel) { return ChannelRequest("BTHFG_NoCarrierRsp", HFG_NO_CARRIER_RSP, channel); }
BtStatus BTHFG_BusyRsp(HfgChannel* channel) { return ChannelRequest("BTHFG_BusyRsp", HFG_BUSY_RSP, channel); }
BtStatus BTHFG_NoAnswerRsp(HfgChannel* channel) { return ChannelRequest("BTHFG_NoAnswerRsp", HFG_NO_ANSWER_RSP, channel); }
BtStatus BTHFG_DelayedRsp(HfgChannel* channel) { return ChannelRequest("BTHFG_DelayedRsp", HFG_DELAYED_RSP, channel); }
BtStatus BTHFG_BlacklistedRsp(HfgChannel* channel)
{
    return ChannelRequest("BTHFG_BlacklistedRsp", HFG_BLACKLISTED_RSP, channel);
}

BtStatus BTHFG_SendAtResponse(HfgChannel* channel, const char* text)
{
    const size_t length = text ? BoundedLength(text, HFG_AT_MAX) : 0;
    return ChannelRequest("BTHFG_SendAtResponse", HFG_SEND_AT_RESPONSE, channel, text && length <= HFG_AT_MAX,
                          [&](BtCoreRequest& r) {
                              PutText(r, HFGREQ_AT_TEXT, text, length);
                              r.setU16(HFGREQ_AT_LENGTH, uint16_t(length));
                          });
}

BtStatus BTHFG_EnableSniffMode(HfgChannel* channel, uint32_t flag)
{
    return SendByte("BTHFG_EnableSniffMode", HFG_ENABLE_SNIFF_MODE, channel, HFREQ_ARG, flag);
}

} // extern "C"

void ProcessHfgEvent(uint8_t* payload)
{
    const uint8_t* record = payload - BtCoreEventRecord::kPayload;
    const uint8_t event = record[HFGEV_EVENT];
    AppDebugTraceAltA("ProcessHfgEvent ==> %d\n", event);
    const auto channel = cookies::FromCookie<HfgChannel>(bytes::ReadLE32(record + HFGEV_CHANNEL));
    if (HfgEventDelivered(event) && channel) {
        HfgCallbackParms parms{};
        parms.event = event;
        parms.status = bytes::ReadLE16(record + HFGEV_STATUS);
        parms.errCode = record[HFGEV_ERROR];
        parms.param = bytes::ReadLE32(record + HFGEV_PARAM);
        HfgAtData atData{};
        if (event == HFG_EVENT_DIAL_NUMBER || event == HFG_EVENT_MEMORY_DIAL || event == HFG_EVENT_CALL_HOLD) {
            parms.param = reinterpret_cast<uintptr_t>(record + HFGEV_DATA);
        } else if (event == HFG_EVENT_AT_COMMAND_DATA) {
            atData.data = record + HFGEV_DATA;
            atData.length = record[HFGEV_AT_LENGTH];
            parms.param = reinterpret_cast<uintptr_t>(&atData);
        }
        if (HfgCallback callback = hfgChannels.Find(channel.get()))
            callback(channel.get(), &parms);
    }
    AppDebugTraceAltA("ProcessHfgEvent <==\n");
}

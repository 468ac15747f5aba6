// The hands-free unit family and its event processor.

#include "btcoreapi/bt_hf.h"

#include "btcoreapi/app_debug.h"
#include "channel_request.h"
#include "registered_channels.h"

#include <cstring>

using btcore::BoundedLength;
using btcore::ChannelRequest;

namespace {

btcore::RegisteredChannels<HfChannel, HfCallback> hfChannels;

// Requests with the command token at 12 and an optional value of width W at 16.
BtStatus TokenRequest(const char* name, uint32_t opcode, HfChannel* channel, uint32_t token)
{
    return ChannelRequest(name, opcode, channel, true, [&](BtCoreRequest& r) { r.setU32(HFREQ_TOKEN, token); });
}

template <typename V>
BtStatus TokenValueRequest(const char* name, uint32_t opcode, HfChannel* channel, V value, uint32_t token)
{
    return ChannelRequest(name, opcode, channel, true, [&](BtCoreRequest& r) {
        r.setU32(HFREQ_TOKEN, token);
        if (sizeof(V) == 1)
            r.setU8(HFREQ_BODY, uint8_t(value));
        else if (sizeof(V) == 2)
            r.setU16(HFREQ_BODY, uint16_t(value));
        else
            r.setU32(HFREQ_BODY, uint32_t(value));
    });
}

BtStatus DialRequest(const char* name, uint32_t opcode, HfChannel* channel, const uint8_t* number, uint16_t length,
                     uint32_t token)
{
    return ChannelRequest(name, opcode, channel, number && length <= HF_NUMBER_MAX, [&](BtCoreRequest& r) {
        r.setU32(HFREQ_TOKEN, token);
        std::memcpy(r.at(HFREQ_BODY), number, length);
        r.setU16(HFREQ_NUMBER_LENGTH, length);
    });
}

// The queries: the reply value at 12 when the status is 0, else the default.
template <typename V>
V Query(const char* name, uint32_t opcode, HfChannel* channel, V fallback)
{
    V value = fallback;
    ChannelRequest(name, opcode, channel, true, btcore::NoFields, [&](const BtCoreRequest& r) {
        if (sizeof(V) == 1)
            value = V(r.u8(HFREP_VALUE));
        else if (sizeof(V) == 2)
            value = V(r.u16(HFREP_VALUE));
        else
            value = V(r.u32(HFREP_VALUE));
    });
    return value;
}

template <typename V>
BtStatus SetValue(const char* name, uint32_t opcode, HfChannel* channel, V value)
{
    return ChannelRequest(name, opcode, channel, true, [&](BtCoreRequest& r) { r.setU8(HFREQ_ARG, uint8_t(value)); });
}

} // namespace

extern "C" {

BtStatus BTHF_Register(HfChannel* channel, HfCallback callback)
{
    const bool started = core::IsStarted() && channel && callback;
    if (started) {
        std::memcpy(channel->reserved + HF_CHANNEL_CALLBACK, &callback, sizeof(callback));
        // known before the request: the stack may answer with an event at once
        hfChannels.Add(channel, callback);
    }
    const BtStatus status = ChannelRequest("BTHF_Register", HF_REGISTER, channel, callback != nullptr, btcore::NoFields);
    if (started && status != BT_STATUS_SUCCESS)
        hfChannels.Remove(channel);
    return status;
}

BTCORE_LINK_EXPORTS(BTHF, HfChannel, HF, HFREQ_ADDRESS, hfChannels)
BtStatus BTHF_AnswerCall(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_AnswerCall", HF_ANSWER_CALL, channel, token);
}
BtStatus BTHF_Hangup(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_Hangup", HF_HANGUP, channel, token);
}

BtStatus BTHF_SendAtCommand(HfChannel* channel, const char* text, uint32_t token)
{
    const size_t length = text ? BoundedLength(text, HF_AT_MAX) : 0;
    return ChannelRequest("BTHF_SendAtCommand", HF_SEND_AT_COMMAND, channel, text && length <= HF_AT_MAX,
                          [&](BtCoreRequest& r) {
                              r.setU32(HFREQ_TOKEN, token);
                              std::memcpy(r.at(HFREQ_AT_TEXT), text, length);
                              r.setU16(HFREQ_AT_LENGTH, uint16_t(length));
                          });
}

} // extern "C"

BtStatus BTHF_DialNumber(HfChannel* channel, const uint8_t* number, uint16_t length, uint32_t token)
{
    return DialRequest("BTHF_DialNumber", HF_DIAL_NUMBER, channel, number, length, token);
}
BtStatus BTHF_MemoryDial(HfChannel* channel, const uint8_t* location, uint16_t length, uint32_t token)
{
    return DialRequest("BTHF_MemoryDial", HF_MEMORY_DIAL, channel, location, length, token);
}
BtStatus BTHF_Redial(HfChannel* channel, uint32_t token) { return TokenRequest("BTHF_Redial", HF_REDIAL, channel, token); }
BtStatus BTHF_CallHold(HfChannel* channel, uint8_t action, uint8_t index, uint32_t token)
{
    return ChannelRequest("BTHF_CallHold", HF_CALL_HOLD, channel, true, [&](BtCoreRequest& r) {
        r.setU32(HFREQ_TOKEN, token);
        r.setU8(HFREQ_BODY, action);
        r.setU8(HFREQ_BODY + 1, index);
    });
}
BtStatus BTHF_QueryResponseHold(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_QueryResponseHold", HF_QUERY_RESPONSE_HOLD, channel, token);
}
BtStatus BTHF_ResponseHold(HfChannel* channel, uint8_t action, uint32_t token)
{
    return TokenValueRequest("BTHF_ResponseHold", HF_RESPONSE_HOLD, channel, action, token);
}
BtStatus BTHF_ListCurrentCalls(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_ListCurrentCalls", HF_LIST_CURRENT_CALLS, channel, token);
}
BtStatus BTHF_EnableCallerIdNotify(HfChannel* channel, uint32_t flag, uint32_t token)
{
    return TokenValueRequest("BTHF_EnableCallerIdNotify", HF_ENABLE_CALLER_ID_NOTIFY, channel, flag, token);
}
BtStatus BTHF_EnableCallWaitNotify(HfChannel* channel, uint32_t flag, uint32_t token)
{
    return TokenValueRequest("BTHF_EnableCallWaitNotify", HF_ENABLE_CALL_WAIT_NOTIFY, channel, flag, token);
}
BtStatus BTHF_GenerateDtmf(HfChannel* channel, uint8_t tone, uint32_t token)
{
    return TokenValueRequest("BTHF_GenerateDtmf", HF_GENERATE_DTMF, channel, tone, token);
}
BtStatus BTHF_GetLastVoiceTag(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_GetLastVoiceTag", HF_GET_LAST_VOICE_TAG, channel, token);
}
BtStatus BTHF_EnableVoiceRecognition(HfChannel* channel, uint32_t flag, uint32_t token)
{
    return TokenValueRequest("BTHF_EnableVoiceRecognition", HF_ENABLE_VOICE_RECOGNITION, channel, flag, token);
}
BtStatus BTHF_DisableNREC(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_DisableNREC", HF_DISABLE_NREC, channel, token);
}
BtStatus BTHF_ReportMicVolume(HfChannel* channel, uint8_t gain, uint32_t token)
{
    return TokenValueRequest("BTHF_ReportMicVolume", HF_REPORT_MIC_VOLUME, channel, gain, token);
}
BtStatus BTHF_ReportSpeakerVolume(HfChannel* channel, uint8_t gain, uint32_t token)
{
    return TokenValueRequest("BTHF_ReportSpeakerVolume", HF_REPORT_SPEAKER_VOLUME, channel, gain, token);
}
BtStatus BTHF_QueryNetworkOperator(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_QueryNetworkOperator", HF_QUERY_NETWORK_OPERATOR, channel, token);
}
BtStatus BTHF_QuerySubscriberNumber(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_QuerySubscriberNumber", HF_QUERY_SUBSCRIBER_NUMBER, channel, token);
}
BtStatus BTHF_EnableExtendedErrors(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_EnableExtendedErrors", HF_ENABLE_EXTENDED_ERRORS, channel, token);
}
BtStatus BTHF_QueryPhonebooks(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_QueryPhonebooks", HF_QUERY_PHONEBOOKS, channel, token);
}
BtStatus BTHF_SelectPhonebook(HfChannel* channel, uint16_t phonebook, uint32_t token)
{
    return TokenValueRequest("BTHF_SelectPhonebook", HF_SELECT_PHONEBOOK, channel, phonebook, token);
}
BtStatus BTHF_GetCurrentPhonebookInfo(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_GetCurrentPhonebookInfo", HF_GET_CURRENT_PHONEBOOK_INFO, channel, token);
}
BtStatus BTHF_GetPhonebookSize(HfChannel* channel, uint32_t token)
{
    return TokenRequest("BTHF_GetPhonebookSize", HF_GET_PHONEBOOK_SIZE, channel, token);
}
BtStatus BTHF_ReadPhonebookEntries(HfChannel* channel, uint16_t first, uint16_t last, uint32_t token)
{
    return ChannelRequest("BTHF_ReadPhonebookEntries", HF_READ_PHONEBOOK_ENTRIES, channel, true, [&](BtCoreRequest& r) {
        r.setU32(HFREQ_TOKEN, token);
        r.setU16(HFREQ_BODY, first);
        r.setU16(HFREQ_BODY + 2, last);
    });
}
BtStatus BTHF_FindPhonebookEntries(HfChannel* channel, const char* text, uint32_t token)
{
    const size_t length = text ? BoundedLength(text, HF_PHONEBOOK_TEXT_MAX) : 0;
    return ChannelRequest("BTHF_FindPhonebookEntries", HF_FIND_PHONEBOOK_ENTRIES, channel,
                          text && length <= HF_PHONEBOOK_TEXT_MAX, [&](BtCoreRequest& r) {
                              r.setU32(HFREQ_TOKEN, token);
                              std::memcpy(r.at(HFREQ_BODY), text, length);
                              r.setU16(HFREQ_PHONEBOOK_LENGTH, uint16_t(length));
                          });
}
BtStatus BTHF_WritePhonebookEntry(HfChannel* channel, uint16_t index, const char* number, const char* text,
                                  uint8_t type, uint32_t token)
{
    const size_t numberLength = number ? BoundedLength(number, HF_NUMBER_MAX) : 0;
    const size_t textLength = text ? BoundedLength(text, HF_PHONEBOOK_TEXT_MAX) : 0;
    const bool accepted = number && text && numberLength <= HF_NUMBER_MAX && textLength <= HF_PHONEBOOK_TEXT_MAX;
    return ChannelRequest("BTHF_WritePhonebookEntry", HF_WRITE_PHONEBOOK_ENTRY, channel, accepted,
                          [&](BtCoreRequest& r) {
                              r.setU32(HFREQ_TOKEN, token);
                              std::memcpy(r.at(HFREQ_BODY), text, textLength);
                              r.setU16(HFREQ_PHONEBOOK_LENGTH, uint16_t(textLength));
                              std::memcpy(r.at(HFREQ_ENTRY_NUMBER), number, numberLength);
                              r.setU16(HFREQ_ENTRY_NUMBER_LENGTH, uint16_t(numberLength));
                              r.setU16(HFREQ_ENTRY_INDEX, index);
                              r.setU8(HFREQ_ENTRY_TYPE, type);
                          });
}
uint32_t BTHF_IsChannelOpen(HfChannel* c) { return Query<uint32_t>("BTHF_IsChannelOpen", HF_IS_CHANNEL_OPEN, c, 0); }
uint32_t BTHF_IsACLConnected(HfChannel* c) { return Query<uint32_t>("BTHF_IsACLConnected", HF_IS_ACL_CONNECTED, c, 0); }
uint32_t BTHF_IsHandsfreeConnected(HfChannel* c)
{
    return Query<uint32_t>("BTHF_IsHandsfreeConnected", HF_IS_HANDSFREE_CONNECTED, c, 0);
}
uint32_t BTHF_IsAudioConnected(HfChannel* c)
{
    return Query<uint32_t>("BTHF_IsAudioConnected", HF_IS_AUDIO_CONNECTED, c, 0);
}
BtStatus BTHF_RemoteDevice(HfChannel* channel, const _BD_ADDR* address)
{
    return ChannelRequest("BTHF_RemoteDevice", HF_REMOTE_DEVICE, channel, address != nullptr,
                          [&](BtCoreRequest& r) { std::memcpy(r.at(HFREQ_ADDRESS), address->addr, 6); });
}
uint8_t BTHF_CallState(HfChannel* channel, uint8_t index)
{
    uint8_t state = HF_CALL_STATE_UNKNOWN;
    ChannelRequest(
        "BTHF_CallState", HF_CALL_STATE, channel, true, [&](BtCoreRequest& r) { r.setU8(HFREQ_ARG, index); },
        [&](const BtCoreRequest& r) { state = r.u8(HFREP_CALL_STATE); });
    return state;
}
uint16_t BTHF_ProfileVersion(HfChannel* c) { return Query<uint16_t>("BTHF_ProfileVersion", HF_PROFILE_VERSION, c, 0); }
uint32_t BTHF_GatewayFeatures(HfChannel* c) { return Query<uint32_t>("BTHF_GatewayFeatures", HF_GATEWAY_FEATURES, c, 0); }
uint8_t BTHF_GatewayHoldFeatures(HfChannel* c)
{
    return Query<uint8_t>("BTHF_GatewayHoldFeatures", HF_GATEWAY_HOLD_FEATURES, c, 0);
}
uint8_t BTHF_SpeakerVolume(HfChannel* c) { return Query<uint8_t>("BTHF_SpeakerVolume", HF_SPEAKER_VOLUME, c, 0); }
uint8_t BTHF_MicVolume(HfChannel* c) { return Query<uint8_t>("BTHF_MicVolume", HF_MIC_VOLUME, c, 0); }
uint32_t BTHF_IsNRECEnabled(HfChannel* c) { return Query<uint32_t>("BTHF_IsNRECEnabled", HF_IS_NREC_ENABLED, c, 0); }
uint32_t BTHF_IsInbandRingEnabled(HfChannel* c)
{
    return Query<uint32_t>("BTHF_IsInbandRingEnabled", HF_IS_INBAND_RING_ENABLED, c, 0);
}
uint32_t BTHF_IsCallIdNotifyEnabled(HfChannel* c)
{
    return Query<uint32_t>("BTHF_IsCallIdNotifyEnabled", HF_IS_CALL_ID_NOTIFY_ENABLED, c, 0);
}
uint32_t BTHF_IsVoiceRecActive(HfChannel* c)
{
    return Query<uint32_t>("BTHF_IsVoiceRecActive", HF_IS_VOICE_REC_ACTIVE, c, 0);
}
uint32_t BTHF_IsCallWaitingActive(HfChannel* c)
{
    return Query<uint32_t>("BTHF_IsCallWaitingActive", HF_IS_CALL_WAITING_ACTIVE, c, 0);
}
BtStatus BTHF_EnableSniffMode(HfChannel* c, uint8_t flag)
{
    return SetValue("BTHF_EnableSniffMode", HF_ENABLE_SNIFF_MODE, c, flag);
}
uint32_t BTHF_IsSniffModeEnabled(HfChannel* c)
{
    return Query<uint32_t>("BTHF_IsSniffModeEnabled", HF_IS_SNIFF_MODE_ENABLED, c, 0);
}
BtStatus BTHF_SetSniffExitPolicy(HfChannel* c, uint8_t policy)
{
    return SetValue("BTHF_SetSniffExitPolicy", HF_SET_SNIFF_EXIT_POLICY, c, policy);
}
uint8_t BTHF_GetSniffExitPolicy(HfChannel* c)
{
    return Query<uint8_t>("BTHF_GetSniffExitPolicy", HF_GET_SNIFF_EXIT_POLICY, c, 0);
}
BtStatus BTHF_SetMasterRole(HfChannel* c, uint8_t flag) { return SetValue("BTHF_SetMasterRole", HF_SET_MASTER_ROLE, c, flag); }

void ProcessHfEvent(uint8_t* payload)
{
    const uint8_t* record = payload - BtCoreEventRecord::kPayload;
    const uint16_t event = bytes::ReadLE16(record + HFEV_EVENT);
    AppDebugTraceAltA("ProcessHfEvent ==> %d\n", event);
    const auto channel = cookies::FromCookie<HfChannel>(bytes::ReadLE32(record + HFEV_CHANNEL));
    if (HfEventDelivered(event) && channel) {
        if (HfCallback callback = hfChannels.Find(channel.get()))
            callback(channel.get(), reinterpret_cast<const HfCallbackParms*>(record + HFEV_PARMS));
    }
    AppDebugTraceAltA("ProcessHfEvent <==\n");
}

#pragma once
// Audio gateway family: request opcodes and fields, and the class-3 event record.

#include "bt_records.h"

enum : uint32_t {
    HFG_REGISTER = 0x40000,
    HFG_DEREGISTER = 0x40001,
    HFG_CREATE_SERVICE_LINK = 0x40002,
    HFG_DISCONNECT_SERVICE_LINK = 0x40003,
    HFG_CREATE_AUDIO_LINK = 0x40004,
    HFG_DISCONNECT_AUDIO_LINK = 0x40005,
    HFG_SET_INDICATOR_VALUE = 0x40006,
    HFG_GET_INDICATOR_VALUE = 0x40007,
    HFG_IS_NREC_ENABLED = 0x40008,
    HFG_IS_INBAND_RING_ENABLED = 0x40009,
    HFG_IS_CALL_ID_NOTIFY_ENABLED = 0x4000A,
    HFG_IS_VOICE_REC_ACTIVE = 0x4000B,
    HFG_IS_CALL_WAITING_ACTIVE = 0x4000C,
    HFG_SET_SNIFF_EXIT_POLICY = 0x4000D,
    HFG_GET_SNIFF_EXIT_POLICY = 0x4000E,
    HFG_SET_MASTER_ROLE = 0x4000F,
    HFG_SEND_OK = 0x40010,
    HFG_SEND_ERROR = 0x40011,
    HFG_SEND_RING = 0x40012,
    HFG_SEND_CALL_LIST_RSP = 0x40013,
    HFG_SEND_CALLER_ID = 0x40014,
    HFG_SEND_SUBSCRIBER_NUMBER_RSP = 0x40015,
    HFG_SEND_NETWORK_OPERATOR_RSP = 0x40016,
    HFG_SEND_MIC_VOLUME = 0x40017,
    HFG_SEND_SPEAKER_VOLUME = 0x40018,
    HFG_SEND_RING_TONE_STATUS = 0x40019,
    HFG_CALL_WAITING = 0x4001B,
    HFG_ENABLE_VOICE_REC = 0x4001C,
    HFG_VOICE_TAG_RSP = 0x4001D,
    HFG_NO_CARRIER_RSP = 0x4001E,
    HFG_BUSY_RSP = 0x4001F,
    HFG_NO_ANSWER_RSP = 0x40020,
    HFG_DELAYED_RSP = 0x40021,
    HFG_BLACKLISTED_RSP = 0x40022,
    HFG_SEND_AT_RESPONSE = 0x40023,
    HFG_ENABLE_SNIFF_MODE = 0x40024,
    HFG_IS_SNIFF_MODE_ENABLED = 0x40025,
    HFG_REGISTER_HEADSET = 0x40026,
};

// Every request of the audio-gateway and hands-free families carries the channel at 8.
enum : size_t { HFREQ_CHANNEL = 8, HFREQ_ARG = 12 };

// The audio gateway's text requests. A text is copied into the request, a 32-bit field
// points at it within the request (the stack's own pointer, as the exports write it), and
// its length follows the longest text.
enum HfgRequest : size_t {
    HFGREQ_SECOND_BYTE = 13,         // after an indicator at HFREQ_ARG its value; a gain
    HFGREQ_LIST_INDEX = 12,          // SendCallListRsp
    HFGREQ_LIST_DIRECTION = 13,
    HFGREQ_LIST_STATE = 14,
    HFGREQ_LIST_MODE = 15,
    HFGREQ_LIST_MULTIPARTY = 16,
    HFGREQ_LIST_NUMBER_POINTER = 20,
    HFGREQ_LIST_TYPE = 24,
    HFGREQ_LIST_FINAL = 28,
    HFGREQ_LIST_NUMBER = 32,
    HFGREQ_LIST_NUMBER_LENGTH = 160,
    HFGREQ_TEXT_POINTER = 12,        // SendCallerId, SendSubscriberNumberRsp, CallWaiting
    HFGREQ_TEXT_TYPE = 16,           // the number's type (CallerId) or the first of two bytes
    HFGREQ_TEXT_SECOND = 17,
    HFGREQ_OPERATOR_MODE = 12,       // SendNetworkOperatorRsp: mode, format, then the pointer
    HFGREQ_OPERATOR_FORMAT = 13,
    HFGREQ_OPERATOR_POINTER = 16,
    HFGREQ_TEXT = 20,
    HFGREQ_TEXT_LENGTH = 148,
    HFGREQ_FLAG = 16,                // SendRingToneStatus, EnableVoiceRec
    HFGREQ_VOICE_TAG = 12,           // VoiceTagRsp
    HFGREQ_VOICE_TAG_LENGTH = 140,
    HFGREQ_AT_TEXT = 12,             // SendAtResponse
    HFGREQ_AT_LENGTH = 1036,
};

enum : size_t {
    HFG_NUMBER_MAX = 128,      // characters, without terminator
    HFG_NUMBER_WITH_NUL_MAX = 127,
    HFG_AT_MAX = 1024,
};

static_assert(HFGREQ_LIST_NUMBER_LENGTH == HFGREQ_LIST_NUMBER + HFG_NUMBER_MAX, "the length follows the number");
static_assert(HFGREQ_TEXT_LENGTH == HFGREQ_TEXT + HFG_NUMBER_MAX, "the length follows the text");
static_assert(HFGREQ_VOICE_TAG_LENGTH == HFGREQ_VOICE_TAG + HFG_NUMBER_MAX, "the length follows the number");
static_assert(HFGREQ_AT_LENGTH == HFGREQ_AT_TEXT + HFG_AT_MAX, "the length follows the response");

// Class-3 event record (record offsets).
enum HfgEventRecord : size_t {
    HFGEV_CHANNEL = 4,
    HFGEV_EVENT = 8,
    HFGEV_STATUS = 10,
    HFGEV_ERROR = 12,
    HFGEV_PARAM = 13,
    HFGEV_DATA = 114,
    HFGEV_DATA_SIZE = 1024,
    HFGEV_AT_LENGTH = 1138,
};

enum : uint8_t {
    HFG_EVENT_SERVICE_CONNECT_REQ = 0,
    HFG_EVENT_SERVICE_CONNECTED = 1,
    HFG_EVENT_SERVICE_DISCONNECTED = 2,
    HFG_EVENT_AUDIO_CONNECTED = 3,
    HFG_EVENT_AUDIO_DISCONNECTED = 4,
    HFG_EVENT_HANDSFREE_FEATURES = 5,
    HFG_EVENT_AUDIO_DATA = 6,
    HFG_EVENT_AUDIO_DATA_SENT = 7,
    HFG_EVENT_ANSWER_CALL = 9,
    HFG_EVENT_DIAL_NUMBER = 10,
    HFG_EVENT_MEMORY_DIAL = 11,
    HFG_EVENT_REDIAL = 12,
    HFG_EVENT_CALL_HOLD = 13,
    HFG_EVENT_HANGUP = 16,
    HFG_EVENT_LIST_CURRENT_CALLS = 17,
    HFG_EVENT_ENABLE_CALLER_ID = 18,
    HFG_EVENT_ENABLE_CALL_WAITING = 19,
    HFG_EVENT_GENERATE_DTMF = 20,
    HFG_EVENT_REPORT_MIC_VOLUME = 24,
    HFG_EVENT_REPORT_SPK_VOLUME = 25,
    HFG_EVENT_QUERY_NETWORK_OPERATOR = 26,
    HFG_EVENT_QUERY_SUBSCRIBER_NUMBER = 27,
    HFG_EVENT_ENABLE_EXTENDED_ERRORS = 28,
    HFG_EVENT_AT_COMMAND_DATA = 29,
    HFG_EVENT_RESPONSE_COMPLETE = 30,
    HFG_EVENT_HEADSET_BUTTON = 31,
};

// Whether an audio-gateway event value reaches the channel's callback.
constexpr bool HfgEventDelivered(uint32_t event)
{
    return event <= 31 && event != 6 && event != 7 && event != 8 && event != 14 && event != 15 &&
           !(event >= 21 && event <= 23);
}

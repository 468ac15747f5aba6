#pragma once
// SDP record family: request opcodes and fields, and the SDP result payload (event class 8).

#include "bt_records.h"

enum : uint32_t {
    SDP_CREATE_RECORD = 0x70001,
    SDP_ADD_ATTRIBUTE = 0x70002,
    SDP_COMMIT_RECORD = 0x70003,
    SDP_DELETE_RECORD = 0x70004,
    SDP_QUERY = 0x70005,
    SDP_KEEP_CLIENT_ALIVE = 0x70006,
    SDP_QUERY_CANCEL = 0x70007,
};

enum SdpRequest : size_t {
    SDPREQ_RECORD = 8,         // record handle; CreateRecord: the new handle in the reply
    SDPREQ_ATTRIBUTE_ID = 12,
    SDPREQ_VALUE_LENGTH = 14,
    SDPREQ_VALUE = 16,
    SDPREQ_DEVICE = 8,
    SDPREQ_KIND = 12,
    SDPREQ_PARMS = 13,
    SDPREQ_PARMS_LENGTH = 270,
    SDPREQ_CALLBACK = 272,
    SDPREQ_CONT_STATE = 276,   // 17 bytes: the length byte and up to 16 bytes
    SDPREQ_CONT_COUNT = 293,
    SDPREQ_CONTINUE = 296,
    SDPREQ_ADDRESS = 8,
    SDPREQ_KEEP_ALIVE = 16,
};

enum : size_t {
    SDP_PARMS_MAX = 256,
    SDP_VALUE_MAX = 2048,
    SDP_CONT_STATE_MAX = 17,   // length byte included
    SDP_RESPONSE_MAX = 2048,
};
enum : uint32_t { SDP_INVALID_RECORD = 0xFFFFFFFFu };
enum : uint8_t { SDP_KIND_SERVICE_SEARCH_ATTRIBUTE = 6 };

// SDP result payload (from record offset 4).
enum SdpPayload : size_t {
    SDPEV_RESULT = 2,          // BTEVENT_QUERY_ERR, BTEVENT_QUERY_FAILED; anything else a response
    SDPEV_COUNT = 4,           // big-endian
    SDPEV_BYTES = 6,
    SDPEV_CALLBACK = 264,
};
// Attribute bytes and continuation state must end before the echoed callback.
enum : size_t { SDPEV_FRAGMENT_MAX = SDPEV_CALLBACK - SDPEV_BYTES - SDP_CONT_STATE_MAX };

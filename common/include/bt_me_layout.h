#pragma once
// Management-entity family (request class 1): the request fields of its exports. The
// event payload (event class 0) is MePayload in bt_records.h. Offsets are in BtCoreRequest;
// one offset serves several exports where the stack reuses it.

#include "bt_records.h"

enum MeRequest : size_t {
    MEREQ_HANDLER = 8,            // a handler's cookie
    MEREQ_EVENT_MASK = 12,        // SetEventMask in, GetEventMask out
    MEREQ_ACCESS_CODE = 8,        // Inquiry: LAP, length and the most responses
    MEREQ_INQUIRY_LENGTH = 12,
    MEREQ_MAX_RESPONSES = 13,
    MEREQ_ADDRESS = 8,            // the remote device of most exports
    MEREQ_ADDRESS_VALUE = 14,     // the byte or word that follows the address (mode, role, state, feature, ...)
    MEREQ_NAME_PS_REP_MODE = 14,  // GetRemoteDeviceName: page-scan information, callback and token
    MEREQ_NAME_PS_MODE = 15,
    MEREQ_NAME_CLOCK_OFFSET = 16,
    MEREQ_NAME_CALLBACK = 20,
    MEREQ_NAME_TOKEN = 24,
    MEREQ_LOCAL_NAME = 8,         // SetLocalDeviceName: the bytes and their count
    MEREQ_LOCAL_NAME_LENGTH = 256,
    MEREQ_VALUE = 8,              // a byte or word of the exports with one value (class, role, mode, index, count)
    MEREQ_MAX_INTERVAL = 14,      // Hold, StartSniff; StartPark: the beacon's most and least
    MEREQ_MIN_INTERVAL = 16,
    MEREQ_SNIFF_ATTEMPT = 18,
    MEREQ_SNIFF_TIMEOUT = 20,
    MEREQ_ALL_BEACON_MAX = 8,     // StartParkAll: beacon limits in, parked count out
    MEREQ_ALL_BEACON_MIN = 10,
    MEREQ_PARKED = 12,
    MEREQ_ACCESS_MODE = 8,        // accessible modes: the mode and its four 16-bit scan values
    MEREQ_ACCESS_INFO = 10,
    MEREQ_DEVICE_ADDRESS = 12,    // GetBdAddr: the address of the handle at MEREQ_VALUE
    MEREQ_DEVICE_CLASS = 16,      // GetRemDevCOD, SetRemDevCOD; CheckRadioFeature and friends: the answer
    MEREQ_CHANNEL_MAP = 8,        // the 10-byte channel map, in and out
    MEREQ_FIRST_CHANNEL = 18,     // MarkAfhChannels; MarkWiFiChannel: the Wi-Fi channel
    MEREQ_LAST_CHANNEL = 19,
    MEREQ_MAP_WORD1 = 20,
    MEREQ_MAP_WORD2 = 24,
    MEREQ_TOKEN = 8,              // SendHciCommandSync: the token, the parameters and the command
    MEREQ_HCI_PARMS = 12,
    MEREQ_HCI_OPCODE = 260,
    MEREQ_HCI_PARM_LENGTH = 262,
    MEREQ_HCI_AWAITED_EVENT = 263,
    MEREQ_LINK_ADDRESS = 12,      // CreateLink, ForceDisconnect, CancelCreateLink: after the handler
    MEREQ_LINK_PS_REP_MODE = 18,  // CreateLink's page-scan information and whether it is given
    MEREQ_LINK_PS_MODE = 19,
    MEREQ_LINK_CLOCK_OFFSET = 20,
    MEREQ_LINK_PAGE_SCAN_GIVEN = 24,
    MEREQ_DISCONNECT_REASON = 18,
    MEREQ_DISCONNECT_FLAG = 20,
    MEREQ_EIR = 8,                // the 240 bytes of extended inquiry data in; the element out
    MEREQ_EIR_KIND = 248,
    MEREQ_EIR_NAME_LENGTH = 248,
    MEREQ_EIR_LIST_LENGTH = 249,
    MEREQ_EIR_COMPLETE = 252,
    MEREQ_COEX_VALUE = 8,         // SetCoexPriority: a value and nine words
    MEREQ_COEX_WORDS = 12,
};

// BtAccessModeInfo's four 16-bit values, from MEREQ_ACCESS_INFO.
enum MeAccessInfo : size_t {
    ACCESS_INQ_INTERVAL = 0,
    ACCESS_INQ_WINDOW = 2,
    ACCESS_PAGE_INTERVAL = 4,
    ACCESS_PAGE_WINDOW = 6,
    ACCESS_INFO_SIZE = 8,
};

enum : size_t {
    ME_HCI_PARMS_MAX = 248,
    ME_LOCAL_NAME_MAX = 248,
    ME_COEX_WORDS = 9,
    ME_EIR_ANSWER_SIZE = 248, // the stack clears this much from MEREQ_EIR before it answers
};

static_assert(MEREQ_HCI_OPCODE == MEREQ_HCI_PARMS + ME_HCI_PARMS_MAX, "the command follows the longest parameters");
static_assert(MEREQ_LOCAL_NAME_LENGTH == MEREQ_LOCAL_NAME + ME_LOCAL_NAME_MAX, "the count follows the longest name");
static_assert(MEREQ_COEX_WORDS + 4 * ME_COEX_WORDS <= sizeof(BtCoreRequest),
              "the words fit the request");

#pragma once
// Management-entity family (request class 1): the request opcodes and fields of its exports. The
// event payload (event class 0) is MePayload in bt_records.h. Offsets are in BtCoreRequest;
// one offset serves several exports where the stack reuses it.

#include "bt_records.h"

enum : uint32_t {
    ME_REGISTER_GLOBAL_HANDLER = 0x10000,
    ME_UNREGISTER_GLOBAL_HANDLER = 0x10001,
    ME_SET_EVENT_MASK = 0x10002,
    ME_GET_EVENT_MASK = 0x10003,
    ME_INQUIRY = 0x10004,
    ME_CANCEL_INQUIRY = 0x10005,
    ME_GET_REMOTE_DEVICE_NAME = 0x10006,
    ME_SET_LOCAL_DEVICE_NAME = 0x10007,
    ME_READ_LOCAL_BD_ADDR = 0x10008,
    ME_SET_CLASS_OF_DEVICE = 0x10009,
    ME_SET_CONNECTION_ROLE = 0x1000A,
    ME_GET_CURRENT_MODE = 0x1000B,
    ME_GET_CURRENT_ROLE = 0x1000C,
    ME_HOLD = 0x1000D,
    ME_START_SNIFF = 0x1000E,
    ME_STOP_SNIFF = 0x1000F,
    ME_START_PARK = 0x10010,
    ME_STOP_PARK = 0x10011,
    ME_START_PARK_ALL = 0x10012,
    ME_STOP_PARK_ALL = 0x10013,
    ME_SWITCH_ROLE = 0x10014,
    ME_SET_ACCESSIBLE_MODE_NC = 0x10015,
    ME_GET_ACCESSIBLE_MODE_NC = 0x10016,
    ME_GET_CUR_ACCESSIBLE_MODE = 0x10017,
    ME_SET_ACCESSIBLE_MODE_C = 0x10018,
    ME_GET_ACCESSIBLE_MODE_C = 0x10019,
    ME_GET_BD_ADDR = 0x1001A,
    ME_GET_REM_DEV_STATE = 0x1001B,
    ME_GET_REM_DEV_COD = 0x1001C,
    ME_GET_REM_DEV_ENCRYPT_STATE = 0x1001D,
    ME_GET_STACK_INIT_STATE = 0x1001E,
    ME_GET_BT_VERSION = 0x1001F,
    ME_GET_BT_FEATURES = 0x10020,
    ME_GET_CHANNEL_CLASSIFICATION = 0x10021,
    ME_SET_CHANNEL_CLASSIFICATION = 0x10022,
    ME_MARK_AFH_CHANNELS = 0x10023,
    ME_MARK_WIFI_CHANNEL = 0x10024,
    ME_SEND_HCI_COMMAND_SYNC = 0x10025,
    ME_CREATE_LINK = 0x10026,
    ME_FORCE_DISCONNECT_LINK_WITH_REASON = 0x10027,
    ME_CANCEL_CREATE_LINK = 0x10028,
    ME_GET_HCI_CONNECTION_HANDLE = 0x10029,
    ME_GET_NUM_LINKS = 0x1002A,
    ME_CHECK_RADIO_FEATURE = 0x1002B,
    ME_CHECK_REMOTE_FEATURE = 0x1002C,
    ME_CHECK_REMOTE_HOST_FEATURE = 0x1002D,
    ME_GET_EXT_INQ_REMOTE_DEVICE_NAME = 0x1002E,
    ME_GET_EXT_INQ_SERVICE_CLASS_LIST = 0x1002F,
    ME_SET_INQUIRY_MODE = 0x10030,
    ME_SET_REM_DEV_COD = 0x10031,
    ME_SET_COEX_PRIORITY = 0x10032,
    ME_GET_COEX_PRIORITY = 0x10033,
    ME_QUERY_PRODUCT_ID = 0x10034,
    ME_CHNG_PKT_TYPE = 0x10035,
    ME_SET_USB_DBG_STATE = 0x10036,
};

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
    MEREQ_COEX_VALUE = 8,         // SetCoexPriority: a value and eight words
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

// The role the role exports answer without a link, and by default when the request fails.
enum : uint8_t { ME_NO_ROLE = 3 };

enum : size_t {
    ME_HCI_PARMS_MAX = 248,
    ME_LOCAL_NAME_MAX = 248,
    ME_COEX_WORDS = 8,
    ME_EIR_ANSWER_SIZE = 248, // the stack clears this much from MEREQ_EIR before it answers
};

static_assert(MEREQ_HCI_OPCODE == MEREQ_HCI_PARMS + ME_HCI_PARMS_MAX, "the command follows the longest parameters");
static_assert(MEREQ_LOCAL_NAME_LENGTH == MEREQ_LOCAL_NAME + ME_LOCAL_NAME_MAX, "the count follows the longest name");
static_assert(MEREQ_COEX_WORDS + 4 * ME_COEX_WORDS <= sizeof(BtCoreRequest),
              "the words fit the request");

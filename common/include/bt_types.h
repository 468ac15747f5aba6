#pragma once
// Values and records shared by every caller of the Bluetooth stack. The numbers are fixed
// by the stack's kernel device.

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
typedef wchar_t bt_wchar;
#else
typedef char16_t bt_wchar;
#endif

typedef uint16_t BtStatus;

enum : BtStatus {
    BT_STATUS_SUCCESS = 0,
    BT_STATUS_FAILED = 1,
    BT_STATUS_PENDING = 2,
    BT_STATUS_DISCONNECT = 3,
    BT_STATUS_NO_LINK = 4,
    BT_STATUS_IN_USE = 5,
    BT_STATUS_NO_PROGRESS = 8,
    BT_STATUS_LINK_OK = 9,
    BT_STATUS_SDU_OVERRUN = 10,
    BT_STATUS_BUSY = 11,
    BT_STATUS_NO_RESOURCES = 12,
    BT_STATUS_NOT_FOUND = 13,
    BT_STATUS_DEVICE_NOT_FOUND = 14,
    BT_STATUS_CONNECTION_FAILED = 15,
    BT_STATUS_TIMEOUT = 16,
    BT_STATUS_NO_CONNECTION = 17,
    BT_STATUS_INVALID_PARM = 18,
    BT_STATUS_IN_PROGRESS = 19,
    BT_STATUS_RESTRICTED = 20,
    BT_STATUS_INVALID_TYPE = 21,
    BT_STATUS_HCI_INIT_ERR = 22,
    BT_STATUS_NOT_SUPPORTED = 23,
    BT_STATUS_SDP_CONT_STATE = 24,
    BT_STATUS_CANCELLED = 25,
    // answered by form-B exports while the library is closed; no name table names it
    BT_STATUS_CLOSED = 34,
};

typedef uint8_t BtEventType;

enum : BtEventType {
    BTEVENT_INQUIRY_RESULT = 1,
    BTEVENT_INQUIRY_COMPLETE = 2,
    BTEVENT_INQUIRY_CANCELED = 3,
    BTEVENT_LINK_CONNECT_IND = 4,
    BTEVENT_SCO_CONNECT_IND = 5,
    BTEVENT_LINK_DISCONNECT = 6,
    BTEVENT_LINK_CONNECT_CNF = 7,
    BTEVENT_LINK_CON_RESTRICT = 8,
    BTEVENT_MODE_CHANGE = 9,
    BTEVENT_ACCESSIBLE_CHANGE = 10,
    BTEVENT_AUTHENTICATED = 11,
    BTEVENT_ENCRYPTION_CHANGE = 12,
    BTEVENT_SECURITY_CHANGE = 13,
    BTEVENT_ROLE_CHANGE = 14,
    BTEVENT_SCO_DISCONNECT = 15,
    BTEVENT_SCO_CONNECT_CNF = 16,
    // pairing completion with the device address in data bytes 0 to 5; not named by any table
    BTEVENT_PAIRING_ADDRESS = 17,
    BTEVENT_NAME_RESULT = 30,
    BTEVENT_SCO_DATA_IND = 31,
    BTEVENT_SCO_DATA_CNF = 32,
    BTEVENT_LINK_CONNECT_REQ = 33,
    BTEVENT_LINK_ACCEPT_RSP = 34,
    BTEVENT_LINK_REJECT_RSP = 35,
    BTEVENT_COMMAND_COMPLETE = 36,
    BTEVENT_SCO_CONNECT_REQ = 37,
    BTEVENT_SCO_VSET_COMPLETE = 38,
    BTEVENT_SCO_STARTED = 39,
    BTEVENT_DEVICE_SELECTED = 40,
    BTEVENT_SCO_CONN_CHNG = 41,
    BTEVENT_ACCESS_APPROVED = 50,
    BTEVENT_ACCESS_DENIED = 51,
    BTEVENT_AUTHORIZATION_REQ = 52,
    BTEVENT_PIN_REQ = 53,
    BTEVENT_PAIRING_COMPLETE = 54,
    BTEVENT_AUTHENTICATE_CNF = 55,
    BTEVENT_ENCRYPT_COMPLETE = 56,
    BTEVENT_SECURITY3_COMPLETE = 57,
    BTEVENT_RETURN_LINK_KEYS = 58,
    BTEVENT_QUERY_RSP = 70,
    BTEVENT_QUERY_ERR = 71,
    BTEVENT_QUERY_FAILED = 72,
    BTEVENT_SELECT_DEVICE_REQ = 80,
    BTEVENT_DEVICE_ADDED = 81,
    BTEVENT_DEVICE_DELETED = 82,
    BTEVENT_ACL_DATA_NOT_ACTIVE = 99,
    BTEVENT_HCI_INIT_ERROR = 100,
    BTEVENT_HCI_INITIALIZED = 101,
    BTEVENT_HCI_FATAL_ERROR = 102,
    BTEVENT_HCI_DEINITIALIZED = 103,
    BTEVENT_HCI_FAILED = 104,
    BTEVENT_HCI_COMMAND_SENT = 105,
    BTEVENT_LINK_CREATE_CANCEL = 106,
};

typedef uint8_t BtErrorCode;

enum : BtErrorCode {
    BEC_NO_ERROR = 0,
    BEC_PAGE_TIMEOUT = 4,
    BEC_AUTHENTICATE_FAILURE = 5,
    BEC_USER_TERMINATED = 19,
    BEC_LOCAL_TERMINATED = 22,
    BEC_PAIRING_NOT_ALLOWED = 24,
    BEC_NOT_FOUND = 241,
    BEC_REQUEST_CANCELLED = 242,
};

// Profile service type of the profile manager.
typedef uint32_t _BtProfileType;

enum : _BtProfileType {
    ProfHidHost = 0,
    ProfSppServer = 1,
    ProfSppClient = 2,
    ProfDunClient = 3,
    ProfA2dpSrc = 4,
    ProfA2dpSnk = 5,
    ProfAvrcpTarget = 6,
    ProfPanUser = 8,
    ProfGroupNetwork = 9,
    ProfNetworkAccessPoint = 10,
    ProfHcrpClient = 11,
    ProfScoAG = 12,
    ProfScoHF = 13,
    ProfHcrpServer = 14,
    ProfFaxServer = 15,
    ProfFaxClient = 16,
    ProfAvrcpControl = 22,
};

#pragma pack(push, 1)
// 6-byte device address, byte 0 least significant.
struct _BD_ADDR {
    uint8_t addr[6];
};
#pragma pack(pop)
static_assert(sizeof(_BD_ADDR) == 6, "_BD_ADDR is 6 bytes");
typedef _BD_ADDR BD_ADDR;

struct BtEvent;
typedef void (*BtCallback)(const BtEvent* event);

// An event handler; caller-owned, valid while registered. The links belong to the library
// while the handler is registered.
struct _BtHandler {
    _BtHandler* next;
    _BtHandler* prev;
    BtCallback callback;
    uint32_t eventMask;
};

// A handler used for one BTME_CreateLink without registration carries these link marks.
#define BT_HANDLER_UNREGISTERED_NEXT reinterpret_cast<_BtHandler*>(uintptr_t(0xEEEEEEEEu))
#define BT_HANDLER_UNREGISTERED_PREV reinterpret_cast<_BtHandler*>(uintptr_t(0xFFFFFFFFu))

enum { BT_EVENT_DATA_SIZE = 260 };

// Where BtEvent::data holds what some events add after their first word (offsets in data).
enum BtEventData : size_t {
    BTEVDATA_VALUE = 4,     // disconnect reason, new mode, encryption mode, new role, link-key type
    BTEVDATA_INTERVAL = 6,  // mode change: the interval (16 bits)
    BTEVDATA_LINK_KEY = 5,  // pairing complete: the link key
    BTEVDATA_NUMERIC = 4,   // passkey notify and request: the number (32 bits)
    BTEVDATA_SP_MODE = 8,   // user confirm, passkey: the simple-pairing mode
};

// What a handler's callback receives; owned by the library, valid during the callback.
struct BtEvent {
    BtEventType eType;
    BtErrorCode errCode;
    _BtHandler* handler;
    uint8_t data[BT_EVENT_DATA_SIZE];
};

// An HCI command or remote-name request; caller-owned until its completion is delivered.
struct _MeCommandToken {
    uint32_t reserved[7];
    BtCallback callback;
    _BD_ADDR remoteAddr;
    uint8_t psRepMode;   // on a name completion: the name's length in bytes
    uint8_t psMode;
    uint16_t clockOffset;
    const uint8_t* name; // on a name completion: the UTF-8 name in the library's event buffer
    uint8_t reserved2[4];
    uint16_t hciOpcode;
    uint8_t parmLen;
    uint8_t reserved3;
    const uint8_t* parms;
    uint8_t awaitedEvent;
    uint8_t reserved4[3];
    uint16_t completionWord;
    uint8_t completionByte1;
    uint8_t completionByte2;
    const uint8_t* returnedData;
    uint8_t reserved5[4];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(_BtHandler) == 16, "32-bit _BtHandler");
static_assert(sizeof(BtEvent) == 268, "32-bit BtEvent");
static_assert(sizeof(_MeCommandToken) == 76, "32-bit _MeCommandToken");
#endif

// WBTME_ stack-event masks by stack-event code. Stack events BTEVENT_SCO_CONNECT_REQ and
// BTEVENT_DEVICE_SELECTED reach every callback; codes without a mask reach none.
enum : uint32_t {
    BTME_MASK_EVERY = 0,
    BTME_MASK_INQUIRY_RESULT = 0x1,
    BTME_MASK_INQUIRY_COMPLETE = 0x2,
    BTME_MASK_INQUIRY_CANCELED = 0x4,
    BTME_MASK_LINK_CONNECT_IND = 0x8,
    BTME_MASK_LINK_DISCONNECT = 0x20,
    BTME_MASK_LINK_CONNECT_CNF = 0x40,
    BTME_MASK_LINK_CON_RESTRICT = 0x80, // code 8's bit by the pattern of codes 1 to 11; no code maps to it
    BTME_MASK_AUTHENTICATED = 0x400,
    BTME_MASK_LINK_REJECT_RSP = 0x10000000u,
    BTME_MASK_SCO_STARTED = 0x20000000u,
    BTME_MASK_PRESENCE = 0x40000000u, // presence indications and BTEVENT_SCO_CONN_CHNG
    BTME_MASK_COMMAND_COMPLETE = 0x80000000u,
};

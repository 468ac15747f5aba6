#pragma once
// The object-push front end's values: transfer-mode slots, sides, completion codes, its
// timer, its sink and the string and dialog ids it uses.

#include "filetransfer/ft_types.h"

#include <cstdint>

// The bits are the file-transfer front end's; object push adds TRANS_OPBUSY.
enum : uint32_t {
    TRANS_OPBUSY = 0x100,
    TRANS_OPCLIENT_PUT = 0x111,
    TRANS_OPCLIENT_EXCHANGE = 0x112,
    TRANS_OPSERVER_SEND_REQUEST = 0x21,
    TRANS_OPSERVER_SEND = 0x121,
    TRANS_OPSERVER_RECV_REQUEST = 0x22,
    TRANS_OPSERVER_RECV = 0x122,
};

// The side an event belongs to (the status of Wait and ProgressUpdate, the wParam of the
// completion messages).
enum : int32_t { OP_SIDE_NONE = 0, OP_SIDE_CLIENT = 1, OP_SIDE_SERVER = 3 };

// Completion codes (lParam of WM_OPP_COMPLETE_FAILED; its wParam is OppCompletionWParam).
enum : int32_t { OP_CODE_SUCCESS = 0, OP_CODE_FAILED = 1, OP_CODE_ABORTED = 25 };

enum : unsigned { ID_OPP_RETRY_TIMER = 500, OPP_RETRY_MS = 1000 };
enum : unsigned { OP_SINK_ID = 203 };
// The main window's device-disconnect command.
enum : unsigned { ID_CMD_DEVICE_DISCONNECT = 32817 };

// The file record's attributes for a business card.
enum : uint32_t { OP_CARD_ATTRIBUTES = 128 };

// The object-push events (dispatch ids of _IObjectPushEvents).
enum : int32_t { OP_EVENT_RECEIVE_REQUEST = 1, OP_EVENT_COMPLETE = 2, OP_EVENT_PROGRESS = 3 };

// The name of an incoming request for our business card.
constexpr const wchar_t* kOpCardRequest = L"text/x-vCard";
// The name of a card exchange's record.
constexpr const wchar_t* kOpExchangeName = L"getvcard";
// The card offered to a requesting device, in the inbox.
constexpr const wchar_t* kOpOfferedCard = L"mycard.vcf";

enum : unsigned {
    IDD_OP_SELECT_CONTACT = 115,
    IDD_OP_PUSH_PERMISSION = 375,
    IDD_OP_IMPORT_VCARD = 376,
    IDC_OP_CONTACT_TEXT = 1096,
    IDC_OP_CONTACT_LIST = 1097,
    IDC_OP_SEND_MY_CARD = 1098,
    IDI_OP_CONTACT = 291,
};

enum : unsigned {
    IDS_OP_NAME_COLUMN = 101,
    IDS_OP_INBOX_NOT_SET = 61217,
    IDS_OP_BRIDGE_NOT_LOADED = 50251,
    IDS_OP_BRIDGE_NO_NAME = 50250,
    IDS_OP_BRIDGE_INVALID = 50252,
    IDS_OP_SELECT_A_CONTACT = 50253,
    IDS_OP_OPERATION_FAILED = 50243,
    IDS_OP_INIT_FAILED = 61204,
    IDS_OP_OUTLOOK_INIT_FAILED = 61218,
    IDS_OP_NO_CONTACTS = 61224,
    IDS_OP_CONTACTS_UNREAD = 61223,
    IDS_OP_WARNING = 61225,
    IDS_OP_ACCEPT_FILE = 61274,
    IDS_OP_HINT = 61314,
    IDS_OP_NOT_ALLOWED = 50227,
    IDS_OP_OUTLOOK_EXPRESS = 50288,
    IDS_OP_OUTLOOK = 50289,
    IDS_OP_IMPORT_INTO = 50290,
    IDS_OP_IN_PROGRESS = 50274,
};

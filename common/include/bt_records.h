#pragma once
// The two records exchanged with the stack's kernel device, and its control codes.

#include "bt_types.h"
#include "byte_layout.h"

enum : uint32_t {
    IOCTL_BTSTACK_READ_EVENT = 0x222C00,
    IOCTL_BTSTACK_REQUEST = 0x222C04,
    IOCTL_BTSTACK_STOP = 0x222C08,
};

// {3BBB61A4-CE61-4B79-9D27-018A974B0CB3}
#define BTSTACK_DEVICE_INTERFACE_TEXT "{3BBB61A4-CE61-4B79-9D27-018A974B0CB3}"

// Request classes of the opcode (class << 16 | function number).
enum BtRequestClass : uint32_t {
    BTREQ_ME = 0x1,
    BTREQ_SEC = 0x3,
    BTREQ_HFG = 0x4,
    BTREQ_HF = 0x5,
    BTREQ_WBTME = 0x6,
    BTREQ_SDP = 0x7,
    BTREQ_RFCOMM = 0x9,
    BTREQ_DDB = 0xA,
    BTREQ_AVRCP = 0xB,
    BTREQ_PMGR = 0xC,
};

constexpr uint32_t BtOpcode(uint32_t requestClass, uint32_t function) { return requestClass << 16 | function; }

// Event classes of the event record.
enum BtEventClass : uint8_t {
    BTEVCLASS_ME = 0,
    BTEVCLASS_SEC = 2,
    BTEVCLASS_HFG = 3,
    BTEVCLASS_HF = 4,
    BTEVCLASS_AVRCP = 5,
    BTEVCLASS_RFCOMM = 6,
    BTEVCLASS_STACK = 7,
    BTEVCLASS_SDP = 8,
    BTEVCLASS_PMGR = 9,
};

// 2064 bytes, the same layout going in and coming back.
struct BtCoreRequest : bytes::Record<2064> {
    enum : size_t { kOpcode = 0, kStatus = 4, kArgs = 8, kArgsSize = 2056 };
    uint32_t opcode() const { return u32(kOpcode); }
    BtStatus status() const { return u16(kStatus); }
};
static_assert(sizeof(BtCoreRequest) == 2064, "BtCoreRequest is 2064 bytes");

// 4116 bytes; a class processor is handed a pointer to the payload at offset 4.
struct BtCoreEventRecord : bytes::Record<4116> {
    enum : size_t { kClass = 0, kPayload = 4, kPayloadSize = 4104, kAddress = 4108 };
    uint8_t eventClass() const { return u8(kClass); }
};
static_assert(sizeof(BtCoreEventRecord) == 4116, "BtCoreEventRecord is 4116 bytes");

// Management-entity payload (event class 0), offsets from the payload start (record offset 4).
enum MePayload : size_t {
    ME_TYPE = 0,
    ME_ERROR = 1,
    ME_HANDLER = 4,            // the caller's handler, echoed
    ME_INQUIRY_RESULT = 8,     // INQUIRY_RESULT: the 260-byte inquiry result
    ME_TOKEN = 8,              // COMMAND_COMPLETE: the command's token
    ME_NAME_LENGTH = 8,        // NAME_RESULT
    ME_NAME = 9,
    ME_COMPLETION_WORD = 12,
    ME_COMPLETION_BYTE1 = 14,
    ME_COMPLETION_BYTE2 = 15,
    ME_DATA = 16,              // every other type; COMMAND_COMPLETE: the returned bytes
    ME_NAME_CALLBACK = 260,
    ME_NAME_TOKEN = 264,
    ME_ENCRYPT_MODE = 316,
    ME_DISCONNECT_REASON = 317,
    ME_MODE = 318,
    ME_INTERVAL = 320,
    ME_ROLE = 322,
};

// The 260-byte inquiry result, offsets from its start.
enum InquiryResultLayout : size_t {
    INQ_ADDRESS = 0,
    INQ_PS_REP_MODE = 6,
    INQ_PS_MODE = 7,
    INQ_CLOCK_OFFSET = 8,
    INQ_CLASS_OF_DEVICE = 12,
    INQ_RSSI = 16,
    INQ_EIR = 17,
    INQ_EIR_SIZE = 240,
    INQ_MODE = 257,
    INQ_RESULT_SIZE = 260,
};

// RFCOMM events (class 6), record offsets.
enum RfEventLayout : size_t {
    RF_EVENT_CODE = 4,
    RF_STATUS = 6,
    RF_DATA_LENGTH = 12,
    RF_DATA = 16,
    RF_CALLBACK = 2060,
    RF_EXTRA = 2064,
};

// Stack events (class 7), record offsets.
enum StackEventLayout : size_t {
    STACK_EVENT_CODE = 4,
    STACK_EVENT_ERROR = 5,
    STACK_EVENT_PARAM = 8,
    STACK_EVENT_DATA = 12,
    STACK_PRESENCE_FLAG = 16, // presence indications: 0 present, 1 not present
};

// Stack event code of the presence indications.
enum : uint8_t { STACK_EVENT_PRESENCE = BTEVENT_SCO_CONN_CHNG };

// The stack's description of one known device, copied out whole.
enum : size_t { BT_DEVICE_RECORD_SIZE = 284 };

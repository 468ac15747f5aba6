#pragma once
// Device-database family (request class 0xA) and the raw stack-event and HCI access family
// (request class 6): their request opcodes and fields, in BtCoreRequest. The stack-event payload
// (event class 7) is StackEventLayout in bt_records.h; its codes are numbered as BtEventType.

#include "bt_records.h"

enum : uint32_t {
    DDB_QUERY_START = 0xA0001,
    DDB_QUERY_NEXT = 0xA0002,
    DDB_INQUIRE = 0xA0003,
    DDB_BIND_TO_ACL = 0xA0004,       // the link events follow as stack events
    DDB_UNBIND_FROM_ACL = 0xA0005,
    DDB_FIND_DEVICE = 0xA0006,
    DDB_GET_DEVICE_INFO = 0xA0007,
    DDB_ADD_DEVICE = 0xA0008,
};

// DDB_ADD_DEVICE for an address the stack already knew; the handle is valid as with 0.
enum : BtStatus { DDB_ALREADY_KNOWN = 33 };

enum DdbRequest : size_t {
    DDBREQ_QUERY = 8,            // QueryStart, QueryNext: the five query words
    DDBREQ_QUERY_POSITION = 20,  // the stack's position: query words 3 and 4
    DDBREQ_QUERY_RECORD = 28,    // the device record found
    DDBREQ_VALUE = 8,            // a device handle or value (Inquire: 16 bits)
    DDBREQ_DEVICE_RECORD = 12,   // GetDeviceInfo: the device record
    DDBREQ_ADDRESS = 8,          // AddDevice: the address, a parameter and the handle out
    DDBREQ_ADD_PARAM = 16,
    DDBREQ_ADDED_HANDLE = 20,
};

enum : size_t { DDB_QUERY_WORDS = 5, DDB_POSITION_WORD = 3 };

static_assert(DDBREQ_QUERY_POSITION == DDBREQ_QUERY + 4 * DDB_POSITION_WORD, "the position is query words 3 and 4");
static_assert(DDBREQ_QUERY_RECORD == DDBREQ_QUERY + 4 * DDB_QUERY_WORDS, "the record follows the query");
static_assert(DDBREQ_QUERY_RECORD + BT_DEVICE_RECORD_SIZE <= sizeof(BtCoreRequest), "the record fits the reply");

enum : uint32_t {
    WB_START_EVENTS = 0x60001,       // the first WBTME_ registration: the stack starts sending stack events
    WB_STOP_EVENTS = 0x60002,        // the last one leaves: it stops
    WB_SET_EVENT_MASK = 0x60003,     // the combined mask of the registrations changed
    WB_HCI_READ_RSSI = 0x60004,
    WB_SEND_HCI_COMMAND_SYNC = 0x60006,
    WB_SEND_HCI_COMMAND_ASYNC = 0x60007, // the completion follows as stack event BTEVENT_COMMAND_COMPLETE
};

enum StackEventRequest : size_t {
    WBREQ_MASK = 8,        // the combined event mask
    WBREQ_CONNECTION = 8,  // HciReadRssi
    WBREQ_HCI_OPCODE = 8,  // SendHciCommandSync and Async: the command, its length, its parameters, a value
    WBREQ_HCI_LENGTH = 10,
    WBREQ_HCI_PARMS = 12,
    WBREQ_HCI_VALUE = 260,
};

enum : size_t { WB_HCI_PARMS_MAX = 248 };
static_assert(WBREQ_HCI_VALUE == WBREQ_HCI_PARMS + WB_HCI_PARMS_MAX, "the value follows the longest parameters");

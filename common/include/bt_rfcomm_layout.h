#pragma once
// RFCOMM family: request opcodes and fields (packed without alignment), and the RFCOMM
// event record (event class 6).

#include "bt_records.h"

enum : uint32_t {
    RF_REGISTER_USER = 0x90001,
    RF_DEREGISTER_USER = 0x90002,
    RF_DEREGISTER_SERVICE = 0x90004,
    RF_CLOSE_CHANNEL = 0x90006,
    RF_ACCEPT_CHANNEL = 0x90007,
    RF_REJECT_CHANNEL = 0x90008,
    RF_SEND_DATA = 0x90009,
    RF_FRAME_SIZE = 0x9000A,
    RF_SET_MODEM_STATUS = 0x9000B,
    RF_SET_LINE_STATUS = 0x9000C,
    RF_REQUEST_PORT_SETTINGS = 0x9000D,
    RF_ACCEPT_PORT_SETTINGS = 0x9000E,
    RF_REQUEST_PORT_STATUS = 0x9000F,
    RF_SEND_PORT_SETTINGS = 0x90010,
    RF_ADVANCE_CREDIT = 0x90011,
    RF_CREDIT_FLOW_ENABLED = 0x90012,
    RF_REGISTER_SERVER_CHANNEL_EX = 0x90013,
    RF_OPEN_CLIENT_CHANNEL_EX = 0x90014,
    RF_QUERY_FOR_PROFILE = 0x90015,
    RF_ADD_SERVICE_RECORD = 0x90016,
    RF_OBEX_SNIFFER_ON = 0x90017,
    RF_OBEX_SNIFFER_OFF = 0x90018,
    RF_REMOTE_DEVICE = 0x9001B,
};

enum RfRequest : size_t {
    RFREQ_CALLBACK = 8,
    RFREP_USER = 12,
    RFREQ_USER = 8,
    RFREQ_CHANNEL = 8,
    RFREQ_SERVICE_VALUE = 12,
    RFREQ_DATA = 9,
    RFREQ_DATA_LENGTH = 2052,
    RFREQ_DATA_VALUE = 2056,
    RFREP_FRAME_SIZE = 10,
    RFREQ_STATUS = 9,          // modem status (16 bits), line status (8 bits), credits
    RFREQ_PORT_WORD1 = 10,
    RFREQ_PORT_WORD2 = 14,
    RFREQ_SERVER_WORDS = 12,   // three words at 12, 16, 20
    RFREQ_SERVER_INOUT = 24,
    RFREP_SERVER_CHANNEL = 28,
    RFREQ_SERVER_WORD = 32,
    RFREQ_SERVER_BYTE = 36,
    RFREQ_CLIENT_WORDS = 12,   // five words at 12 .. 28
    RFREP_CLIENT_CHANNEL = 32,
    RFREQ_CLIENT_WORD = 36,
    RFREQ_CLIENT_BYTE = 40,
    RFREQ_QUERY_FIRST = 16,
    RFREQ_QUERY_SECOND = 12,
    RFREQ_QUERY_THIRD = 20,
    RFREQ_QUERY_FOURTH = 24,
    RFREQ_RECORD_WORD1 = 8,
    RFREQ_RECORD_WORD2 = 12,
    RFREQ_RECORD_TEXT1 = 16,   // three texts of 100 UTF-16 characters at 16, 216, 416
    RFREP_RECORD_HANDLE = 616,
    RFREP_REMOTE_ADDRESS = 9,
};

enum : size_t {
    RF_SEND_MAX = 2043,        // SendData refuses 2044 and more
    RF_RECORD_TEXT_CHARS = 100,
    RF_RECORD_TEXT_BYTES = 200,
};

// RFCOMM event codes; RFEVENT_DATA and those listed after it carry extra data.
enum : uint8_t {
    RFEVENT_OPEN = 1,          // a channel is open (status 0) or could not be opened
    RFEVENT_CLOSED = 2,
    RFEVENT_OPEN_IND = 3,      // a remote device opens a local server channel: accept or reject
    RFEVENT_DATA = 5,
    RFEVENT_PORT_SETTINGS = 8,
    RFEVENT_PORT_STATUS = 9,
    RFEVENT_PORT_SETTINGS_CNF = 11,
    RFEVENT_MODEM_STATUS = 12,
    RFEVENT_LINE_STATUS = 14,
    RFEVENT_SERVICE_FOUND = 70,
};

// Record offsets of the class-6 event.
enum RfEvent : size_t {
    RFEV_CODE = 4,
    RFEV_STATUS = 6,
    RFEV_STACK_WORD = 8,
    RFEV_LENGTH = 12,
    RFEV_INLINE = 16,
    RFEV_AREA1 = 20,           // event 70: pointers to the three 200-byte areas
    RFEV_CALLBACK = 2060,
    RFEV_EXTRA = 2064,
    RFEV_AREA_SIZE = 200,
};
// The inline area ends where the callback address begins.
enum : size_t { RF_INLINE_MAX = RFEV_CALLBACK - RFEV_INLINE };
static_assert(RF_INLINE_MAX == 2044, "inline area of 2044 bytes");

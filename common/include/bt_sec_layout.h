#pragma once
// Security family: request opcodes and fields, the stored device record and the security
// payload of the event record (event class 2).

#include "bt_records.h"

enum : uint32_t {
    SEC_REGISTER_PAIRING_HANDLER = 0x30000,
    SEC_REGISTER_AUTHORIZE_HANDLER = 0x30001,
    SEC_AUTHORIZE_SERVICE = 0x30002,
    SEC_SET_PIN = 0x30004,
    SEC_AUTHENTICATE_LINK = 0x30005,
    SEC_SET_LINK_ENCRYPTION = 0x30006,
    SEC_ENABLE_SECURITY_MODE3 = 0x30007,
    SEC_DISABLE_SECURITY_MODE3 = 0x30008,
    SEC_DELETE_DEVICE_RECORD = 0x3000A,
    SEC_FIND_DEVICE_RECORD = 0x3000B,
    SEC_ENUM_DEVICE_RECORDS = 0x3000C,
    SEC_ADD_DEVICE_RECORD = 0x3000D,
    SEC_USER_CONFIRM = 0x3000E,
    SEC_OOB_DATA_RECEIVED = 0x3000F,
    SEC_GET_LOCAL_OOB_DATA = 0x30010,
    SEC_SET_AUTH_REQUIREMENTS = 0x30011,
    SEC_GET_AUTH_REQUIREMENTS = 0x30012,
    SEC_GET_SIMPLE_PAIRING_MODE = 0x30013,
    SEC_SET_BONDING_MODE = 0x30014,
    SEC_GET_BONDING_MODE = 0x30015,
    SEC_SET_IO_CAPABILITIES = 0x30016,
    SEC_GET_IO_CAPABILITIES = 0x30017,
};

// Request fields (offsets in BtCoreRequest).
enum SecRequest : size_t {
    SECREQ_HANDLER = 8,
    SECREQ_ADDRESS = 8,
    SECREQ_VALUE = 8,          // auth requirements, bonding mode, io capabilities, index
    SECREQ_RECORD = 8,         // AddDeviceRecord: the 32 bytes; OobDataReceived: the 39 bytes
    SECREQ_MODE3_VALUE = 12,
    SECREQ_GRANT = 16,
    SECREQ_LINK_HANDLER = 16,
    SECREQ_TRUST = 20,
    SECREQ_ENCRYPT_MODE = 20,
    SECREQ_THIRD = 24,
    SECREQ_PIN = 14,
    SECREQ_PIN_LENGTH = 269,
    SECREQ_PIN_TYPE = 270,
    SECREQ_PIN_REFUSE = 272,
    SECREQ_CONFIRM_ACCEPT = 14,
    SECREQ_CONFIRM_SECOND = 15,
    SECREP_VALUE = 8,          // value exports: the byte at reply 8
    SECREP_ENUM_RECORD = 12,
    SECREP_FIND_RECORD = 16,
};

enum : size_t { SEC_PIN_MAX = 255, SEC_OOB_DATA_SIZE = 39 };

// The PIN type that keeps the paired device as trusted.
enum : uint8_t { SEC_PIN_SAVE_TRUSTED = 2 };

// Defaults of the value exports when no answer is read.
enum : uint8_t { SEC_DEFAULT_AUTH = 0, SEC_DEFAULT_SP_MODE = 0, SEC_DEFAULT_BONDING = 4, SEC_DEFAULT_IO_CAPS = 3 };

// The stack's stored security record of a device.
struct BtDeviceRecord : bytes::Record<32> {
    enum : size_t { kAddress = 0, kTrusted = 8, kLinkKey = 12, kKeyType = 28, kLinkKeySize = 16 };
};
static_assert(sizeof(BtDeviceRecord) == 32, "BtDeviceRecord is 32 bytes");

// Out-of-band pairing data: nine 32-bit words, a 16-bit word and a byte.
struct BtOobData : bytes::Record<39> {};
static_assert(sizeof(BtOobData) == 39, "BtOobData is 39 bytes");

// Security payload (from record offset 4).
enum SecPayload : size_t {
    SECEV_TYPE = 0,
    SECEV_ERROR = 1,
    SECEV_HANDLER = 4,
    SECEV_DATA = 8,
    SECEV_KEY_TYPE = 316,      // PAIRING_COMPLETE
    SECEV_KEY = 317,           // PAIRING_COMPLETE, 16 bytes
    SECEV_NUMERIC = 316,       // types 61, 62: 32-bit numeric value
    SECEV_SP_MODE = 320,       // types 60, 61, 62
};

// Simple-pairing event types.
enum : BtEventType {
    BTEVENT_USER_CONFIRM_REQ = 60,
    BTEVENT_PASSKEY_NOTIFY = 61,
    BTEVENT_PASSKEY_REQ = 62,
};

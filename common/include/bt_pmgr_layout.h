#pragma once
// Profile manager family: request opcodes and fields, the configuration, status and event
// records, and the class-9 event payload.

#include "bt_records.h"

enum : uint32_t {
    PMGR_SERVICE_CREATE = 0xC0001,
    PMGR_SERVICE_DESTROY = 0xC0002,
    PMGR_SET_CONFIGURATION = 0xC0003,
    PMGR_GET_CONFIGURATION = 0xC0004,
    PMGR_SERVICE_ENABLE = 0xC0005,
    PMGR_SERVICE_DISABLE = 0xC0006,
    PMGR_GET_NUM_SERVICES = 0xC0007,
    PMGR_GET_SERVICE_BY_INDEX = 0xC0008,
    PMGR_REGISTER_MONITOR = 0xC0009,
    PMGR_UNREGISTER_MONITOR = 0xC000A,
    PMGR_SERVICE_CONNECT = 0xC000B,
    PMGR_SERVICE_DISCONNECT = 0xC000C,
    PMGR_SERVICE_GET_STATUS = 0xC000D,
    PMGR_SERVICE_PAUSE = 0xC000E,
    PMGR_SERVICE_RESUME = 0xC000F,
    PMGR_SERVICE_GET_LAST_CONNECT = 0xC0010,
};

enum PmgrRequest : size_t {
    PMREQ_ID = 8,
    PMREQ_TYPE = 12,
    PMREQ_DETACH = 16,
    PMREQ_CONFIG = 12,         // 564 bytes
    PMREQ_INDEX = 12,
    PMREQ_CALLBACK = 12,
    PMREQ_CONTEXT = 16,
    PMREQ_CONNECT = 12,        // 552 bytes
    PMREP_ID = 8,
    PMREP_COUNT = 12,
    PMREP_CONFIG = 12,
    PMREP_STATUS = 12,         // 816 bytes
    PMREP_ADDRESS = 12,
};

enum : uint8_t {
    PMGREVENT_PROFILE_ENABLED = 1,
    PMGREVENT_PROFILE_DISABLED = 2,
    PMGREVENT_PROFILE_CONNECT_CNF = 3,
    PMGREVENT_PROFILE_DISCONNECT = 4,
    PMGREVENT_PROFILE_STATUS = 5,
    PMGREVENT_PRINT_DATA = 6,
    PMGREVENT_PLAYER_EVENT = 7,
};

// 564 bytes, little-endian; bytes the suite does not interpret stay as received.
struct _BtServiceConfig : bytes::Record<564> {
    enum : size_t {
        kType = 0, kEnabled = 4, kRemoteAddress = 12, kServiceName = 496, kServiceNameSize = 64,
        kPeerClass = 560, kConnectParms = 12, kConnectParmsSize = 552,
    };
};
static_assert(sizeof(_BtServiceConfig) == 564, "_BtServiceConfig is 564 bytes");

// 816 bytes, what PMGR_ServiceGetStatus returns.
struct BtServiceStatus : bytes::Record<816> {
    enum : size_t {
        kConnections = 0, kConnectionList = 2, kConnectionSize = 8, kMaxConnections = 20,
        kConnectionAddress = 0, kConnectionClass = 6, // within a connection entry
        kResourceName = 162, kResourceNameBytes = 130,
        kPanCount = 292, kPanTable = 293, kPanEntrySize = 26,
        kPanAddress = 0, kPanIpv4 = 6, kPanIpv6 = 10, // within a PAN entry
        kStreamA = 292, kStreamB = 296,
    };
};
static_assert(sizeof(BtServiceStatus) == 816, "BtServiceStatus is 816 bytes");

// 820 bytes, what the monitor callback receives.
struct PmgrEvent : bytes::Record<820> {
    enum : size_t { kCode = 0, kStatus = 2, kBody = 4, kAddress = 4, kPeerClass = 10 };
};
static_assert(sizeof(PmgrEvent) == 820, "PmgrEvent is 820 bytes");

// The top byte of a disconnect's service id that names one connection of a server: bits 3 to
// 7 the sum of the peer's address bytes modulo 32, bits 0 to 2 the peer's index in the
// server's connection table modulo 8. 0 (no selector) drops every connection.
enum : uint32_t { PMGR_SELECTOR_SHIFT = 24 };
inline uint8_t PmgrConnectionSelector(const uint8_t* address, unsigned index)
{
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += address[i];
    return uint8_t(((sum % 32) << 3) | (index % 8));
}

// Record offsets of the class-9 event.
enum PmgrEventRecord : size_t {
    PMEV_SERVICE_ID = 4,
    PMEV_CALLBACK = 8,
    PMEV_CONTEXT = 12,
    PMEV_EVENT = 16,
};

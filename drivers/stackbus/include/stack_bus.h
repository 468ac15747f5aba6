#pragma once
// The outside stack's bus-driver interfaces, obtained by IRP_MN_QUERY_INTERFACE on a
// profile service's device node. Each is the standard interface header, then the stack's
// function table (slots count from 0; the profile-service interface has its open function
// before the table). Every slot answers a 16-bit stack status; 2 and 19 mean accepted, the
// answer comes later by callback. Records the drivers hand to the stack live until they are
// deregistered. These are in-process records, kept in the native layout.

#include "kernel/km.h"

#include <cstdint>

namespace stackbus {

typedef uint16_t BtStatus;
enum : BtStatus {
    kSuccess = 0,
    kFailed = 1,
    kPending = 2,
    kInUse = 5,
    kBusy = 11,
    kNoResources = 12,
    kNotFound = 13,
    kDeviceNotFound = 14,
    kTimeout = 16,
    kNoConnection = 17,
    kInvalidParameter = 18,
    kInProgress = 19,
    kNotSupported = 23,
    kCancelled = 25,
};

// The drivers' reading of a stack status: 2 and 19 mean the answer comes later.
inline NTSTATUS StatusFromStack(BtStatus status)
{
    switch (status) {
    case kSuccess: return STATUS_SUCCESS;
    case kPending:
    case kInProgress: return STATUS_PENDING;
    case kNoResources: return STATUS_INSUFFICIENT_RESOURCES;
    case kNotFound:
    case kDeviceNotFound: return STATUS_NOT_FOUND;
    case kTimeout: return STATUS_TIMEOUT;
    case kInvalidParameter: return STATUS_INVALID_PARAMETER;
    case kCancelled: return STATUS_CANCELLED;
    default: return STATUS_UNSUCCESSFUL;
    }
}

constexpr size_t kProfileInfoBytes = 564;
constexpr size_t kServiceConfigBytes = 552;
constexpr size_t kServiceConfigOffset = 12;
constexpr size_t kStateRecordBytes = 816;
constexpr size_t kHidRecordBytes = 472;

enum ProfileType : uint32_t {
    ProfHidHost = 0,
    ProfA2dpSrc = 4,
    ProfA2dpSnk = 5,
    ProfHcrpClient = 11,
    ProfHcrpServer = 14,
};

// {1B340A07-550B-456d-ABF3-0B8AC6B212CA}
constexpr km::Guid GUID_BTPROFILE_DEVICE_CLASS = {0x1B340A07, 0x550B, 0x456D, {0xAB, 0xF3, 0x0B, 0x8A, 0xC6, 0xB2, 0x12, 0xCA}};

struct InterfaceHeader {
    uint16_t Size;
    uint16_t Version;
    void* Context;
    void (*InterfaceReference)(void* context);
    void (*InterfaceDereference)(void* context);
};

struct ListEntry {
    ListEntry* Flink;
    ListEntry* Blink;
};
inline bool IsLinked(const ListEntry& e) { return e.Flink && e.Flink != &e; }

// ---- StackIf92CE5343: the profile service of this device node
using ConnectRequestProc = BtStatus (*)(void* driverContext, const uint8_t* configuration552);
using DisconnectRequestProc = BtStatus (*)(void* driverContext);
using QueryStateProc = BtStatus (*)(void* driverContext, uint8_t* state816);
struct ProfileCallbacks {
    ConnectRequestProc connectRequest;
    DisconnectRequestProc disconnectRequest;
    QueryStateProc queryState;
};
// the A2DP driver's callbacks: the profile service's three, then hold and release audio
struct AudioCallbacks {
    ProfileCallbacks profile;
    BtStatus (*holdAudio)(void* driverContext);
    BtStatus (*releaseAudio)(void* driverContext);
};
struct ProfileServiceTable {
    void* slot0;
    BtStatus (*RegisterCallbacks)(void* context, uint32_t serviceId, const ProfileCallbacks* callbacks, void* driverContext);
    BtStatus (*DeregisterCallbacks)(void* context, uint32_t serviceId);
    BtStatus (*ReadProfileInfo)(void* context, uint32_t serviceId, uint8_t* info564);
    BtStatus (*ReportProfileInfo)(void* context, uint32_t serviceId, const uint8_t* info564, uint32_t reason);
    BtStatus (*Connected)(void* context, uint32_t serviceId, const uint8_t* address, uint16_t serviceClass);
    BtStatus (*Disconnected)(void* context, uint32_t serviceId, const uint8_t* address, uint16_t serviceClass);
    BtStatus (*ReportState)(void* context, uint32_t serviceId, const uint8_t* state816);
    BtStatus (*ServerEnded)(void* context, uint32_t serviceId);
};
struct StackIf92CE5343 {
    InterfaceHeader header;
    uint32_t (*Open)(void* context); // the service id, 0xFFFFFFFF for none
    const ProfileServiceTable* table;
};

// ---- StackIf2333542F: connections
struct ConnectionTable {
    void* slots0to10[11];
    BtStatus (*ConnectionHandle)(void* context, const uint8_t* configuration552, void** connection); // 11
    void* slots12to35[24];
    BtStatus (*RemoteAddress)(void* context, void* connection, uint8_t* address); // 36
    void* slots37to44[8];
    BtStatus (*HidQueryReady)(void* context); // 45
};
struct StackIf2333542F {
    InterfaceHeader header;
    const ConnectionTable* table;
};

// ---- StackIfD0E118CC: the baseband link
struct LinkRecord;
using LinkCallback = void (*)(LinkRecord* record, uint8_t event, BtStatus status, void* data);
struct LinkRecord {
    ListEntry entries[2]; // the stack's lists
    LinkCallback callback;
    void* driverContext;
    uint8_t reserved[32];
};
struct LinkTable {
    void* slot0;
    BtStatus (*Register)(void* context, LinkRecord* record, LinkCallback callback, void* driverContext); // 1
    BtStatus (*Deregister)(void* context, LinkRecord* record);                                         // 2
    BtStatus (*Hold)(void* context, LinkRecord* record, const uint8_t* address);                      // 3
    BtStatus (*Release)(void* context, LinkRecord* record);                                            // 4
    void* slots5to7[3];
    BtStatus (*LinkConnection)(void* context, LinkRecord* record, void** connection); // 8
};
struct StackIfD0E118CC {
    InterfaceHeader header;
    const LinkTable* table;
};

// Events of the HCRP client, server and HID services: code at 0, status at 2, pointer at 8.
struct EventRecord {
    uint8_t code;
    uint8_t reserved;
    uint16_t status;
    uint16_t length;
    uint16_t result; // the HCRP result code of a control response (1 success)
    void* data;
};
static_assert(offsetof(EventRecord, status) == 2 && offsetof(EventRecord, data) == 8, "event record");

// Packet record of an HCRP send (88 bytes; the stack owns all but the data fields).
struct PacketRecord {
    uint8_t stackArea[16];
    union {
        const uint8_t* data;
        uint64_t dataSlot;
    };
    uint16_t length;
    uint8_t zero;
    uint8_t stackTail[61];
};
static_assert(sizeof(PacketRecord) == 88 && offsetof(PacketRecord, length) == 24 && offsetof(PacketRecord, zero) == 26,
              "packet record");

// ---- StackIfAC5A7D49: HCRP client
struct ClientRecord;
using ClientCallback = void (*)(ClientRecord* record, const EventRecord* event);
struct ClientRecord {
    ListEntry entries[2];
    ClientCallback callback;
    void* driverContext;
    uint8_t reserved[32];
};
enum HcrpPdu : uint16_t { CR_GetLPTStatus = 5, CR_Get1284ID = 6, CR_SoftReset = 7, CR_HardReset = 8 };
struct ClientTable {
    void* slot0;
    BtStatus (*Register)(void* context, ClientRecord* record, uint16_t serviceClass, ClientCallback callback, void* driverContext);
    BtStatus (*Deregister)(void* context, ClientRecord* record);
    BtStatus (*Open)(void* context, ClientRecord* record, void* connection);
    void* slot4;
    BtStatus (*Send)(void* context, ClientRecord* record, PacketRecord* packet);
    // parameters in the PDU's byte order (big-endian)
    BtStatus (*Control)(void* context, ClientRecord* record, uint16_t pdu, const uint8_t* parameters, uint16_t length);
    BtStatus (*Close)(void* context, ClientRecord* record);
};
struct StackIfAC5A7D49 {
    InterfaceHeader header;
    const ClientTable* table;
};

// ---- StackIf956E18AE: HCRP server
struct ServerRecord;
using ServerCallback = void (*)(ServerRecord* record, const EventRecord* event);
struct ServerRecord {
    ListEntry entries[2];
    ServerCallback callback;
    void* driverContext;
    const uint8_t* sdpIdElement;
    uint32_t sdpIdLength;
    uint8_t mode;
    uint8_t reserved[31];
};
struct ServerTable {
    void* slot0;
    BtStatus (*Register)(void* context, ServerRecord* record, uint16_t serviceClass, ServerCallback callback, void* driverContext);
    BtStatus (*Deregister)(void* context, ServerRecord* record);
    void* slots3to4[2];
    BtStatus (*Accept)(void* context, ServerRecord* record, void* request); // 5
    void* slot6;
    BtStatus (*Credit)(void* context, ServerRecord* record, uint32_t bytes); // 7
    void* slot8;
    BtStatus (*Answer)(void* context, ServerRecord* record, uint16_t pdu, uint16_t hcrpStatus, const uint8_t* data,
                       uint16_t length); // 9
    void* slot10;
    BtStatus (*Close)(void* context, ServerRecord* record); // 11
};
struct StackIf956E18AE {
    InterfaceHeader header;
    const ServerTable* table;
};

// ---- StackIf87D4515E: one-shot timers
struct TimerRecord;
using TimerCallback = void (*)(TimerRecord* record, void* driverContext);
struct TimerRecord {
    ListEntry entry;
    uint8_t reserved[32];
};
struct TimerTable {
    void* slot0;
    BtStatus (*OneShot)(void* context, TimerRecord* record, uint32_t milliseconds, TimerCallback callback, void* driverContext);
};
struct StackIf87D4515E {
    InterfaceHeader header;
    const TimerTable* table;
};

// ---- StackIf9E8C8CBA: HID host
struct HidStackRecord; // the stack's 976-byte record of one HID connection, owned by the driver
using HidCallback = void (*)(void* stackRecord, const EventRecord* event);
constexpr size_t kHidStackRecordBytes = 976;
constexpr size_t kHidControlBytes = 40;
constexpr size_t kHidTransferBytes = 72;
struct HidTable {
    void* slot0;
    BtStatus (*Connect)(void* context, void* stackRecord, const uint8_t* address);  // 1
    BtStatus (*Accept)(void* context, void* stackRecord, void* connection);          // 2
    BtStatus (*Reject)(void* context, void* stackRecord, void* connection);          // 3
    BtStatus (*Control)(void* context, void* stackRecord, uint8_t* control40);       // 4
    void* slot5;
    BtStatus (*Disconnect)(void* context, void* stackRecord);                        // 6
    BtStatus (*Register)(void* context, void* stackRecord, HidCallback callback);    // 7
    BtStatus (*Deregister)(void* context, void* stackRecord);                        // 8
    BtStatus (*HidRecord)(void* context, void* stackRecord, const uint8_t* address); // 9
    void* slot10;
    BtStatus (*OutputReport)(void* context, void* stackRecord, uint8_t* transfer72); // 11
    void* slots12to15[4];
    BtStatus (*Up)(void* context, void* stackRecord); // 16
};
struct StackIf9E8C8CBA {
    InterfaceHeader header;
    const HidTable* table;
};

// ---- StackIf3E9779C9: held by the HID driver, no slot used
struct StackIf3E9779C9 {
    InterfaceHeader header;
    const void* table;
};

// ---- StackIfD1313C41: the AVDTP endpoint of the A2DP driver
// The driver owns a 520-byte stream record (the first argument of every slot and of every
// stream event); byte 16 is the endpoint type, 0 source, 1 sink.
constexpr size_t kStreamRecordBytes = 520;
constexpr size_t kStreamEndpointTypeOffset = 16;

// codec information: type at 0 (0 SBC), element length at 1, pointer to the elements at 8
struct CodecInfo {
    uint8_t codecType;
    uint8_t length;
    uint8_t reserved[6];
    uint8_t* elements;
};

// a stream event: code at 0, length at 2 (media packets), error at 6, data at 8
struct StreamEvent {
    uint8_t code;
    uint8_t reserved1;
    uint16_t length;
    uint16_t reserved2;
    uint8_t error;
    uint8_t reserved3;
    void* data;
};
static_assert(offsetof(StreamEvent, length) == 2 && offsetof(StreamEvent, error) == 6 &&
                  offsetof(StreamEvent, data) == 8,
              "stream event");

// a media packet handed to the send slot (8096 bytes; the driver fills the data fields)
constexpr size_t kMediaDataBytes = 7948;
struct MediaPacket {
    ListEntry entry;
    uint8_t* data; // the packet's own payload area
    uint16_t length;
    uint16_t frameLength; // sending: SBC frame length; receiving: bytes per frame
    uint8_t stackArea[100];
    void* completionSink;
    uint32_t pcmBytes;
    uint32_t reserved;
    uint8_t payload[kMediaDataBytes];
    uint8_t tail[4];
};
#if defined(__x86_64__) || defined(_WIN64)
static_assert(offsetof(MediaPacket, data) == 16 && offsetof(MediaPacket, length) == 24 &&
                  offsetof(MediaPacket, frameLength) == 26 && offsetof(MediaPacket, completionSink) == 128 &&
                  offsetof(MediaPacket, pcmBytes) == 136 && offsetof(MediaPacket, payload) == 144 &&
                  sizeof(MediaPacket) == 8096,
              "media packet");
#endif

using StreamEventProc = void (*)(void* streamRecord, const StreamEvent* event);
// stream states of slot 22 the driver relies on
enum : uint8_t { kStreamConfigurable = 1, kStreamStreaming = 3 };
struct AvdtpTable {
    void* slots0to1[2];
    BtStatus (*Register)(void* context, void* stream, const CodecInfo* local, StreamEventProc callback); // 2
    BtStatus (*Deregister)(void* context, void* stream);                                                 // 3
    void* slot4;
    BtStatus (*Connect)(void* context, void* stream, const uint8_t* address);                  // 5
    BtStatus (*SetConfiguration)(void* context, void* stream, const CodecInfo* configuration); // 6
    BtStatus (*ConfigurationAnswer)(void* context, void* stream, uint8_t error, uint8_t category); // 7
    BtStatus (*Abort)(void* context, void* stream);                                            // 8
    BtStatus (*Start)(void* context, void* stream);                                            // 9
    BtStatus (*OpenAnswer)(void* context, void* stream, uint8_t error, uint8_t category);      // 10
    BtStatus (*Suspend)(void* context, void* stream);                                          // 11
    void* slot12;
    BtStatus (*ReconfigureAnswer)(void* context, void* stream, uint8_t error, uint8_t category); // 13
    void* slot14;
    BtStatus (*SecurityAnswer)(void* context, void* stream, const uint8_t* data, uint16_t length); // 15
    void* slots16to17[2];
    BtStatus (*Send)(void* context, void* stream, MediaPacket* packet, void* codecState); // 18
    uint16_t (*MediaMtu)(void* context, void* stream);                                    // 19
    void* slot20;
    // the media packet header's length (RTP), read from the packet with an 80-byte scratch area
    uint16_t (*ParseMediaHeader)(void* context, uint8_t* scratch80, const uint8_t* packet, uint16_t length); // 21
    uint8_t (*StreamState)(void* context, void* stream);                                                   // 22
    void* slot23;
    BtStatus (*LocalCapabilities)(void* context, void* stream, CodecInfo* capabilities); // 24
    void* slots25to27[3];
    BtStatus (*Close)(void* context, void* stream); // 28
    void* slot29;
    BtStatus (*RemoteDevice)(void* context, void* stream, void** connection); // 30
};
struct StackIfD1313C41 {
    InterfaceHeader header;
    const AvdtpTable* table;
};

#if defined(__x86_64__) || defined(_WIN64)
static_assert(sizeof(StackIf92CE5343) == 48, "profile-service interface");
static_assert(sizeof(StackIf2333542F) == 40 && sizeof(StackIfD0E118CC) == 40 && sizeof(StackIfAC5A7D49) == 40 &&
                  sizeof(StackIf956E18AE) == 40 && sizeof(StackIf87D4515E) == 40 && sizeof(StackIf9E8C8CBA) == 40 &&
                  sizeof(StackIf3E9779C9) == 40 && sizeof(StackIfD1313C41) == 40,
              "interfaces");
#endif

struct InterfaceId {
    const char* name;
    km::Guid guid;
    uint16_t size;
    uint16_t version;
};
constexpr InterfaceId kProfileService = {"StackIf92CE5343", {0x92CE5343, 0xFCB6, 0x4B60, {0x88, 0x08, 0x61, 0x03, 0xFB, 0xD1, 0xA4, 0x0A}}, sizeof(StackIf92CE5343), 3};
constexpr InterfaceId kConnection = {"StackIf2333542F", {0x2333542F, 0x72FE, 0x44D7, {0x8C, 0x68, 0x41, 0xB3, 0xED, 0x59, 0xDE, 0xDA}}, sizeof(StackIf2333542F), 2};
constexpr InterfaceId kLink = {"StackIfD0E118CC", {0xD0E118CC, 0x9BFD, 0x4FF1, {0xBD, 0x6F, 0x9B, 0xD8, 0xC9, 0x7E, 0x4E, 0x39}}, sizeof(StackIfD0E118CC), 1};
constexpr InterfaceId kAvdtp = {"StackIfD1313C41", {0xD1313C41, 0x4A00, 0x4053, {0xBF, 0x84, 0x7F, 0x82, 0xD5, 0x2D, 0x75, 0x8A}}, sizeof(StackIfD1313C41), 2};
constexpr InterfaceId kHcrpClient = {"StackIfAC5A7D49", {0xAC5A7D49, 0x9BEA, 0x42A4, {0x93, 0x41, 0xCD, 0x58, 0x56, 0xC9, 0x36, 0x8C}}, sizeof(StackIfAC5A7D49), 1};
constexpr InterfaceId kHcrpServer = {"StackIf956E18AE", {0x956E18AE, 0x67B2, 0x4AED, {0xA9, 0xAD, 0x5C, 0x76, 0x95, 0x64, 0xFA, 0xF5}}, sizeof(StackIf956E18AE), 1};
constexpr InterfaceId kTimer = {"StackIf87D4515E", {0x87D4515E, 0xAA01, 0x4755, {0x89, 0x2F, 0x95, 0xF2, 0x29, 0x14, 0xD5, 0xB8}}, sizeof(StackIf87D4515E), 1};
constexpr InterfaceId kHid = {"StackIf9E8C8CBA", {0x9E8C8CBA, 0xE85A, 0x41AC, {0xA8, 0x3B, 0x0B, 0x94, 0xE3, 0x8B, 0xEB, 0x63}}, sizeof(StackIf9E8C8CBA), 1};
constexpr InterfaceId kHidHeld = {"StackIf3E9779C9", {0x3E9779C9, 0x9A2F, 0x4747, {0x9A, 0x82, 0xB9, 0x07, 0x82, 0x35, 0x07, 0xD1}}, sizeof(StackIf3E9779C9), 1};

// Queries one interface from the device stack below `top` and takes a reference on it.
inline NTSTATUS QueryStackInterface(km::DeviceObject* top, const InterfaceId& id, void* iface)
{
    return km::QueryInterface(top, id.guid, id.size, id.version, iface);
}

inline void DereferenceInterface(InterfaceHeader* header)
{
    if (header->InterfaceDereference)
        header->InterfaceDereference(header->Context);
    header->InterfaceDereference = nullptr;
    header->Context = nullptr;
}

} // namespace stackbus

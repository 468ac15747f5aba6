#pragma once
// The GOEP libraries' interface: GoepLink, GoepPrint and GoepImage export the same functions
// by ordinal (GoepPrint adds 73 to 75). A caller embeds one registration record per role,
// whose first word is the role's event callback; the library keeps the record's address
// while the role is registered and hands it back in every event. Events come on the
// library's own thread, which may be called back from inside a callback.
//
// Every record here is in-process (native layout); the 32-bit sizes are asserted below.

#include "byte_layout.h"

#include <cstddef>
#include <cstdint>

extern "C" {

struct GoepEvent;
typedef void (*GoepEventCallback)(GoepEvent* event);

// Results: 0 success, 2 pending, anything else a failure.
enum : uint16_t { GOEP_OK = 0, GOEP_FAILED = 1, GOEP_PENDING = 2, GOEP_NOT_CONNECTED = 4, GOEP_IN_USE = 5,
                  GOEP_BUSY = 11, GOEP_NO_RESOURCES = 12, GOEP_INVALID = 18 };

// Event types (byte 0 of the event).
enum : uint8_t {
    GOEP_EV_START = 1,         // an operation starts (server)
    GOEP_EV_CONTINUE = 2,      // continue needed: answer with 66 (client) or 48 (server)
    GOEP_EV_AUTH_CHALLENGE = 3,
    GOEP_EV_AUTH_RESPONSE = 4,
    GOEP_EV_HEADER = 5,        // a header arrived: headerId, headerValue/headerLength or number
    GOEP_EV_PUT_ANSWER = 6,    // a put is about to be answered (server)
    GOEP_EV_OBJECT_WANTED = 7, // the request's name (and type) are known: accept with 46 (server)
    GOEP_EV_OBJECT_WANTED_AGAIN = 8,
    GOEP_EV_COMPLETE = 9,
    GOEP_EV_ABORTED = 10,      // response code in `response`
    GOEP_EV_TRANSPORT_UP = 11,
    GOEP_EV_TRANSPORT_DOWN = 12,
    GOEP_EV_CONNECT_FAILED = 14,
};

// Operations (byte 1 of the event).
enum : uint8_t { GOEP_OP_NONE = 0, GOEP_OP_CONNECT = 1, GOEP_OP_DISCONNECT = 2, GOEP_OP_PUT = 3,
                 GOEP_OP_DELETE = 4, GOEP_OP_GET = 5, GOEP_OP_SETPATH = 6, GOEP_OP_ABORT = 7 };

// The object-store table: body bytes move only through it. read and write answer an OBEX
// response code (0x20 success); length gives an object's whole size.
struct GoepStoreFunctions {
    uint8_t (*read)(void* object, uint8_t* buffer, uint16_t length);
    uint8_t (*write)(void* object, const uint8_t* buffer, uint16_t length);
    uint32_t (*length)(void* object);
};

struct GoepTarget {
    const uint8_t* data;
    uint16_t length;
};

// What a client answers a server's authentication challenge with: its CONNECT carries the
// digest of the last challenge's nonce, ':' and the password while this is attached.
struct GoepAuthResponse {
    const uint8_t* password;
    uint8_t passwordLength;
    const uint8_t* userId; // or null
    uint8_t userIdLength;
};

struct GoepClientFields {
    GoepEventCallback callback;
    void* session;   // the library's, while registered
    const GoepAuthResponse* authResponse; // or null
};
// 128 bytes: the rest belongs to the library.
struct GoepClientRecord : GoepClientFields {
    uint8_t reserved[128 - sizeof(GoepClientFields)];
};

enum { GOEP_MAX_TARGETS = 4, GOEP_MAX_SERVICE_RECORD = 1024, GOEP_MAX_ATTRIBUTES = 16 };

// A server's own SDP record, published in place of the simple record of its class: entries in
// ascending attribute order, each value as SDP data elements (big-endian). 12 bytes an entry in
// 32-bit code, 16 in 64-bit.
#pragma pack(push, 4)
struct GoepSdpAttribute {
    uint16_t id;
    uint16_t length;
    const uint8_t* value;
    uint32_t reserved;
};
#pragma pack(pop)
struct GoepSdpAttributeTable {
    uint32_t count;  // 0: the simple record of the server's class
    uint32_t mask;   // 0x00100000
    GoepSdpAttribute entries[GOEP_MAX_ATTRIBUTES];
};
enum : uint8_t { GOEP_CHANNEL_GIVEN = 1, GOEP_CHANNEL_ANY = 2 };

struct GoepServerFields {
    GoepEventCallback callback;
    void* session;                       // the library's, while registered
    GoepTarget targets[GOEP_MAX_TARGETS];
    uint32_t targetCount;
    uint16_t serviceClass;               // published in the server's SDP record
    uint8_t channel;                     // RFCOMM server channel, 0: the library chooses
    uint8_t channelMode;                 // 1 the given channel, 2 any
    uint16_t tcpPort;                    // also listen on 127.0.0.1:port when non-zero
    GoepSdpAttributeTable attributes;    // GoepPrint: the record published for this server
};
// 1336 bytes: the rest belongs to the library.
struct GoepServerRecord : GoepServerFields {
    uint8_t reserved[1336 - sizeof(GoepServerFields)];
};

enum { GOEP_NAME_CHARS = 256, GOEP_TYPE_CHARS = 64 };

struct GoepEventFields {
    uint8_t type;
    uint8_t operation;
    uint16_t complete;          // the whole request has arrived (server put, delete, get)
    void* record;               // the registration record
    uint8_t response;           // OBEX response of an aborted or failed operation
    uint8_t headerId;
    uint16_t headerLength;      // byte-sequence and unicode headers
    const uint8_t* headerValue; // valid during the callback only
    uint32_t headerNumber;      // one- and four-byte headers
    uint32_t objectLength;      // Length header of the request; a server sets the length to send
    uint16_t name[GOEP_NAME_CHARS]; // server: the request's Name header, UTF-16, zero-terminated
};
// Client events: 556 bytes.
struct GoepClientEvent : GoepEventFields {
    uint8_t reserved[556 - sizeof(GoepEventFields)];
};
// Server events: 1336 bytes, with the request's Type header.
struct GoepServerEventFields : GoepEventFields {
    char typeText[GOEP_TYPE_CHARS];
};
struct GoepServerEvent : GoepServerEventFields {
    uint8_t reserved[1336 - sizeof(GoepServerEventFields)];
};
struct GoepEvent : GoepEventFields {};

// Given to the transport connect (69).
struct ObexTransportAddress {
    uint8_t kind;              // 4: Bluetooth
    uint8_t reserved0[3];
    uint8_t address[6];
    uint8_t reserved1[10];
    const uint8_t* sdpRequest; // a service-search-attribute request
    uint16_t sdpLength;
    uint8_t queryType;         // 6
};
enum : uint8_t { GOEP_TRANSPORT_BLUETOOTH = 4, GOEP_QUERY_SERVICE_SEARCH_ATTRIBUTE = 6 };

// The object of a PUT (62) or GET (63).
struct GoepObjectRequest {
    const uint16_t* name;  // UTF-16, zero-terminated, or null
    const char* type;      // or null
    void* object;          // handed to the store functions
    uint32_t length;       // PUT: the body's total length
};

// The challenge GoepPrint sends (74): its nonce is the MD5 digest of the challenge string.
struct GoepAuthChallenge {
    uint8_t options;           // the challenge's options (1: the user id is asked)
    const uint8_t* challenge;
    uint8_t challengeLength;
    const uint8_t* realm;      // or null
    uint8_t realmLength;
};

// The exports, by ordinal.
uint16_t GOEP_RegisterServer(GoepServerRecord* record, const GoepStoreFunctions* store);     // 41
uint16_t GOEP_DeregisterServer(GoepServerRecord* record);                                   // 43
uint16_t GOEP_ServerAbort(GoepServerRecord* record, uint8_t response);                      // 45
uint16_t GOEP_ServerAccept(GoepServerRecord* record, void* object);                         // 46
uint16_t GOEP_ServerContinue(GoepServerRecord* record);                                     // 48
int GOEP_GetConnectionInfo(void* record, uint8_t* info);                                     // 51
int GOEP_ServerQueueHeader(GoepServerRecord* record, uint8_t id, const void* data, uint16_t length); // 52
uint16_t GOEP_ServerTpDisconnect(GoepServerRecord* record);                                 // 55
uint16_t GOEP_RegisterClient(GoepClientRecord* record, const GoepStoreFunctions* store);     // 56
uint16_t GOEP_DeregisterClient(GoepClientRecord* record);                                   // 58
uint16_t GOEP_Connect(GoepClientRecord* record, const GoepTarget* target);                  // 60
uint16_t GOEP_Disconnect(GoepClientRecord* record);                                         // 61
uint16_t GOEP_Push(GoepClientRecord* record, const GoepObjectRequest* request);             // 62
uint16_t GOEP_Pull(GoepClientRecord* record, const GoepObjectRequest* request);             // 63
uint16_t GOEP_ClientAbort(GoepClientRecord* record);                                        // 65
uint16_t GOEP_ClientContinue(GoepClientRecord* record);                                     // 66
uint16_t GOEP_TpConnect(GoepClientRecord* record, const ObexTransportAddress* address);     // 69
uint16_t GOEP_TpDisconnect(GoepClientRecord* record);                                       // 70
// Unicode headers take UTF-16 units (length in bytes, terminator included); four-byte
// headers a native uint32; one-byte headers one byte.
int GOEP_ClientQueueHeader(GoepClientRecord* record, uint8_t id, const void* data, uint16_t length); // 71
// GoepPrint only.
uint8_t GOEP_GetChannel(int, int);                                                          // 73
// Answers the server's current request with Unauthorized and the challenge; non-zero failure.
uint16_t GOEP_AuthChallenge(void* record, int, const GoepAuthChallenge* challenge);          // 74
// Whether the peer's answer matches the last challenge with this password; non-zero verified.
int GOEP_AuthVerify(void* record, const char* password, uint16_t length);                   // 75

} // extern "C"

// The connection information (51): a byte record, the peer's address at 12.
namespace goep {
enum : size_t { CONN_INFO_SIZE = 20, CONN_INFO_ADDRESS = 12 };
using ConnectionInfo = bytes::Record<CONN_INFO_SIZE>;
} // namespace goep

static_assert(sizeof(GoepSdpAttribute) == 8 + sizeof(void*), "SDP attribute entry: 12 bytes, 16 in 64-bit code");

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(GoepClientRecord) == 128, "client registration record");
static_assert(sizeof(GoepServerRecord) == 1336, "server registration record");
static_assert(sizeof(GoepClientEvent) == 556, "client event");
static_assert(sizeof(GoepServerEvent) == 1336, "server event");
static_assert(offsetof(GoepEventFields, record) == 4, "registration record at 4");
static_assert(sizeof(GoepSdpAttribute) == 12 && offsetof(GoepSdpAttribute, value) == 4, "SDP attribute entry");
static_assert(offsetof(GoepEventFields, response) == 8, "response code at 8");
static_assert(offsetof(ObexTransportAddress, kind) == 0 && offsetof(ObexTransportAddress, address) == 4 &&
                  offsetof(ObexTransportAddress, sdpRequest) == 20 && offsetof(ObexTransportAddress, sdpLength) == 24 &&
                  offsetof(ObexTransportAddress, queryType) == 26,
              "transport address");
#endif

#pragma once
// BppApi: Basic Printing over GoepPrint, as sender (the PC prints on a printer) and as printer
// (the PC takes print jobs). The application owns one record per role, registers one callback
// per role and is told everything through `BppEvent` codes; the library starts no thread and
// every event comes on GoepPrint's thread.
//
// The records are in-process (native layout); the application and the library share them.
// The exports may be called from any thread: the module's state (pool, job list, channel
// states) is changed under one lock that is never held across a GoepPrint call made from an
// application thread, since such a call waits for GoepPrint's thread, which may be delivering
// an event under that lock.

#include "goep_interface.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// Statuses: GoepPrint's (0 success, 1 failure, 2 pending, 4 not connected, 5 already
// registered, 11 busy, 12 no resources, 18 invalid parameter).
typedef uint16_t BppStatus;

typedef uint16_t BppOperation;
enum : uint16_t {
    BPP_OP_SIMPLE_PUSH = 0x0001,
    BPP_OP_SIMPLE_REFERENCE_PUSH = 0x0002,
    BPP_OP_CREATE_JOB = 0x0004,
    BPP_OP_SEND_DOCUMENT = 0x0008,
    BPP_OP_SEND_REFERENCE = 0x0010,
    BPP_OP_GET_JOB_ATTRIBUTES = 0x0020,
    BPP_OP_GET_PRINTER_ATTRIBUTES = 0x0040,
    BPP_OP_CANCEL_JOB = 0x0080,
    BPP_OP_GET_EVENT = 0x0100,
    BPP_OP_CREATE_PRECISE_JOB = 0x0200,
    BPP_OP_GET_MARGINS = 0x0400,
    BPP_OP_SOAP_UNKNOWN = 0x1000,     // a SOAP request whose action is not yet known
    BPP_OP_CONNECTION = 0x2000,       // connect or disconnect of a channel
    BPP_OP_REFERENCED_OBJECT = 0x4000,
    BPP_OP_SOAP_MASK = 0x07E4,
};

typedef uint8_t BppEvent;
enum : uint8_t {
    BPP_EVENT_DATA_REQ = 1,          // the object being sent needs bytes: fill buffer, set length
    BPP_EVENT_DATA_IND = 2,          // bytes of a received object
    BPP_EVENT_RESPONSE_COMPLETE = 3, // a SOAP response (or one GetEvent document), zero-terminated
    BPP_EVENT_COMPLETE = 4,          // status 0; 3 when the transport went down
    BPP_EVENT_CONNECT_FAILED = 5,
    BPP_EVENT_ABORTED = 6,           // status: the OBEX response code
    BPP_EVENT_SERVER_DATA_REQ = 0x81, // as 1; the length asked must be given exactly
    BPP_EVENT_SERVER_DATA_IND = 0x82,
    BPP_EVENT_REQUEST_IND = 0x83,     // accept or refuse the request from inside the callback
    BPP_EVENT_SERVER_COMPLETE = 0x84,
    BPP_EVENT_SERVER_ABORTED = 0x86,
    BPP_EVENT_CONTINUE = 0x87,        // call BPP_ServerContinue
};

// Channel ids: 1 to 3 the sender's, 0x81 to 0x83 the printer's.
enum : uint8_t {
    BPP_SENDER_JOB = 1,
    BPP_SENDER_STATUS = 2,
    BPP_SENDER_REFERENCED_OBJECTS = 3,
    BPP_PRINTER_JOB = 0x81,
    BPP_PRINTER_STATUS = 0x82,
    BPP_PRINTER_REFERENCED_OBJECTS = 0x83,
};

// Channel states.
enum : uint8_t {
    BPP_STATE_REGISTERED = 1,
    BPP_STATE_CONNECTING = 2,
    BPP_STATE_CONNECTED = 3,
    BPP_STATE_JOB_CREATED = 4,
    BPP_STATE_SENDING = 5,
    BPP_STATE_PUT_COMPLETED = 8,
    BPP_STATE_FAILED = 9,
};

// Channel flags.
enum : uint8_t {
    BPP_FLAG_CHALLENGE_REQUIRED = 0x02, // printer
    BPP_FLAG_PEER_VERIFIED = 0x04,      // printer
    BPP_FLAG_CHALLENGE_TO_SEND = 0x08,  // printer
    BPP_FLAG_CHALLENGE_RECEIVED = 0x10,
    BPP_FLAG_ANSWERED_ONCE = 0x20,
    BPP_FLAG_AUTH_INFO_SET = 0x40,
};

enum {
    BPP_NAME_BYTES = 516,     // a request's UTF-16 name, without its two zero bytes
    BPP_TYPE_BYTES = 255,     // a request's narrow type, without its zero
    BPP_JOB_NAME_BYTES = 520, // a job's UTF-16 document name
    BPP_JOB_TYPE_BYTES = 256,
    BPP_PARAMS_BYTES = 255,   // the Application Parameters gathering buffer
    BPP_AUTH_BYTES = 20,      // password, user id, realm: each below this length
    BPP_SDP_QUERY_BYTES = 21,
    BPP_POOL_SIZE = 4,
};

// Caller-owned; also the document descriptor of a push.
struct BppJob {
    BppJob* next;
    BppJob* prev;
    uint16_t name[BPP_JOB_NAME_BYTES / 2];
    int32_t jobId;
    char type[BPP_JOB_TYPE_BYTES];
    void* owner; // the channel whose request created it
};

// The application's view of an operation.
struct BppData {
    BppOperation operation;
    uint32_t jobId;
    BppJob* job;
    uint8_t* buffer;   // bytes received, room to fill, or the body to send
    uint32_t length;   // bytes in buffer; in a data request bytes asked, replaced by bytes given
    uint32_t offset;
    uint32_t total;    // object length, 0 not yet known
    uint8_t lengthBE[4];
    uint32_t userWord;
};

// A pooled request context.
struct BppRequest {
    BppRequest* next;
    BppRequest* prev;
    void* owner; // the GoepPrint registration record
    uint8_t* buffer;
    uint32_t total;
    uint32_t received;
    uint16_t nameLength;
    uint16_t name[BPP_NAME_BYTES / 2 + 1];
    uint16_t typeLength;
    char type[BPP_TYPE_BYTES + 1];
    uint8_t params[18];
    BppJob* job;
    uint8_t acceptCode;
    uint32_t userWord;
    // the library's own
    BppOperation operation;
    uint32_t room;     // a response buffer's size (BPP_ClientAccept's length)
    uint8_t hasJobId;  // the answer carried a JobId
    uint8_t answered;  // the printer's application answered the request
    uint8_t inWrite;   // a document chunk is being handed to the application
    uint8_t told;      // the application has been handed the request or its data
    uint32_t offset;   // a referenced object's first byte, as the printer asked for it
};

struct BppAuthInfo {
    const uint8_t* password;
    uint8_t passwordLength;
    const uint8_t* userId;
    uint8_t userIdLength;
    const uint8_t* realm;
    uint8_t realmLength;
};

struct BppChannel {
    uint8_t id;
    int32_t registered;
    BppData data;
    uint8_t state;
    uint8_t ready;
    uint8_t flags;
    union {
        GoepClientRecord client;
        GoepServerRecord server;
    } goep;
    uint8_t uuid[16]; // the Bluetooth base UUID with the service in bytes 2 and 3
    GoepTarget target;
    uint8_t shortUuid[2];
    GoepObjectRequest request; // its object is the channel's BppRequest
    uint8_t params[BPP_PARAMS_BYTES];
    uint16_t paramsFill;
    GoepAuthResponse authResponse;
};

struct BppAuthFields {
    uint8_t password[BPP_AUTH_BYTES];
    uint8_t userId[BPP_AUTH_BYTES];
    uint8_t realm[BPP_AUTH_BYTES];
    uint8_t passwordLength;
    uint8_t userIdLength;
    uint8_t realmLength;
};

struct BppSender {
    BppChannel job;
    BppChannel status;
    BppChannel referencedObjects;
    BppAuthFields auth;
    int32_t getEventActive;
    uint8_t sdpQuery[BPP_SDP_QUERY_BYTES];
};

struct BppPrinter {
    BppChannel job;
    BppChannel status;
    BppChannel referencedObjects;
    BppAuthFields auth;
    GoepAuthChallenge challenge;
    uint8_t challengeText[4 + 1 + BPP_AUTH_BYTES];
    uint8_t getEventState; // 0 none, 1 data pending, 2 all given, 3 ended
    uint32_t heldContinues;
    BppRequest* getEventContext;
    uint8_t sdpQuery[BPP_SDP_QUERY_BYTES];
};

enum : uint8_t { BPP_GET_EVENT_NONE = 0, BPP_GET_EVENT_PENDING = 1, BPP_GET_EVENT_GIVEN = 2, BPP_GET_EVENT_ENDED = 3 };

struct BppCallbackParms {
    BppStatus status;
    BppEvent event;
    uint8_t channelId;
    BppData* data;
    uint8_t remoteAddress[6];
    BppChannel* channel;
};

typedef void (*bpp_sender_callback)(BppCallbackParms* parms);
typedef void (*bpp_printer_callback)(BppCallbackParms* parms);

int BPP_Init();                                                                            // 1
void BPP_Deinit();                                                                         // 2
void BPP_ClientAccept(BppChannel* channel, BppData* data);                                 // 3
void BPP_ServerAccept(BppChannel* channel, uint8_t code, BppData* data);                   // 4
void BPP_ServerContinue(BppChannel* channel);                                              // 5
void BPP_Abort(void* record, uint8_t channelId);                                           // 6
BppStatus BPP_Connect(BppSender* sender, ObexTransportAddress* address, uint16_t service); // 7
BppStatus BPP_Disconnect(BppSender* sender, uint16_t service);                             // 8
BppStatus BPP_RegisterSender(BppSender* sender, bpp_sender_callback callback);             // 9
BppStatus BPP_DeregisterSender(BppSender* sender);                                         // 10
BppStatus BPP_InitSenderChannel(BppSender* sender, uint8_t channelId);                     // 11
BppStatus BPP_SimplePush(BppSender* sender, BppData* request, BppJob* document);           // 12
BppStatus BPP_SendDocument(BppSender* sender, BppData* request, BppJob* document);         // 13
BppStatus BPP_SendRequest(BppSender* sender, BppData* request);                            // 14
int BPP_IsSndGetEventActive(BppSender* sender);                                            // 15
BppStatus BPP_SendReferencedObjectRsp(BppChannel* channel, BppData* data);                 // 16
BppStatus BPP_ClientSetAuthInfo(BppSender* sender, BppAuthInfo* info);                     // 17
BppStatus BPP_RegisterPrinter(BppPrinter* printer, bpp_printer_callback callback);         // 18
BppStatus BPP_DeregisterPrinter(BppPrinter* printer);                                      // 19
BppStatus BPP_InitPrinterChannel(BppPrinter* printer, uint8_t channelId);                  // 20
BppStatus BPP_SendResponse(BppChannel* channel, BppData* answer);                          // 21
BppStatus BPP_ReferencedObjectConnect(BppPrinter* printer, ObexTransportAddress* address); // 22
BppStatus BPP_ReferencedObjectDisconnect(BppPrinter* printer);                             // 23
BppStatus BPP_GetReferencedObject(BppPrinter* printer, const uint16_t* name, BppData* data); // 24
BppStatus BPP_ServerAuthenticate(BppChannel* channel);                                     // 25
BppStatus BPP_ServerSetAuthInfo(BppChannel* channel, BppAuthInfo* info);                   // 26
int BPP_IsPrnGetEventActive(BppPrinter* printer);                                          // 27
const char* XAD_Decode(uint32_t value, const char* typeName);                              // 28

} // extern "C"

static_assert(sizeof(BppJob::name) == 520 && sizeof(BppJob::type) == 256, "job record texts");
static_assert(sizeof(BppRequest::name) == 518 && sizeof(BppRequest::type) == 256, "request texts");
static_assert(sizeof(BppAuthFields::password) == 20 && sizeof(BppSender::sdpQuery) == 21, "role record fields");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(GoepServerRecord) == 1336 && sizeof(GoepClientRecord) == 128, "GoepPrint records");
static_assert(sizeof(BppData) == 36 && offsetof(BppData, lengthBE) == 28, "BppData");
static_assert(sizeof(BppCallbackParms) == 20 && offsetof(BppCallbackParms, remoteAddress) == 8, "callback parms");
#endif

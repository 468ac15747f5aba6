#pragma once
// BipApi: Basic Imaging over the GOEP library GoepImage, loaded on first use. The initiator
// sends an application's requests to a remote responder; the responder serves the three
// imaging targets, and its application layer keeps an image folder (BIP_RegisterAppCallback).
// Every event runs on the GOEP library's thread. Results are BtStatus values: 0 success,
// 1 failure, 2 pending, 4 not connected, 5 in use, 12 no resources, 18 invalid parameter.
//
// The records are in-process (native layout; the 32-bit sizes and the offsets the main program
// reads are asserted below). Names and image handles in a BipRequest are UTF-16 in the wire's
// byte order (most significant byte first): what an application stores goes out as it stands,
// and what arrives is handed over as it came.

#include "bt_types.h"
#include "goep_interface.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// Request kinds: the same values in requests, object records and events.
enum : uint32_t {
    BIPOP_PUT_IMAGE = 1,
    BIPOP_PUT_LINKED_THUMBNAIL = 4,
    BIPOP_GET_IMAGES_LIST = 16,
    BIPOP_GET_IMAGE_PROPERTIES = 32,
    BIPOP_GET_IMAGE = 64,
    BIPOP_GET_LINKED_THUMBNAIL = 128,
    BIPOP_GET_MONITORING_IMAGE = 8192,
    BIPOP_CONNECTION = 0x20000000,    // the built-in request: connect or disconnect completion
    BIPOP_DISCONNECTING = 0x40000000, // the built-in request
    BIPOP_GET_CAPABILITIES = 0x80000000,
};

// What the chunk of the current event is (BipRequest::dataKind).
enum : uint16_t {
    BIPDATA_IMAGE = 1,
    BIPDATA_THUMBNAIL = 2,
    BIPDATA_CAPABILITIES = 4,
    BIPDATA_LISTING = 5,
    BIPDATA_PROPERTIES = 6,
    BIPDATA_HANDLES_DESCRIPTOR = 7,
    BIPDATA_IMAGE_DESCRIPTOR = 8,
    BIPDATA_IMAGE_HANDLE = 9,
    BIPDATA_IMAGE_WANTED = 16,
    BIPDATA_THUMBNAIL_WANTED = 32,
    // responder: where a response chunk goes
    BIPDATA_RESPONSE_IMAGE = 0x10,       // the image buffer
    BIPDATA_RESPONSE_THUMBNAIL = 0x20,   // the pointer at the start of the name area
    BIPDATA_RESPONSE_CAPABILITIES = 0x30, // the pointer at the start of the parameter area
    BIPDATA_RESPONSE_LISTING = 0x40,     // the pointer at the start of the parameter area
    BIPDATA_RESPONSE_PROPERTIES = 0x50,  // the pointer at the start of the name area
};

// Initiator events (BipInitiatorEvent::event).
enum : uint8_t {
    BIPEV_DATA_WANTED = 1,
    BIPEV_DATA_RECEIVED = 2,
    BIPEV_ACCEPT = 3,
    BIPEV_COMPLETE = 4,
    BIPEV_CONNECT_FAILED = 5,
    BIPEV_ABORTED = 6,
    BIPEV_REFUSED = 7,
};

// Responder events (BipResponderEvent::event).
enum : uint8_t {
    BIPEV_RESPONSE_WANTED = 129,
    BIPEV_REQUEST_DATA = 130,
    BIPEV_SERVER_ACCEPT = 131,
    BIPEV_SERVER_COMPLETE = 132,
    BIPEV_SERVER_ABORTED = 134,
    BIPEV_SERVER_CONTINUE = 135,
    // A put's body has all arrived and its answer is due: the application keeps the object
    // now; BIP_ServerAccept with another code from inside the event refuses it with that code.
    BIPEV_SERVER_STORE = 136,
};

// Application events (BipAppEvent::event).
enum : uint8_t { BIPAPP_CONNECTED = 1, BIPAPP_DISCONNECTED = 2, BIPAPP_OPERATION_ENDED = 3 };

enum : uint8_t { BIP_ROLE_INITIATOR = 1, BIP_ROLE_RESPONDER = 0x81 };
enum : uint8_t { BIP_ABORT_INITIATOR = 1, BIP_ABORT_RESPONDER = 0x81 };
enum : uint16_t { BIP_SERVICE_PUSH_OLD = 1, BIP_SERVICE_PULL = 16, BIP_SERVICE_CAMERA = 128, BIP_SERVICE_PUSH = 145 };

enum {
    BIP_HANDLE_UNITS = 8,    // 7 digits and a terminator
    BIP_NAME_UNITS = 260,
    BIP_RECEIVED_BYTES = 260,
    BIP_APP_PARAMS_BYTES = 35,
    BIP_SDP_QUERY_BYTES = 21,
};

struct BipListParams {
    uint8_t unused[4];
    uint16_t nbReturnedHandles;
    uint16_t listStartOffset;
    uint8_t latestCapturedImages;
    uint8_t unused2[3];
    const uint8_t* handlesDescriptor; // the listing's filter
};

union BipParams {
    uint16_t handle[BIP_HANDLE_UNITS]; // PutLinkedThumbnail, GetImageProperties, GetImage, GetLinkedThumbnail
    uint8_t storeFlag;                 // GetMonitoringImage
    BipListParams list;                // GetImagesList
    uint8_t* responseBuffer;           // responder: listing and capabilities chunks
};

union BipNameArea {
    uint16_t name[BIP_NAME_UNITS]; // PutImage: the image's name
    uint16_t descriptorLength;     // GetImagesList: the handles descriptor's length
    uint8_t* buffer;               // PutLinkedThumbnail during event 1; responder properties and thumbnail chunks
};

struct BipReceived {
    const uint8_t* data;        // received header data or document chunk
    uint16_t nbReturnedHandles; // a listing response's
};

union BipReceivedArea {
    BipReceived received;
    uint16_t handle[BIP_HANDLE_UNITS]; // a received image handle, inline
    uint8_t raw[BIP_RECEIVED_BYTES];
};

// Owned by the caller of BIP_SendRequest; the library fills parts of it while the request runs.
struct BipRequest {
    uint32_t kind;
    uint16_t dataKind;
    BipParams params;
    BipNameArea nameArea;
    uint8_t* imageBuffer;            // the buffer to fill for a PutImage chunk
    const uint8_t* imageDescriptor;  // PutImage, GetImage
    uint16_t imageDescriptorLength;
    uint32_t noHandle;               // responder: a GetMonitoringImage answered without a handle
    BipReceivedArea receivedArea;
    const uint8_t* body;             // a received chunk of an image
    uint32_t chunkLength;            // in an event: the chunk's; the application writes back what it moved
    uint32_t done;
    uint32_t total;                  // a push: the object's length, set before BIP_SendRequest
    void* file;                      // the application's, carried only
};

struct BipInitiator;
struct BipResponder;

struct BipInitiatorEvent {
    uint16_t status; // 0 success, 1 failure, 3 the connection went down
    uint8_t reason;  // an OBEX response code, 0x80 for a lost connection
    uint8_t event;
    uint8_t role;
    BipRequest* request;
    BipInitiator* initiator;
};
typedef void (*bip_initiator_callback)(BipInitiatorEvent* event);

struct BipResponderEvent {
    uint16_t status;
    uint8_t reason;
    uint8_t event;
    uint8_t role;
    BipRequest* request;
    BipResponder* responder;
};
typedef void (*bip_responder_callback)(BipResponderEvent* event);

// Owned by the application; registered with BIP_RegisterInitiator.
struct BipInitiator {
    uint8_t role;
    BipRequest* current;
    BipRequest builtIn; // connection events
    uint8_t target[16];
    uint8_t state;
    GoepClientRecord client;
    GoepTarget targetHeader;
    GoepObjectRequest objectRequest;
    uint8_t appParamsLength;
    uint8_t appParams[BIP_APP_PARAMS_BYTES];
    uint8_t sdpQuery[BIP_SDP_QUERY_BYTES];
};

// Initiator states.
enum : uint8_t {
    BIPST_REGISTERED = 0,
    BIPST_DISCONNECTED = 1,
    BIPST_CONNECTING = 2,
    BIPST_CONNECTED = 3,
    BIPST_COMPLETING = 8,
    BIPST_ABORTING = 9,
};

struct BipResponder {
    uint8_t role;
    BipRequest request; // the operation in progress
    uint8_t targets[3][16];
    uint8_t registered;
    GoepServerRecord server;
    uint8_t appParamsLength;
    uint8_t appParams[BIP_APP_PARAMS_BYTES];
    void* object; // the pool's object record of the operation in progress
};

struct BipAppEvent {
    uint16_t status;
    uint8_t reason;
    uint8_t event;
    const uint8_t* address; // the remote device's 6 bytes, or null
};
typedef void (*bip_app_callback)(BipAppEvent* event);

struct BipImageList;

// The responder application block that BIP_GetResp returns.
struct BipAppBlock {
    bip_app_callback callback;
    wchar_t* folder;
    BipResponder responder;
    BipRequest response;
    uint32_t responseLength;
    wchar_t* thumbnailName; // made for the GetLinkedThumbnail in progress
    wchar_t* thumbsFolder;
    uint8_t connectionInfo[goep::CONN_INFO_SIZE];
    uint32_t connected;
    BipImageList* images;
    uint16_t handleState;
    // Non-zero from a responder operation's start to its end; the abort path reads it.
    uint32_t operationActive;
};

// The exports, by ordinal.
int BIP_Init();                                                                      // 1
BtStatus BIP_RegisterInitiator(BipInitiator* initiator, bip_initiator_callback callback); // 2
BtStatus BIP_DeregisterInitiator(BipInitiator* initiator);                          // 3
BtStatus BIP_Abort(void* record, uint8_t which);                                     // 4
BtStatus BIP_Connect(BipInitiator* initiator, ObexTransportAddress* address, uint16_t service); // 5
BtStatus BIP_Disconnect(BipInitiator* initiator);                                    // 6
BtStatus BIP_SendRequest(BipInitiator* initiator, BipRequest* request);              // 7
void BIP_ClientAccept(BipInitiator* initiator, BipRequest* request);                 // 8
BtStatus BIP_RegisterResponder(BipResponder* responder, bip_responder_callback callback); // 11
BtStatus BIP_DeregisterResponder(BipResponder* responder);                          // 12
BtStatus BIP_InitResponderChannel(BipResponder* responder, uint8_t role);            // 13
BtStatus BIP_SendResponse(BipResponder* responder, BipRequest* response);            // 14
void BIP_ServerAccept(BipResponder* responder, uint8_t code, BipRequest* request);   // 15
BtStatus BIP_ServerContinue(BipResponder* responder);                                // 16
int BIP_IsConnected();                                                               // 17
BtStatus BIP_RegisterAppCallback(bip_app_callback callback, const wchar_t* folder);  // 19
BtStatus BIP_DeregisterAppCallback();                                                // 20
BtStatus BIP_ForceDisconnect(BipInitiator* initiator);                               // 21
BipAppBlock* BIP_GetResp();                                                          // 22

} // extern "C"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BipParams) == 16 && sizeof(BipNameArea) == 520 && sizeof(BipReceivedArea) == 260, "areas");
static_assert(offsetof(BipRequest, params) == 8 && offsetof(BipRequest, nameArea) == 24 &&
                  offsetof(BipRequest, imageBuffer) == 544 && offsetof(BipRequest, imageDescriptor) == 548 &&
                  offsetof(BipRequest, imageDescriptorLength) == 552 && offsetof(BipRequest, receivedArea) == 560 &&
                  offsetof(BipRequest, body) == 820 && offsetof(BipRequest, chunkLength) == 824 &&
                  sizeof(BipRequest) == 840,
              "request record");
static_assert(offsetof(BipListParams, nbReturnedHandles) == 4 && offsetof(BipListParams, handlesDescriptor) == 12,
              "listing parameters");
static_assert(offsetof(BipInitiatorEvent, reason) == 2 && offsetof(BipInitiatorEvent, event) == 3 &&
                  offsetof(BipInitiatorEvent, role) == 4 && offsetof(BipInitiatorEvent, request) == 8 &&
                  offsetof(BipInitiatorEvent, initiator) == 12,
              "initiator event");
static_assert(offsetof(BipAppEvent, event) == 3 && offsetof(BipAppEvent, address) == 4, "application event");
#endif

#pragma once
// The face of ObexFileLib.dll, the OBEX file-transfer library that FtpObject loads and binds
// by ordinal: ordinals, plain C functions, event codes, statuses and the store record.

#include "obex_vocabulary.h"

#include <cstddef>
#include <cstdint>

// Statuses of the OBEX_ functions.
enum : int {
    OB_STATUS_SUCCESS = 0,
    OB_STATUS_FAILED = 1,
    OB_STATUS_PENDING = 2,
};

// The one event byte of the client event callback.
enum : uint8_t {
    OBCE_TP_CONNECTED = 1,    // transport up
    OBCE_TP_DISCONNECTED = 2, // transport gone (or could not be made)
    OBCE_COMPLETE = 4,        // the request (or the abort) has ended well
    OBCE_ABORTED = 5,         // refused by the device: OBEX_ClientGetAbortReason says why
    OBCE_HEADER_RX = 6,       // one response header: OBEXH_ClientGetHeaderType / ...4Byte
    OBCE_NO_SERVICE = 7,      // the device offers no file-transfer service
    OBCE_SEND_COMMAND = 8,    // the next packet is about to go: headers built now go with it
};

// What OBEX_ClientGetAbortReason gives besides the device's OBEX response code.
enum : uint8_t {
    OBABORT_LINK_LOST = 0x80,      // the transport went down
    OBABORT_READ_WRITE = 0x81,     // the library could not read or write the object
    OBABORT_USER = 0x83,           // the caller aborted
};

// OBEX_ClientSendRequest requests.
enum : uint8_t {
    OBREQ_CONNECT = 0,
    OBREQ_DISCONNECT = 1,
    OBREQ_GET = 3,
    OBREQ_SETPATH = 5,
};

// Store codes: success, else an OBEX response code.
enum : uint8_t { OBSTORE_OK = obex::RSP_SUCCESS };

// The store record: one per object, allocated by OBSTORE_New.
enum : size_t {
    OBSTORE_NAME_POINTER = 12,  // 32-bit field: the name below (a cookie in 64-bit builds)
    OBSTORE_NAME = 20,          // UTF-16LE, 260 units with the terminating 0
    OBSTORE_NAME_UNITS = 260,
    OBSTORE_TYPE = 540,          // narrow, with its terminating 0
    OBSTORE_TYPE_BYTES = 40,
    OBSTORE_OBJECT_LENGTH = 580, // 32-bit
    OBSTORE_NAME_LENGTH = 584,   // 16-bit, units without the terminating 0
    OBSTORE_FLAGS = 587,
    OBSTORE_RECORD_SIZE = 588,
};
enum : uint8_t {
    OBSTORE_FLAG_INCOMING = 0x10, // an incoming file
    OBSTORE_FLAG_REFUSED = 0x20,  // refused by the device
};

enum : size_t { OBEX_CLIENT_BLOCK_SIZE = 528, OBEX_SERVER_BLOCK_SIZE = 100 };

typedef void (*ObClientEventCallback)(uint8_t event);
// The server's events (the low byte counts).
enum : uint8_t {
    OBSE_TP_CONNECTED = 1,
    OBSE_TP_DISCONNECTED = 2,
    OBSE_ABORTED = 3,          // the request was refused or aborted
    OBSE_COMPLETE = 4,         // the request ended well
    OBSE_PUT_START = 5,
    OBSE_GET_START = 6,
    OBSE_SET_PATH_START = 7,
    OBSE_CONNECT_START = 8,
    OBSE_DISCONNECT_START = 9,
    OBSE_ABORT_START = 10,
    OBSE_HEADER_RX = 11,       // one request header: OBEXH_ServerGetHeaderType / ...
    OBSE_OBJECT_REQUEST = 12,  // accept with OBEX_ServerAccept or refuse with OBEX_ServerAbort
    OBSE_DELETE_REQUEST = 13,
    OBSE_PRECOMPLETE = 14,     // the last body packet has been moved
    OBSE_RESPONSE_DUE = 15,    // answer with OBEX_ServerSendResponse
    // With a server thread (ObexPushLib): the link has gone, raised at once from the link's
    // thread; the events still queued on the server thread follow, OBSE_TP_DISCONNECTED last.
    OBSE_LINK_LOST = 16,
};
typedef void (*ObServerEventCallback)(uint32_t event);
typedef void (*ObStoreProgressCallback)(void* context, uint32_t bytesDone, uint32_t objectLength);
typedef void* ObStore;

// Ordinals.
enum {
    ORD_OBEX_ClientInit = 1,
    ORD_OBEX_ClientDeinit = 2,
    ORD_OBEX_ClientTpConnect = 3,
    ORD_OBEX_ClientTpDisconnect = 4,
    ORD_OBEX_EnumTransports = 5,
    ORD_OBEX_ClientSendRequest = 6,
    ORD_OBEX_ClientPut = 7,
    ORD_OBEX_ClientGetAbortReason = 8,
    ORD_OBEX_ClientAbort = 9,
    ORD_OBEX_ServerInit = 10,
    ORD_OBEX_ServerDeinit = 11,
    ORD_OBEX_ServerAbort = 12,
    ORD_OBEX_ServerAccept = 13,
    ORD_OBEX_ServerGetPathFlags = 14,
    ORD_OBEXH_ClientBuildUnicode = 15,
    ORD_OBEXH_ClientBuildByteSeq = 17,
    ORD_OBEXH_ClientBuild4Byte = 19,
    ORD_OBEXH_ServerBuild4Byte = 20,
    ORD_OBEXH_ClientFlushHeaders = 23,
    ORD_OBEXH_ClientGetHeaderType = 25,
    ORD_OBEXH_ServerGetHeaderType = 26,
    ORD_OBEXH_ClientGetHeader4Byte = 29,
    ORD_OBEXH_ServerGetHeader4Byte = 30,
    ORD_OBEXH_ServerGetHeaderAvailLen = 32,
    ORD_OBEXH_ServerGetTotalHeaderLen = 34,
    ORD_OBEXH_ServerGetHeaderBuff = 36,
    ORD_OBEX_ServerRegisterTarget = 38,
    ORD_OBEX_ServerDeregisterTarget = 39,
    ORD_OBEX_ServerSendResponse = 41,
    ORD_OBEX_ServerGetBdAddr = 42,
    ORD_OBEX_ClientSendCommand = 43,
    ORD_OBSTORE_GetObjectLen = 46,
    ORD_OBSTORE_AppendName = 47,
    ORD_OBSTORE_AppendPathUnicode = 48,
    ORD_OBSTORE_AppendType = 49,
    ORD_OBSTORE_CancelPathUpdate = 50,
    ORD_OBSTORE_Close = 51,
    ORD_OBSTORE_Create = 52,
    ORD_OBSTORE_Delete = 53,
    ORD_OBSTORE_Init = 54,
    ORD_OBSTORE_New = 55,
    ORD_OBSTORE_Open = 56,
    ORD_OBSTORE_ReadName = 57,
    ORD_OBSTORE_ResetPath = 58,
    ORD_OBSTORE_SetNameDefault = 59,
    ORD_OBSTORE_UpdatePath = 60,
    ORD_OBSTORE_RegisterCallback = 61,
    ORD_OBSTORE_SetLocalDir = 62,
    ORD_OBSTORE_GetName = 64,
    ORD_OBSTORE_SetExpectedLength = 65,
    ORD_OBEX_ServerNoteObjectLength = 66,
    ORD_OBEX_ClientNoteObjectLength = 67,
    ORD_OBSTORE_Commit = 68,
    // not part of the outside library: tells the stand-in where a device handle leads
    ORD_ObexStandIn_SetPeer = 100,
    // not part of the outside library: serves the started server on 127.0.0.1 too
    ORD_ObexStandIn_ServeTcp = 101,
    // not part of the outside library: holds the next body part for a test
    ORD_ObexStandIn_HoldBody = 102,
};

extern "C" {
int OBEX_ClientInit(uint32_t transports, ObClientEventCallback callback, void* block, uint32_t blockSize);
void OBEX_ClientDeinit();
int OBEX_ClientTpConnect(uint32_t deviceHandle);
int OBEX_ClientTpDisconnect(uint32_t aborting);
uint32_t OBEX_EnumTransports();
int OBEX_ClientSendRequest(uint8_t request, uintptr_t argument);
int OBEX_ClientPut(ObStore store);
uint8_t OBEX_ClientGetAbortReason();
int OBEX_ClientAbort();
int OBEX_ClientSendCommand(uint32_t flags);
int OBEX_ServerInit(uint32_t transports, ObServerEventCallback callback, void* block, uint32_t blockSize);
int OBEX_ServerDeinit();
void OBEX_ServerAbort(uint8_t code);
void OBEX_ServerAccept(ObStore store);
uint8_t OBEX_ServerGetPathFlags();
void OBEX_ServerSendResponse();
void OBEX_ServerNoteObjectLength(uint32_t length);
int OBEXH_ServerBuild4Byte(uint8_t id, uint32_t value);
// The text in header form (UTF-16 big-endian, as OBSTORE_ReadName gives it), bytes with the 0.
int OBEXH_ServerBuildUnicode(uint8_t id, const void* data, uint32_t bytes);
uint8_t OBEXH_ServerGetHeaderType();
uint32_t OBEXH_ServerGetHeader4Byte();
uint16_t OBEXH_ServerGetHeaderAvailLen();
uint16_t OBEXH_ServerGetTotalHeaderLen();
const uint8_t* OBEXH_ServerGetHeaderBuff();
int OBEX_ServerRegisterTarget(const uint8_t* target, uint32_t length);
int OBEX_ServerDeregisterTarget(const uint8_t* target, uint32_t length);
const uint8_t* OBEX_ServerGetBdAddr(void* scratch);

int OBEXH_ClientBuildUnicode(uint8_t id, const void* data, uint32_t bytes);
int OBEXH_ClientBuildByteSeq(uint8_t id, const void* data, uint32_t bytes);
int OBEXH_ClientBuild4Byte(uint8_t id, uint32_t value);
void OBEXH_ClientFlushHeaders();
uint8_t OBEXH_ClientGetHeaderType();
uint32_t OBEXH_ClientGetHeader4Byte();
// The value of the header just received: unicode text in the caller's byte order.
uint16_t OBEXH_ClientGetHeaderAvailLen();
const uint8_t* OBEXH_ClientGetHeaderBuff();

int OBSTORE_Init();
ObStore OBSTORE_New();
void OBSTORE_SetLocalDir(const wchar_t* path);
// The store path below the local directory: levels appended (each a plain name; OBSTORE_OK when
// appended), made current by UpdatePath (created unless the SETPATH flags say not to),
// undone by CancelPathUpdate, cleared by ResetPath and by SetLocalDir.
uint8_t OBSTORE_AppendPathUnicode(const wchar_t* path, int separator);
uint8_t OBSTORE_UpdatePath(uint8_t flags, int commit);
void OBSTORE_CancelPathUpdate();
void OBSTORE_ResetPath();
void OBSTORE_AppendType(ObStore store, const char* type);
wchar_t* OBSTORE_GetName(ObStore store);
void OBSTORE_AppendName(ObStore store, const wchar_t* name);
uint32_t OBSTORE_ReadName(ObStore store, wchar_t* buffer, uint32_t maxUnits);
void OBSTORE_SetNameDefault(ObStore store);
// The file (a plain name in the local directory) that an unnamed request of TYPE
// "text/x-vcard" opens.
void OBSTORE_SetDefaultvCard(const wchar_t* name);
int OBSTORE_RegisterCallback(ObStore store, ObStoreProgressCallback callback, void* context);
uint8_t OBSTORE_Open(ObStore store, int mode);
uint8_t OBSTORE_Create(ObStore store, int mode);
uint32_t OBSTORE_GetObjectLen(ObStore store);
void OBSTORE_Close(ObStore* store);
// A created store's received object put in its place now (the request's last step, before its
// final answer): OBSTORE_OK, else the response code to answer with; the file that was there
// stays whole then. Nothing to commit (a store opened to read) is OBSTORE_OK. Afterwards the
// object is settled: OBSTORE_Close only lets the store go and OBSTORE_Delete removes nothing.
// OBSTORE_Close never commits: a received object nobody committed is thrown away there, and
// the file of its name stays as it was.
uint8_t OBSTORE_Commit(ObStore store);
uint8_t OBSTORE_Delete(ObStore* store, int mode);
int OBSTORE_SetExpectedLength(ObStore store);
int OBEX_ClientNoteObjectLength(const uint8_t* deviceAddress, uint32_t length);

// Peers: "tcp:PORT" (an OBEX peer on 127.0.0.1), "folder:PATH" (a folder service in this
// process), "dropped" (a link whose peer dropped it as it came up: its first request cannot
// be sent) or "refused" (the link is never made, told as a refused request, OBCE_ABORTED with
// OBABORT_LINK_LOST, as some libraries tell a failed transport connect). The environment variable VLT_OBEX_PEERS ("7=tcp:650;9=folder:C:\\x") does the
// same for other processes.
int ObexStandIn_SetPeer(uint32_t deviceHandle, const wchar_t* route);
// The server, once started, listens on 127.0.0.1:port as well (0: any free port); the port
// in use, 0 when it cannot listen. Takes effect at the next OBEX_ServerInit when called before.
uint32_t ObexStandIn_ServeTcp(uint32_t port);
// Tests: the next body part received or sent, once its store is held and before its file is
// touched, sets the event `reached` and waits for `release` (at most 60 s).
int ObexStandIn_HoldBody(void* reached, void* release);
}

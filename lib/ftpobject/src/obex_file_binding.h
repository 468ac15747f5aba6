/*
 * Declares the table of function pointers through which the OBEX client, server and object store
 * functions are called, and the two functions that look for the library and fill the table. The
 * usual order is ObexFileLibraryFound, then BindObexFile, then calls through the returned pointer.
 * That pointer refers to a single shared table which callers read but do not own or release.
 */
#pragma once
// ObexFileLib, bound by ordinal on first use. Callers check that the file can be found
// before the first call, since a call into a missing library cannot be taken back.

#include "obex_file_lib.h"

namespace ftp {

// Each slot takes its type from the library header, so a changed signature there reaches the
// callers with no edit here. A new function needs both a member here and a bind line in
// BindObexFile; without the bind line the slot stays null although the table is reported as
// complete.
struct ObexFileApi {
    // decltype does not evaluate its operand, so naming the function creates no link-time import
    // and the module can load without the library.
    decltype(&OBEX_ClientInit) ClientInit;
    decltype(&OBEX_ClientDeinit) ClientDeinit;
    decltype(&OBEX_ClientTpConnect) ClientTpConnect;
    decltype(&OBEX_ClientTpDisconnect) ClientTpDisconnect;
    decltype(&OBEX_EnumTransports) EnumTransports;
    decltype(&OBEX_ClientSendRequest) ClientSendRequest;
    decltype(&OBEX_ClientPut) ClientPut;
    decltype(&OBEX_ClientGetAbortReason) ClientGetAbortReason;
    decltype(&OBEX_ClientAbort) ClientAbort;
    decltype(&OBEX_ClientSendCommand) ClientSendCommand;
    // The client's header helpers drop "Client" from their names, while the server's keep
    // "Server": Build4Byte is the client call and ServerBuild4Byte its counterpart.
    decltype(&OBEXH_ClientBuildUnicode) BuildUnicode;
    decltype(&OBEXH_ClientBuildByteSeq) BuildByteSeq;
    decltype(&OBEXH_ClientBuild4Byte) Build4Byte;
    decltype(&OBEXH_ClientFlushHeaders) FlushHeaders;
    decltype(&OBEXH_ClientGetHeaderType) GetHeaderType;
    decltype(&OBEXH_ClientGetHeader4Byte) GetHeader4Byte;
    decltype(&OBSTORE_Init) StoreInit;
    decltype(&OBSTORE_New) StoreNew;
    decltype(&OBSTORE_SetLocalDir) SetLocalDir;
    decltype(&OBSTORE_AppendName) AppendName;
    decltype(&OBSTORE_ReadName) ReadName;
    decltype(&OBSTORE_SetNameDefault) SetNameDefault;
    decltype(&OBSTORE_RegisterCallback) RegisterCallback;
    decltype(&OBSTORE_Open) StoreOpen;
    decltype(&OBSTORE_Create) StoreCreate;
    decltype(&OBSTORE_GetObjectLen) GetObjectLen;
    decltype(&OBSTORE_Close) StoreClose;
    decltype(&OBSTORE_Commit) StoreCommit;
    decltype(&OBSTORE_Delete) StoreDelete;
    decltype(&OBSTORE_SetExpectedLength) SetExpectedLength;
    // For the client side only; a server connection uses ServerNoteObjectLength.
    decltype(&OBEX_ClientNoteObjectLength) NoteObjectLength;
    // the server side
    decltype(&OBEX_ServerInit) ServerInit;
    decltype(&OBEX_ServerDeinit) ServerDeinit;
    decltype(&OBEX_ServerRegisterTarget) ServerRegisterTarget;
    decltype(&OBEX_ServerDeregisterTarget) ServerDeregisterTarget;
    decltype(&OBEX_ServerGetBdAddr) ServerGetBdAddr;
    decltype(&OBEX_ServerAbort) ServerAbort;
    decltype(&OBEX_ServerAccept) ServerAccept;
    decltype(&OBEX_ServerGetPathFlags) ServerGetPathFlags;
    decltype(&OBEX_ServerSendResponse) ServerSendResponse;
    decltype(&OBEX_ServerNoteObjectLength) ServerNoteObjectLength;
    decltype(&OBEXH_ServerBuild4Byte) ServerBuild4Byte;
    decltype(&OBEXH_ServerGetHeaderType) ServerGetHeaderType;
    decltype(&OBEXH_ServerGetHeader4Byte) ServerGetHeader4Byte;
    decltype(&OBEXH_ServerGetHeaderAvailLen) ServerGetHeaderAvailLen;
    decltype(&OBEXH_ServerGetTotalHeaderLen) ServerGetTotalHeaderLen;
    decltype(&OBEXH_ServerGetHeaderBuff) ServerGetHeaderBuff;
    // These slots are OBSTORE_ functions like those from StoreInit on, although they stand in the
    // server group.
    decltype(&OBSTORE_AppendPathUnicode) AppendPathUnicode;
    decltype(&OBSTORE_AppendType) AppendType;
    decltype(&OBSTORE_CancelPathUpdate) CancelPathUpdate;
    decltype(&OBSTORE_ResetPath) ResetPath;
    decltype(&OBSTORE_UpdatePath) UpdatePath;
    decltype(&OBSTORE_GetName) GetName;
};

// True when "ObexFileLib.dll" is on the standard search path.
bool ObexFileLibraryFound();
// The bound library; null when it cannot be loaded or lacks an ordinal.
const ObexFileApi* BindObexFile();

} // namespace ftp

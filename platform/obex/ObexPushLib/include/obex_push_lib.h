#pragma once
// The face of ObexPushLib.dll, the OBEX object-push library that PushObject binds: 52
// functions by name, three more by ordinal only (imported at load time). It shares the file
// library's store record, statuses and event codes.

#include "obex_file_lib.h"

#include <cstdint>

// The store record's fields follow each other: the name (260 UTF-16 units), the type (40
// bytes), the length, the name's length.
static_assert(OBSTORE_NAME + 2 * OBSTORE_NAME_UNITS == OBSTORE_TYPE, "the type follows the name");
static_assert(OBSTORE_TYPE + OBSTORE_TYPE_BYTES == OBSTORE_OBJECT_LENGTH, "the length follows the type");
static_assert(OBSTORE_OBJECT_LENGTH + 4 == OBSTORE_NAME_LENGTH, "the name's length follows the length");

// The largest object the inbox takes: a declared LENGTH above it is refused before the
// question, and a body that grows past it is cut off and removed.
enum : uint32_t { OBEX_PUSH_MAX_OBJECT_BYTES = 64u * 1024 * 1024 };

// The ordinals without names.
enum { ORD_PUSH_ServerNoteLength = 65, ORD_PUSH_ClientNoteLength = 66, ORD_PUSH_Reserved = 67 };

// The 52 names, in the order they are bound.
#define OBEX_PUSH_FUNCTIONS(X)                                                                                         \
    X(OBSTORE_AppendName, void, (ObStore, const wchar_t*))                                                             \
    X(OBSTORE_AppendPath, uint8_t, (const wchar_t*, int))                                                              \
    X(OBSTORE_AppendType, void, (ObStore, const char*))                                                                \
    X(OBSTORE_CancelPathUpdate, void, ())                                                                              \
    X(OBSTORE_Close, void, (ObStore*))                                                                                 \
    X(OBSTORE_Create, uint8_t, (ObStore, int))                                                                         \
    X(OBSTORE_Delete, uint8_t, (ObStore*, int))                                                                        \
    X(OBSTORE_GetObjectLen, uint32_t, (ObStore))                                                                       \
    X(OBSTORE_Init, int, ())                                                                                           \
    X(OBSTORE_New, ObStore, ())                                                                                        \
    X(OBSTORE_Open, uint8_t, (ObStore, int))                                                                           \
    X(OBSTORE_ReadName, uint32_t, (ObStore, wchar_t*, uint32_t))                                                       \
    X(OBSTORE_RegisterCallback, int, (ObStore, ObStoreProgressCallback, void*))                                        \
    X(OBSTORE_ResetPath, void, ())                                                                                     \
    X(OBSTORE_SetDefaultvCard, void, (const wchar_t*))                                                                 \
    X(OBSTORE_SetLocalDir, void, (const wchar_t*))                                                                     \
    X(OBSTORE_SetNameDefault, void, (ObStore))                                                                         \
    X(OBSTORE_UpdatePath, uint8_t, (uint8_t, int))                                                                     \
    X(OBSTORE_GetName, wchar_t*, (ObStore))                                                                            \
    X(OBEX_ClientAbort, int, ())                                                                                       \
    X(OBEX_ClientDeinit, void, ())                                                                                     \
    X(OBEX_ClientGetAbortReason, uint8_t, ())                                                                          \
    X(OBEX_ClientInit, int, (uint32_t, ObClientEventCallback, void*, uint32_t))                                        \
    X(OBEX_ClientPut, int, (ObStore))                                                                                  \
    X(OBEX_ClientSendRequest, int, (uint8_t, uintptr_t))                                                               \
    X(OBEX_ClientTpConnect, int, (uint32_t))                                                                           \
    X(OBEX_ClientTpDisconnect, int, (uint32_t))                                                                        \
    X(OBEX_EnumTransports, uint32_t, ())                                                                               \
    X(OBEX_ServerAbort, void, (uint8_t))                                                                               \
    X(OBEX_ServerAccept, void, (ObStore))                                                                              \
    X(OBEX_ServerDeinit, int, ())                                                                                      \
    X(OBEX_ServerGetPathFlags, uint8_t, ())                                                                            \
    X(OBEX_ServerInit, int, (uint32_t, ObServerEventCallback, void*, uint32_t))                                        \
    X(OBEX_ServerGetBdAddr, const uint8_t*, (void*))                                                                   \
    X(OBEX_ClientSendCommand, int, (uint32_t))                                                                         \
    X(OBEX_ServerSendResponse, void, ())                                                                               \
    X(OBEXH_ClientGetHeaderAvailLen, uint16_t, ())                                                                     \
    X(OBEXH_ClientGetHeaderBuff, const uint8_t*, ())                                                                   \
    X(OBEXH_ClientBuild4Byte, int, (uint8_t, uint32_t))                                                                \
    X(OBEXH_ClientBuildByteSeq, int, (uint8_t, const void*, uint32_t))                                                 \
    X(OBEXH_ClientBuildUnicode, int, (uint8_t, const void*, uint32_t))                                                 \
    X(OBEXH_ClientFlushHeaders, void, ())                                                                              \
    X(OBEXH_ClientGetHeader4Byte, uint32_t, ())                                                                        \
    X(OBEXH_ClientGetHeaderType, uint8_t, ())                                                                          \
    X(OBEXH_ServerBuild4Byte, int, (uint8_t, uint32_t))                                                                \
    X(OBEXH_ServerBuildUnicode, int, (uint8_t, const void*, uint32_t))                                                 \
    X(OBEXH_ServerGetHeader4Byte, uint32_t, ())                                                                        \
    X(OBEXH_ServerGetHeaderAvailLen, uint16_t, ())                                                                     \
    X(OBEXH_ServerGetHeaderBuff, const uint8_t*, ())                                                                   \
    X(OBEXH_ServerGetHeaderType, uint8_t, ())                                                                          \
    X(OBEXH_ServerGetTotalHeaderLen, uint16_t, ())                                                                    \
    X(OBSTORE_Commit, uint8_t, (ObStore))

// The ordinals PushObject imports at load time, by these names in the import library.
extern "C" {
void OBEX_ServerNoteObjectLength(uint32_t length);                               // ordinal 65
int OBEX_ClientNoteObjectLength(const uint8_t* deviceAddress, uint32_t length); // ordinal 66
int OBSTORE_SetExpectedLength(ObStore store);                                    // ordinal 67
}

/*
 * Finds ObexFileLib.dll and resolves its functions by ordinal into one table shared by the whole
 * module. ObexFileLibraryFound only searches for the file and loads nothing, so a true result does
 * not promise that binding will work. BindObexFile loads the library on its first call and gives
 * the same answer from then on.
 */
#include "obex_file_binding.h"

#include "btcoreapi/app_debug.h"

#include <windows.h>

#include <type_traits>

namespace ftp {

bool ObexFileLibraryFound()
{
    wchar_t path[MAX_PATH];
    // SearchPathW returns the length of the path, or the size it needs when the buffer is too
    // small. Both are non-zero, so a path too long for the buffer still counts as found.
    return SearchPathW(nullptr, L"ObexFileLib.dll", nullptr, MAX_PATH, path, nullptr) != 0;
}

const ObexFileApi* BindObexFile()
{
    static ObexFileApi api;
    // The initializer of a local static runs once, and threads arriving meanwhile wait for it. A
    // failure is remembered as well: after one failed load or one missing ordinal, later calls
    // return null without trying again.
    static bool isBound = [] {
        // The module handle is not kept or freed here on success, because the pointers in the
        // table are valid only while the library stays loaded.
        HMODULE module = LoadLibraryW(L"ObexFileLib.dll");
        if (!module)
            return false;
        bool complete = true;
        auto bind = [&](auto& slot, int ordinal) {
            // The cast takes its target type from the slot, so the compiler cannot tell whether
            // the ordinal belongs to it. A wrong pair below would compile and then call another
            // function with the wrong arguments.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
            if (!slot) {
                AppDebugTraceAlt(L"BTFX: ObexFileLib lacks ordinal %d\n", ordinal);
                // Binding goes on after a miss, so one run traces each ordinal that is lacking.
                complete = false;
            }
        };
        bind(api.ClientInit, ORD_OBEX_ClientInit);
        bind(api.ClientDeinit, ORD_OBEX_ClientDeinit);
        bind(api.ClientTpConnect, ORD_OBEX_ClientTpConnect);
        bind(api.ClientTpDisconnect, ORD_OBEX_ClientTpDisconnect);
        bind(api.EnumTransports, ORD_OBEX_EnumTransports);
        bind(api.ClientSendRequest, ORD_OBEX_ClientSendRequest);
        bind(api.ClientPut, ORD_OBEX_ClientPut);
        bind(api.ClientGetAbortReason, ORD_OBEX_ClientGetAbortReason);
        bind(api.ClientAbort, ORD_OBEX_ClientAbort);
        bind(api.ClientSendCommand, ORD_OBEX_ClientSendCommand);
        bind(api.BuildUnicode, ORD_OBEXH_ClientBuildUnicode);
        bind(api.BuildByteSeq, ORD_OBEXH_ClientBuildByteSeq);
        bind(api.Build4Byte, ORD_OBEXH_ClientBuild4Byte);
        bind(api.FlushHeaders, ORD_OBEXH_ClientFlushHeaders);
        bind(api.GetHeaderType, ORD_OBEXH_ClientGetHeaderType);
        bind(api.GetHeader4Byte, ORD_OBEXH_ClientGetHeader4Byte);
        bind(api.StoreInit, ORD_OBSTORE_Init);
        bind(api.StoreNew, ORD_OBSTORE_New);
        bind(api.SetLocalDir, ORD_OBSTORE_SetLocalDir);
        bind(api.AppendName, ORD_OBSTORE_AppendName);
        bind(api.ReadName, ORD_OBSTORE_ReadName);
        bind(api.SetNameDefault, ORD_OBSTORE_SetNameDefault);
        bind(api.RegisterCallback, ORD_OBSTORE_RegisterCallback);
        bind(api.StoreOpen, ORD_OBSTORE_Open);
        bind(api.StoreCreate, ORD_OBSTORE_Create);
        bind(api.GetObjectLen, ORD_OBSTORE_GetObjectLen);
        bind(api.StoreClose, ORD_OBSTORE_Close);
        bind(api.StoreCommit, ORD_OBSTORE_Commit);
        bind(api.StoreDelete, ORD_OBSTORE_Delete);
        bind(api.SetExpectedLength, ORD_OBSTORE_SetExpectedLength);
        bind(api.NoteObjectLength, ORD_OBEX_ClientNoteObjectLength);
        bind(api.ServerInit, ORD_OBEX_ServerInit);
        bind(api.ServerDeinit, ORD_OBEX_ServerDeinit);
        bind(api.ServerRegisterTarget, ORD_OBEX_ServerRegisterTarget);
        bind(api.ServerDeregisterTarget, ORD_OBEX_ServerDeregisterTarget);
        bind(api.ServerGetBdAddr, ORD_OBEX_ServerGetBdAddr);
        bind(api.ServerAbort, ORD_OBEX_ServerAbort);
        bind(api.ServerAccept, ORD_OBEX_ServerAccept);
        bind(api.ServerGetPathFlags, ORD_OBEX_ServerGetPathFlags);
        bind(api.ServerSendResponse, ORD_OBEX_ServerSendResponse);
        bind(api.ServerNoteObjectLength, ORD_OBEX_ServerNoteObjectLength);
        bind(api.ServerBuild4Byte, ORD_OBEXH_ServerBuild4Byte);
        bind(api.ServerGetHeaderType, ORD_OBEXH_ServerGetHeaderType);
        bind(api.ServerGetHeader4Byte, ORD_OBEXH_ServerGetHeader4Byte);
        bind(api.ServerGetHeaderAvailLen, ORD_OBEXH_ServerGetHeaderAvailLen);
        bind(api.ServerGetTotalHeaderLen, ORD_OBEXH_ServerGetTotalHeaderLen);
        bind(api.ServerGetHeaderBuff, ORD_OBEXH_ServerGetHeaderBuff);
        bind(api.AppendPathUnicode, ORD_OBSTORE_AppendPathUnicode);
        bind(api.AppendType, ORD_OBSTORE_AppendType);
        bind(api.CancelPathUpdate, ORD_OBSTORE_CancelPathUpdate);
        bind(api.ResetPath, ORD_OBSTORE_ResetPath);
        bind(api.UpdatePath, ORD_OBSTORE_UpdatePath);
        bind(api.GetName, ORD_OBSTORE_GetName);
        // One missing function rejects the whole table, client and server alike, which spares
        // callers a null test on each slot.
        return complete;
    }();
    return isBound ? &api : nullptr;
}

} // namespace ftp

// VCardBridge.dll: the application object and the six exports over the one current session.
#include "bridge_log.h"
#include "ol_access.h"

#include "opvc_entry_points.h"

#include <afxwin.h>

#include <cstring>
#include <new>

namespace vcbridge {

// The library's MFC application object. MFC expects one such static object per module, which is
// theApp below; AllocString is static and needs no instance.
class CVCardBridgeApp : public CWinApp {
public:
    CVCardBridgeApp() : CWinApp(L"VCardBridge") {}
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        return TRUE;
    }

    // A new zero-filled array holding the text, for the caller to delete[]; null and the
    // low-memory line when it cannot be had.
    static wchar_t* AllocString(const std::wstring& text)
    {
        wchar_t* copy = new (std::nothrow) wchar_t[text.size() + 1];
        if (!copy) {
            OutputDebugStringA(
                "ERROR: CVCardBridgeApp::AllocString : Low memory.  Unable to allocate required memory\n");
            return nullptr;
        }
        // Clearing size() + 1 elements also sets the terminator, which the copy below does not
        // write: for "Ann", four elements are cleared and three copied.
        std::memset(copy, 0, (text.size() + 1) * sizeof(wchar_t));
        std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
        return copy;
    }
};

CVCardBridgeApp theApp;

// The session the exports share; calls come from the thread that opened it.
COlAccess* g_session = nullptr;

// Maps a session status to an export result and writes the outputs only for OL_OK. OL_NO_CONTACT
// also covers an item that is no contact, so such an item ends the caller's listing.
int HandOverContact(int32_t status, const std::wstring& id, const std::wstring& name, wchar_t** entryId,
                    wchar_t** fullName)
{
    if (status == OL_NO_CONTACT)
        return opvc::kEndOfList;
    if (status != OL_OK)
        return opvc::kUnexpected;
    *entryId = CVCardBridgeApp::AllocString(id);
    *fullName = CVCardBridgeApp::AllocString(name);
    // The caller gets both strings or neither. Deleting the null one is harmless, and the outputs
    // are reset so that no freed pointer remains in them.
    if (!*entryId || !*fullName) {
        delete[] *entryId;
        delete[] *fullName;
        *entryId = *fullName = nullptr;
        return opvc::kUnexpected;
    }
    return 0;
}

} // namespace vcbridge

using namespace vcbridge;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) { return AfxDllMain(instance, reason); }

// The new session is opened before the old one is ended, so a failed opening leaves the old
// session current. The catch-all keeps C++ exceptions from crossing the C interface, here and in
// the other exports.
extern "C" int OPvCInitialize(const wchar_t* folder)
{
    try {
        COlAccess* session = new COlAccess(folder ? folder : L"");
        // a session left open by a caller that did not pair the calls is ended first
        if (g_session) {
            g_session->Logoff();
            delete g_session;
        }
        g_session = session;
        return 0;
    } catch (...) {
        return opvc::kUnexpected;
    }
}

// Having no session counts as success. The global is cleared first, so an exception during logoff
// cannot leave it pointing at a session being torn down. Call this on the opening thread, because
// deleting the session leaves that thread's apartment.
extern "C" int OPvCUninitialize()
{
    try {
        if (g_session) {
            COlAccess* session = g_session;
            g_session = nullptr;
            session->Logoff();
            delete session;
        }
        return 0;
    } catch (...) {
        return opvc::kUnexpected;
    }
}

extern "C" int OPvCGetFirstContact(wchar_t** entryId, wchar_t** fullName)
{
    try {
        if (!g_session || !entryId || !fullName)
            return opvc::kUnexpected;
        std::wstring id, name;
        const int32_t status = g_session->MoveFirstContact(id, name);
        return HandOverContact(status, id, name, entryId, fullName);
    } catch (...) {
        return opvc::kUnexpected;
    }
}

// Continues from the position held by the session's collection, so OPvCGetFirstContact comes
// first.
extern "C" int OPvCGetNextContact(wchar_t** entryId, wchar_t** fullName)
{
    try {
        if (!g_session || !entryId || !fullName)
            return opvc::kUnexpected;
        std::wstring id, name;
        const int32_t status = g_session->MoveNextContact(id, name);
        return HandOverContact(status, id, name, entryId, fullName);
    } catch (...) {
        return opvc::kUnexpected;
    }
}

extern "C" int OPvCImportVCard(const wchar_t* fileName)
{
    try {
        if (!g_session || !fileName)
            return opvc::kUnexpected;
        return g_session->ImportVCard(fileName) == OL_OK ? 0 : opvc::kUnexpected;
    } catch (...) {
        return opvc::kUnexpected;
    }
}

extern "C" int OPvCExportVCard(const wchar_t* entryId, wchar_t** fileName)
{
    try {
        if (!g_session || !entryId || !fileName)
            return opvc::kUnexpected;
        std::wstring name;
        if (g_session->ExportVCard(entryId, name) != OL_OK)
            return opvc::kUnexpected;
        // The output is assigned only once the copy exists, so a failure leaves the caller's
        // pointer as it was. The caller frees the name with delete[].
        wchar_t* copy = CVCardBridgeApp::AllocString(name);
        if (!copy)
            return opvc::kUnexpected;
        *fileName = copy;
        return 0;
    } catch (...) {
        return opvc::kUnexpected;
    }
}

#include "front_end_libraries.h"

#include "btcoreapi/app_debug.h"
#include "roles/basic_imaging_profile.h"
#include "roles/basic_printing_profile.h"
#include "roles/sync_glue.h"

#include <windows.h>

#include <string>

namespace {

HMODULE LoadBesideProgram(const wchar_t* file)
{
    wchar_t exe[MAX_PATH] = {};
    const DWORD size = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, size < MAX_PATH ? size : 0);
    path = path.substr(0, path.rfind(L'\\') + 1) + file;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Binds every entry or none.
class Binder {
public:
    explicit Binder(HMODULE module) : module_(module) {}
    template <typename F> void Ordinal(F& entry, WORD ordinal) { Take(entry, MAKEINTRESOURCEA(ordinal)); }
    template <typename F> void Named(F& entry, const char* name) { Take(entry, name); }
    bool Complete() const { return module_ && complete_; }

private:
    template <typename F> void Take(F& entry, const char* name)
    {
        FARPROC found = module_ ? GetProcAddress(module_, name) : nullptr;
        complete_ = complete_ && found;
        entry = reinterpret_cast<F>(reinterpret_cast<void*>(found));
    }
    HMODULE module_;
    bool complete_ = true;
};

qxroles::ImagingLibrary imaging{};
qxroles::PrintingLibrary printing{};
qxroles::SyncLibrary sync{};

void BindImaging()
{
    Binder b(LoadBesideProgram(L"BipApi.dll"));
    b.Ordinal(imaging.RegisterInitiator, 2);
    b.Ordinal(imaging.DeregisterInitiator, 3);
    b.Ordinal(imaging.Abort, 4);
    b.Ordinal(imaging.Connect, 5);
    b.Ordinal(imaging.Disconnect, 6);
    b.Ordinal(imaging.SendRequest, 7);
    b.Ordinal(imaging.RegisterAppCallback, 19);
    b.Ordinal(imaging.DeregisterAppCallback, 20);
    b.Ordinal(imaging.ForceDisconnect, 21);
    b.Ordinal(imaging.GetResp, 22);
    b.Ordinal(imaging.IsConnected, 17);
    if (b.Complete())
        qxroles::SetImagingLibrary(&imaging);
    else
        AppDebugTrace(L"[front] BipApi.dll not bound: imaging is off\n");
}

void BindPrinting()
{
    Binder b(LoadBesideProgram(L"BppApi.dll"));
    b.Ordinal(printing.ServerAccept, 4);
    b.Ordinal(printing.ServerContinue, 5);
    b.Ordinal(printing.Abort, 6);
    b.Ordinal(printing.Connect, 7);
    b.Ordinal(printing.Disconnect, 8);
    b.Ordinal(printing.RegisterSender, 9);
    b.Ordinal(printing.DeregisterSender, 10);
    b.Ordinal(printing.InitSenderChannel, 11);
    b.Ordinal(printing.SimplePush, 12);
    b.Ordinal(printing.SendReferencedObjectRsp, 16);
    b.Ordinal(printing.ClientSetAuthInfo, 17);
    b.Ordinal(printing.RegisterPrinter, 18);
    b.Ordinal(printing.DeregisterPrinter, 19);
    b.Ordinal(printing.InitPrinterChannel, 20);
    b.Ordinal(printing.SendResponse, 21);
    if (b.Complete())
        qxroles::SetPrintingLibrary(&printing);
    else
        AppDebugTrace(L"[front] BppApi.dll not bound: printing is off\n");
}

void BindSync()
{
    Binder b(LoadBesideProgram(L"sync.dll"));
    b.Named(sync.init_profile, "init_profile");
    b.Ordinal(sync.sync_clr_cancel_flag, 11);
    b.Ordinal(sync.sync_register_client, 8);
    b.Ordinal(sync.sync_server_resp, 5);
    b.Ordinal(sync.sync_register_ClientHandler, 13);
    b.Ordinal(sync.sync_unregister_ClientHandler, 14);
    b.Named(sync.set_cancel_flag, "set_cancel_flag");
    b.Named(sync.sync_client_abort, "sync_client_abort");
    b.Named(sync.force_disconnect, "force_disconnect");
    b.Ordinal(sync.sync_deregister_client, 9);
    b.Ordinal(sync.sync_deregister_server, 10);
    b.Named(sync.deinit_profile, "deinit_profile");
    b.Ordinal(sync.set_remote_addr, 2);
    b.Ordinal(sync.sync_client_req, 4);
    b.Ordinal(sync.sync_client_req_types, 21);
    b.Ordinal(sync.sync_client_refused, 22);
    b.Ordinal(sync.sync_client_outcome, 23);
    b.Ordinal(sync.set_cancel_flag_of, 24);
    b.Ordinal(sync.force_disconnect_of, 25);
    if (b.Complete())
        qxroles::SetSyncLibrary(&sync);
    else
        AppDebugTrace(L"[front] sync.dll not bound: synchronisation is off\n");
}

} // namespace

void BindFrontEndLibraries()
{
    static bool bound = false;
    if (bound)
        return;
    bound = true;
    if (!qxroles::BoundImagingLibrary())
        BindImaging();
    if (!qxroles::BoundPrintingLibrary())
        BindPrinting();
    if (!qxroles::BoundSyncLibrary())
        BindSync();
}

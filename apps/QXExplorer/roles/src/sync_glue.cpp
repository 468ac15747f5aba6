/*
 * Connects the bound synchronisation library to a target window. StartSync prepares the library
 * and registers OnSyncClientEvent, which forwards events to the window or answers cancel and abort
 * events by calling the library. ShutdownSync undoes this. The library, window and prompt presser
 * are atomics, because events may come from another thread.
 */
#include "roles/sync_glue.h"

#include "roles/role_log.h"
#include "seams/clock.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qxroles {
namespace {

std::atomic<const SyncLibrary*> syncLibrary{nullptr};
std::atomic<OwnerWindow> syncTarget{0};

bool PressOutlookPrompt()
{
#ifdef _WIN32
    // Finds the prompt by its exact title and presses the same button twice, one second apart, so
    // a caller is held up for that second. False means no such window was found.
    HWND prompt = FindWindowW(L"#32770", L"Microsoft Office Outlook");
    if (!prompt)
        return false;
    const WPARAM click = MAKEWPARAM(4775, BN_CLICKED);
    PostMessageW(prompt, WM_COMMAND, click, LPARAM(GetDlgItem(prompt, 4775)));
    seams::SleepMs(1000);
    PostMessageW(prompt, WM_COMMAND, click, LPARAM(GetDlgItem(prompt, 4775)));
    return true;
#else
    return false;
#endif
}

std::atomic<SyncPromptPresser> promptPresser{&PressOutlookPrompt};

void SendWithAddress(regmsg::Id message, const void* record)
{
    // only the address crosses, and only while the send lasts
    SendToOwner(syncTarget.load(), message, 0, record, record ? 6 : 0);
}

} // namespace

void SetSyncLibrary(const SyncLibrary* bound) { syncLibrary = bound; }
const SyncLibrary* BoundSyncLibrary() { return syncLibrary.load(); }
void SetSyncTargetWindow(OwnerWindow window) { syncTarget = window; }
OwnerWindow SyncTargetWindow() { return syncTarget.load(); }
// Null restores the built-in presser, so ShutdownSync can call the pointer without a check.
void SetSyncPromptPresser(SyncPromptPresser p) { promptPresser = p ? p : &PressOutlookPrompt; }

void OnSyncClientEvent(int sync_event, const void* record)
{
    const SyncLibrary* api = syncLibrary.load();
    switch (sync_event) {
    case 1: SendWithAddress(regmsg::Id::WM_SYNC_RESPONDER_CONNECTED, record); break;
    case 2: SendWithAddress(regmsg::Id::WM_SYNC_RESPONDER_DISCONNECTED, record); break;
    case 3:
        if (api)
            (void)api->set_cancel_flag();
        break;
    case 4:
        if (api)
            (void)api->sync_client_abort();
        break;
    case 20: SendWithAddress(regmsg::Id::WM_SYNC_RESPONDER_SERVER_CONNECTED, record); break;
    case 21: SendWithAddress(regmsg::Id::WM_SYNC_RESPONDER_SERVER_DISCONNECTED, record); break;
    default:
        // Events 5 to 19 share one message and are told apart by its value; other unlisted numbers
        // are ignored.
        if (sync_event >= 5 && sync_event <= 19)
            SendValueToOwner(syncTarget.load(), regmsg::Id::WM_SYNC_RESPONDER_STATUS, uintptr_t(sync_event), 0);
        break;
    }
}

bool StartSync(OwnerWindow window)
{
    const SyncLibrary* api = syncLibrary.load();
    if (!api) {
        RoleLog("sync is not loaded: synchronisation is off\n");
        return false;
    }
    // Set before the handler is registered, so that the first event already has a window.
    syncTarget = window;
    api->init_profile();
    // Event 3 sets this flag, so one left from an earlier run must not cancel the new one.
    api->sync_clr_cancel_flag();
    (void)api->sync_register_client();
    (void)api->sync_server_resp();
    api->sync_register_ClientHandler(&OnSyncClientEvent);
    return true;
}

int ShutdownSync()
{
    // Cleared first, so events raised during the teardown no longer reach the old window.
    syncTarget = 0;
    // The library gets 5000 as its timeout if a prompt was found and pressed, and 15000 otherwise.
    // The presser runs even when no library is bound.
    const int timeout = promptPresser.load()() ? 5000 : 15000;
    if (const SyncLibrary* api = syncLibrary.load()) {
        (void)api->force_disconnect();
        (void)api->sync_deregister_client();
        (void)api->sync_deregister_server();
        api->sync_unregister_ClientHandler();
        api->deinit_profile(timeout);
    }
    return 1;
}

} // namespace qxroles

#include "pnp_listener_adapter.h"

#include "frame_stack.h"
#include "main_frame.h"

#include "btcoreapi/bt_me.h"
#include "registered_messages.h"
#include "roles/sync_glue.h"
#include "stack/stack_threads.h"

void PnPListenerAdapter::OnDeviceArrival()
{
    AdapterPosts posts;
    HWND window = stack_.Frame().GetSafeHwnd();
    posts.post = [window] { return PostMessageW(window, QXWM_APP_DEVICE_READY, 0, 0) != FALSE; };
    posts.lastError = [] { return uint32_t(GetLastError()); };
    AnnounceDeviceArrival(posts);
}

void PnPListenerAdapter::OnDeviceRemoved()
{
    AdapterPosts posts;
    HWND window = stack_.Frame().GetSafeHwnd();
    CFrameStack* stack = &stack_;
    posts.syncRunning = [stack] { return stack->SyncRunning(); };
    // through the library, bound for the process (the tear-down deinitialises it, never unloads
    // it), not through the frame's session: the window's thread may free that one meanwhile
    posts.cancelSync = [] {
        if (const qxroles::SyncLibrary* api = qxroles::BoundSyncLibrary()) {
            (void)api->set_cancel_flag();
            (void)api->force_disconnect();
        }
    };
    posts.unregisterEnabled = [] { return BTME_IsGlobalHandlerUnregisterEnabled(); };
    posts.post = [window] { return PostMessageW(window, QXWM_APP_DEVICE_REMOVED, 0, 0) != FALSE; };
    posts.lastError = [] { return uint32_t(GetLastError()); };
    AnnounceDeviceRemoval(posts);
}

void PnPListenerAdapter::OnUsbPrintDeviceRemoved(const DeviceBroadcast& broadcast)
{
    stack_.Printing().OnUsbPrintDeviceRemoved(broadcast);
}

void PnPListenerAdapter::OnUsbPrintDeviceArrival(const DeviceBroadcast& broadcast)
{
    stack_.Printing().OnUsbPrintDeviceArrival(broadcast);
}

BOOL PnPListenerAdapter::GetPrebootSwitch() { return stack_.Frame().GetPrebootSwitch() ? TRUE : FALSE; }

void PnPListenerAdapter::OnCaptureDeviceArrival()
{
    HWND window = stack_.Frame().GetSafeHwnd();
    PostWithRetries([window] { return PostMessageW(window, QXWM_APP_CAPTURE_ARRIVAL, 0, 0) != FALSE; },
                    "[device] capture arrival postmessage fail, error code 0x%x\r\n",
                    [] { return uint32_t(GetLastError()); });
}

void PnPListenerAdapter::OnCaptureDeviceRemoval()
{
    HWND window = stack_.Frame().GetSafeHwnd();
    PostWithRetries([window] { return PostMessageW(window, QXWM_APP_CAPTURE_REMOVED, 0, 0) != FALSE; },
                    "[device] remove postmessage fail, error code 0x%x\r\n", [] { return uint32_t(GetLastError()); });
}

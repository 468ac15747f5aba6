#pragma once
// The synchronisation glue: the one handler the sync library calls on its workers, which sends
// (never posts) the WM_SYNC_RESPONDER_ messages to the main window, and the library's shutdown.
// The device record crosses only during the send, as a borrowed payload of its 6-byte address.

#include "roles/owner_messages.h"

#include <cstdint>

namespace qxroles {

// The sync entry points used here, bound by name and ordinal by the program; tests give their own.
struct SyncLibrary {
    void (*init_profile)();
    void (*sync_clr_cancel_flag)();          // 11
    uint16_t (*sync_register_client)();      // 8
    uint16_t (*sync_server_resp)();          // 5
    void (*sync_register_ClientHandler)(void (*)(int, const void*)); // 13
    void (*sync_unregister_ClientHandler)(); // 14
    int (*set_cancel_flag)();
    uint16_t (*sync_client_abort)();
    uint16_t (*force_disconnect)();
    uint16_t (*sync_deregister_client)();    // 9
    uint16_t (*sync_deregister_server)();    // 10
    void (*deinit_profile)(int);
    void (*set_remote_addr)(const uint8_t*); // 2
    int (*sync_client_req)();                // 4
    // One client session of the PimLink item types given, each with Outlook's store; the saved
    // favourite stores stay as they are. 0: refused.
    int (*sync_client_req_types)(uint32_t itemTypes); // 21
    // The phone's items the PC's store refused in the last client session, taken.
    int (*sync_client_refused)();             // 22
    // How the last client session ended: 0 completed, 1 failed, 2 cancelled.
    int (*sync_client_outcome)();             // 23
    // set_cancel_flag and force_disconnect for one side's session (1 client, 0 server) alone;
    // the cancel answers 0, doing nothing, when that side runs none.
    int (*set_cancel_flag_of)(int side);      // 24
    uint16_t (*force_disconnect_of)(int side); // 25
};
void SetSyncLibrary(const SyncLibrary* library);
const SyncLibrary* BoundSyncLibrary();

// The window the events are sent to (0: none).
void SetSyncTargetWindow(OwnerWindow window);
OwnerWindow SyncTargetWindow();

void OnSyncClientEvent(int sync_event, const void* record);
// The bring-up's part: init_profile, the registrations, the handler. False without a library.
bool StartSync(OwnerWindow target);
int ShutdownSync();

// The PIM store's prompt a running synchronisation may wait on: when one is open, its button
// 4775 is pressed twice, 1 s apart, and true is answered. The default looks for a "#32770"
// window titled "Microsoft Office Outlook"; tests install their own.
using SyncPromptPresser = bool (*)();
void SetSyncPromptPresser(SyncPromptPresser presser);

} // namespace qxroles

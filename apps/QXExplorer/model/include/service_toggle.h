#pragma once
// A user's enable or disable of one of the stack's service instances, from whichever window the
// user asked it (the profile manager page's menu, the service's Properties dialog): the same
// refusals, the same stack call, roles and marks, the same word to the main window.

#include "qx_bt_service.h"

class CWnd;

enum class ServiceToggle {
    Refused,  // the service is in use, or the printer is missing: the user was told, nothing asked
    Failed,   // the stack or the roles said no: the user was told, nothing changed, every mark taken back
    Done,     // the stack enabled or disabled it (or will): roles switched, the main window told
};

// Enables the disabled `service` or disables the enabled one; `owner` owns a refusal's box.
ServiceToggle ToggleUserService(BtServiceInstance& service, CWnd* owner);

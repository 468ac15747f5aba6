#include "service_toggle.h"

#include "btcoreapi/app_debug.h"
#include "pref_page_ids.h"
#include "pref_page_support.h"
#include "qx_pref_page_host.h"
#include "qx_settings.h"

#include <initializer_list>

namespace {

enum : uint32_t { kStateDisabling = 2, kStateDisabled = 3, kStateEnabling = 5, kStateEnabled = 6 };

bool OneOf(uint32_t type, std::initializer_list<uint32_t> types)
{
    for (uint32_t t : types)
        if (t == type)
            return true;
    return false;
}

// The text of the refusal of switching `type` now, or 0.
UINT Refusal(PrefPageHost& host, uint32_t type, bool enabled)
{
    if ((type == 12 || type == 13) && host.AudioRoleBusy())
        return IDS_PM_HANDSFREE_IN_USE;
    if ((type == 6 && host.RemoteControlTargetInUse()) || (type == 22 && host.RemoteControlControllerBusy()))
        return IDS_PM_AVRCP_IN_USE;
    if ((type == 4 || type == 5) && host.StereoAudioInUse())
        return IDS_PM_STEREO_IN_USE;
    if ((type == 8 && (host.ServerConnected(8) || host.ServerConnected(9) || host.ServerConnected(10))) ||
        (type == 3 && host.ProfileConnected(3)) ||
        ((type == 1 || type == 2) && (host.ProfileConnected(1) || host.ProfileConnected(2))))
        return IDS_SERVER_BUSY;
    if (type == 14 && !enabled && !host.PrinterAvailable())
        return IDS_PM_PERMISSION_DENY;
    return 0;
}

} // namespace

ServiceToggle ToggleUserService(BtServiceInstance& service, CWnd* owner)
{
    PrefPageHost& host = CurrentPrefPageHost();
    const uint32_t type = service.Type();
    const uint32_t id = service.serviceId;
    const bool enabled = service.Enabled();
    if (const UINT refusal = Refusal(host, type, enabled)) {
        PrefHintMessage(owner, refusal);
        return ServiceToggle::Refused;
    }

    // the HID host's disable event may come before the call returns: awaited from here
    // (a mark already there is another disable's, which this call's failure leaves alone)
    const bool markedHere = enabled && type == 0 && host.SetDisablingHidService(id);
    const int status = enabled ? host.DisableService(id) : host.EnableService(id);
    if (status != 0 && status != 2) {
        if (markedHere)
            host.ForgetDisablingHidService(id);
        AppDebugTrace(L"ToggleUserService: %ls of service %u failed (status %d)\n", enabled ? L"disable" : L"enable",
                      id, status);
        PrefHintMessage(owner, IDS_PM_TOGGLE_FAILED);
        return ServiceToggle::Failed;
    }
    // the stack said yes: the roles follow, and the main window hears of it
    if (type == 12 || type == 13) {
        CPrefHandsfree* audio = QXSettings().GetHandsfreePage();
        if (!host.SwitchScoServer(type, !enabled, audio ? audio->m_strVoipApp : CString(L"Skype"))) {
            // a call took the audio meanwhile and the roles said why they stay: the service
            // goes back to what the user was told it is
            const int undone = enabled ? host.EnableService(id) : host.DisableService(id);
            AppDebugTrace(L"ToggleUserService: roles of service %u refused; stack call undone (status %d)\n", id,
                          undone);
            return ServiceToggle::Failed;
        }
    }
    // the user's choice stands: what a printer's removal kept of the instance is spent
    if (type == 14)
        host.PrintingServerSetByUser(id);
    if (enabled) {
        service.state = status == 0 ? kStateDisabled : kStateDisabling;
        if (type == 22)
            host.UninitializeRemoteControl();
        if (type == 14)
            g_dwPrinterServerEnabled = 0;
        if (OneOf(type, {1, 2, 3, 12, 13, 15, 16}) && id <= 255)
            host.ForgetProgramDisabled(id);
    } else {
        service.state = status == 0 ? kStateEnabled : kStateEnabling;
        if (type == 22)
            host.RegisterRemoteControlChannel();
        if (type == 14)
            g_dwPrinterServerEnabled = 1;
    }
    const bool nowEnabled = !enabled;
    if (type == 1)
        host.PostServiceChange(nowEnabled, 0x1101);
    else if (type == 4 || type == 5)
        host.PostServiceChange(nowEnabled, type == 5 ? 0x110B : 0x110A);
    else if (OneOf(type, {6, 14, 15, 22}))
        host.PostServiceChange(nowEnabled, uint16_t(ProfileTypeToServiceClass(type, true)));
    else if (OneOf(type, {8, 9, 10}))
        for (uint16_t serviceClass : {0x1116, 0x1115, 0x1117})
            host.PostServiceChange(nowEnabled, serviceClass);
    return ServiceToggle::Done;
}

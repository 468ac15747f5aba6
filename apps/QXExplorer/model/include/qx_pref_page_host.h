#pragma once
// What the settings pages ask of the rest of the program (Windows builds): the radio, the shell
// view's window, the roles, the profile manager's wrapper, the imaging library, the PIM
// library's favourite-client files and the fax relay. The main frame installs the real one;
// tests install recording fakes. Without one every answer is "nothing there".

#include <afx.h>

#include "qx_bt_service.h"

#include <cstdint>

class CImageList;
class CWnd;

class PrefPageHost {
public:
    virtual ~PrefPageHost() = default;

    // Link manager feature `feature` of the local radio (51: secure simple pairing).
    virtual bool CheckRadioFeature(int /*feature*/) { return false; }
    // The window of the shell-folder view registered with the main window, or null.
    virtual HWND RegisteredClientWindow() { return nullptr; }
    // Whether an imaging connection is up.
    virtual bool ImagingConnected() { return false; }

    // The PIM library's favourite-client files (side: client 1, server 0), and the clearing of
    // the synchronisation history: true only when all of it is gone.
    virtual int CheckClientSupport(int /*clientType*/) { return 0; }
    virtual int GetFavoriteClient(uint32_t /*itemType*/, int /*isClient*/) { return -1; }
    virtual void SetFavoriteClient(uint32_t /*itemType*/, int /*clientType*/, int /*isClient*/) {}
    virtual bool ClearSyncHistory() { return false; }

    // Modem `index` (0 to 9) when it is built into the computer: its model name and COM port.
    virtual bool BuiltInModem(int /*index*/, CString& /*model*/, int& /*comPort*/) { return false; }
    // Closes both sides of the fax relay, the modem side first.
    virtual void CloseFaxRelays() {}

    // The profile-manager page. The stack's profile manager (PMGR_): the instances, each one's
    // configuration and status (false when the stack refuses), and enabling and disabling
    // (the stack's status: 0 done, 2 pending, others failed).
    virtual uint32_t ServiceCount() { return 0; }
    virtual bool ServiceByIndex(uint32_t /*index*/, uint32_t& /*serviceId*/) { return false; }
    virtual bool ServiceConfiguration(uint32_t /*serviceId*/, _BtServiceConfig& /*config*/) { return false; }
    virtual bool ServiceStatus(uint32_t /*serviceId*/, BtServiceStatus& /*status*/) { return false; }
    virtual int EnableService(uint32_t /*serviceId*/) { return 1; }
    virtual int DisableService(uint32_t /*serviceId*/) { return 1; }
    // The profile manager's wrapper: an instance's local resource name (its COM port) and
    // remote service name, whether an instance of a type is connected, and whether the listed
    // server instance of a type is in the connected state.
    virtual CString LocalResourceName(uint32_t /*serviceId*/) { return CString(); }
    virtual CString RemoteServiceName(uint32_t /*serviceId*/) { return CString(); }
    virtual bool ProfileConnected(uint32_t /*type*/) { return false; }
    virtual bool ServerConnected(uint32_t /*type*/) { return false; }
    // Whether the hands-free gateway, the hands-free unit or the headset gateway is past idle;
    // whether stereo audio runs in either direction; the remote-control target's in-use flag
    // and whether the controller is past idle.
    virtual bool AudioRoleBusy() { return false; }
    virtual bool StereoAudioInUse() { return false; }
    virtual bool RemoteControlTargetInUse() { return false; }
    virtual bool RemoteControlControllerBusy() { return false; }
    // Switches the SCO roles of type 12 (both gateways) or 13 (the unit) on or off as the
    // page's toggle does, the voice application being the audio page's; 1 done, 0 refused.
    virtual int SwitchScoServer(uint32_t /*type*/, bool /*enable*/, const CString& /*voiceApplication*/) { return 0; }
    virtual void UninitializeRemoteControl() {}
    virtual void RegisterRemoteControlChannel() {}
    // The HID host instance whose disabling the frame is to announce; false when it was
    // awaited already (another disable of it is under way).
    virtual bool SetDisablingHidService(uint32_t /*serviceId*/) { return true; }
    // Takes back SetDisablingHidService for the instance: its disable failed.
    virtual void ForgetDisablingHidService(uint32_t /*serviceId*/) {}
    // Forgets that the program itself disabled the instance (it is not enabled again for it).
    virtual void ForgetProgramDisabled(uint32_t /*serviceId*/) {}
    // Whether a printer the printing server can serve is present.
    virtual bool PrinterAvailable() { return false; }
    // The user switched the printing server's instance on or off and the stack took it: the
    // program no longer switches it back by itself.
    virtual void PrintingServerSetByUser(uint32_t /*serviceId*/) {}
    // WM_PM_SERVICE_ENABLED or WM_PM_SERVICE_DISABLED (wParam 1, the class) to the main window.
    virtual void PostServiceChange(bool /*enabled*/, uint16_t /*serviceClass*/) {}
    // The service properties dialog for the instance, modal over `parent`.
    virtual void ShowServiceProperties(BtService& /*service*/, CWnd* /*parent*/) {}
    // The shared small image list of the service classes, or null.
    virtual CImageList* ServiceImages() { return nullptr; }
};

void SetPrefPageHost(PrefPageHost* host);
PrefPageHost& CurrentPrefPageHost();

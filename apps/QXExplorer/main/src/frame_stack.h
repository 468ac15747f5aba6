#pragma once
// The stack's side of the main window: the bring-up, the device states, power handling, the
// adapter re-enumeration and the printer handlers, with one adapter for each interface
// through which they and the roles reach the frame. A front end wires into the adapter of
// the interface it serves; what several adapters share is here.

#include "adapter_reenumeration_adapter.h"
#include "avrcp_panel_adapter.h"
#include "bring_up_host_adapter.h"
#include "discovery_host_adapter.h"
#include "hcrp_frame_adapter.h"
#include "later_roles_adapter.h"
#include "pnp_listener_adapter.h"
#include "power_host_adapter.h"
#include "profile_enable_target_adapter.h"
#include "profile_host_adapter.h"
#include "profile_server_settings_adapter.h"
#include "role_settings_adapter.h"

#include "stack/bring_up.h"
#include "stack/device_states.h"
#include "stack/power.h"
#include "stack/stack_threads.h"

#include "avrcp/avrcp_profile.h"
#include "avrcp/manager_host.h"
#include "hcrp/hcrp_printing.h"
#include "objectpush/op_profile.h"
#include "profiles/profile_flow.h"
#include "qx_device.h"

#include <memory>

class CMainFrame;

class CFrameStack {
public:
    explicit CFrameStack(CMainFrame& frame);
    ~CFrameStack();
    CFrameStack(const CFrameStack&) = delete;
    CFrameStack& operator=(const CFrameStack&) = delete;

    // Starts the device-notification listener and looks for a present adapter: one brings the
    // stack up, none starts the adapter re-enumeration.
    void StartListening();
    // The frame goes: the listener and every worker stop, and the stack is torn down.
    void Shutdown();

    CDeviceStates& States() { return states_; }
    // The object-push front end: made at its first start and kept until the frame goes.
    CQXPushObjectProfile* ObjectPush() { return objectPush_.get(); }
    void StartObjectPush();
    // A new front end in place of the one there is (it reads its settings when it is made).
    void RestartObjectPush();
    void ShutdownObjectPush();
    CStackBringUp& BringUp() { return bringUp_; }
    CDiscoveryFlow& Flow() { return flow_; }
    DiscoveryHostAdapter& DiscoveryHost() { return discoveryHost_; }
    CPowerHandling& Power() { return power_; }
    qxhcrp::CHcrpPrinting& Printing() { return hcrp_; }
    qxavrcp::CQXAVRCProfile& Avrcp() { return avrcp_; }
    // The profile, audio-role and audio-switching handlers (made with the frame's stack).
    qxprofiles::CProfileFlow* Profiles() { return profiles_.get(); }
    ProfileHostAdapter& ProfileAdapter() { return profileHost_; }
    WorkerThread& Reenumeration() { return reenumeration_; }
    uint32_t TrayIcon() const { return bringUpHost_.TrayIcon(); }

    PnPListenerAdapter& Listener() { return listener_; }
    BringUpHostAdapter& BringUpAdapter() { return bringUpHost_; }
    HcrpFrameAdapter& HcrpAdapter() { return hcrpFrame_; }
    ProfileServerSettingsAdapter& ProfileServers() { return profileServers_; }

    // What more than one adapter needs.
    CMainFrame& Frame() { return frame_; }
    qxroles::OwnerWindow MainWindow();
    CDevice& LocalDevice() { return local_; }
    bool Offers(uint16_t serviceClass);
    bool SyncRunning();
    void CancelInquiry();
    bool StartReenumeration();
    // A REG_DWORD of the product key; false when it cannot be read.
    bool ReadProductValue(const wchar_t* name, uint32_t& value);

private:
    CMainFrame& frame_;
    CDevice local_;
    // The listener first, so that it goes last, after every part its thread may call.
    PnPListenerAdapter listener_{*this};
    BringUpHostAdapter bringUpHost_{*this};
    PowerHostAdapter powerHost_{*this};
    ProfileEnableTargetAdapter profileEnable_{*this};
    AdapterReenumerationAdapter devices_;
    RoleSettingsAdapter roleSettings_;
    ProfileServerSettingsAdapter profileServers_{*this};
    HcrpFrameAdapter hcrpFrame_{*this};
    DiscoveryHostAdapter discoveryHost_{*this};
    CDeviceStates states_;
    CDiscoveryFlow flow_;
    CStackBringUp bringUp_;
    CPowerHandling power_;
    WorkerThread reenumeration_;
    qxhcrp::CHcrpPrinting hcrp_{hcrpFrame_};
    // the role makes its panel on the GUI thread (the bring-up's FrontOp)
    qxavrcp::ManagerAvrcpHost avrcpHost_{[](const _BD_ADDR& address) { return DocumentDeviceName(address); },
                                         [this] { return qxavrcp::CreateRemoteControlPanel(avrcpPanel_); }};
    // before the role: the role's end closes the panel, which may still ask it
    AvrcpPanelAdapter avrcpPanel_{*this, avrcp_};
    qxavrcp::CQXAVRCProfile avrcp_{avrcpHost_};
    // installed for the profile manager and the document while the frame is up
    LaterRolesAdapter laterRoles_{*this};
    LinkStateAdapter linkState_;
    static std::wstring DocumentDeviceName(const _BD_ADDR& address);
    std::unique_ptr<CQXPushObjectProfile> objectPush_;
    // last: made over the parts above, and gone (its timers and capture thread stopped) first
    ProfileHostAdapter profileHost_{*this};
    std::unique_ptr<qxprofiles::CProfileFlow> profiles_;
};

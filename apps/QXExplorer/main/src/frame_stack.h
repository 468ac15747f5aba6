#pragma once
// What the main window gives the stack's bring-up, state machine, worker threads and power
// handling: its window, document, settings and registry, and the front ends of later areas
// (each a single call here until that area exists).

#include "stack/bring_up.h"
#include "stack/device_states.h"
#include "stack/power.h"
#include "stack/stack_threads.h"

#include "device/pnp_listener.h"
#include "hcrp/hcrp_printing.h"
#include "roles/profile_servers.h"
#include "roles/role_settings.h"

#include <afxwin.h>

#include <atomic>
#include <memory>

class CMainFrame;

class CFrameStack : public CPnPListener,
                    public qxhcrp::HcrpFrame,
                    public BringUpHost,
                    public PowerHost,
                    public ProfileEnableTarget,
                    public AdapterReenumeration,
                    public qxroles::RoleSettings,
                    public qxroles::ProfileServerSettings {
public:
    explicit CFrameStack(CMainFrame& frame);
    ~CFrameStack() override;

    // Starts the device-notification listener and looks for a present adapter: one brings the
    // stack up, none starts the adapter re-enumeration.
    void StartListening();
    // The frame goes: the listener and every worker stop, and the stack is torn down.
    void Shutdown();

    CDeviceStates& States() { return states_; }
    CStackBringUp& BringUp() { return bringUp_; }
    CPowerHandling& Power() { return power_; }
    uint32_t TrayIcon() const { return trayIcon_.load(); }

    // CPnPListener: the listener thread's operations.
    void OnDeviceArrival() override;
    void OnDeviceRemoved() override;
    void OnUsbPrintDeviceRemoved(const DeviceBroadcast& broadcast) override { hcrp_.OnUsbPrintDeviceRemoved(broadcast); }
    void OnUsbPrintDeviceArrival(const DeviceBroadcast& broadcast) override { hcrp_.OnUsbPrintDeviceArrival(broadcast); }
    void OnCaptureDeviceRemoval() override {}
    void OnCaptureDeviceArrival() override {}
    BOOL GetPrebootSwitch() override;

    // qxhcrp::HcrpFrame
    int32_t HcrpServerId() override;
    bool ReadConfiguredEnabled(int32_t serviceId, uint32_t& enabled) override;
    void DisableService(int32_t serviceId) override;
    void EnableService(int32_t serviceId) override;
    void PostServiceUpdate(bool enabled, uint16_t serviceClass) override;

    // DeviceStateHost
    qxroles::OwnerWindow MainWindow() override;
    void SetTrayIcon(uint32_t iconId) override;
    void EndDeviceDiscovery() override;
    void DisconnectObjectPush() override {}
    void ObjectPushConnectedHelper(CDevice*) override {}
    void ObjectPushDisconnectedHelper(CDevice*) override {}
    void ClearObjectPushTexts() override {}
    CQXDocumentModel* Document() override;
    void UpdateViews(intptr_t hint, CObject* object) override;
    void InvalidateListPane() override {}
    void EnterRemoteDeviceState(CDevice* device, int32_t state, bool snapshot) override;
    void RequestNotification(uint32_t code, const CString& text) override;
    void BroadcastDeviceSnapshot() override {}
    void SaveDocument() override;
    bool IsServiceConnected(CDevice*, CService*) override { return false; }
    bool IsDeviceTrusted(const _BD_ADDR& address) override;
    uint8_t RemoteDeviceState(const _BD_ADDR& address) override;
    unsigned NumLinks() override;
    CDevice* LocalDevice() override { return &local_; }
    CString Text(uint32_t id) override;

    // BringUpHost
    bool Offers(uint16_t serviceClass) override;
    BringUpSwitches Switches() override;
    void BuildLocalServiceList() override;
    void OneTimeInitialization() override;
    void MarkAllDevicesDisconnected() override;
    intptr_t Front(FrontOp op, uint32_t value) override;
    bool WaitForRole(AudioRole, uint32_t) override { return true; }
    void OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass) override;
    void OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass) override;
    bool PostToFrame(regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override;
    void PostCommand(uint32_t id) override;
    void WriteQxeReady(uint32_t value) override;
    void ResetTitle() override;
    void NotifyShellStatus(uint32_t) override {}
    bool ReadProductValue(const wchar_t* name, uint32_t& value) override;
    std::atomic<uint32_t>& HcrpReadyFlag() override { return qxhcrp::HcrpReadyFlag(); }

    // PowerHost
    void SendHci(uint16_t opcode, uint8_t parameter) override;
    void CreateHoldEvent() override;
    void CloseHoldEvent() override;
    void StopProfileEnable() override { bringUp_.StopProfileEnableForSuspend(); }
    void StopReenumeration() override { reenumeration_.Stop(); }
    bool StartReenumeration() override;
    bool ReenumerationRunning() override { return reenumeration_.Running(); }
    std::wstring RememberedPlaybackDevice() override { return {}; }
    void UnSetCurrentPlaybackDevice(const std::wstring&) override {}
    void UnSetCurrentRecordingDevice(const std::wstring&) override {}
    void SetPlaybackDeviceToNoneBt() override {}
    std::wstring GetCurrentRecordDevice() override { return {}; }
    bool FindPlaybackDevice(const std::wstring&) override { return false; }
    void WaitPlaybackDeviceGone(const std::wstring&) override {}
    std::wstring ServerResourceName(uint32_t profileType) override;
    bool HandsfreeConnected() override { return false; }
    void DisconnectHandsfreeAndWait(uint32_t) override {}
    bool HeadsetGatewayConnected() override { return false; }
    void DisconnectHeadsetGatewayAndWait(uint32_t) override {}
    bool HandsfreeGatewayConnected() override { return false; }
    void DisconnectHandsfreeGatewayAndWait(uint32_t) override {}
    void DisconnectProfile(uint32_t profileType, uint32_t wait) override;
    void DisconnectAvrcp() override {}
    bool InquiryRunning() override;
    void CancelInquiry() override;
    void DisconnectAllDevices() override {}
    void DisableProfile(uint32_t profileType) override;
    bool PrebootSwitch() override { return GetPrebootSwitch() != FALSE; }
    bool SyncRunning() override;
    void ClickOutlookPrompt() override {}

    // ProfileEnableTarget
    void EnableHidHost() override;
    unsigned RowCount() override;
    void EnableRow(unsigned row) override;

    // AdapterReenumeration
    bool ReenumerateRoot() override;
    bool ResetUSBController() override;

    // qxroles::RoleSettings
    std::wstring LocalName() override;
    uint32_t ClassOfDevice() override;
    void SetAddressText(const std::wstring& text) override;
    std::wstring DefaultPin() override { return qxroles::kDefaultPin; }

    // qxroles::ProfileServerSettings
    std::vector<qxroles::ProfileServerRow> ServerRows() override;
    bool OffersClass(uint16_t serviceClass) override { return Offers(serviceClass); }
    std::wstring LoadText(uint32_t id) override;
    bool GroupNetworkSwitch() override { return Switches().groupNetwork != 0; }
    bool NetworkAccessPointSwitch() override { return Switches().networkAccessPoint != 0; }
    // The HCRP server is wanted whenever the default printer allows it.
    uint32_t HcrpServerSetting() override { return 1; }
    bool HcrpReady() override { return bringUp_.HcrpReady(); }

private:

    CMainFrame& frame_;
    CDevice local_;
    CDeviceStates states_;
    CStackBringUp bringUp_;
    CPowerHandling power_;
    WorkerThread reenumeration_;
    qxhcrp::CHcrpPrinting hcrp_{*this};
    HANDLE holdEvent_ = nullptr;
    std::atomic<uint32_t> trayIcon_{0};
};

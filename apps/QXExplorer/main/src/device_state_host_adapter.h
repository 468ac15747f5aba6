#pragma once
// What the local-device state machine asks of the frame: its window, tray icon, document and
// views, the stack's link queries, the object-push front end (its profile and the frame's
// connected and disconnected helpers), the remote devices' state flow and the shell snapshot.
//
// BringUpHost extends DeviceStateHost, so this adapter is the base of the bring-up's and is
// abstract in the bring-up's operations.

#include "stack/bring_up.h"

#include <atomic>

class CFrameStack;

class DeviceStateHostAdapter : public BringUpHost {
public:
    explicit DeviceStateHostAdapter(CFrameStack& stack) : stack_(stack) {}

    uint32_t TrayIcon() const { return trayIcon_.load(); }

    qxroles::OwnerWindow MainWindow() override;
    void SetTrayIcon(uint32_t iconId) override;
    void EndDeviceDiscovery() override;
    void DisconnectObjectPush() override;
    void ObjectPushConnectedHelper(CDevice* device) override;
    void ObjectPushDisconnectedHelper(CDevice* device) override;
    void ClearObjectPushTexts() override;
    CQXDocumentModel* Document() override;
    void UpdateViews(intptr_t hint, CObject* object) override;
    void InvalidateListPane() override;
    void EnterRemoteDeviceState(CDevice* device, int32_t state, bool snapshot) override;
    void RequestNotification(uint32_t code, const CString& text) override;
    void BroadcastDeviceSnapshot() override;
    void SaveDocument() override;
    bool IsServiceConnected(CDevice* device, CService* service) override;
    bool IsDeviceTrusted(const _BD_ADDR& address) override;
    uint8_t RemoteDeviceState(const _BD_ADDR& address) override;
    unsigned NumLinks() override;
    CDevice* LocalDevice() override;
    CString Text(uint32_t id) override;

protected:
    CFrameStack& stack_;

private:
    std::atomic<uint32_t> trayIcon_{0};
};

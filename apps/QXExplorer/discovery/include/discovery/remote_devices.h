#pragma once
// The remote devices' state machine: their link state, the ACL link events of the generic
// access role, the device commands that act on the selected device (delete, disconnect) and the
// disconnection of every device on suspend.

#include "discovery/discovery_host.h"
#include "discovery/discovery_ids.h"

#include "stack/device_states.h"

#include <cstdint>

class CQXSecurity;

class CRemoteDevices {
public:
    CRemoteDevices(CDeviceStates& states, DeviceStateHost& host, DiscoveryHost& frame, CQXSecurity& security)
        : states_(states), host_(host), frame_(frame), security_(security)
    {
    }

    // The new state when entered, 1 for DEVICESTATE_DISCONNECTED, 0 when refused. The local
    // connection count moves whatever the outcome, except for DEVICESTATE_DISCONNECT: that link
    // is uncounted by its link-down event.
    int32_t EnterRemoteDeviceState(CDevice* device, int32_t state, bool notify);
    // The document's device of an address, created (class of device from the stack) when absent;
    // null without a document.
    CDevice* FindOrAddDevice(const _BD_ADDR& address);
    // The first audio-sink service of the device of an address.
    CService* GetServiceDromDoc(const _BD_ADDR& address, const CString& name);
    void DisconnectAllDevices();

    // WM_LINK_ACLCONNECTION_COMPLETE and WM_LINK_ACLDISCONNECTED, the address already read.
    intptr_t OnAclConnectionComplete(uintptr_t wParam, const _BD_ADDR& address);
    intptr_t OnAclDisconnected(uintptr_t wParam, const _BD_ADDR& address);

    void OnCmdDeviceDelete();
    void OnCmdDeviceDisconnect();

    // Posts WM_SEC_TRUST_OPERATION_COMPLETE_MSG with the address as its payload (the device may
    // be gone by the time it arrives).
    void PostTrustComplete(uintptr_t status, const _BD_ADDR& address);

private:
    void DeviceConnected(CDevice* device, bool connected);
    // Link down: uncount when the link had come up (and was counted), store
    // DEVICESTATE_LINK_DOWN, views, tree, snapshot.
    void RecordLinkDown(CDevice* device, bool counted);

    CDeviceStates& states_;
    DeviceStateHost& host_;
    DiscoveryHost& frame_;
    CQXSecurity& security_;
};

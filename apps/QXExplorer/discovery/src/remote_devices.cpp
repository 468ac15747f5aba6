#include "discovery/remote_devices.h"

#include "qx_document_model.h"
#include "qx_service.h"
#include "qx_settings.h"
#include "roles/bt_management.h"
#include "roles/role_log.h"
#include "roles/security.h"
#include "seams/clock.h"

#include "btcoreapi/bt_me.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

enum : uint8_t { kAuthenticationFailure = 5, kKeyMissing = 6 };
enum : uint8_t { kRemoteLinkUp = 3 };

void TraceRemoteState(CDevice* device, int32_t state)
{
    qxroles::RoleLog("%s -> ", "CMainFrame::EnterRemoteDeviceState");
    qxroles::RoleLog("Current State (%s) ", DeviceStateName(int32_t(device->m_nState)));
    qxroles::RoleLog("New State (%s) ", DeviceStateName(state));
}

BtStatus DropLink(CDevice* device)
{
    return CBtManagement::Instance().BTM_Disconnect(&device->m_address, device->LinkHandler(), 0);
}

} // namespace

int32_t CRemoteDevices::EnterRemoteDeviceState(CDevice* device, int32_t state, bool notify)
{
    if (!device)
        return 0;
    TraceRemoteState(device, state);
    // a disconnect asked for is no link gone: the link's own link-down uncounts it (uncounted
    // here too, the count fell below the links still up)
    if (state != DEVICESTATE_DISCONNECT)
        states_.EnterDeviceState(state);
    if (!host_.Document())
        return 0;
    switch (state) {
    case DEVICESTATE_IDLE:
        if (states_.GapState() != GAPSTATE_READY)
            return 0;
        frame_.InvalidateTree();
        host_.UpdateViews(HINT_DEVICE_STATE, device);
        break;
    case DEVICESTATE_INRANGE:
    case DEVICESTATE_CONNECTED:
        frame_.InvalidateTree();
        host_.UpdateViews(HINT_DEVICE_STATE, device);
        break;
    case DEVICESTATE_DISCONNECT:
        if (!(device->m_dwFlags & DEVFLAG_CONNECTED) || states_.GapState() != GAPSTATE_READY)
            return 0;
        if (states_.Gap()) {
            const BtStatus status = DropLink(device);
            if (status != BT_STATUS_SUCCESS && status != BT_STATUS_PENDING)
                return 0;
        }
        break;
    case DEVICESTATE_DISCONNECTED:
        device->m_nState = DEVICESTATE_LINK_DOWN;
        host_.UpdateViews(HINT_DEVICE_STATE, device);
        frame_.InvalidateTree();
        if (notify)
            host_.BroadcastDeviceSnapshot();
        return 1;
    default:
        // no part of the program asks for DEVICESTATE_LINK_ESTABLISHMENT: refused like any other
        return 0;
    }
    device->m_nState = DWORD(state);
    host_.UpdateViews(HINT_DEVICE_STATE, device);
    qxroles::RoleLog("New State (%s) ", DeviceStateName(state));
    qxroles::RoleLog("%s Exit -> ", "CMainFrame::EnterRemoteDeviceState");
    if (notify)
        host_.BroadcastDeviceSnapshot();
    return state;
}

CDevice* CRemoteDevices::FindOrAddDevice(const _BD_ADDR& address)
{
    CQXDocumentModel* document = host_.Document();
    if (!document)
        return nullptr;
    if (CDevice* device = document->FindDevice(address))
        return device;
    auto* device = new CDevice(address, CString());
    {
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        device->m_dwClassOfDevice = BTME_GetRemDevCOD(&address);
    }
    if (!document->AddDevice(device)) {
        delete device;
        return document->FindDevice(address);
    }
    return device;
}

CService* CRemoteDevices::GetServiceDromDoc(const _BD_ADDR& address, const CString& name)
{
    CQXDocumentModel* document = host_.Document();
    if (!document) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", "CMainFrame::GetServiceDromDoc", __LINE__);
        return nullptr;
    }
    CDevice* device = document->FindDevice(address);
    return device ? device->FindService(0x110B, name) : nullptr;
}

void CRemoteDevices::DeviceConnected(CDevice* device, bool connected)
{
    if (!host_.Document())
        return;
    if (connected)
        device->m_dwFlags |= DEVFLAG_CONNECTED;
    else
        device->m_dwFlags &= ~DWORD(DEVFLAG_CONNECTED);
    device->m_nState = connected ? DWORD(DEVICESTATE_CONNECTED) : DWORD(DEVICESTATE_DISCONNECTED);
    host_.UpdateViews(HINT_DEVICE_STATE, device);
}

void CRemoteDevices::RecordLinkDown(CDevice* device, bool counted)
{
    if (counted)
        states_.EnterDeviceState(DEVICESTATE_DISCONNECTED);
    device->m_nState = DEVICESTATE_LINK_DOWN;
    host_.UpdateViews(HINT_DEVICE_STATE, device);
    frame_.InvalidateTree();
    host_.BroadcastDeviceSnapshot();
}

void CRemoteDevices::PostTrustComplete(uintptr_t status, const _BD_ADDR& address)
{
    qxroles::PostToOwner(host_.MainWindow(), regmsg::Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG, status,
                         std::make_unique<qxroles::Posted<_BD_ADDR>>(address));
}

intptr_t CRemoteDevices::OnAclConnectionComplete(uintptr_t wParam, const _BD_ADDR& address)
{
    host_.SetTrayIcon(states_.GetIconIdFromState());
    CDevice* device = FindOrAddDevice(address);
    if (!device)
        return 0;
    const uint8_t status = uint8_t(wParam);
    if (status != 0) {
        // a link that never came up was never counted
        RecordLinkDown(device, false);
        DeviceConnected(device, false);
    } else {
        EnterRemoteDeviceState(device, DEVICESTATE_CONNECTED, true);
        DeviceConnected(device, true);
        if (CQXGenericAccessProfile* gap = states_.Gap())
            gap->DiscoverDeviceName(DeviceInfo(*device));
    }

    const bool authFailed = status == kAuthenticationFailure || status == kKeyMissing;
    if ((wParam >> 16) == 2) {
        if (authFailed)
            PostTrustComplete(status, address);
    } else if (security_.IsTrustPending(address)) {
        if (authFailed) {
            PostTrustComplete(status, address);
        } else if (status == 0) {
            if (security_.QXSEC_IsDeviceTrusted(address))
                PostTrustComplete(0, address);
            else
                security_.QXSEC_AuthenticateLink(0, address);
        } else {
            CPrefSecurity* page = QXSettings().GetSecurityPage();
            if (!page || page->m_bMitm)
                PostTrustComplete(status, address);
            else
                security_.QXSEC_AuthenticateLink(0, address);
        }
    } else if (status == kAuthenticationFailure) {
        PostTrustComplete(status, address);
    }
    return 0;
}

intptr_t CRemoteDevices::OnAclDisconnected(uintptr_t wParam, const _BD_ADDR& address)
{
    frame_.ClickOutlookPrompt();
    host_.SetTrayIcon(states_.GetIconIdFromState());
    CQXDocumentModel* document = host_.Document();
    CDevice* device = document ? document->FindDevice(address) : nullptr;
    if (!device)
        return 0;
    const uint32_t status = uint8_t(wParam), reason = uint32_t(wParam >> 16);
    if (status == kAuthenticationFailure || status == kKeyMissing || reason == kAuthenticationFailure ||
        reason == kKeyMissing)
        host_.RequestNotification(NotificationCode(IDS_PAIRING_FAILED, 5000), device->m_strDisplayName);
    frame_.CloseNumericDialog(device);
    for (POSITION p = device->m_services.GetHeadPosition(); p;) {
        CService* service = device->m_services.GetNext(p);
        service->m_bConnected = 0;
        host_.InvalidateListPane();
        host_.UpdateViews(HINT_SERVICE_CHANGED, service);
    }
    if (device->m_bDeletePending) {
        document->RemoveDevice(device);
        states_.EnterDeviceState(DEVICESTATE_DISCONNECTED);
    } else {
        RecordLinkDown(device, true);
        DeviceConnected(device, false);
    }
    host_.BroadcastDeviceSnapshot();
    return 0;
}

void CRemoteDevices::OnCmdDeviceDisconnect()
{
    CDevice* device = frame_.SelectedDevice();
    if (!device)
        return;
    EnterRemoteDeviceState(device, DEVICESTATE_DISCONNECT, true);
    if (states_.Gap())
        DropLink(device);
}

void CRemoteDevices::OnCmdDeviceDelete()
{
    CQXDocumentModel* document = host_.Document();
    CDevice* device = frame_.SelectedDevice();
    if (!document || !device)
        return;
    security_.QXSEC_DeleteDeviceRecord(&device->m_address);
    static const int kKeptInstances[] = {23, 6, 22, 15, 1, 14, 4, 5, 12, 13, 9, 10};
    for (POSITION p = device->m_services.GetHeadPosition(); p;) {
        CService* service = device->m_services.GetNext(p);
        if (service->m_bDefaultHeadset)
            frame_.DefaultHeadsetOff(service);
        if (std::find(std::begin(kKeptInstances), std::end(kKeptInstances), ServiceClassToProfileType(service)) ==
            std::end(kKeptInstances))
            frame_.DestroyServiceInstance(service);
    }
    if (host_.RemoteDeviceState(device->m_address) == kRemoteLinkUp) {
        device->m_bDeletePending = 1;
        if (states_.Gap())
            DropLink(device);
        return;
    }
    // its holders (the front ends, the transfer states) hear of it from the document
    document->RemoveDevice(device);
    host_.SaveDocument();
}

void CRemoteDevices::DisconnectAllDevices()
{
    CQXDocumentModel* document = host_.Document();
    if (!document)
        return;
    int checks = 50;
    while (checks > 0 && host_.NumLinks() != 0) {
        --checks;
        qxroles::RoleLog("[disconnect device] try disconnect CheckTimes = %d\n", checks);
    }
    // each disconnect may call out: the devices are kept by address and found again
    std::vector<_BD_ADDR> connected;
    ForEachDevice(*document, [&](CDevice& device) {
        if (device.m_dwFlags & DEVFLAG_CONNECTED)
            connected.push_back(device.m_address);
    });
    for (const _BD_ADDR& address : connected) {
        CDevice* device = document->FindDevice(address);
        if (!device)
            continue;
        EnterRemoteDeviceState(device, DEVICESTATE_DISCONNECT, false);
        if (!(device = document->FindDevice(address)))
            continue;
        qxroles::RoleLog("[disconnect device] %s device state[%d]\n", CStringA(device->m_strAddress).GetString(),
                         int(device->m_dwFlags & DEVFLAG_CONNECTED));
    }
    seams::SleepMs(100);
    qxroles::RoleLog("[disconnect device] device state No ACL link\n");
}

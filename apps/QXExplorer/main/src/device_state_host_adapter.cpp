#include "device_state_host_adapter.h"

#include "frame_stack.h"
#include "main_frame.h"
#include "qx_explorer_doc.h"
#include "qx_texts.h"
#include "roles/bt_management.h"
#include "roles/role_log.h"
#include "roles/security.h"

#include "btcoreapi/bt_me.h"

qxroles::OwnerWindow DeviceStateHostAdapter::MainWindow() { return stack_.MainWindow(); }

void DeviceStateHostAdapter::SetTrayIcon(uint32_t iconId)
{
    trayIcon_ = iconId;
    qxroles::RoleLog("[device]tray icon %u\r\n", unsigned(iconId));
    CMainFrame& frame = stack_.Frame();
    if (frame.m_trayIcon.GetSafeHwnd())
        frame.m_trayIcon.SetIcon(WORD(iconId), TRUE);
}

void DeviceStateHostAdapter::EndDeviceDiscovery() { stack_.Flow().Discovery().EndWithTheRole(); }

void DeviceStateHostAdapter::BroadcastDeviceSnapshot() { stack_.Frame().BroadcastDeviceSnapshot(); }

CQXDocumentModel* DeviceStateHostAdapter::Document() { return GetActiveDoc(); }

void DeviceStateHostAdapter::UpdateViews(intptr_t hint, CObject* object)
{
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->UpdateAllViews(nullptr, LPARAM(hint), object);
}

void DeviceStateHostAdapter::InvalidateListPane()
{
    // the list repaints its rows' states at its next paint, from any thread
    if (CView* pane = stack_.Frame().GetListPane())
        pane->Invalidate();
}

void DeviceStateHostAdapter::EnterRemoteDeviceState(CDevice* device, int32_t state, bool snapshot)
{
    stack_.Flow().Devices().EnterRemoteDeviceState(device, state, snapshot);
}

void DeviceStateHostAdapter::RequestNotification(uint32_t code, const CString& text)
{
    stack_.Frame().PostPopupNotification(text.IsEmpty() ? nullptr : &text, int(code), nullptr);
}

void DeviceStateHostAdapter::SaveDocument()
{
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->SaveModified();
}

bool DeviceStateHostAdapter::IsDeviceTrusted(const _BD_ADDR& address)
{
    return TheSecurity().QXSEC_IsDeviceTrusted(address);
}

uint8_t DeviceStateHostAdapter::RemoteDeviceState(const _BD_ADDR& address)
{
    std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
    return BTME_GetRemDevState(&address);
}

unsigned DeviceStateHostAdapter::NumLinks()
{
    std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
    return BTME_GetNumLinks();
}

CDevice* DeviceStateHostAdapter::LocalDevice() { return &stack_.LocalDevice(); }

CString DeviceStateHostAdapter::Text(uint32_t id) { return QXLoadString(id); }

bool DeviceStateHostAdapter::IsServiceConnected(CDevice* device, CService* service)
{
    qxprofiles::CProfileFlow* profiles = stack_.Profiles();
    return profiles && profiles->Events().IsServiceConnected(device, service);
}

void DeviceStateHostAdapter::DisconnectObjectPush()
{
    if (CQXPushObjectProfile* profile = stack_.ObjectPush())
        profile->DisconnectConnected();
}

void DeviceStateHostAdapter::ObjectPushConnectedHelper(CDevice* device)
{
    stack_.Frame().ObjectPushConnectedHelper(device, 0);
}

void DeviceStateHostAdapter::ObjectPushDisconnectedHelper(CDevice* device)
{
    stack_.Frame().ObjectPushDisconnectedHelper(device, 0);
}

void DeviceStateHostAdapter::ClearObjectPushTexts()
{
    if (CQXPushObjectProfile* profile = stack_.ObjectPush())
        profile->EmptyLastFileAndError();
}

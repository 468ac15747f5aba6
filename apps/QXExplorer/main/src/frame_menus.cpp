// The context menus' rules (the device or service in the menu's data) and the update handlers
// of the device, file-transfer and tray commands.
#include "main_frame.h"

#include "btcoreapi/app_debug.h"
#include "frame_ftp.h"
#include "frame_stack.h"
#include "qx_device.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_service.h"
#include "qx_settings.h"
#include "stack/bring_up.h"
#include "stack/device_states.h"
#include "roles/profile_manager.h"
#include "view_menus.h"

namespace {

// The rules are for what the user is offered (a menu or a tool bar); the commands that other
// programs ask for through the window are checked by their handlers, as they always were.
bool AskedByProgram(const CCmdUI* pCmdUI) { return !pCmdUI->m_pMenu && !pCmdUI->m_pOther; }

void EnableItem(CMenu* menu, UINT id, bool on) { menu->EnableMenuItem(id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }

// The device or service of the document that the menu's data names (the data may have
// outlived it: it is compared, never read).
void FindMenuObject(CQXExplorerDoc& doc, const CObject* object, CDevice*& device, CService*& service)
{
    ForEachDevice(doc, [&](CDevice& each) {
        if (static_cast<CObject*>(&each) == object)
            device = &each;
        for (POSITION pos = each.m_services.GetHeadPosition(); pos;) {
            CService* s = each.m_services.GetNext(pos);
            if (static_cast<CObject*>(s) == object)
                service = s;
        }
    });
}

} // namespace

void CMainFrame::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu)
{
    CFrameWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
    if (bSysMenu || !pPopupMenu)
        return;
    CObject* object = GetMenuObject(pPopupMenu->GetSafeHmenu());
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!object || !doc) {
        AppDebugTraceA("%s pObject == NULL \n", "CMainFrame::OnInitMenuPopup");
        return;
    }
    CDevice* device = nullptr;
    CService* service = nullptr;
    FindMenuObject(*doc, object, device, service);
    if (device)
        InitMenuPopupDevice(pPopupMenu, device);
    else if (service)
        InitMenuPopupService(pPopupMenu, service);
}

void CMainFrame::InitMenuPopupDevice(CMenu* menu, CDevice* device)
{
    const int32_t gap = m_pStack ? m_pStack->States().GapState() : GAPSTATE_INIT;
    const int32_t sdp = m_pStack ? m_pStack->States().SdpState() : SDPSTATE_INIT;
    const int32_t local = m_pStack ? m_pStack->States().DeviceState() : int32_t(DEVICESTATE_INIT);
    const bool ready = gap == GAPSTATE_READY && sdp == SDPSTATE_READY;
    const bool connected = (device->m_dwFlags & DEVFLAG_CONNECTED) != 0;
    CFrameFtp* ftp = Ftp();
    const bool transferring = ftp && ftp->FtpDevice() == device && ftp->State() == FTPUI_BUSY;
    EnableItem(menu, ID_DEVICE_NAME_DISCOVERY, ready);
    EnableItem(menu, ID_DEVICE_DISPLAY_SERVICES, ready);
    EnableItem(menu, ID_DEVICE_PAIR, ready && local > int32_t(DEVICESTATE_INIT));
    menu->CheckMenuItem(ID_DEVICE_PAIR, MF_BYCOMMAND | (device->IsTrusted() ? MF_CHECKED : MF_UNCHECKED));
    EnableItem(menu, ID_DEVICE_DISCONNECT, connected);
    EnableItem(menu, ID_DEVICE_PROPERTIES, true);
    EnableItem(menu, ID_DEVICE_DELETE, !connected && !transferring && ready);
}

void CMainFrame::InitMenuPopupService(CMenu* menu, CService* service)
{
    const int32_t local = m_pStack ? m_pStack->States().DeviceState() : int32_t(DEVICESTATE_INIT);
    const int type = ServiceClassToProfileType(service);
    bool connected = service->m_bConnected != 0;
    if (type != 23 && type != 12 && m_pStack) {
        QXRemoteService remote;
        remote.address = service->m_address;
        remote.serviceClass = service->m_wServiceClass;
        remote.label = service->m_strName.GetString();
        connected = CQXProfileManager::Manager().PM_IsServiceConnected(remote);
    }
    EnableItem(menu, ID_SERVICE_CONNECT, !connected && local != int32_t(DEVICESTATE_INIT));
    EnableItem(menu, ID_SERVICE_DISCONNECT, connected && local != int32_t(DEVICESTATE_INIT));
    switch (service->m_wServiceClass) {
    case 0x1105: {
        const int32_t opp = m_pStack ? m_pStack->States().OppState() : OPPSTATE_INIT;
        AppDebugTraceA("%s OPP State %d \n", "CMainFrame::InitMenuPopupService", int(opp));
        for (UINT id : {UINT(ID_PUT_FILE), UINT(ID_PUT_BUSINESS_CARD), UINT(ID_GET_BUSINESS_CARD), UINT(ID_SET_BUSINESS_CARD)})
            EnableItem(menu, id, opp <= OPPSTATE_IDLE && local > int32_t(DEVICESTATE_INIT));
        break;
    }
    case 0x1106:
        for (UINT id : {UINT(ID_FTP_BROWSE), UINT(ID_FTP_SEND_FILE), UINT(ID_FTP_GET_FILE)})
            EnableItem(menu, id, FtpUiState() == FTPUI_CONNECTED);
        break;
    case 0x111E:
        EnableItem(menu, ID_HANDSFREE_SET_DEFAULT, true);
        menu->CheckMenuItem(ID_HANDSFREE_SET_DEFAULT,
                            MF_BYCOMMAND | (service->m_bDefaultHeadset ? MF_CHECKED : MF_UNCHECKED));
        break;
    default: AppDebugTraceA("%s Default no additional setup \n", "CMainFrame::InitMenuPopupService"); break;
    }
}

void CMainFrame::OnUpdateDeviceCommand(CCmdUI* pCmdUI)
{
    if (AskedByProgram(pCmdUI)) {
        pCmdUI->Enable(TRUE);
        return;
    }
    const int32_t gap = m_pStack ? m_pStack->States().GapState() : GAPSTATE_INIT;
    const int32_t sdp = m_pStack ? m_pStack->States().SdpState() : SDPSTATE_INIT;
    const int32_t local = m_pStack ? m_pStack->States().DeviceState() : int32_t(DEVICESTATE_INIT);
    CDevice* device = GetSelectedDevice();
    const bool connected = device && (device->m_dwFlags & DEVFLAG_CONNECTED);
    switch (pCmdUI->m_nID) {
    case ID_DEVICE_INQUIRY: pCmdUI->Enable(gap == GAPSTATE_READY); break;
    case ID_DEVICE_INQUIRY_CANCEL: pCmdUI->Enable(gap == GAPSTATE_INQUIRY || gap == GAPSTATE_NAME_DISCOVERY); break;
    case ID_DEVICE_NAME_DISCOVERY: pCmdUI->Enable(device && gap == GAPSTATE_READY); break;
    case ID_DEVICE_DISPLAY_SERVICES: pCmdUI->Enable(device && sdp == SDPSTATE_READY); break;
    case ID_DEVICE_SERVICES_CANCEL:
        // the cancel acts on the selected device's search only
        pCmdUI->Enable(device && sdp == SDPSTATE_QUERY && m_pStack->States().SearchesServicesOf(device->m_address));
        break;
    case ID_DEVICE_PAIR: {
        const bool on = device && local > int32_t(DEVICESTATE_INIT) && gap == GAPSTATE_READY;
        pCmdUI->Enable(on);
        if (on)
            pCmdUI->SetCheck(device->IsTrusted() ? 1 : 0);
        break;
    }
    case ID_DEVICE_PROPERTIES: pCmdUI->Enable(TRUE); break;
    case ID_DEVICE_DELETE: pCmdUI->Enable(device && !connected); break;
    case ID_DEVICE_DISCONNECT: pCmdUI->Enable(connected); break;
    default: pCmdUI->Enable(TRUE); break;
    }
}

void CMainFrame::OnUpdateFtpCommand(CCmdUI* pCmdUI)
{
    if (AskedByProgram(pCmdUI)) {
        pCmdUI->Enable(TRUE);
        return;
    }
    const int state = FtpUiState();
    switch (pCmdUI->m_nID) {
    case ID_FTP_CANCEL:
        AppDebugTraceA("%s(Line %d) FTP State(%d) \n", "CMainFrame::OnUpdateFtpCommand", __LINE__, state);
        pCmdUI->Enable(state == FTPUI_BUSY);
        break;
    case ID_FTP_BROWSE: pCmdUI->Enable(state == FTPUI_CONNECTED && !Ftp()->BrowseBlocked()); break;
    default: pCmdUI->Enable(state == FTPUI_CONNECTED); break;
    }
}

int CMainFrame::FtpUiState()
{
    CFrameFtp* ftp = Ftp();
    return ftp ? ftp->State() : int(FTPUI_NONE);
}

void CMainFrame::OnUpdateShowMessages(CCmdUI* pCmdUI)
{
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    pCmdUI->SetCheck(general && general->m_bAppMessages ? 1 : 0);
}

/*
 * Connects the frame to the discovery flow and the document's selected device. Commands and
 * registered messages go to the stack's flow, and without a stack the forwarding methods do
 * nothing or return an empty result. Messages the flow handles may then refresh the device
 * snapshot, deferred for bursty results and at once when a trust operation completes. The
 * selection drives the device bar and the properties dialog, while popup requests end as tray
 * balloons.
 */
#include "main_frame.h"

#include "btcoreapi/app_debug.h"
#include "frame_stack.h"
#include "main_window_records.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_settings.h"
#include "qx_views.h"
#include "roles/owner_messages.h"
#include "remote_device_properties_dlg.h"

#include <cwchar>

// Besides returning the selection, this shows or hides the device bar to match it; comparing first
// avoids a ShowControlBar call when nothing changes.
CDevice* CMainFrame::GetSelectedDevice()
{
    CQXExplorerDoc* doc = GetActiveDoc();
    CDevice* device = doc ? doc->GetSelectedDevice() : nullptr;
    if (m_wndDeviceBar.GetSafeHwnd() && bool(m_wndDeviceBar.IsWindowVisible()) != (device != nullptr))
        ShowControlBar(&m_wndDeviceBar, device != nullptr, FALSE);
    return device;
}

// The tree goes first, since selecting there can already update the document. The document is set
// directly only if it still differs, through the base class's SelectDevice, bypassing any
// override.
void CMainFrame::ShowDeviceInTree(CDevice* device)
{
    if (auto* tree = m_wndSplitter.GetSafeHwnd() ? DYNAMIC_DOWNCAST(CQXDeviceTreeView, m_wndSplitter.GetPane(0, 0))
                                                 : nullptr)
        tree->ShowDevice(device);
    // an item already selected (or no tree) tells the document nothing: select it there
    if (CQXExplorerDoc* doc = GetActiveDoc())
        if (doc->GetSelectedDevice() != device)
            doc->CQXDocumentModel::SelectDevice(device);
}

int CMainFrame::EnterRemoteDeviceState(CDevice* device, int32_t state, bool notify)
{
    return m_pStack ? m_pStack->Flow().Devices().EnterRemoteDeviceState(device, state, notify) : 0;
}

CService* CMainFrame::GetServiceDromDoc(const _BD_ADDR& address, const CString& name)
{
    return m_pStack ? m_pStack->Flow().Devices().GetServiceDromDoc(address, name) : nullptr;
}

void CMainFrame::DisconnectAllDevices()
{
    if (m_pStack)
        m_pStack->Flow().Devices().DisconnectAllDevices();
}

// Properties needs no stack, so it is handled before the stack check.
void CMainFrame::OnDeviceCommand(UINT id)
{
    if (id == ID_DEVICE_PROPERTIES) {
        OnCmdDeviceProperties();
        return;
    }
    if (m_pStack)
        m_pStack->Flow().HandleCommand(id);
}

void CMainFrame::OnCmdDeviceProperties()
{
    CDevice* device = GetSelectedDevice();
    if (!device)
        return;
    HWND client = GetRegisteredClientWindow();
    CDlgRemoteDeviceProperties dialog(device, client ? CWnd::FromHandle(client) : this);
    dialog.DoModal();
}

// False means the flow did not take the message, and *result is then left unwritten.
bool CMainFrame::DispatchDiscoveryMessage(regmsg::Id id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    intptr_t answer = 0;
    if (!m_pStack || !m_pStack->Flow().HandleMessage(id, wParam, uintptr_t(lParam), &answer))
        return false;
    *result = answer;
    // the shell views hear of each step (a device, service or name found, from the flow, which
    // tells the views that asked for the discovery or search), then get the devices as they are
    // now; results come in bursts of hundreds, and each snapshot holds every device
    switch (id) {
    case regmsg::Id::WM_GAP_INQUIRY_RESULT:
    case regmsg::Id::WM_SDP_QUERY_RESPONSE:
    case regmsg::Id::WM_GAP_NAME_DISCOVERY_RESULT: DeferDeviceSnapshot(); break;
    case regmsg::Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG:
        NotifyShellStatus(SHELLSTATUS_TRUST_DONE, nullptr);
        BroadcastDeviceSnapshot();
        break;
    default: break;
    }
    return true;
}

// The payload is claimed before the settings check, so a request is taken even when app messages
// are turned off.
LRESULT CMainFrame::OnDoPopupNotification(WPARAM, LPARAM lParam)
{
    // the request travels as the message's own payload: a made-up lParam shows nothing
    const auto request = qxroles::ClaimPosted<PopupRequest>(uintptr_t(lParam));
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    if (!general || !general->m_bAppMessages)
        return 0;
    wchar_t title[64] = {};
    int code = 0, parameter = 0;
    TakePopupRequest(title, &code, &parameter);
    if (!request) {
        AppDebugTrace(L"[balloon tip] data is invalid\n.");
        return 0;
    }
    CString text;
    // For example, 50240 << 16 | 10000 gives string id 50240; an id of 0 loads no string and
    // leaves the request's own text alone.
    const UINT stringId = UINT(request->value.code) >> 16;
    if (stringId)
        text.LoadString(stringId);
    if (!request->value.text.IsEmpty())
        text = stringId ? request->value.text + L" " + text : request->value.text;
    // Zeroing the record keeps both texts terminated: wcsncpy adds no terminator when it cuts a
    // long string, and the limits 255 and 63 leave the last element of each array untouched.
    NOTIFYICONDATAW record = {};
    record.cbSize = taskbar::kNotifyRecordSize;
    wcsncpy(record.szInfo, text.GetString(), 255);
    const CString caption = request->value.title.IsEmpty() ? m_strNotifyTitle : request->value.title;
    wcsncpy(record.szInfoTitle, caption.GetString(), 63);
    m_trayIcon.ShowBalloon(0, 0, &record);
    return 0;
}

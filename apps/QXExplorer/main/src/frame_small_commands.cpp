// Help, the size handler, "Add Device" and the hands-free gateway's test commands.
#include "main_frame.h"

#include "add_device_dlg.h"
#include "btcoreapi/app_debug.h"
#include "file_names.h"
#include "frame_calls.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"

CString CMainFrame::HelpFileName()
{
    const wchar_t kDefault[] = L"lumeway user guide.chm";
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return kDefault;
    wchar_t value[257] = {};
    DWORD size = 256 * sizeof(wchar_t), type = 0;
    const LSTATUS read = ::RegQueryValueExW(key, L"HelpFile", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return kDefault;
    value[std::min<DWORD>(size / sizeof(wchar_t), 256)] = 0;
    // a setting names a file beside the program, never a path elsewhere
    if (!names::IsPlainFileName(value)) {
        AppDebugTrace(L"[help] HelpFile \"%ls\" is not a plain file name\n", value);
        return kDefault;
    }
    return value;
}

LRESULT CMainFrame::OnHelpInfo(WPARAM, LPARAM)
{
    AppDebugTrace(L"%ls(Line %d) Enter \n", L"CMainFrame::OnHelpInfo", __LINE__);
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::OnHelpInfo", __LINE__);
    return TRUE;
}

// Help Topics and context help are the framework's help finder: WinHelp on the program's own
// .hlp file with HELP_FINDER. The suite's help is the compiled HTML file alone (F1, OnHelp);
// there is no WinHelp file whose topics could be found, so both commands log and end here.
void CMainFrame::OnContextHelp() { AppDebugTrace(L"%ls(Line %d)  \n", L"CMainFrame::OnContextHelp", __LINE__); }

void CMainFrame::OnHelpFinder() { AppDebugTrace(L"%ls(Line %d)  \n", L"CMainFrame::OnHelpFinder", __LINE__); }

void CMainFrame::OnHelp()
{
    AppDebugTrace(L"%ls(Line %d) Enter \n", L"CMainFrame::OnHelp", __LINE__);
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    CString folder(path, int(length));
    folder = folder.Left(folder.ReverseFind(L'\\'));
    const CString file = folder + L"\\" + HelpFileName();
    CurrentFrameCalls().shellExecute(GetSafeHwnd(), L"open", file, nullptr, SW_SHOWNORMAL);
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::OnHelp", __LINE__);
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info)
{
    info->ptMinTrackSize.x = m_nMinTrackWidth;
    info->ptMinTrackSize.y = m_nMinTrackHeight;
    CFrameWnd::OnGetMinMaxInfo(info);
}

void CMainFrame::OnSize(UINT nType, int cx, int cy)
{
    CFrameWnd::OnSize(nType, cx, cy);
    if (nType == SIZE_RESTORED && m_wndToolBar.GetSafeHwnd()) {
        CControlBar* previous = &m_wndToolBar;
        for (CControlBar* bar : {static_cast<CControlBar*>(&m_wndFilterBar), static_cast<CControlBar*>(&m_wndDeviceBar),
                                 static_cast<CControlBar*>(&m_wndFtpBar)}) {
            if (!bar->GetSafeHwnd())
                continue;
            DockControlBarLeftOf(bar, previous);
            previous = bar;
        }
    }
    // the program lives in the notification area and the shell folder, not in this window
    if (!m_bShowingFrame)
        ShowWindow(SW_HIDE);
}

LRESULT CMainFrame::OnShowFrame(WPARAM, LPARAM)
{
    m_bShowingFrame = true;
    ShowWindow(SW_SHOWNOACTIVATE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    m_bShowingFrame = false;
    return 0;
}

void CMainFrame::OnUpdateFrameTitle(BOOL) { UpdateMainTitle(CString()); }

void CMainFrame::OnCmdAddDevice()
{
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc)
        return;
    CDlgAddDevice dialog(this);
    if (dialog.DoModal() == IDCANCEL)
        return;
    _BD_ADDR address{};
    if (!ParseDeviceAddressText(dialog.m_strAddress, address)) {
        AppDebugTrace(L"[add device] \"%ls\" is no device address\n", dialog.m_strAddress.GetString());
        return;
    }
    auto* device = new CDevice(address, CString());
    device->m_dwClassOfDevice = 0;
    if (!doc->AddDevice(device))
        delete device;
}

void CMainFrame::OnPtsCommand(UINT id)
{
    FrameCalls& calls = CurrentFrameCalls();
    switch (id) {
    case ID_PTS_SIGNAL_2: calls.setGatewayIndicator(6, 2); break;
    case ID_PTS_ROAMING: calls.setGatewayIndicator(7, 1); break;
    case ID_PTS_NON_ROAMING: calls.setGatewayIndicator(7, 0); break;
    case ID_PTS_BATTERY_2: calls.setGatewayIndicator(5, 2); break;
    case ID_PTS_BATTERY_5: calls.setGatewayIndicator(5, 5); break;
    case ID_PTS_DIE_AUDIO: calls.disconnectGatewayAudio(); break;
    default: break;
    }
}

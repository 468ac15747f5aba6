// The first row of the right-hand splitter: the device list while a folder is selected, the
// service list while a device is; the view-style commands of that list.
#include "main_frame.h"

#include "frame_ftp.h"
#include "qx_resource_ids.h"
#include "qx_service_list_view.h"
#include "qx_views.h"
#include "view_styles.h"

CView* CMainFrame::GetListPane()
{
    if (!m_wndRightSplitter.GetSafeHwnd())
        return nullptr;
    return DYNAMIC_DOWNCAST(CView, m_wndRightSplitter.GetPane(0, 0));
}

CQXServiceListView* CMainFrame::GetServiceListView() { return DYNAMIC_DOWNCAST(CQXServiceListView, GetListPane()); }

LRESULT CMainFrame::OnDeviceSelectionChanged(WPARAM wParam, LPARAM)
{
    CView* pane = GetListPane();
    switch (wParam) {
    case 0:
        if (pane && !pane->IsKindOf(RUNTIME_CLASS(CQXDeviceListView))) {
            SwitchPaneView(&m_wndRightSplitter, RUNTIME_CLASS(CQXDeviceListView));
            // an open shell request keeps the folder pane until its end, which hides it
            if (!ShellFtpRequestOpen()) {
                m_wndRightSplitter.HideRow(1);
                if (m_wndFtpBar.GetSafeHwnd())
                    ShowControlBar(&m_wndFtpBar, FALSE, FALSE);
            }
        }
        break;
    case 1:
        if (pane && !pane->IsKindOf(RUNTIME_CLASS(CQXServiceListView)))
            SwitchPaneView(&m_wndRightSplitter, RUNTIME_CLASS(CQXServiceListView));
        [[fallthrough]];
    default:
        if (CFrameFtp* ftp = Ftp()) {
            CQXExplorerDoc* doc = GetActiveDoc();
            ftp->FollowSelection(doc ? doc->GetSelectedDevice() : nullptr);
        }
        break;
    }
    GetSelectedDevice();
    return 0;
}

void CMainFrame::OnViewStyle(UINT id)
{
    if (auto* list = DYNAMIC_DOWNCAST(CListView, GetListPane()))
        ApplyListStyle(list->GetListCtrl(), id);
}

void CMainFrame::OnUpdateViewStyle(CCmdUI* pCmdUI)
{
    auto* list = DYNAMIC_DOWNCAST(CListView, GetListPane());
    if (!list) {
        pCmdUI->Enable(FALSE);
        return;
    }
    UpdateListStyle(list->GetListCtrl(), pCmdUI);
}

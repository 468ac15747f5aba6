#include "main_frame.h"

#include "qx_explorer_doc.h"
#include "qx_startup.h"
#include "qx_views.h"
#include "registered_messages.h"

IMPLEMENT_DYNCREATE(CQXDeviceTreeView, CTreeView)
IMPLEMENT_DYNCREATE(CQXDeviceListView, CListView)
IMPLEMENT_DYNCREATE(CQXFtpListView, CListView)
IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_REGISTERED_MESSAGE(QXWM_APP_IS_APP_STARTED, &CMainFrame::OnIsAppStarted)
END_MESSAGE_MAP()

int CMainFrame::OnCreate(LPCREATESTRUCT lpcs)
{
    static const UINT indicators[] = {ID_SEPARATOR};
    if (CFrameWnd::OnCreate(lpcs) == -1 || !m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(indicators, 1))
        return -1;
    return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    return m_wndSplitter.CreateStatic(this, 1, 2) &&
           m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(CQXDeviceTreeView), CSize(200, 100), pContext) &&
           m_wndRightSplitter.CreateStatic(&m_wndSplitter, 2, 1, WS_CHILD | WS_VISIBLE, m_wndSplitter.IdFromRowCol(0, 1)) &&
           m_wndRightSplitter.CreateView(0, 0, RUNTIME_CLASS(CQXDeviceListView), CSize(100, 200), pContext) &&
           m_wndRightSplitter.CreateView(1, 0, RUNTIME_CLASS(CQXFtpListView), CSize(100, 100), pContext);
}

// The running main window answers with the message's own number.
LRESULT CMainFrame::OnIsAppStarted(WPARAM, LPARAM) { return LRESULT(QXWM_APP_IS_APP_STARTED); }

void CMainFrame::OnClose()
{
    WriteQxeReady(0);
    CFrameWnd::OnClose();
}

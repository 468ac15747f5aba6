#pragma once
// The main window: hidden, it holds the panes and answers the single-instance query; closing it
// saves the document and clears the readiness mark.

#include <afxwin.h>

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CStatusBar m_wndStatusBar;
    CSplitterWnd m_wndSplitter;
    CSplitterWnd m_wndRightSplitter;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpcs);
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
    afx_msg LRESULT OnIsAppStarted(WPARAM, LPARAM);
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()
};

/*
 * Shows a progress bar inside a pane of the main window's status bar for as long as the object
 * lives. The constructor saves the pane's text and the destructor puts it back.
 */
#include "afxkit/skin_progress.h"

IMPLEMENT_DYNAMIC(CSkinProgress, CProgressCtrl)

CSkinProgress::CSkinProgress(LPCTSTR lpszText, int nSize, int nPane) : m_nPane(nPane), m_strText(lpszText)
{
    CWnd* main = AfxGetMainWnd();
    CWnd* statusBar = main ? CWnd::FromHandlePermanent(::GetDlgItem(main->m_hWnd, AFX_IDW_STATUS_BAR)) : nullptr;
    m_pStatusBar = DYNAMIC_DOWNCAST(CStatusBar, statusBar);
    if (!m_pStatusBar || nPane < 0 || nPane >= m_pStatusBar->GetCount())
        return;
    m_strPaneBefore = m_pStatusBar->GetPaneText(nPane);
    m_pStatusBar->SetPaneText(nPane, m_strText);
    // the bar takes the right part of the pane, after the text
    CRect pane;
    m_pStatusBar->GetItemRect(nPane, &pane);
    CClientDC dc(m_pStatusBar);
    // The text is measured in the status bar's own font, since a fresh DC has the default one
    // selected.
    HGDIOBJ old = ::SelectObject(dc.m_hDC, HGDIOBJ(m_pStatusBar->SendMessage(WM_GETFONT)));
    int textWidth = dc.GetTextExtent(m_strText).cx + 12;
    ::SelectObject(dc.m_hDC, old);
    // The text gets at most half the pane: in a pane 200 wide, a text width of 62 starts the bar
    // at 62, and one of 162 starts it at 100.
    CRect bar(pane.left + std::min(textWidth, int(pane.Width()) / 2), pane.top + 2, pane.right - 2, pane.bottom - 2);
    if (Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, bar, m_pStatusBar, 0xE8FE))
        SetRange32(0, nSize);
}

CSkinProgress::~CSkinProgress()
{
    if (m_hWnd)
        DestroyWindow();
    if (m_pStatusBar && m_pStatusBar->m_hWnd)
        m_pStatusBar->SetPaneText(m_nPane, m_strPaneBefore);
}

BOOL CSkinProgress::SetText(LPCTSTR lpszText)
{
    m_strText = lpszText;
    return m_pStatusBar && m_pStatusBar->SetPaneText(m_nPane, m_strText);
}

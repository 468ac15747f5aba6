#include "qx_taskbar_icon.h"

#include "qx_resource_ids.h"
#include "qx_startup.h"

IMPLEMENT_DYNAMIC(CQXTaskbarIcon, CTaskbarIcon)

BEGIN_MESSAGE_MAP(CQXTaskbarIcon, CTaskbarIcon)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CQXTaskbarIcon::Create(UINT nIconID)
{
    if (!CTaskbarIcon::Create(nIconID))
        return FALSE;
    if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
        ::SetPropW(m_pMainWnd->m_hWnd, kTrayIconProperty, m_hWnd);
    return TRUE;
}

void CQXTaskbarIcon::OnDestroy()
{
    if (m_pMainWnd && ::IsWindow(m_pMainWnd->GetSafeHwnd()) && ::GetPropW(m_pMainWnd->m_hWnd, kTrayIconProperty) == m_hWnd)
        ::RemovePropW(m_pMainWnd->m_hWnd, kTrayIconProperty);
    CTaskbarIcon::OnDestroy();
}

void CQXTaskbarIcon::OnLButtonDown(UINT, CPoint) { SetTimer(kClickTimer, kClickDelayMs); }

void CQXTaskbarIcon::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kClickTimer)
        return;
    KillTimer(kClickTimer);
    // the click was the first half of a double click: no menu
    if (m_bDoubleClicked) {
        m_bDoubleClicked = false;
        return;
    }
    OpenTrayMenu(false);
}

void CQXTaskbarIcon::OnLButtonDblClk(UINT, CPoint)
{
    m_bDoubleClicked = true;
    if (m_pMainWnd)
        m_pMainWnd->PostMessage(WM_COMMAND, ID_TRAY_SHOW_APP, 0);
}

void CQXTaskbarIcon::OnRButtonDown(UINT, CPoint) { OpenTrayMenu(true); }

UINT CQXTaskbarIcon::TrayMenuFlags(bool right)
{
    // mirrored for the Arabic and Hebrew user-interface libraries
    return (right ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON) | (IsRightToLeftLanguage() ? TPM_LAYOUTRTL : 0u);
}

void CQXTaskbarIcon::OpenTrayMenu(bool right)
{
    if (openMenu) {
        openMenu(right);
        return;
    }
    if (!m_pMainWnd)
        return;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MENU_TRAY));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (popup) {
        ::SetMenuDefaultItem(popup, 1, TRUE);
        POINT at = {};
        ::GetCursorPos(&at);
        HWND main = m_pMainWnd->GetSafeHwnd();
        ::SetForegroundWindow(main);
        ::TrackPopupMenu(popup, TrayMenuFlags(right), at.x, at.y, 0, main, nullptr);
        // the menu closes when the user clicks elsewhere only after the window got a message
        ::PostMessageW(main, WM_NULL, 0, 0);
    }
    if (menu)
        ::DestroyMenu(menu);
}

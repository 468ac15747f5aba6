/*
 * Moves and stretches a page's controls as the page is resized. AddAnchor records a control's
 * rectangle and the client size at that moment, and OnSize works out each new place from that
 * record, so rounding does not add up over many resizes.
 */
#include "afxkit/resizable_page.h"

const UINT WMU_RESIZESUPPORT = ::RegisterWindowMessageW(L"WMU_RESIZESUPPORT");

IMPLEMENT_DYNAMIC(CResizablePage, CPropertyPage)

BEGIN_MESSAGE_MAP(CResizablePage, CPropertyPage)
    ON_WM_SIZE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void CResizablePage::AddAnchor(UINT nID, CSize topLeft, CSize bottomRight)
{
    // Needs the page window and the control to exist already; an unknown ID is ignored.
    HWND control = ::GetDlgItem(m_hWnd, int(nID));
    if (!control)
        return;
    Anchor a = {nID, topLeft, bottomRight, CRect(), CSize()};
    ::GetWindowRect(control, &a.start);
    ScreenToClient(&a.start);
    CRect client;
    GetClientRect(&client);
    a.client = client.Size();
    m_anchors.push_back(a);
}

void CResizablePage::OnSize(UINT nType, int cx, int cy)
{
    CPropertyPage::OnSize(nType, cx, cy);
    for (const Anchor& a : m_anchors) {
        HWND control = ::GetDlgItem(m_hWnd, int(a.id));
        if (!control)
            continue;
        // Anchors are percentages of the growth: a page recorded 200 wide and now 300 gives dx
        // 100, so an anchor of 50 moves that edge by 50.
        int dx = cx - a.client.cx, dy = cy - a.client.cy;
        CRect r = a.start;
        r.left += dx * a.topLeft.cx / 100;
        r.top += dy * a.topLeft.cy / 100;
        if (a.bottomRight == NOANCHOR) {
            r.right = r.left + a.start.Width();
            r.bottom = r.top + a.start.Height();
        } else {
            r.right += dx * a.bottomRight.cx / 100;
            r.bottom += dy * a.bottomRight.cy / 100;
        }
        ::MoveWindow(control, r.left, r.top, r.Width(), r.Height(), TRUE);
    }
}

void CResizablePage::OnDestroy()
{
    // the controls are made again with the next sheet; so are their anchors
    m_anchors.clear();
    CPropertyPage::OnDestroy();
}

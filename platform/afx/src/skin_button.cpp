/*
 * Draws a push button from up to four bitmaps, one for each look. The mouse handlers keep the
 * pressed and hover flags, GetLook turns them into an index, and DrawItem stretches the chosen
 * bitmap over the button.
 */
#include "afxkit/skin_button.h"

IMPLEMENT_DYNAMIC(CxSkinButton, CButton)

BEGIN_MESSAGE_MAP(CxSkinButton, CButton)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_MOUSELEAVE, &CxSkinButton::OnMouseLeave)
END_MESSAGE_MAP()

void CxSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT, UINT, short, short, short)
{
    // The old bitmaps go first, so a look left at 0 this time ends up empty and falls back to the
    // normal one in DrawItem.
    for (CBitmap* b : {&m_normal, &m_down, &m_over, &m_disabled})
        b->DeleteObject();
    m_normal.LoadBitmap(normal);
    if (down)
        m_down.LoadBitmap(down);
    if (over)
        m_over.LoadBitmap(over);
    if (disabled)
        m_disabled.LoadBitmap(disabled);
    if (m_hWnd)
        Invalidate();
}

void CxSkinButton::PreSubclassWindow()
{
    // DrawItem is only asked for when the button type is owner-drawn, so the type bits are
    // replaced before the window is used.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}

int CxSkinButton::GetLook() const
{
    // The order is the priority: disabled beats pressed, and pressed beats hover. The numbers
    // index the looks array in DrawItem.
    if (!IsWindowEnabled())
        return 3;
    if (m_bPressed)
        return 1;
    return m_bOver ? 2 : 0;
}

void CxSkinButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    const CBitmap* looks[] = {&m_normal, &m_down, &m_over, &m_disabled};
    const CBitmap* look = looks[GetLook()];
    if (!look->m_hObject)
        look = &m_normal;
    CRect r = lpDrawItemStruct->rcItem;
    HDC dc = lpDrawItemStruct->hDC;
    if (!look->m_hObject) {
        ::FillRect(dc, &r, HBRUSH(COLOR_BTNFACE + 1));
        return;
    }
    HDC memory = ::CreateCompatibleDC(dc);
    // The old object must be selected back before the memory DC is deleted, which also leaves the
    // skin bitmap free for the next drawing.
    HGDIOBJ old = ::SelectObject(memory, look->m_hObject);
    BITMAP bm = {};
    ::GetObjectW(look->m_hObject, sizeof bm, &bm);
    ::StretchBlt(dc, r.left, r.top, r.Width(), r.Height(), memory, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

void CxSkinButton::OnLButtonDown(UINT nFlags, CPoint point)
{
    m_bPressed = TRUE;
    OnButtonPressed();
    CButton::OnLButtonDown(nFlags, point);
}

void CxSkinButton::OnLButtonUp(UINT nFlags, CPoint point)
{
    m_bPressed = FALSE;
    CButton::OnLButtonUp(nFlags, point);
    OnButtonReleased();
}

void CxSkinButton::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bOver) {
        m_bOver = TRUE;
        // Leave tracking ends with each WM_MOUSELEAVE, so it is requested again on the next entry,
        // when m_bOver is FALSE.
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&track);
        Invalidate(FALSE);
    }
    CButton::OnMouseMove(nFlags, point);
}

LRESULT CxSkinButton::OnMouseLeave(WPARAM, LPARAM)
{
    m_bOver = FALSE;
    Invalidate(FALSE);
    return 0;
}

#include "avrcp/panel_controls.h"

IMPLEMENT_DYNAMIC(CBitmapSlider, CStatic)

BEGIN_MESSAGE_MAP(CBitmapSlider, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CAPTURECHANGED()
    ON_WM_KEYDOWN()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_MESSAGE(WM_GETDLGCODE, &CBitmapSlider::OnGetDlgCode)
    ON_MESSAGE(WM_NCHITTEST, &CBitmapSlider::OnNcHitTestClient)
END_MESSAGE_MAP()

namespace {
CSize SizeOf(const CBitmap& bitmap)
{
    BITMAP bm{};
    if (!bitmap.m_hObject || !bitmap.GetBitmap(&bm))
        return CSize(0, 0);
    return CSize(bm.bmWidth, bm.bmHeight);
}

void Blit(CDC& dc, const CBitmap& bitmap, int x, int y, int width, int height)
{
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(bitmap.m_hObject);
    dc.BitBlt(x, y, width, height, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}
} // namespace

BOOL CBitmapSlider::SetBitmaps(UINT channel, UINT thumb, UINT filled)
{
    for (CBitmap* b : {&m_channel, &m_thumb, &m_filled})
        b->DeleteObject();
    if (!m_channel.LoadBitmap(channel) || !m_thumb.LoadBitmap(thumb))
        return FALSE;
    if (filled)
        m_filled.LoadBitmap(filled);
    m_channelSize = SizeOf(m_channel);
    m_thumbSize = SizeOf(m_thumb);
    if (m_hWnd)
        SetWindowPos(nullptr, 0, 0, m_channelSize.cx, m_channelSize.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void CBitmapSlider::SetRange(int minimum, int maximum, BOOL redraw)
{
    m_nMin = minimum;
    m_nMax = maximum > minimum ? maximum : minimum;
    SetPos(m_nPos);
    if (redraw && m_hWnd)
        Invalidate();
}

void CBitmapSlider::SetPos(int position)
{
    m_nPos = position < m_nMin ? m_nMin : position > m_nMax ? m_nMax : position;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CBitmapSlider::SetMargin(int left, int top, int right, int bottom) { m_margin = CRect(left, top, right, bottom); }

int CBitmapSlider::ThumbLeft() const
{
    const int travel = m_channelSize.cx - m_margin.left - m_margin.right - m_thumbSize.cx;
    if (travel <= 0 || m_nMax == m_nMin)
        return m_margin.left;
    return m_margin.left + int(int64_t(m_nPos - m_nMin) * travel / (m_nMax - m_nMin));
}

int CBitmapSlider::PositionAt(int thumbLeft) const
{
    const int travel = m_channelSize.cx - m_margin.left - m_margin.right - m_thumbSize.cx;
    if (travel <= 0)
        return m_nMin;
    const int x = thumbLeft - m_margin.left;
    const int position = m_nMin + int((int64_t(x) * (m_nMax - m_nMin) + travel / 2) / travel);
    return position < m_nMin ? m_nMin : position > m_nMax ? m_nMax : position;
}

void CBitmapSlider::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CBitmap canvas;
    canvas.Attach(::CreateCompatibleBitmap(dc.m_hDC, client.Width(), client.Height()));
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(canvas.m_hObject);
    memory.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
    Blit(memory, m_channel, 0, 0, m_channelSize.cx, m_channelSize.cy);
    const int thumb = ThumbLeft();
    if (m_filled.m_hObject)
        Blit(memory, m_filled, 0, 0, thumb + m_thumbSize.cx / 2, m_channelSize.cy);
    const int top = (client.Height() - m_thumbSize.cy) / 2;
    Blit(memory, m_thumb, thumb, top, m_thumbSize.cx, m_thumbSize.cy);
    if (::GetFocus() == m_hWnd)
        ::DrawFocusRect(memory.m_hDC, &client);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

void CBitmapSlider::Notify(UINT message)
{
    if (CWnd* parent = GetParent())
        parent->PostMessage(message, WPARAM(GetDlgCtrlID()), LPARAM(m_nPos));
}

void CBitmapSlider::OnLButtonDown(UINT, CPoint point)
{
    ::SetCapture(m_hWnd);
    SetFocus();
    m_bDragging = TRUE;
    const int thumb = ThumbLeft();
    if (point.x >= thumb && point.x < thumb + m_thumbSize.cx) {
        m_nGrab = point.x - thumb;
    } else {
        m_nGrab = m_thumbSize.cx / 2;
        SetPos(PositionAt(point.x - m_nGrab));
        Notify(WM_BITMAPSLIDER_MOVING);
    }
}

void CBitmapSlider::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bDragging)
        return;
    // the button went up where this window did not see it
    if (!(nFlags & MK_LBUTTON)) {
        EndDrag();
        return;
    }
    const int position = PositionAt(point.x - m_nGrab);
    if (position != m_nPos) {
        SetPos(position);
        Notify(WM_BITMAPSLIDER_MOVING);
    }
}

void CBitmapSlider::OnLButtonUp(UINT, CPoint) { EndDrag(); }

// A prompt opening mid-drag takes the capture away: the drag ends where it was.
void CBitmapSlider::OnCaptureChanged(CWnd*) { EndDrag(); }

void CBitmapSlider::EndDrag()
{
    if (!m_bDragging)
        return;
    m_bDragging = FALSE;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    Notify(WM_BITMAPSLIDER_MOVED);
}

void CBitmapSlider::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    int position = m_nPos;
    switch (nChar) {
    case VK_PRIOR: position -= m_nPage; break;
    case VK_NEXT: position += m_nPage; break;
    case VK_END: position = m_nMax; break;
    case VK_HOME: position = m_nMin; break;
    case VK_LEFT:
    case VK_UP: position -= 1; break;
    case VK_RIGHT:
    case VK_DOWN: position += 1; break;
    default: CStatic::OnKeyDown(nChar, nRepCnt, nFlags); return;
    }
    SetPos(position);
    Notify(WM_BITMAPSLIDER_MOVED);
}

LRESULT CBitmapSlider::OnGetDlgCode(WPARAM, LPARAM)
{
    if (::GetKeyState(VK_TAB) < 0)
        return Default();
    return DLGC_WANTALLKEYS;
}

#include "avrcp/panel_controls.h"

#include <mmsystem.h>

IMPLEMENT_DYNAMIC(CMultiColorStatic, CStatic)
IMPLEMENT_DYNAMIC(CBannerStatic, CMultiColorStatic)

BEGIN_MESSAGE_MAP(CMultiColorStatic, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {
// the banner's own wake-up from its multimedia timer, which runs on another thread
constexpr UINT kBannerStep = WM_APP + 0x4B1;
} // namespace

BEGIN_MESSAGE_MAP(CBannerStatic, CMultiColorStatic)
    ON_WM_DESTROY()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_MESSAGE(kBannerStep, &CBannerStatic::OnStep)
END_MESSAGE_MAP()

void CMultiColorStatic::SetSegment(int index, const Segment& segment)
{
    if (index >= 0 && index < int(m_segments.size()))
        m_segments.insert(m_segments.begin() + index, segment);
    else
        m_segments.push_back(segment);
    if (m_hWnd)
        Invalidate(FALSE);
}

BOOL CMultiColorStatic::GetSegment(int index, Segment& segment) const
{
    if (index < 0 || index >= int(m_segments.size()))
        return FALSE;
    segment = m_segments[size_t(index)];
    return TRUE;
}

int CMultiColorStatic::AddString(LPCTSTR text, COLORREF textColour, COLORREF background)
{
    return AddSegment(Segment{text, textColour, background});
}

int CMultiColorStatic::AddSegment(const Segment& segment)
{
    m_segments.push_back(segment);
    if (m_hWnd)
        Invalidate(FALSE);
    return int(m_segments.size()) - 1;
}

void CMultiColorStatic::RemoveSegment(int index)
{
    if (index >= 0 && index < int(m_segments.size()))
        m_segments.erase(m_segments.begin() + index);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CMultiColorStatic::RemoveAll()
{
    m_segments.clear();
    if (m_hWnd)
        Invalidate(FALSE);
}

void CMultiColorStatic::SetBkColor(COLORREF colour)
{
    m_background = colour;
    if (m_hWnd)
        Invalidate(FALSE);
}

CString CMultiColorStatic::GetText() const
{
    CString text;
    for (const Segment& s : m_segments)
        text += s.text;
    return text;
}

int CMultiColorStatic::DrawSegments(CDC& dc, const CRect& area, int offset)
{
    HGDIOBJ oldFont = dc.SelectObject(HGDIOBJ(SendMessage(WM_GETFONT)));
    int x = area.left - offset;
    int width = 0;
    for (const Segment& s : m_segments) {
        SIZE extent{};
        ::GetTextExtentPoint32W(dc.m_hDC, s.text, s.text.GetLength(), &extent);
        dc.SetTextColor(s.textColour);
        dc.SetBkColor(s.background == kButtonFace || s.background == ::GetSysColor(COLOR_BTNFACE) ? m_background
                                                                                               : s.background);
        CRect cell(x, area.top, x + extent.cx, area.bottom);
        ::ExtTextOutW(dc.m_hDC, x, area.top + (area.Height() - extent.cy) / 2, ETO_OPAQUE | ETO_CLIPPED, &cell, s.text,
                      UINT(s.text.GetLength()), nullptr);
        x += extent.cx;
        width += extent.cx;
    }
    dc.SelectObject(oldFont);
    return width;
}

void CMultiColorStatic::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CBitmap canvas;
    canvas.Attach(::CreateCompatibleBitmap(dc.m_hDC, client.Width(), client.Height()));
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(canvas.m_hObject);
    memory.FillSolidRect(&client, m_background);
    const int offset = ScrollOffset();
    const int width = DrawSegments(memory, client, offset);
    // what left on one side comes in on the other
    const int span = width > client.Width() ? width : client.Width();
    if (offset > 0 && width > 0)
        DrawSegments(memory, client, offset - span);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

void CBannerStatic::SetScrollSpeed(int speed)
{
    if (speed < -1000 || speed > 1000)
        return;
    m_nSpeed = speed;
    Disarm();
    if (speed == 0) {
        m_nOffset = 0;
        if (m_hWnd)
            Invalidate(FALSE);
    } else {
        Arm();
    }
}

void CBannerStatic::RestartScroll()
{
    m_nOffset = 0;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CBannerStatic::Arm()
{
    if (!m_hWnd || m_nSpeed == 0)
        return;
    const UINT interval = UINT(10000 / (m_nSpeed < 0 ? -m_nSpeed : m_nSpeed));
    m_nTimer = ::timeSetEvent(interval, 100, &CBannerStatic::Fired, DWORD_PTR(m_hWnd), TIME_ONESHOT);
}

void CBannerStatic::Disarm()
{
    if (m_nTimer)
        ::timeKillEvent(m_nTimer);
    m_nTimer = 0;
}

void CALLBACK CBannerStatic::Fired(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    // only the window handle crosses: a window already gone ignores the post
    ::PostMessageW(HWND(user), kBannerStep, WPARAM(id), 0);
}

LRESULT CBannerStatic::OnStep(WPARAM timer, LPARAM)
{
    // a step of a timer stopped meanwhile is dropped
    if (UINT(timer) != m_nTimer || m_nSpeed == 0)
        return 0;
    m_nTimer = 0;
    CRect client;
    GetClientRect(&client);
    int width = 0;
    {
        CClientDC dc(this);
        HGDIOBJ oldFont = dc.SelectObject(HGDIOBJ(SendMessage(WM_GETFONT)));
        for (const Segment& s : m_segments) {
            SIZE extent{};
            ::GetTextExtentPoint32W(dc.m_hDC, s.text, s.text.GetLength(), &extent);
            width += extent.cx;
        }
        dc.SelectObject(oldFont);
    }
    const int span = width > client.Width() ? width : client.Width();
    m_nOffset += m_nSpeed > 0 ? 1 : -1;
    if (m_nOffset >= span)
        m_nOffset = 0;
    else if (m_nOffset < 0)
        m_nOffset = span - 1;
    Invalidate(FALSE);
    Arm();
    return 0;
}

void CBannerStatic::OnDestroy()
{
    Disarm();
    CMultiColorStatic::OnDestroy();
}

void CBannerStatic::OnMouseButton(UINT message, UINT nFlags, CPoint point)
{
    CWnd* parent = GetParent();
    if (!parent)
        return;
    ClientToScreen(&point);
    parent->ScreenToClient(&point);
    parent->SendMessage(message, WPARAM(nFlags), MAKELPARAM(point.x, point.y));
}

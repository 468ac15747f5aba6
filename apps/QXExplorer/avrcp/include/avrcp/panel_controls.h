#pragma once
// The AV remote control panel's own controls: a slider drawn from bitmaps, a static of
// coloured text segments, the same scrolling as a banner, and a skinned button that sends a
// remote volume key while it is held.

#include "afxwin.h"
#include "afxkit/skin_button.h"

#include <cstdint>
#include <functional>
#include <vector>

// Posted to the slider's parent while the thumb moves and when it is released (or moved by
// keys): wParam the slider's id, lParam the new position.
constexpr UINT WM_BITMAPSLIDER_MOVING = WM_USER + 9425;
constexpr UINT WM_BITMAPSLIDER_MOVED = WM_USER + 9426;

class CBitmapSlider : public CStatic {
    DECLARE_DYNAMIC(CBitmapSlider)
public:
    // The window takes the channel's size; filled (optional) is drawn left of the thumb.
    BOOL SetBitmaps(UINT channel, UINT thumb, UINT filled = 0);
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void GetRange(int& minimum, int& maximum) const { minimum = m_nMin, maximum = m_nMax; }
    void SetPos(int position);
    int GetPos() const { return m_nPos; }
    void SetPageSize(int size) { m_nPage = size; }
    int GetPageSize() const { return m_nPage; }
    void SetMargin(int left, int top, int right, int bottom);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSetFocus(CWnd* pOldWnd) { Invalidate(); }
    afx_msg void OnKillFocus(CWnd* pNewWnd) { Invalidate(); }
    afx_msg LRESULT OnGetDlgCode(WPARAM, LPARAM);
    afx_msg LRESULT OnNcHitTestClient(WPARAM, LPARAM) { return HTCLIENT; }
    DECLARE_MESSAGE_MAP()

private:
    int ThumbLeft() const;
    int PositionAt(int thumbLeft) const;
    void Notify(UINT message);
    // ends a drag: the capture released, the position reported as final
    void EndDrag();
    CBitmap m_channel, m_thumb, m_filled;
    CSize m_channelSize, m_thumbSize;
    int m_nMin = 0, m_nMax = 100, m_nPos = 0, m_nPage = 20;
    CRect m_margin{0, 0, 0, 0};
    BOOL m_bDragging = FALSE;
    int m_nGrab = 0;  // the press's offset into the thumb
};

// One line of text segments side by side, each with its own colours.
class CMultiColorStatic : public CStatic {
    DECLARE_DYNAMIC(CMultiColorStatic)
public:
    static constexpr COLORREF kButtonFace = COLORREF(-1);
    struct Segment {
        CString text;
        COLORREF textColour;
        COLORREF background;  // kButtonFace: the control's own background
    };
    virtual void SetSegment(int index, const Segment& segment);
    virtual BOOL GetSegment(int index, Segment& segment) const;
    virtual int AddString(LPCTSTR text, COLORREF textColour, COLORREF background = kButtonFace);
    virtual int AddSegment(const Segment& segment);
    virtual void RemoveSegment(int index);
    virtual void RemoveAll();
    void SetBkColor(COLORREF colour);
    int GetSegmentCount() const { return int(m_segments.size()); }
    CString GetText() const;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

protected:
    // the segments' width in pixels
    int DrawSegments(CDC& dc, const CRect& area, int offset);
    virtual int ScrollOffset() const { return 0; }

    std::vector<Segment> m_segments;
    COLORREF m_background = ::GetSysColor(COLOR_BTNFACE);
};

// Scrolls its segments one pixel per step; the step interval is 10000 / |speed| ms (speed
// -1000 to 1000, 0 stands still, positive scrolls to the left).
class CBannerStatic : public CMultiColorStatic {
    DECLARE_DYNAMIC(CBannerStatic)
public:
    void SetScrollSpeed(int speed);
    int GetScrollSpeed() const { return m_nSpeed; }
    void RestartScroll();
    int GetOffset() const { return m_nOffset; }

protected:
    afx_msg void OnDestroy();
    afx_msg LRESULT OnStep(WPARAM, LPARAM);
    afx_msg void OnMouseButton(UINT message, UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point) { OnMouseButton(WM_LBUTTONDOWN, nFlags, point); }
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point) { OnMouseButton(WM_LBUTTONUP, nFlags, point); }
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point) { OnMouseButton(WM_RBUTTONDOWN, nFlags, point); }
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point) { OnMouseButton(WM_RBUTTONUP, nFlags, point); }
    DECLARE_MESSAGE_MAP()

protected:
    int ScrollOffset() const override { return m_nOffset; }

private:
    void Arm();
    void Disarm();
    static void CALLBACK Fired(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    int m_nSpeed = 0;
    int m_nOffset = 0;
    UINT m_nTimer = 0;
};

// Sends the remote volume key (0x41 up, 0x42 down) pressed while held, released on release.
class CxSkinButtonVolume : public CxSkinButton {
public:
    using KeySender = std::function<void(uint16_t key, bool pressed)>;
    CxSkinButtonVolume(bool up, KeySender send) : m_bUp(up), m_send(std::move(send)) {}

protected:
    void OnButtonPressed() override;
    void OnButtonReleased() override;

private:
    bool m_bUp;
    KeySender m_send;
};

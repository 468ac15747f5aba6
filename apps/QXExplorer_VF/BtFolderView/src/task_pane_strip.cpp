/*
 * Runs the strip window that stacks panel windows under clickable title bands, folds them in and
 * out, and scrolls when they do not fit. The entries hold each panel's full height, current height
 * and movement end time, and Places turns them and the scroll position into rectangles. Painting,
 * hit testing and panel placement all use those rectangles and so agree with each other. A toggle
 * flips an entry, sets its end time and starts a timer; AnimationStep then adjusts the heights
 * until nothing moves. The panel windows belong to the caller, while title bitmaps, font, icons
 * and image list belong to the strip.
 */
#include "task_pane_strip.h"

#include "seams/clock.h"

#include <algorithm>
#include <new>

namespace btfolder {

namespace {

const wchar_t kStripClass[] = L"WTL_CollapsiblePanel";

// Rectangles that only share an edge do not meet: one that ends at 20 and one that starts at 20
// give false.
bool Meets(const PaneRect& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

// Destroying the window runs the WM_DESTROY case, which frees the font, icons and image list.
CCollapsiblePanelImpl::~CCollapsiblePanelImpl()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    ClearPanelEntries();
}

HWND CCollapsiblePanelImpl::CreateStrip(HINSTANCE iconInstance, HINSTANCE resources, HWND parent, const RECT& rect,
                                        int expandedIconId, int collapsedIconId)
{
    // These are stored before Create because WM_CREATE arrives inside that call and loads the
    // pictures from them.
    iconInstance_ = iconInstance;
    resources_ = resources;
    expandedIconId_ = expandedIconId;
    collapsedIconId_ = collapsedIconId;
    HINSTANCE classInstance = nullptr;
    // The class is registered for the module that contains this code, which need not be the one
    // the icons come from.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&kStripClass), &classInstance);
    RegisterClass(kStripClass, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), classInstance);
    // The style value combines WS_CHILD, WS_VISIBLE, WS_CLIPSIBLINGS and WS_CLIPCHILDREN; the last
    // keeps the strip from painting over its panels.
    return Create(kStripClass, parent, rect, 0x56000000, WS_EX_CLIENTEDGE, 0, classInstance);
}

void CCollapsiblePanelImpl::InitStrip()
{
    focusIndex_ = -1;
    // A width of 0 means no WM_SIZE has come yet, and UpdateTitleMetrics does nothing until then.
    clientWidth_ = clientHeight_ = 0;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    if (!font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    GetObjectW(font, sizeof(lf), &lf);
    lf.lfWeight += 700;
    // The strip owns this font and deletes it in WM_DESTROY.
    titleFont_ = CreateFontIndirectW(&lf);
    SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
    metrics_ = StripMetrics{};
    palette_ = StripPalette{};
    cornerDiameter_ = 10;
    wheelMessage_ = RegisterWindowMessageW(L"MSWHEEL_ROLLMSG");
}

int CCollapsiblePanelImpl::ScrollPosition() const
{
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    // The call fails while the window has no scroll bar data, and that counts as position 0.
    return GetScrollInfo(m_hWnd, SB_VERT, &si) ? si.nPos : 0;
}

// Gives the places in the order of entries_, already shifted by the scroll position. The result is
// a snapshot: after a toggle, a scroll or a change to the entries it has to be computed again.
std::vector<EntryPlace> CCollapsiblePanelImpl::Places() const
{
    std::vector<EntryShape> shapes;
    for (const PanelEntry& e : entries_)
        shapes.push_back({e.imageIndex >= 0, e.currentHeight});
    RECT client{};
    if (m_hWnd)
        GetClientRect(m_hWnd, &client);
    return PlaceEntries(shapes, metrics_, client.right, client.bottom, m_hWnd ? ScrollPosition() : 0);
}

// SendMessage waits, so the parent's handler has finished before the strip goes on.
void CCollapsiblePanelImpl::Notify(WORD code)
{
    SendMessageW(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hWnd), code),
                 reinterpret_cast<LPARAM>(m_hWnd));
}

// Returns the new entry's index. The panel starts at the height its window has now, as both full
// and current height.
int CCollapsiblePanelImpl::AppendPanelEntry(HWND window, const wchar_t* title, int imageIndex)
{
    // a dialog made as a pop-up becomes a real child of the strip
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    SetWindowLongPtrW(window, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
    SetParent(window, m_hWnd);
    RECT r{};
    GetWindowRect(window, &r);
    try {
        PanelEntry e;
        e.window = window;
        e.imageIndex = imageIndex;
        e.title = title ? title : L"";
        e.fullHeight = e.currentHeight = r.bottom - r.top;
        entries_.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        ShowWindow(window, SW_SHOWNOACTIVATE);
        // Without memory for the entry the window is still shown, and the index is that of the
        // last existing entry, or -1 if there is none.
        return entries_.empty() ? -1 : int(entries_.size()) - 1;
    }
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, TRUE);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return int(entries_.size()) - 1;
}

void CCollapsiblePanelImpl::RemovePanelEntry(HWND window)
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].window == window) {
            if (entries_[i].titleBitmap)
                DeleteObject(entries_[i].titleBitmap);
            entries_.erase(entries_.begin() + std::ptrdiff_t(i));
            // Keeps focusIndex_ on the same panel. With focus on 3, removing 1 makes it 2, and
            // removing 3 itself makes it -1.
            if (focusIndex_ >= int(i))
                focusIndex_ = focusIndex_ == int(i) ? -1 : focusIndex_ - 1;
            return;
        }
}

// Sets the current height even for a collapsed panel. ResyncPanelStates, which
// CCollapsiblePanel::Resize calls next, brings that one back to 0.
void CCollapsiblePanelImpl::SetEntryHeight(HWND window, int height)
{
    for (PanelEntry& e : entries_)
        if (e.window == window)
            e.fullHeight = e.currentHeight = height;
}

// The bitmaps are a cache for one band width and height; PaintStrip draws a missing one again when
// its band is next painted.
void CCollapsiblePanelImpl::DropTitleBitmaps()
{
    for (PanelEntry& e : entries_)
        if (e.titleBitmap) {
            DeleteObject(e.titleBitmap);
            e.titleBitmap = nullptr;
        }
}

// Forgets the entries but leaves the panel windows alone, so RecalcLayout can append the same
// windows again.
void CCollapsiblePanelImpl::ClearPanelEntries()
{
    DropTitleBitmaps();
    entries_.clear();
    focusIndex_ = -1;
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Two immediate toggles leave the expanded flag as it was, but each passes through AnimationStep,
// which sets the current height from the full height and shows or hides the window. The parent is
// notified for each toggle.
void CCollapsiblePanelImpl::ResyncPanelStates()
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        ToggleAtOnce(i);
        ToggleAtOnce(i);
    }
}

void CCollapsiblePanelImpl::ToggleAtOnce(size_t index)
{
    if (!m_hWnd)
        return;
    Notify(kStripMoveStarted);
    PanelEntry& e = entries_[index];
    e.expanded = !e.expanded;
    // 0 means "not moving": a clock standing at 0 still ends the movement in this step
    e.animationEnd = std::max<uint64_t>(seams::NowMs(), 1);
    ShowWindow(e.window, SW_SHOWNOACTIVATE);
    SetTimer(m_hWnd, kStripTimer, 30, nullptr);
    // Sent directly, so the step happens now and not after the first 30 ms.
    SendMessageW(m_hWnd, WM_TIMER, kStripTimer, 0);
    // AnimationStep skips the metrics and the scroll bar while another panel is still moving, so
    // they are brought up to date here in any case.
    UpdateTitleMetrics();
    PositionPanels();
    UpdateScrollBar();
}

// Needs a window, unlike ToggleAtOnce, which checks for one. RecalcLayout meets this because
// AddPanel refuses panels without a strip.
void CCollapsiblePanelImpl::ToggleAnimated(size_t index)
{
    Notify(kStripMoveStarted);
    PanelEntry& e = entries_[index];
    e.expanded = !e.expanded;
    e.animationEnd = seams::NowMs() + uint64_t(metrics_.animationTime);
    ShowWindow(e.window, SW_SHOWNOACTIVATE);
    // Setting a timer with an id already in use replaces it, so several moving panels share one
    // timer.
    SetTimer(m_hWnd, kStripTimer, 30, nullptr);
    SendMessageW(m_hWnd, WM_TIMER, kStripTimer, 0);
}

void CCollapsiblePanelImpl::UpdateTitleMetrics()
{
    if (clientWidth_ == 0)
        return;
    // Bands drawn for the old width or height no longer fit.
    DropTitleBitmaps();
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, titleFont_ ? titleFont_ : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    int imageWidth = 0, imageHeight = 0;
    if (imageList_)
        ImageList_GetIconSize(imageList_, &imageWidth, &imageHeight);
    // The band height is worked out from the title font's height and the picture's height, which
    // is 0 when there is no image list.
    UpdateTitleHeights(metrics_, tm.tmHeight, imageHeight);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CCollapsiblePanelImpl::PositionPanels()
{
    const std::vector<EntryPlace> places = Places();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const PaneRect& b = places[i].body;
        SetWindowPos(entries_[i].window, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CCollapsiblePanelImpl::UpdateScrollBar()
{
    const int before = ScrollPosition();
    const int maximum = ScrollMaximum(Places(), metrics_, before);
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    si.nMin = 0;
    si.nMax = maximum;
    si.nPage = UINT(clientHeight_);
    SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    // A smaller range makes the bar pull its position back, and the panels have to follow. With a
    // maximum of 500 and a page of 200, an old position of 350 is above 300, so they are placed
    // again.
    if (unsigned(before) > unsigned(maximum) - si.nPage)
        PositionPanels();
}

void CCollapsiblePanelImpl::AnimationStep()
{
    // Read once, so all panels in this step are measured against the same time.
    const uint64_t now = seams::NowMs();
    bool moving = false;
    for (PanelEntry& e : entries_) {
        if (e.animationEnd == 0)
            continue;
        if (now >= e.animationEnd) {
            e.animationEnd = 0;
            e.currentHeight = e.expanded ? e.fullHeight : 0;
            ShowWindow(e.window, e.expanded ? SW_SHOWNOACTIVATE : SW_HIDE);
            // The loop holds a reference into entries_ during this call, so the parent must not
            // add or remove panels while handling the notification.
            Notify(kStripMoveEnded);
        } else {
            e.currentHeight = EasedHeight(e.fullHeight, e.expanded, now, e.animationEnd, metrics_.animationTime);
            moving = true;
        }
    }
    PositionPanels();
    // Metrics and scroll range wait until the last panel stands still, and then the timer ends. As
    // long as one panel moves, it keeps ticking.
    if (!moving) {
        UpdateTitleMetrics();
        UpdateScrollBar();
        KillTimer(m_hWnd, kStripTimer);
    }
}

void CCollapsiblePanelImpl::Scroll(unsigned code)
{
    // SIF_ALL also fetches the thumb's tracking position in 32 bits, where the WM_VSCROLL message
    // carries just 16.
    SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(m_hWnd, SB_VERT, &si);
    const int64_t target = ScrollTarget(code, si.nPos, si.nMin, si.nMax, si.nPage, si.nTrackPos);
    SCROLLINFO set{sizeof(set), SIF_POS, 0, 0, 0, 0, 0};
    // The target is computed in 64 bits and clamped to int; the scroll bar then limits it to its
    // own range.
    set.nPos = int(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
    SetScrollInfo(m_hWnd, SB_VERT, &set, TRUE);
    // Compares the position the bar accepted, not the requested one, so scrolling at either end
    // redraws nothing.
    if (ScrollPosition() != si.nPos) {
        UpdateTitleMetrics();
        PositionPanels();
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CCollapsiblePanelImpl::Wheel(int64_t delta)
{
    // any process may send the wheel message with any number: stop once nothing moves
    const uint64_t steps = WheelLineSteps(delta);
    // A positive delta scrolls up. Every line goes through WM_VSCROLL, so the wheel obeys the same
    // limits as the scroll bar.
    const WPARAM code = delta > 0 ? SB_LINEUP : SB_LINEDOWN;
    for (uint64_t i = 0; i < steps; ++i) {
        const int before = ScrollPosition();
        SendMessageW(m_hWnd, WM_VSCROLL, code, 0);
        if (ScrollPosition() == before)
            break;
    }
}

void CCollapsiblePanelImpl::TitleClick(int x, int y)
{
    const std::vector<EntryPlace> places = Places();
    for (size_t i = 0; i < places.size(); ++i)
        if (places[i].band.Contains(x, y)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            // With this panel marked as the focused one, PanelFocus does not hand it the focus
            // again until another panel has been chosen.
            focusIndex_ = int(i);
            ToggleAnimated(i);
            SetFocus(nullptr);
            return;
        }
}

// Works from the cursor's position, because the messages that lead here come from clicks in child
// windows too. The focus moves just when the panel changes, so a second click in the same panel
// does not disturb a control inside it.
void CCollapsiblePanelImpl::PanelFocus()
{
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(m_hWnd, &p);
    const std::vector<EntryPlace> places = Places();
    for (size_t i = 0; i < places.size(); ++i)
        if (places[i].body.Contains(p.x, p.y)) {
            if (int(i) != focusIndex_) {
                focusIndex_ = int(i);
                SetFocus(entries_[i].window);
            }
            return;
        }
}

// The caller owns the returned bitmap; PaintStrip stores it in the entry.
HBITMAP CCollapsiblePanelImpl::DrawTitleBand(HDC reference, int width, int height)
{
    HDC dc = CreateCompatibleDC(reference);
    HBITMAP bitmap = CreateCompatibleBitmap(reference, width, height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    HBRUSH back = CreateSolidBrush(palette_.background);
    FillRect(dc, &all, back);
    DeleteObject(back);
    HPEN pen = CreatePen(PS_SOLID, 1, palette_.bandEdge);
    HBRUSH fill = CreateSolidBrush(palette_.bandFill);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    // The shape reaches 666 pixels below the bitmap, so its lower corners fall outside and the
    // band is rounded at the top alone.
    HRGN clip = CreateRoundRectRgn(0, 0, width, height + 666, cornerDiameter_, cornerDiameter_);
    SelectClipRgn(dc, clip);
    // Displays with 256 colours or fewer get a flat fill: 8 bits on one plane give 8, which is
    // below 9. With 32 bits the band becomes a gradient of 64 vertical strips.
    if (GetDeviceCaps(reference, BITSPIXEL) * GetDeviceCaps(reference, PLANES) < 9) {
        FillRect(dc, &all, fill);
    } else {
        for (int k = 0; k < 64; ++k) {
            RECT strip{BandStripLeft(width, k), 0, BandStripLeft(width, k + 1), height};
            if (strip.right <= strip.left)
                continue;
            HBRUSH b = CreateSolidBrush(BandColour(k, palette_.bandFill, palette_.bandEdge));
            FillRect(dc, &strip, b);
            DeleteObject(b);
        }
    }
    SelectClipRgn(dc, nullptr);
    // With an empty brush RoundRect draws just the outline and leaves the gradient visible.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, 0, 0, width, height + 666, cornerDiameter_, cornerDiameter_);
    // The old objects go back in first: a selected pen or brush must not be deleted, and the
    // bitmap has to leave this context before PaintStrip can select it into another.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBitmap);
    DeleteObject(pen);
    DeleteObject(fill);
    DeleteObject(clip);
    DeleteDC(dc);
    return bitmap;
}

void CCollapsiblePanelImpl::PaintStrip(HDC dc, const RECT& area)
{
    SetBkColor(dc, palette_.background);
    // An opaque text call without text fills the area with the background colour.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
    HGDIOBJ oldFont = SelectObject(dc, titleFont_ ? titleFont_ : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    const std::vector<EntryPlace> places = Places();
    for (size_t i = 0; i < entries_.size(); ++i) {
        PanelEntry& e = entries_[i];
        const EntryPlace& p = places[i];
        if (!Meets(p.header, area))
            continue;
        const int w = p.band.right - p.band.left;
        if (w <= 0)
            continue;
        // Drawn on first need after the cache was dropped.
        if (!e.titleBitmap)
            e.titleBitmap = DrawTitleBand(dc, w, metrics_.bandHeight);
        if (HDC source = CreateCompatibleDC(dc)) {
            HGDIOBJ old = SelectObject(source, e.titleBitmap);
            BitBlt(dc, p.band.left, p.band.top, w, metrics_.bandHeight, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        }
        if (HICON icon = e.expanded ? expandedIcon_ : collapsedIcon_)
            DrawIconEx(dc, p.band.right - 24, p.band.top + 3, icon, 16, 16, 0, nullptr, DI_NORMAL);
        int imageWidth = 0;
        if (e.imageIndex >= 0 && imageList_) {
            int ih = 0;
            ImageList_GetIconSize(imageList_, &imageWidth, &ih);
            ImageList_Draw(imageList_, e.imageIndex, dc, p.header.left + 2, p.header.top + 2, ILD_TRANSPARENT);
        } else {
            imageWidth = 0;
        }
        // The right end leaves 30 pixels free for the icon. In a band from 0 to 200 the icon
        // covers 176 to 192 and the text runs from 10 to 170, or from 42 beside a picture 32 wide.
        RECT text{p.band.left + 10 + imageWidth, p.band.top, p.band.right - 4 - 26, p.band.bottom};
        SetTextColor(dc, palette_.titleText);
        DrawTextW(dc, e.title.c_str(), int(e.title.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
    SelectObject(dc, oldFont);
}

// True means the message is finished and result holds the answer; false leaves it to further
// handling.
bool CCollapsiblePanelImpl::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                 LRESULT& result)
{
    switch (message) {
    case WM_CREATE:
        result = DefaultProc(message, wParam, lParam);
        InitStrip();
        // Stays null when the bitmap cannot be loaded; painting and metrics both check for that.
        imageList_ = ImageList_LoadImageW(resources_, MAKEINTRESOURCEW(collapsedIconId_), 32, 0, RGB(0, 128, 128),
                                          IMAGE_BITMAP, LR_CREATEDIBSECTION);
        UpdateTitleMetrics();
        collapsedIcon_ = static_cast<HICON>(
            LoadImageW(iconInstance_, MAKEINTRESOURCEW(collapsedIconId_), IMAGE_ICON, 32, 32, 0));
        expandedIcon_ = static_cast<HICON>(
            LoadImageW(iconInstance_, MAKEINTRESOURCEW(expandedIconId_), IMAGE_ICON, 32, 32, 0));
        return true;
    case WM_DESTROY:
        ClearPanelEntries();
        if (titleFont_)
            DeleteObject(titleFont_);
        if (expandedIcon_)
            DestroyIcon(expandedIcon_);
        if (collapsedIcon_)
            DestroyIcon(collapsedIcon_);
        if (imageList_)
            ImageList_Destroy(imageList_);
        // Cleared so that no later message uses or frees a deleted handle.
        titleFont_ = nullptr;
        expandedIcon_ = collapsedIcon_ = nullptr;
        imageList_ = nullptr;
        return false;
    case WM_SIZE: {
        const int width = LOWORD(lParam), height = HIWORD(lParam);
        if (width != clientWidth_) {
            // Stored before the calls below, because showing or hiding the scroll bar changes the
            // client width and can bring another WM_SIZE while this one is still running.
            clientWidth_ = width;
            UpdateTitleMetrics();
            PositionPanels();
            UpdateScrollBar();
        }
        // The height affects just the scroll page, so the title bitmaps can stay.
        if (height != clientHeight_) {
            clientHeight_ = height;
            UpdateScrollBar();
        }
        return false;
    }
    case WM_TIMER:
        if (wParam == kStripTimer)
            AnimationStep();
        return false;
    case WM_VSCROLL:
        Scroll(LOWORD(wParam));
        result = 0;
        return true;
    case WM_MOUSEWHEEL:
        // The upper word is signed: 0xFF88 means -120, a turn downwards.
        Wheel(int16_t(HIWORD(wParam)));
        result = 0;
        return true;
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick presses arrives under this
    // message and has to toggle as well.
    case WM_LBUTTONDBLCLK:
        TitleClick(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
        result = 0;
        return true;
    case WM_MOUSEMOVE: {
        const int x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
        for (const EntryPlace& p : Places())
            if (p.band.Contains(x, y)) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                break;
            }
        result = 0;
        return true;
    }
    case WM_MOUSEACTIVATE:
    // This is how a click inside a panel's window reaches the strip.
    case WM_PARENTNOTIFY:
        result = DefaultProc(message, wParam, lParam);
        PanelFocus();
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // Painted in memory first and copied in one go, which avoids flicker.
        atl::PaintOffscreen(dc, ps.rcPaint, [&](HDC memory) { PaintStrip(memory, ps.rcPaint); });
        EndPaint(window, &ps);
        result = 0;
        return true;
    }
    case WM_PRINTCLIENT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT area{};
        GetClipBox(dc, &area);
        atl::PaintOffscreen(dc, area, [&](HDC memory) { PaintStrip(memory, area); });
        result = 0;
        return true;
    }
    case WM_ERASEBKGND:
        // Claims the background is erased, since PaintStrip fills the whole area itself.
        result = 1;
        return true;
    default:
        // The registered message carries the delta in all 32 bits of wParam instead of the upper
        // word. If registration failed the id is 0, which must not match message 0.
        if (message == wheelMessage_ && wheelMessage_ != 0) {
            Wheel(int32_t(uint32_t(wParam)));
            result = 0;
            return true;
        }
        return false;
    }
}

} // namespace btfolder

#include "atl/window.h"

namespace atl {

namespace {

const wchar_t kObjectProperty[] = L"atl.window.object";

// The object that creates a window, handed to its first message on this thread.
thread_local CWindowImplBase* creating = nullptr;

} // namespace

CWindowImplBase::~CWindowImplBase()
{
    if (m_hWnd && IsWindow(m_hWnd)) {
        if (previous_ == &::DefWindowProcW)
            DestroyWindow(m_hWnd);
        else
            UnsubclassWindow();
    }
}

ATOM CWindowImplBase::RegisterClass(const wchar_t* className, UINT classStyle, HCURSOR cursor, HBRUSH background,
                                    HINSTANCE instance)
{
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    if (ATOM atom = ATOM(GetClassInfoExW(instance, className, &known)))
        return atom;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = classStyle;
    wc.lpfnWndProc = &CWindowImplBase::StartProc;
    wc.hInstance = instance;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    return RegisterClassExW(&wc);
}

HWND CWindowImplBase::Create(const wchar_t* className, HWND parent, const RECT& rect, DWORD style, DWORD exStyle,
                             UINT id, HINSTANCE instance)
{
    creating = this;
    HWND window = CreateWindowExW(exStyle, className, L"", style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                  instance, nullptr);
    creating = nullptr;
    return window;
}

LRESULT CALLBACK CWindowImplBase::StartProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindowImplBase* self = creating;
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    creating = nullptr;
    self->m_hWnd = window;
    self->previous_ = &::DefWindowProcW;
    SetPropW(window, kObjectProperty, self);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindowImplBase::WindowProc));
    return WindowProc(window, message, wParam, lParam);
}

BOOL CWindowImplBase::SubclassWindow(HWND window)
{
    if (m_hWnd || !IsWindow(window) || GetPropW(window, kObjectProperty))
        return FALSE;
    m_hWnd = window;
    SetPropW(window, kObjectProperty, this);
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindowImplBase::WindowProc)));
    return TRUE;
}

HWND CWindowImplBase::UnsubclassWindow()
{
    HWND window = m_hWnd;
    if (!window)
        return nullptr;
    // another procedure installed on top of ours keeps the chain it made
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &CWindowImplBase::WindowProc)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    RemovePropW(window, kObjectProperty);
    m_hWnd = nullptr;
    previous_ = nullptr;
    return window;
}

LRESULT CWindowImplBase::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcW(previous_ ? previous_ : &::DefWindowProcW, m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CWindowImplBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<CWindowImplBase*>(GetPropW(window, kObjectProperty));
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (message != WM_NCDESTROY && self->ProcessWindowMessage(window, message, wParam, lParam, result))
        return result;
    result = self->DefaultProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        RemovePropW(window, kObjectProperty);
        self->m_hWnd = nullptr;
        self->previous_ = nullptr;
        self->OnFinalMessage(window);
    }
    return result;
}

CHyperLink::~CHyperLink()
{
    if (m_hWnd)
        UnsubclassWindow();
    if (underlined_)
        DeleteObject(underlined_);
}

BOOL CHyperLink::SubclassWindow(HWND window)
{
    if (!CWindowImplBase::SubclassWindow(window))
        return FALSE;
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    label_ = text;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

void CHyperLink::Activate()
{
    visited_ = true;
    InvalidateRect(m_hWnd, nullptr, TRUE);
    if (style_ & HLINK_COMMANDBUTTON)
        SendMessageW(GetParent(m_hWnd), WM_COMMAND, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

void CHyperLink::Paint(HDC dc)
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    if (!font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (hover_ && (style_ & HLINK_UNDERLINEHOVER) && !underlined_) {
        LOGFONTW lf{};
        GetObjectW(font, sizeof(lf), &lf);
        lf.lfUnderline = TRUE;
        underlined_ = CreateFontIndirectW(&lf);
    }
    HGDIOBJ old = SelectObject(dc, hover_ && underlined_ ? underlined_ : font);
    // the parent dialog paints the background as it paints its statics
    HWND parent = GetParent(m_hWnd);
    HBRUSH back = reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                        reinterpret_cast<LPARAM>(m_hWnd)));
    FillRect(dc, &client, back ? back : GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, visited_ ? m_clrVisited : m_clrLink);
    DrawTextW(dc, label_.c_str(), int(label_.size()), &client, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
}

bool CHyperLink::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        Paint(dc);
        EndPaint(window, &ps);
        result = 0;
        return true;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        result = 0;
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_NCHITTEST:
        result = HTCLIENT;
        return true;
    case WM_GETDLGCODE: {
        // Enter belongs to the link, not to the dialog's default button
        const MSG* pending = reinterpret_cast<const MSG*>(lParam);
        result = DLGC_STATIC;
        if (pending && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN)
            result |= DLGC_WANTMESSAGE;
        return true;
    }
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        result = TRUE;
        return true;
    case WM_MOUSEMOVE:
        if (!hover_) {
            hover_ = true;
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
            TrackMouseEvent(&track);
            InvalidateRect(window, nullptr, FALSE);
        }
        result = 0;
        return true;
    case WM_MOUSELEAVE:
        hover_ = false;
        InvalidateRect(window, nullptr, FALSE);
        result = 0;
        return true;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        SetCapture(window);
        result = 0;
        return true;
    case WM_LBUTTONUP:
        if (GetCapture() == window) {
            ReleaseCapture();
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            RECT client;
            GetClientRect(window, &client);
            if (PtInRect(&client, p))
                Activate();
        }
        result = 0;
        return true;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_SPACE) {
            Activate();
            result = 0;
            return true;
        }
        return false;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, FALSE);
        return false;
    case WM_SETTEXT:
        result = DefaultProc(message, wParam, lParam);
        label_ = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
        InvalidateRect(window, nullptr, FALSE);
        return true;
    default:
        return false;
    }
}

void PaintOffscreen(HDC target, const RECT& area, const std::function<void(HDC)>& paint)
{
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return;
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
    if (!memory || !bitmap) {
        // without memory for the copy, paint directly
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        paint(target);
        return;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetWindowOrgEx(memory, area.left, area.top, nullptr);
    paint(memory);
    SetWindowOrgEx(memory, 0, 0, nullptr);
    BitBlt(target, area.left, area.top, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

} // namespace atl

#pragma once
// The window-class subset: a window object with its own window procedure (a window it creates
// or a control it subclasses), the hyperlink control over a static text, and an off-screen
// painter. Windows only.

#include <windows.h>

#include <functional>
#include <string>

namespace atl {

// A window object: Create makes a window of a registered class, SubclassWindow takes over an
// existing one; either way messages reach ProcessWindowMessage first, and what it leaves goes
// to the class's or the previous procedure. UnsubclassWindow gives the previous procedure
// back when ours is still installed.
class CWindowImplBase {
public:
    CWindowImplBase() = default;
    virtual ~CWindowImplBase();
    CWindowImplBase(const CWindowImplBase&) = delete;
    CWindowImplBase& operator=(const CWindowImplBase&) = delete;

    HWND Create(const wchar_t* className, HWND parent, const RECT& rect, DWORD style, DWORD exStyle, UINT id,
                HINSTANCE instance);
    BOOL SubclassWindow(HWND window);
    HWND UnsubclassWindow();
    HWND m_hWnd = nullptr;

    // Registers a class whose windows find their object at creation.
    static ATOM RegisterClass(const wchar_t* className, UINT classStyle, HCURSOR cursor, HBRUSH background,
                              HINSTANCE instance);

protected:
    // True when handled, with the answer in result.
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // The window is gone (WM_NCDESTROY): the object forgets it.
    virtual void OnFinalMessage(HWND) {}
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StartProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    WNDPROC previous_ = nullptr;
};

// Link styles.
constexpr DWORD HLINK_UNDERLINEHOVER = 0x02;
// Activation sends the parent WM_COMMAND with wParam 0 and the link in lParam.
constexpr DWORD HLINK_COMMANDBUTTON = 0x04;

// A text shown as a hyperlink: the label is the control's text at subclassing; a click, or
// Enter or Space with the focus, activates it.
class CHyperLink : public CWindowImplBase {
public:
    ~CHyperLink() override;
    BOOL SubclassWindow(HWND window);
    void SetExtendedStyle(DWORD style) { style_ = style; }
    DWORD GetExtendedStyle() const { return style_; }
    COLORREF m_clrLink = RGB(0, 0, 255);
    COLORREF m_clrVisited = RGB(128, 0, 128);
    const std::wstring& Label() const { return label_; }

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void Activate();
    void Paint(HDC dc);
    std::wstring label_;
    DWORD style_ = 0;
    bool hover_ = false;
    bool visited_ = false;
    HFONT underlined_ = nullptr;
};

// Paints through one memory bitmap the size of the area to paint, then copies it: nothing
// flickers. paint gets the memory device context in the window's coordinates.
void PaintOffscreen(HDC target, const RECT& area, const std::function<void(HDC)>& paint);

} // namespace atl

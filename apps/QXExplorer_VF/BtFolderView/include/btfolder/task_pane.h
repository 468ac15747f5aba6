#pragma once
// The task pane library that BtFolderView.dll exports: a strip of collapsible panels with link
// and text rows. A user calls InitCollapsibleLib once, makes a strip with
// CreateCollapsibleView, adds panels and rows through the interfaces, hears of clicks through
// its own IListener, and ends with RemovePanel and DestroyCollapsibleView, all on the thread
// that owns the windows. Operations are in slot order; the classes are exported with their
// constructors, copy assignment and virtual table.

#include <windows.h>


class IListener {
public:
    IListener();
    IListener(const IListener&);
    IListener& operator=(const IListener&);
    // itemId as given to AddLinkItem; the second argument is always 0
    virtual int OnItemClick(int itemId, int reserved) = 0;
};

class IProvider {
public:
    IProvider();
    IProvider(const IProvider&);
    IProvider& operator=(const IProvider&);
    virtual int AddListener(IListener* listener) = 0;
    virtual int RemoveListener(IListener* listener) = 0;
};

class IPanel;

class IView {
public:
    IView();
    IView(const IView&);
    IView& operator=(const IView&);
    virtual int AddPanel(int panelId, const wchar_t* title, void* userData, IPanel** panel) = 0;
    virtual int RemovePanel(IPanel* panel) = 0;
    virtual int GetPanelCount(int* count) = 0;
    virtual int ReservedView1() = 0;
    virtual int ReservedView2() = 0;
    virtual int GetWindow(HWND* window) = 0;
    virtual int HookMessage(const MSG* message) = 0;
};

class IPanel {
public:
    IPanel();
    IPanel(const IPanel&);
    IPanel& operator=(const IPanel&);
    virtual int AddTextItem(int itemId, const wchar_t* text, IListener* listener, BOOL bold) = 0;
    // the panel owns icon from then on
    virtual int AddLinkItem(int itemId, const wchar_t* text, HICON icon, IListener* listener) = 0;
    virtual int RemoveItem(int itemId) = 0;
    virtual int GetItemCount(int* count) = 0;
    virtual int ReservedPanel1() = 0;
    virtual int ReservedPanel2() = 0;
    virtual int SetItemIcon(int itemId, HICON icon) = 0;
    virtual int SetItemText(int itemId, const wchar_t* text) = 0;
    virtual int GetId(int* panelId) = 0;
    // buffer holds 130 characters
    virtual int GetTitle(wchar_t* buffer) = 0;
    virtual int GetUserData(void** userData) = 0;
};

// Room for a panel title and its terminator.
constexpr int kPanelTitleUnits = 130;

extern "C" {
void InitCollapsibleLib(int panelTemplateId, int itemTemplateId, int expandedIconId, int collapsedIconId,
                        int itemIconControlId, int itemTextControlId, COLORREF panelBackColor,
                        COLORREF itemBackColor);
// left, right, top, bottom in that order
IView* CreateCollapsibleView(HINSTANCE instance, HWND parent, int left, int right, int top, int bottom);
// ignores null, a second destroy and anything that is not a live view of this library
void DestroyCollapsibleView(IView* view);
}

using InitCollapsibleLibFn = decltype(&InitCollapsibleLib);
using CreateCollapsibleViewFn = decltype(&CreateCollapsibleView);
using DestroyCollapsibleViewFn = decltype(&DestroyCollapsibleView);

#pragma once
// The task pane library's objects behind the exported interfaces: the view (the strip and its
// panels), the panels (a dialog with rows) and the rows (a dialog with an icon and a text or
// link). Panels and rows are owned by what holds them; listeners are not owned.

#include "btfolder/task_pane.h"
#include "task_pane_strip.h"

#include "atl/window.h"

#include <list>
#include <vector>

namespace btfolder {

struct PaneSettings {
    int panelTemplateId = 0;
    int itemTemplateId = 0;
    int expandedIconId = 0;
    int collapsedIconId = 0;
    int itemIconControlId = 0;
    int itemTextControlId = 0;
    COLORREF panelBackColor = 0;
    COLORREF itemBackColor = 0;
};
const PaneSettings& CurrentPaneSettings();

class ICommView {
public:
    virtual void RecalcLayout() = 0;
};

class ICommPanel {
public:
    virtual void AddObserver(ICommView* observer) = 0;
    virtual void RemoveObserver(ICommView* observer) = 0;
};

class CCollapsibleWnd : public IProvider {
public:
    int AddListener(IListener* listener) override;
    int RemoveListener(IListener* listener) override;
    virtual ~CCollapsibleWnd() = default;

protected:
    std::list<IListener*> listeners_;
};

class CCollapsibleView;

class CCollapsibleItem : public CCollapsibleWnd {
public:
    CCollapsibleItem(int itemId, IListener* listener, const PaneSettings& settings);
    ~CCollapsibleItem() override;
    // the row dialog as a child of parent; false when the template cannot be made
    bool CreateRow(HINSTANCE resources, HWND parent);
    HWND Window() const { return window_; }
    HWND IconControl() const;
    HWND TextControl() const;
    void SetBold();
    // The text control as wide as its text in its font, and the row at least wide enough to
    // show it: a row made while its panel was narrower than it is now keeps its text whole.
    void FitToText();
    bool textOnly = false;

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
    int itemId_;
    IListener* listener_;
    PaneSettings settings_;
    HWND window_ = nullptr;
    HBRUSH brush_ = nullptr;
    HFONT boldFont_ = nullptr;
};

struct ItemRecord {
    int itemId = 0;
    HICON icon = nullptr;
    CCollapsibleItem* item = nullptr;
    atl::CHyperLink* link = nullptr;
    IListener* listener = nullptr;
};

class CCollapsiblePanel : public CCollapsibleWnd, public IPanel, public ICommPanel {
public:
    CCollapsiblePanel(CCollapsibleView* owner, int panelId, const wchar_t* title, void* userData);
    ~CCollapsiblePanel() override;
    bool CreatePanel(HINSTANCE resources, HWND strip);
    HWND Window() const { return window_; }
    const std::list<ItemRecord*>& Rows() const { return rows_; }

    int AddTextItem(int itemId, const wchar_t* text, IListener* listener, BOOL bold) override;
    int AddLinkItem(int itemId, const wchar_t* text, HICON icon, IListener* listener) override;
    int RemoveItem(int itemId) override;
    int GetItemCount(int* count) override;
    int ReservedPanel1() override { return 0; }
    int ReservedPanel2() override { return 0; }
    int SetItemIcon(int itemId, HICON icon) override;
    int SetItemText(int itemId, const wchar_t* text) override;
    int GetId(int* panelId) override;
    int GetTitle(wchar_t* buffer) override;
    int GetUserData(void** userData) override;
    int AddListener(IListener* listener) override { return CCollapsibleWnd::AddListener(listener); }
    int RemoveListener(IListener* listener) override { return CCollapsibleWnd::RemoveListener(listener); }
    void AddObserver(ICommView* observer) override { observers_.push_back(observer); }
    void RemoveObserver(ICommView* observer) override { observers_.remove(observer); }

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
    int AddRow(int itemId, const wchar_t* text, HICON icon, IListener* listener, bool textOnly, BOOL bold);
    ItemRecord* FindRow(int itemId) const;
    void Resize();
    static atl::CHyperLink* AttachLink(HWND control);

    CCollapsibleView* owner_;
    int panelId_;
    wchar_t title_[kPanelTitleUnits] = {};
    void* userData_;
    HWND window_ = nullptr;
    HBRUSH brush_ = nullptr;
    COLORREF backColor_ = 0;
    std::list<ICommView*> observers_;
    std::list<ItemRecord*> rows_;
};

class CCollapsibleView : public CCollapsibleWnd, public IView, public ICommView, public CCollapsiblePanelImpl {
public:
    explicit CCollapsibleView(HINSTANCE instance) : instance_(instance) {}
    ~CCollapsibleView() override;
    bool CreateView(HWND parent, const RECT& rect);

    int AddPanel(int panelId, const wchar_t* title, void* userData, IPanel** panel) override;
    int RemovePanel(IPanel* panel) override;
    int GetPanelCount(int* count) override;
    int ReservedView1() override { return 0; }
    int ReservedView2() override { return 0; }
    int GetWindow(HWND* window) override;
    int HookMessage(const MSG*) override { return 0; }
    int AddListener(IListener* listener) override { return CCollapsibleWnd::AddListener(listener); }
    int RemoveListener(IListener* listener) override { return CCollapsibleWnd::RemoveListener(listener); }
    void RecalcLayout() override;
    CCollapsiblePanelImpl& Strip() { return *this; }

private:
    HINSTANCE instance_;
    std::list<CCollapsiblePanel*> panels_;
};

// The view behind an IView pointer when it is a live view of this library, else null; the
// pointer is never read.
CCollapsibleView* LiveView(IView* view);

} // namespace btfolder

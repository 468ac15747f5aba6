/*
 * Builds a task pane of collapsible panels: the view is a strip window that owns its panels, and a
 * panel is a dialog that stacks row dialogs holding text or a link. InitCollapsibleLib has to run
 * before CreateCollapsibleView, because template ids, control ids and colours are read from the
 * shared settings as the windows are made. A change to a panel's rows gives the strip a new panel
 * height and then resyncs the strip. A click on a link travels the other way, as WM_COMMAND to the
 * row's dialog and from there to the row's listener.
 */
#include "task_pane_library.h"

#include "folder_module.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <set>

namespace btfolder {

namespace {

// Replaced as a whole by InitCollapsibleLib. Rows keep their own copy and panels copy their colour
// on creation, so a later change reaches just the windows made after it.
PaneSettings settings;

// the views this module made and has not destroyed
std::set<CCollapsibleView*>& LiveViews()
{
    // Built on first use, so it does not depend on the order in which static objects start up. The
    // set does not own the views.
    static std::set<CCollapsibleView*> views;
    return views;
}

// Templates come from the separate resource library when one is loaded, otherwise from the module
// that contains this very function. The handle is taken without raising the module's reference
// count, so nobody has to free it.
HINSTANCE PaneResources()
{
    if (HINSTANCE resources = State().resourceLibrary)
        return resources;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PaneResources), &self);
    return self;
}

} // namespace

const PaneSettings& CurrentPaneSettings() { return settings; }

// There is no check for duplicates: a listener added twice is in the list twice.
int CCollapsibleWnd::AddListener(IListener* listener)
{
    listeners_.push_back(listener);
    return 1;
}

// Takes out every entry equal to the pointer, so one call undoes several AddListener calls.
int CCollapsibleWnd::RemoveListener(IListener* listener)
{
    listeners_.remove(listener);
    return 1;
}

// --- rows

CCollapsibleItem::CCollapsibleItem(int itemId, IListener* listener, const PaneSettings& s)
    : itemId_(itemId), listener_(listener), settings_(s)
{
}

// The window goes first because its controls still use the brush and the bold font. If the parent
// was destroyed earlier, WM_DESTROY has already set window_ to null.
CCollapsibleItem::~CCollapsibleItem()
{
    if (window_)
        DestroyWindow(window_);
    if (brush_)
        DeleteObject(brush_);
    if (boldFont_)
        DeleteObject(boldFont_);
}

bool CCollapsibleItem::CreateRow(HINSTANCE resources, HWND parent)
{
    // The object travels as the creation parameter, so WM_INITDIALOG has already stored window_
    // and placed the controls before this call returns.
    window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(settings_.itemTemplateId), parent,
                                 &CCollapsibleItem::DialogProc, reinterpret_cast<LPARAM>(this));
    return window_ != nullptr;
}

HWND CCollapsibleItem::IconControl() const { return GetDlgItem(window_, settings_.itemIconControlId); }
HWND CCollapsibleItem::TextControl() const { return GetDlgItem(window_, settings_.itemTextControlId); }

// Makes a bold copy of the control's current font, or of the default GUI font when none is set.
// WM_SETFONT does not pass ownership on, so the row keeps the font and deletes it in its
// destructor.
void CCollapsibleItem::SetBold()
{
    HWND text = TextControl();
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    GetObjectW(font ? font : GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfWeight = FW_BOLD;
    boldFont_ = CreateFontIndirectW(&lf);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), TRUE);
}

void CCollapsibleItem::FitToText()
{
    HWND text = TextControl();
    if (!text)
        return;
    // Texts of 256 characters or more are measured by their first 255.
    wchar_t label[256] = {};
    const int length = GetWindowTextW(text, label, 256);
    HDC dc = GetDC(text);
    if (!dc)
        return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
    // A fresh device context has the system font selected; without this the width would belong to
    // another font than the one the control draws with.
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    const BOOL measured = GetTextExtentPoint32W(dc, label, length, &extent);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    if (!measured)
        return;
    RECT place{};
    GetWindowRect(text, &place);
    // Turns the screen rectangle into row coordinates, treating it as two points, so that
    // place.left can be added to the width below.
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    const int width = extent.cx + 2;
    SetWindowPos(text, nullptr, 0, 0, width, std::max<int>(place.bottom - place.top, extent.cy),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    RECT row{};
    GetWindowRect(window_, &row);
    // The row is widened but not narrowed. With the text at x 22 and 100 pixels long, the control
    // becomes 102 wide and the row at least 124.
    if (row.right - row.left < place.left + width)
        SetWindowPos(window_, nullptr, 0, 0, place.left + width, row.bottom - row.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

INT_PTR CALLBACK CCollapsibleItem::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored the pointer; the cases below check it because some
    // messages arrive earlier.
    auto* self = reinterpret_cast<CCollapsibleItem*>(GetWindowLongPtrW(window, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        self = reinterpret_cast<CCollapsibleItem*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
        SetWindowPos(GetDlgItem(window, self->settings_.itemIconControlId), nullptr, 2, 0, 12, 12,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(GetDlgItem(window, self->settings_.itemTextControlId), nullptr, 22, 0, 0, 0,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        self->brush_ = CreateSolidBrush(self->settings_.itemBackColor);
        // FALSE tells the dialog manager not to set the keyboard focus, so a new row does not take
        // it from the user.
        return FALSE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        if (!self)
            return FALSE;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // The colour messages are an exception among dialog messages: the brush is the return
        // value itself and does not go through DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(self->brush_);
    case WM_COMMAND:
        if (!self)
            return FALSE;
        // A text row swallows its commands with result 1, so its listener hears nothing.
        if (self->textOnly) {
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        // the link's activation: WM_COMMAND with wParam 0
        if (wParam == 0 && self->listener_)
            self->listener_->OnItemClick(self->itemId_, 0);
        // From here on self is not read again, since the listener's reaction to the click can
        // include taking the pane down.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return TRUE;
    // Forgetting the handle keeps the destructor from destroying the window a second time when a
    // parent took it down first.
    case WM_DESTROY:
        if (self)
            self->window_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

// --- panels

CCollapsiblePanel::CCollapsiblePanel(CCollapsibleView* owner, int panelId, const wchar_t* title, void* userData)
    : owner_(owner), panelId_(panelId), userData_(userData)
{
    // Longer titles are cut. The array starts zeroed and its last unit is not written, so the
    // title stays terminated.
    if (title)
        wcsncpy(title_, title, kPanelTitleUnits - 1);
}

CCollapsiblePanel::~CCollapsiblePanel()
{
    // In each record the link goes before the item, because the link subclasses a control inside
    // the item's window. The panel's own window follows once its rows are gone.
    for (ItemRecord* r : rows_) {
        delete r->link;
        delete r->item;
        // the record owns the icon; the icon control only shows it
        if (r->icon)
            DestroyIcon(r->icon);
        delete r;
    }
    rows_.clear();
    if (window_)
        DestroyWindow(window_);
    if (brush_)
        DeleteObject(brush_);
    observers_.clear();
}

bool CCollapsiblePanel::CreatePanel(HINSTANCE resources, HWND strip)
{
    // Has to be set before the dialog is made: WM_INITDIALOG runs inside the creation call and
    // makes the brush from this colour.
    backColor_ = settings.panelBackColor;
    window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(settings.panelTemplateId), strip,
                                 &CCollapsiblePanel::DialogProc, reinterpret_cast<LPARAM>(this));
    return window_ != nullptr;
}

INT_PTR CALLBACK CCollapsiblePanel::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CCollapsiblePanel*>(GetWindowLongPtrW(window, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        self = reinterpret_cast<CCollapsiblePanel*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->brush_ = CreateSolidBrush(self->backColor_);
        return FALSE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        if (!self)
            return FALSE;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(self->brush_);
    case WM_SIZE:
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_DESTROY:
        if (self)
            self->window_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

// Colours and styles are set before the control is subclassed. The caller owns the link and has to
// delete it before the control's window goes away.
atl::CHyperLink* CCollapsiblePanel::AttachLink(HWND control)
{
    auto* link = new atl::CHyperLink;
    link->m_clrLink = RGB(0, 0, 255);
    link->m_clrVisited = RGB(128, 0, 128);
    link->SetExtendedStyle(atl::HLINK_UNDERLINEHOVER | atl::HLINK_COMMANDBUTTON);
    link->SubclassWindow(control);
    return link;
}

// The height is 20 per row plus 20: three rows give 80, an empty panel 20. Call it after rows_ has
// changed, since it counts the list.
void CCollapsiblePanel::Resize()
{
    owner_->Strip().SetEntryHeight(window_, 20 * int(rows_.size()) + 20);
    owner_->Strip().ResyncPanelStates();
}

// Returns 0 on success. From then on the panel owns the row and, for a link row, the icon.
int CCollapsiblePanel::AddRow(int itemId, const wchar_t* text, HICON icon, IListener* listener, bool textOnly,
                              BOOL bold)
{
    auto* item = new CCollapsibleItem(itemId, listener, settings);
    // a row whose dialog cannot be made is not added: 1, and the caller keeps its icon
    if (!window_ || !item->CreateRow(PaneResources(), window_)) {
        delete item;
        return 1;
    }
    auto* record = new ItemRecord{itemId, textOnly ? nullptr : icon, item, nullptr, listener};
    rows_.push_back(record);
    const int n = int(rows_.size());
    Resize();

    HWND row = item->Window();
    // SetParent does not change these style bits, so a template made as a pop-up has to be turned
    // into a child first.
    LONG_PTR style = GetWindowLongPtrW(row, GWL_STYLE);
    SetWindowLongPtrW(row, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
    SetParent(row, window_);
    RECT client{};
    GetClientRect(window_, &client);
    // Rows sit 20 apart with a margin of 5 on both sides. The third row starts at 50 as a link and
    // at 45 as text, which is also 5 taller.
    if (textOnly)
        SetWindowPos(row, nullptr, 5, 20 * n - 15, client.right - 10, 25, SWP_NOZORDER | SWP_NOACTIVATE);
    else
        SetWindowPos(row, nullptr, 5, 20 * n - 10, client.right - 10, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(row, SW_SHOWNOACTIVATE);

    HWND textControl = item->TextControl();
    if (textOnly) {
        item->textOnly = true;
        // The icon control of a text row shrinks to one pixel in the corner, and the text moves
        // left from 22 to 5.
        SetWindowPos(item->IconControl(), nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(textControl, nullptr, 5, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        if (bold)
            item->SetBold();
        SetWindowTextW(textControl, text ? text : L"");
    } else {
        SetWindowTextW(textControl, text ? text : L"");
        // Fitting needs the text in place, and the link is attached last, so it takes over a
        // control that already has its final text and size.
        item->FitToText();
        SendMessageW(item->IconControl(), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        record->link = AttachLink(textControl);
    }
    return 0;
}

int CCollapsiblePanel::AddTextItem(int itemId, const wchar_t* text, IListener* listener, BOOL bold)
{
    return AddRow(itemId, text, nullptr, listener, true, bold);
}

int CCollapsiblePanel::AddLinkItem(int itemId, const wchar_t* text, HICON icon, IListener* listener)
{
    return AddRow(itemId, text, icon, listener, false, FALSE);
}

// Ids are not checked for being unique; the first match in order of adding wins.
ItemRecord* CCollapsiblePanel::FindRow(int itemId) const
{
    for (ItemRecord* r : rows_)
        if (r->itemId == itemId)
            return r;
    return nullptr;
}

int CCollapsiblePanel::RemoveItem(int itemId)
{
    ItemRecord* record = FindRow(itemId);
    if (!record)
        return 1;
    // The record leaves the list before Resize, which would otherwise still count it.
    rows_.remove(record);
    delete record->link;
    delete record->item;
    if (record->icon)
        DestroyIcon(record->icon);
    delete record;
    Resize();
    return 0;
}

int CCollapsiblePanel::GetItemCount(int* count)
{
    if (count)
        *count = int(rows_.size());
    return 0;
}

// On success the panel takes over the icon; with 1 for an unknown id it stays with the caller. The
// control gets the new icon before the old one is destroyed.
int CCollapsiblePanel::SetItemIcon(int itemId, HICON icon)
{
    ItemRecord* record = FindRow(itemId);
    if (!record)
        return 1;
    SendMessageW(record->item->IconControl(), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // the replaced icon was ours; giving the same one again keeps it
    if (record->icon && record->icon != icon)
        DestroyIcon(record->icon);
    record->icon = icon;
    return 0;
}

int CCollapsiblePanel::SetItemText(int itemId, const wchar_t* text)
{
    ItemRecord* record = FindRow(itemId);
    if (!record)
        return 1;
    HWND control = record->item->TextControl();
    if (record->link) {
        delete record->link; // gives the control its own procedure back
        record->link = nullptr;
    }
    SetWindowTextW(control, text ? text : L"");
    // A link row is fitted to the new text and gets a new link object; a text row keeps its size.
    if (!record->item->textOnly) {
        record->item->FitToText();
        record->link = AttachLink(control);
    }
    owner_->Strip().ResyncPanelStates();
    return 0;
}

int CCollapsiblePanel::GetId(int* panelId)
{
    if (panelId)
        *panelId = panelId_;
    return 0;
}

int CCollapsiblePanel::GetTitle(wchar_t* buffer)
{
    // Copies the whole title array whatever the title's length, so the buffer needs room for
    // kPanelTitleUnits characters.
    if (buffer)
        std::wmemcpy(buffer, title_, kPanelTitleUnits);
    return 0;
}

int CCollapsiblePanel::GetUserData(void** userData)
{
    if (userData)
        *userData = userData_;
    return 0;
}

// --- the view

bool CCollapsibleView::CreateView(HWND parent, const RECT& rect)
{
    return CreateStrip(instance_, PaneResources(), parent, rect, settings.expandedIconId, settings.collapsedIconId) !=
           nullptr;
}

// Panels go first, while the strip that is their parent still exists; then the cached title
// bitmaps, and the strip's window last.
CCollapsibleView::~CCollapsibleView()
{
    for (CCollapsiblePanel* p : panels_)
        delete p;
    panels_.clear();
    ClearPanelEntries();
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    listeners_.clear();
}

int CCollapsibleView::AddPanel(int panelId, const wchar_t* title, void* userData, IPanel** panel)
{
    // Cleared first, so the caller gets null on both failure paths.
    if (panel)
        *panel = nullptr;
    // a strip that could not be made holds no panels
    if (!m_hWnd)
        return 1;
    auto* created = new CCollapsiblePanel(this, panelId, title, userData);
    created->AddObserver(this);
    if (!created->CreatePanel(PaneResources(), m_hWnd)) {
        delete created;
        return 1;
    }
    // The entry takes its first height from the dialog template; adding a row later replaces it.
    // Image index 0 asks for a picture beside the title.
    AppendPanelEntry(created->Window(), title, 0);
    panels_.push_back(created);
    if (panel)
        *panel = created;
    ResyncPanelStates();
    return 0;
}

// The pointer is compared with the view's own panels and not followed, so null or a foreign
// pointer changes nothing and still returns 0.
int CCollapsibleView::RemovePanel(IPanel* panel)
{
    if (!panel)
        return 0;
    auto found = std::find_if(panels_.begin(), panels_.end(),
                               [&](CCollapsiblePanel* p) { return static_cast<IPanel*>(p) == panel; });
    if (found == panels_.end())
        return 0;
    CCollapsiblePanel* p = *found;
    p->RemoveObserver(this);
    panels_.remove(p);
    // The strip finds the entry by window handle, so this has to come before the delete that
    // destroys the window.
    RemovePanelEntry(p->Window());
    delete p;
    ResyncPanelStates();
    return 0;
}

int CCollapsibleView::GetPanelCount(int* count)
{
    if (count)
        *count = int(panels_.size());
    return 0;
}

int CCollapsibleView::GetWindow(HWND* window)
{
    if (window)
        *window = m_hWnd;
    return 0;
}

// Rebuilds the strip's entries from the panels, this time without title pictures (-1). The two
// toggles cancel out in the expanded flag but start a movement whose timer steps lay everything
// out again.
void CCollapsibleView::RecalcLayout()
{
    ClearPanelEntries();
    for (CCollapsiblePanel* p : panels_) {
        wchar_t title[kPanelTitleUnits] = {};
        p->GetTitle(title);
        const int index = AppendPanelEntry(p->Window(), title, -1);
        if (index < 0)
            continue;
        ToggleAnimated(size_t(index));
        ToggleAnimated(size_t(index));
    }
}

CCollapsibleView* LiveView(IView* view)
{
    // The cast matters: IView is not the first base class, so the two pointers to one object can
    // hold different addresses.
    for (CCollapsibleView* v : LiveViews())
        if (static_cast<IView*>(v) == view)
            return v;
    return nullptr;
}

} // namespace btfolder

using namespace btfolder;

extern "C" void InitCollapsibleLib(int panelTemplateId, int itemTemplateId, int expandedIconId, int collapsedIconId,
                                   int itemIconControlId, int itemTextControlId, COLORREF panelBackColor,
                                   COLORREF itemBackColor)
{
    DefWindowProcW(nullptr, 0, 0, 0);
    // The 8 is the structure's size in bytes, two 32-bit fields.
    INITCOMMONCONTROLSEX icc{8, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    settings = PaneSettings{panelTemplateId, itemTemplateId, expandedIconId, collapsedIconId,
                            itemIconControlId, itemTextControlId, panelBackColor, itemBackColor};
}

extern "C" IView* CreateCollapsibleView(HINSTANCE instance, HWND parent, int left, int right, int top, int bottom)
{
    auto* view = new (std::nothrow) CCollapsibleView(instance);
    if (!view)
        return nullptr;
    // The arguments come as left, right, top, bottom, but RECT wants left, top, right, bottom. The
    // result is not passed on: a view without a window is still returned, and its AddPanel answers
    // 1.
    view->CreateView(parent, RECT{left, top, right, bottom});
    LiveViews().insert(view);
    return view;
}

// Looks the pointer up before using it, so null or a pointer that is not in the live set is
// ignored.
extern "C" void DestroyCollapsibleView(IView* view)
{
    CCollapsibleView* live = LiveView(view);
    if (!live)
        return;
    LiveViews().erase(live);
    delete live;
}

IListener::IListener() = default;
IListener::IListener(const IListener&) = default;
IListener& IListener::operator=(const IListener&) = default;
IProvider::IProvider() = default;
IProvider::IProvider(const IProvider&) = default;
IProvider& IProvider::operator=(const IProvider&) = default;
IView::IView() = default;
IView::IView(const IView&) = default;
IView& IView::operator=(const IView&) = default;
IPanel::IPanel() = default;
IPanel::IPanel(const IPanel&) = default;
IPanel& IPanel::operator=(const IPanel&) = default;

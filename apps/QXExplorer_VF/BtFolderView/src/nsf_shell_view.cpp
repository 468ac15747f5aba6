#include "nsf_shell_view.h"

#include "btfolder/remote_request.h"
#include "btfolder/resource_ids.h"
#include "device/registry_ex.h"
#include "folder_module.h"
#include "main_program.h"
#include "registered_messages.h"
#include "seams/prompt.h"
#include "shell_progress.h"
#include "virtual_folder.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cstring>

namespace btfolder {

namespace {

constexpr DWORD kShellFlagsSet = 0x281;
constexpr UINT kStatusTextId = 104;
// Posted by RequestRoot (kShellChangeMessage is WM_APP + 1).
constexpr UINT kGoToRootMessage = WM_APP + 2;

// Module-wide link state and the remote folders' cache, on Explorer's thread of the views.
LinkModuleState& ModuleLink()
{
    static LinkModuleState state;
    return state;
}
ListingCache& Cache()
{
    static ListingCache cache;
    return cache;
}
struct LastView {
    HWND window = nullptr;
    std::wstring pathText;
    bool remote = false;
};
LastView& Last()
{
    static LastView last;
    return last;
}

void WriteShellWindow(HWND window)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kViewSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const ULONGLONG value = reinterpret_cast<UINT_PTR>(window);
    RegSetValueExW(key, L"ShellWnd", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

} // namespace

// The link's requests, answered by the view.
class ViewLinkHost : public LinkHost {
public:
    explicit ViewLinkHost(CNSFShellView& view) : view_(view) {}
    uintptr_t LookUpMainWindow() override { return view_.LookUpMainWindow(); }
    void StartMainProgram() override
    {
        if (HANDLE watch = btfolder::StartMainProgram())
            CloseHandle(watch);
    }
    SendOutcome SendCopyData(uintptr_t mainWindow, uint32_t code, const uint8_t* data, size_t size) override
    {
        return SendToMainWindow(reinterpret_cast<HWND>(mainWindow), view_.view_, code, data, size);
    }
    void PostServiceProperties(uintptr_t mainWindow, uint16_t serviceClass) override
    {
        const regmsg::Id id = regmsg::Id::WM_PM_SERVICE_DISPLAY_PROPERTY;
        PostMessageW(reinterpret_cast<HWND>(mainWindow),
                     RegisterWindowMessageW(regmsg::RegistrationString(regmsg::Name(id), regmsg::Row(id).group).c_str()),
                     serviceClass, 0);
    }
    void PostToView(TriggerKind kind, uint32_t id) override
    {
        if (kind == TriggerKind::Command)
            PostMessageW(view_.view_, WM_COMMAND, id, 0);
        else
            PostMessageW(view_.view_, WM_USER + id, 0, 0);
    }
    void ShowMessage(uint32_t textId, uint32_t captionId, uint32_t style, const std::vector<std::wstring>& args) override
    {
        view_.ShowMessage(textId, captionId, style, args);
    }
    ViewLevel Level() const override { return view_.Level(); }
    std::wstring FolderText() const override { return view_.FolderText(); }
    const ListItemData* Selected() const override { return view_.FirstSelectedItem(); }
    std::wstring PathText() const override { return view_.PathText(); }
    std::vector<std::wstring> SelectedLabels() const override { return view_.SelectedLabels(); }
    void Refresh() override { view_.RefreshContents(); }
    void Refill() override { view_.Refill(); }
    void EmptyList() override { view_.ClearList(); }
    void SortByDeviceOrder() override { view_.SortByDeviceOrder(); }
    void RemoveDeviceRow(const std::wstring& addressText) override { view_.RemoveDeviceRow(addressText); }
    void SetSearchMenuEntry(bool searching) override { view_.SetSearchMenuEntry(searching); }
    void CloseProgress() override { view_.CloseProgress(); }
    void GoToRoot() override { view_.RequestRoot(); }
    void GoToDesktop() override { view_.GoToDesktop(); }
    void GoBack() override { view_.GoBack(); }
    void ListingArrived(const uint8_t* data, size_t size) override { view_.ListingArrived(data, size); }
    void CancelRemoteOperation() override { view_.linkWindow_->CancelRemoteOperation(*this); }

private:
    CNSFShellView& view_;
};

const atl::InterfaceEntry* CNSFShellView::Interfaces()
{
    static const atl::InterfaceEntry entries[] = {
        {&IID_IShellView, atl::CastTo<CNSFShellView, IShellView>},
        {&IID_IOleWindow, atl::CastTo<CNSFShellView, IShellView>},
        {&IID_IOleCommandTarget, atl::CastTo<CNSFShellView, IOleCommandTarget>},
        {nullptr, nullptr},
    };
    return entries;
}

HRESULT CNSFShellView::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    return atl::ComObject<CNSFShellView>::Create(outer, iid, object);
}

HRESULT CNSFShellView::Create(CMyVirtualFolder* folder, const uint8_t* ownIdentifier, REFIID iid, void** out,
                              FolderViewState** state)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!folder)
        return E_FAIL;
    atl::ComObject<CNSFShellView>* view = nullptr;
    HRESULT hr = atl::ComObject<CNSFShellView>::CreateInstance(&view);
    if (FAILED(hr))
        return hr;
    hr = view->Initialize(folder, ownIdentifier);
    if (SUCCEEDED(hr))
        hr = view->QueryInterface(iid, out);
    if (SUCCEEDED(hr) && state)
        *state = view;
    // the folder counted this view in before asking for it
    if (SUCCEEDED(hr))
        view->counted_ = true;
    view->Release();
    return hr;
}

CNSFShellView::CNSFShellView()
{
    OleInitialize(nullptr);
    host_ = std::make_unique<ViewLinkHost>(*this);
    link_ = std::make_unique<MainLink>(ModuleLink(), *host_, State().doc);
    linkWindow_ = std::make_unique<ViewLinkWindow>(*link_);
}

HRESULT CNSFShellView::Initialize(CMyVirtualFolder* folder, const uint8_t* location)
{
    if (!folder)
        return E_FAIL;
    if (folder_)
        return E_UNEXPECTED;
    folder_ = folder;
    static_cast<IShellFolder*>(folder_)->AddRef();
    if (location && CPidlMgr::GetSize(location) > 2)
        location_ = folder_->Pidls().Copy(location);
    return S_OK;
}

CNSFShellView::~CNSFShellView()
{
    // released without DestroyViewWindow: the window must not reach the object any more, and
    // the messages its tear-down sends go past it
    left_ = true;
    if (view_ && IsWindow(view_))
        SetWindowLongPtrW(view_, GWLP_USERDATA, 0);
    if (dropTarget_) {
        dropTarget_->Revoke();
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    pane_.reset();
    progress_.reset();
    if (view_ && IsWindow(view_)) {
        linkWindow_->Detach();
        DestroyWindow(view_);
    }
    linkWindow_.reset();
    link_.reset();
    if (viewMenu_)
        DestroyMenu(viewMenu_);
    CountOut();
    if (folder_) {
        folder_->ForgetView(this);
        if (location_)
            folder_->Pidls().Free(location_);
        if (secondLocation_)
            folder_->Pidls().Free(secondLocation_);
        static_cast<IShellFolder*>(folder_)->Release();
    }
    OleUninitialize();
}

void CNSFShellView::EnterCall()
{
    static_cast<IShellView*>(this)->AddRef();
    ++calls_;
}

void CNSFShellView::LeaveCall()
{
    if (--calls_ == 0 && left_)
        FinishLeaving();
    // may be the last reference: nothing of the view after this
    static_cast<IShellView*>(this)->Release();
}

STDMETHODIMP CNSFShellView::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = view_ && IsWindow(view_) ? view_ : nullptr;
    return *window ? S_OK : E_FAIL;
}

STDMETHODIMP CNSFShellView::GetCurrentInfo(LPFOLDERSETTINGS settings)
{
    if (!settings)
        return E_POINTER;
    *settings = settings_;
    return S_OK;
}

STDMETHODIMP CNSFShellView::GetItemObject(UINT, REFIID, void** out)
{
    if (out)
        *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CNSFShellView::CreateViewWindow(IShellView*, LPCFOLDERSETTINGS settings, IShellBrowser* browser,
                                             RECT* rect, HWND* window)
{
    ModuleState& s = State();
    if (window)
        *window = nullptr;
    if (!folder_ || !browser || !rect || !window) {
        CountOut();
        return folder_ ? E_INVALIDARG : E_FAIL;
    }
    if (secondLocation_)
        folder_->Pidls().Free(secondLocation_);
    secondLocation_ = nullptr;
    link_->failedPathPending = false;
    link_->restartPending = false;
    const std::wstring className = LoadText(IDS_VIEW_CLASS, 63);
    WNDCLASSW type{};
    if (!GetClassInfoW(s.instance, className.c_str(), &type)) {
        type = {};
        type.style = CS_HREDRAW | CS_VREDRAW;
        type.lpfnWndProc = WindowProcedure;
        type.hInstance = s.instance;
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        type.lpszClassName = className.c_str();
        if (!RegisterClassW(&type)) {
            CountOut();
            return HRESULT_FROM_WIN32(GetLastError());
        }
    }
    // held from here: a call during the window's creation may already end the view
    browser_ = browser;
    browser_->AddRef();
    if (settings)
        settings_ = *settings;
    DWORD flagBits = 0;
    std::memcpy(&flagBits, &shellFlags_, sizeof flagBits);
    flagBits |= kShellFlagsSet;
    std::memcpy(&shellFlags_, &flagBits, sizeof flagBits);
    IStream* stream = nullptr;
    if (SUCCEEDED(browser->GetViewStateStream(STGM_READ, &stream)) && stream) {
        DWORD words[2] = {};
        ULONG read = 0;
        // the first word is written as 1 and never read
        if (SUCCEEDED(stream->Read(words, sizeof words, &read)) && read == sizeof words)
            settings_.ViewMode = words[1];
    }
    HWND parent = nullptr;
    browser->GetWindow(&parent);
    view_ = nullptr;
    HWND made = CreateWindowExW(WS_EX_CONTROLPARENT, className.c_str(), L"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, rect->left, rect->top,
                                rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, s.instance, this);
    if (!made) {
        const DWORD error = GetLastError();
        CountOut();
        if (stream)
            stream->Release();
        if (browser_)
            browser_->Release();
        browser_ = nullptr;
        return HRESULT_FROM_WIN32(error ? error : ERROR_INVALID_WINDOW_HANDLE);
    }
    WriteShellWindow(parent);
    if (!progress_) {
        progress_ = std::make_unique<CShellProgress>(CWnd::FromHandle(view_));
        progress_->CreateProgress();
    }
    Last().window = view_;
    if (stream)
        stream->Release();
    // a view whose first window failed counts again once it has one
    CountIn();
    *window = view_;
    return S_OK;
}

STDMETHODIMP CNSFShellView::DestroyViewWindow()
{
    if (left_ || !list_ || !IsWindow(list_))
        return E_FAIL;
    left_ = true;
    // a call of the view is running (the browser navigates from inside it): it ends the view
    // when it returns, and the window hides meanwhile
    if (calls_ > 0)
        ShowWindow(view_, SW_HIDE);
    else
        FinishLeaving();
    return S_OK;
}

void CNSFShellView::FinishLeaving()
{
    if (!list_)
        return;
    if (link_->waitingForListing)
        linkWindow_->CancelRemoteOperation(*host_);
    if (Last().window == view_)
        WriteShellWindow(nullptr);
    ClearList();
    link_->failedPathPending = false;
    if (secondLocation_)
        folder_->Pidls().Free(secondLocation_);
    secondLocation_ = nullptr;
    UIActivate(SVUIA_DEACTIVATE);
    if (dropTarget_) {
        // the drag loop that may hold the target keeps it alive; the view only lets go
        dropTarget_->Revoke();
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    linkWindow_->Register(false);
    linkWindow_->Detach();
    pane_.reset();
    progress_.reset();
    const HWND list = list_;
    const HWND view = view_;
    list_ = nullptr;
    view_ = nullptr;
    DestroyWindow(list);
    SetWindowLongPtrW(view, GWLP_USERDATA, 0);
    DestroyWindow(view);
    if (browser_)
        browser_->Release();
    browser_ = nullptr;
    CountOut();
}

void CNSFShellView::CountIn()
{
    if (counted_)
        return;
    counted_ = true;
    ++State().viewCount;
}

void CNSFShellView::CountOut()
{
    if (!counted_)
        return;
    counted_ = false;
    ModuleState& s = State();
    // the last view of the process gone: its listing cache goes too
    if (--s.viewCount <= 0) {
        s.viewCount = 0;
        Cache().Clear();
    }
}

STDMETHODIMP CNSFShellView::UIActivate(UINT state)
{
    if (state == uiState_)
        return S_OK;
    RebuildMenus(state);
    uiState_ = state;
    if (state == SVUIA_DEACTIVATE)
        return S_OK;
    PruneBrowserBars();
    return S_OK;
}

void CNSFShellView::PruneBrowserBars()
{
    if (!browser_)
        return;
    LRESULT result = 0;
    const int parts[1] = {-1};
    browser_->SendControlMsg(FCW_STATUS, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts), &result);
    LRESULT count = 0;
    if (SUCCEEDED(browser_->SendControlMsg(FCW_TOOLBAR, TB_BUTTONCOUNT, 0, 0, &count)))
        for (LRESULT i = count - 1; i >= 0; --i) {
            TBBUTTON button{};
            browser_->SendControlMsg(FCW_TOOLBAR, TB_GETBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&button), &result);
            switch (button.iBitmap) {
            case 0: case 1: case 5: case 6: case 44: case 59:
                break;
            default:
                browser_->SendControlMsg(FCW_TOOLBAR, TB_DELETEBUTTON, WPARAM(i), 0, &result);
            }
        }
    const std::wstring text = LoadText(kStatusTextId, 127);
    browser_->SendControlMsg(FCW_STATUS, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()), &result);
}

STDMETHODIMP CNSFShellView::Refresh()
{
    if (left_ || !list_ || !IsWindow(list_))
        return E_FAIL;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // a refresh can navigate (the open device gone), and the browser then releases the view
    EnterCall();
    try {
        RefreshContents();
    } catch (...) {
    }
    LeaveCall();
    return S_OK;
}

STDMETHODIMP CNSFShellView::SaveViewState()
{
    IStream* stream = nullptr;
    if (browser_ && SUCCEEDED(browser_->GetViewStateStream(STGM_WRITE, &stream)) && stream) {
        const DWORD words[2] = {1, settings_.ViewMode};
        stream->Write(words, sizeof words, nullptr);
        stream->Release();
    }
    return S_OK;
}

LRESULT CALLBACK CNSFShellView::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* view = static_cast<CNSFShellView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        view->view_ = window;
        return 1;
    }
    auto* view = reinterpret_cast<CNSFShellView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view)
        return E_FAIL;
    // a view that has left answers nothing more: its window only waits to be destroyed, and a
    // drop's paste that a box's loop serves now is given up with its list
    if (view->left_) {
        if (message == WM_USER + VIEWMSG_PASTE && lParam == 1 && view->linkWindow_)
            view->linkWindow_->TakeBackDropList();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    view->EnterCall();
    bool handled = false;
    LRESULT result = 0;
    try {
        if (message == kGoToRootMessage) {
            view->rootRequested_ = false;
            view->GoToPath(kFolderParsingName);
            handled = true;
        } else {
            if (view->pane_ && view->pane_->Pane()) {
                const MSG hooked{window, message, wParam, lParam, 0, {}};
                view->pane_->Pane()->HookMessage(&hooked);
            }
            if (!view->left_)
                result = view->OnMessage(message, wParam, lParam, handled);
        }
    } catch (...) {
        handled = true;
        result = 0;
    }
    view->LeaveCall();
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CNSFShellView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    switch (message) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_SETFOCUS:
    case WM_ACTIVATE:
        if (browser_)
            browser_->OnViewWindowActive(this);
        return 0;
    case WM_KILLFOCUS:
        return 0;
    case WM_SIZE:
        if (pane_)
            pane_->LayOutPaneAndList(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ERASEBKGND:
        return 0;
    case WM_SETTINGCHANGE:
        ApplyClickSettings();
        return 0;
    case WM_NOTIFY: {
        const LRESULT result = OnNotify(reinterpret_cast<NMHDR*>(lParam), handled);
        return result;
    }
    case WM_DESTROY:
        return 0;
    case WM_CONTEXTMENU:
        return OnContextMenu(lParam);
    default:
        break;
    }
    if (message == ShellProgressDispairedMessage()) {
        if (link_->failedPathPending) {
            link_->failedPathPending = false;
            GoBackAfterFailure(link_->failedPath);
        }
        return 0;
    }
    LRESULT result = 0;
    if (message == WM_COMMAND && OnCommand(LOWORD(wParam), lParam, result))
        return result;
    if (message == WM_USER + VIEWMSG_SHOW_PROGRESS) {
        // posted, so the program's sent answers can all come first: a listing already over
        // shows nothing (the shown window would wait for its time-out)
        if (progress_ && progress_->m_hWnd && ((FileTransferLevel() && link_->waitingForListing) ||
                                               link_->serviceSearchRunning || (!location_ && link_->deviceSearchRunning)))
            progress_->ShowProgress(FALSE);
        return 0;
    }
    if (message == WM_USER + VIEWMSG_FILE_PROPERTIES) {
        ShowFileProperties();
        return 0;
    }
    if (message == WM_USER + VIEWMSG_SELECT_ALL) {
        if (FileTransferLevel())
            ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
        return 0;
    }
    if (linkWindow_->Handle(message, wParam, lParam, result))
        return result;
    handled = false;
    return 0;
}

void CNSFShellView::OnCreate()
{
    pane_ = std::make_unique<CTaskPane>(*this);
    pane_->CreateTaskPane();
    if (!list_)
        CreateListWindow();
    linkWindow_->Attach(view_);
    link_->FindMainWindow();
    linkWindow_->Register(true);
    const std::wstring path = PathText();
    if (!location_) {
        // the device list comes with the main program's answers
    } else if (FileTransferLevel()) {
        EnterRemoteFolder();
    } else {
        const CDevice* device = State().doc ? State().doc->GetDevice(FolderText().c_str()) : nullptr;
        SendMessageW(view_, WM_COMMAND,
                     device && !device->GetFirstServicePosition() ? VIEWCMD_SERVICE_SEARCH : VIEWCMD_DEVICE_SEARCH_ENDED, 0);
    }
    PostMessageW(view_, WM_USER + VIEWMSG_ASK_ADAPTER, 0, 0);
    LastView& last = Last();
    last.pathText = path;
    last.remote = FileTransferLevel();
}

void CNSFShellView::EnterRemoteFolder()
{
    LastView& last = Last();
    const std::wstring path = PathText();
    ModuleState& s = State();
    s.currentListing.clear();
    if (IsWayUp(last.pathText, last.remote, path)) {
        LinkModuleState& module = ModuleLink();
        std::optional<RemoteListing> cached;
        if (module.cacheUsable)
            cached = Cache().Find(path);
        else
            module.cacheUsable = true;
        if (cached) {
            s.currentListing = *cached;
            ClearList();
            FillList();
            SetSearchMenuEntry(link_->deviceSearchRunning);
            return;
        }
    }
    link_->RequestListing();
}

void CNSFShellView::ListingArrived(const uint8_t* data, size_t size)
{
    ModuleState& s = State();
    s.currentListing = ReadRemoteListing(data, size);
    // the rows go for the shell too, so that its tree drops the sub-folders that are gone
    if (list_) {
        for (int i = 0, count = ListView_GetItemCount(list_); i < count; ++i) {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = i;
            if (ListView_GetItem(list_, &item) && item.lParam)
                NotifyItem(SHCNE_RMDIR, reinterpret_cast<ListItemData*>(item.lParam)->identifier);
        }
    }
    ClearList();
    FillList();
    SetSearchMenuEntry(link_->deviceSearchRunning);
    Cache().Store(PathText(), s.currentListing);
    // the listing awaited is here: its progress window goes, though the session stays open
    if (link_->waitingForListing)
        CloseProgress();
    link_->waitingForListing = false;
}

void CNSFShellView::ClearList()
{
    if (!list_)
        return;
    const int count = ListView_GetItemCount(list_);
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (ListView_GetItem(list_, &item) && item.lParam) {
            auto* data = reinterpret_cast<ListItemData*>(item.lParam);
            if (data->identifier)
                folder_->Pidls().Free(data->identifier);
            delete data;
        }
    }
    ListView_DeleteAllItems(list_);
}

void CNSFShellView::RefreshContents()
{
    if (!list_)
        return;
    // a status that changes while the user picks a command must not take the row away
    const std::wstring kept = SelectedServiceName();
    ClearList();
    FillList();
    SelectRowByName(kept);
    SetSearchMenuEntry(link_->deviceSearchRunning);
}

void CNSFShellView::Refill()
{
    if (!list_ || FileTransferLevel())
        return;
    FillList();
    SetSearchMenuEntry(link_->deviceSearchRunning);
}

const ListItemData* CNSFShellView::FirstSelectedItem() const
{
    if (!list_)
        return nullptr;
    const int index = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    if (index < 0)
        return nullptr;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    return ListView_GetItem(list_, &item) ? reinterpret_cast<const ListItemData*>(item.lParam) : nullptr;
}

std::vector<std::wstring> CNSFShellView::SelectedLabels() const
{
    std::vector<std::wstring> labels;
    if (!list_)
        return labels;
    for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list_, i, LVNI_SELECTED))
        labels.push_back(RowName(i));
    return labels;
}

std::wstring CNSFShellView::RowName(int index) const
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (ListView_GetItem(list_, &item) && item.lParam)
        if (const uint8_t* identifier = reinterpret_cast<const ListItemData*>(item.lParam)->identifier)
            return CPidlMgr::GetName(identifier);
    wchar_t text[261] = {};
    ListView_GetItemText(list_, index, 0, text, 261);
    std::wstring name = text;
    name.erase(0, name.find_first_not_of(L'\n'));
    return name;
}

void CNSFShellView::RemoveDeviceRow(const std::wstring& addressText)
{
    const int index = RowOfAddress(addressText);
    if (index < 0)
        return;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (ListView_GetItem(list_, &item) && item.lParam) {
        auto* data = reinterpret_cast<ListItemData*>(item.lParam);
        if (data->identifier)
            folder_->Pidls().Free(data->identifier);
        delete data;
    }
    ListView_DeleteItem(list_, index);
}

uintptr_t CNSFShellView::LookUpMainWindow()
{
    const HWND found = LookUpMainWindowByTitle();
    State().mainWindow = found;
    return reinterpret_cast<uintptr_t>(found);
}

void CNSFShellView::ShowMessage(uint32_t textId, uint32_t captionId, uint32_t style, const std::vector<std::wstring>& args)
{
    if (left_)
        return;
    std::wstring text = LoadText(textId, 1024);
    for (const std::wstring& arg : args) {
        const size_t at = text.find(L"%s");
        if (at == std::wstring::npos)
            break;
        text.replace(at, 2, arg);
    }
    seams::PromptMessageBox(view_, text.c_str(), LoadText(captionId).c_str(), style);
}

bool CNSFShellView::FileTransferLevel() const
{
    return location_ && (CPidlMgr::GetServiceClass(location_) == 0x1106 || ContainsBackslash(PathText()));
}

bool CNSFShellView::LocalServiceLevel() const
{
    if (!location_ || FileTransferLevel() || !State().doc)
        return false;
    const CDevice* device = State().doc->GetDevice(FolderText().c_str());
    static const uint8_t zero[6] = {};
    return device && std::memcmp(device->address, zero, 6) == 0;
}

ViewLevel CNSFShellView::Level() const
{
    if (!location_)
        return ViewLevel::Devices;
    if (FileTransferLevel())
        return ViewLevel::Remote;
    return LocalServiceLevel() ? ViewLevel::LocalServices : ViewLevel::Services;
}

std::wstring CNSFShellView::FolderText() const
{
    if (!location_)
        return {};
    return CPidlMgr::GetName(location_);
}

std::wstring CNSFShellView::PathText() const { return location_ ? CPidlMgr::GetPathText(location_) : std::wstring(); }

void CNSFShellView::SortByDeviceOrder()
{
    const ModuleState& s = State();
    SortList(s.deviceOrderKey, s.deviceOrderAscending);
}

void CNSFShellView::SetSearchMenuEntry(bool searching)
{
    if (!viewMenu_ || location_)
        return;
    HMENU popup = GetSubMenu(viewMenu_, 0);
    if (!popup)
        return;
    const std::wstring text = LoadText(searching ? IDS_CANCEL_SEARCH : IDS_SEARCH_FOR_DEVICE);
    ModifyMenuW(popup, 0, MF_BYPOSITION | MF_STRING, searching ? VIEWCMD_CANCEL_SEARCH_MENU : VIEWCMD_SEARCH_MENU,
                text.c_str());
}

void CNSFShellView::CloseProgress()
{
    if (progress_ && progress_->m_hWnd)
        progress_->ScheduleClose();
}

TaskPaneHost::Level CNSFShellView::FolderLevel() const
{
    switch (Level()) {
    case ViewLevel::Devices: return TaskPaneHost::Level::DeviceList;
    case ViewLevel::Remote: return TaskPaneHost::Level::RemoteFolder;
    case ViewLevel::LocalServices: return TaskPaneHost::Level::LocalServiceList;
    default: return TaskPaneHost::Level::ServiceList;
    }
}

void CNSFShellView::RepositionProgress()
{
    if (progress_ && progress_->m_hWnd)
        progress_->Reposition();
}

void CNSFShellView::BrowseObject(LPCITEMIDLIST identifier, UINT flags)
{
    if (browser_ && !left_)
        browser_->BrowseObject(identifier, flags);
}

const CQXExplorerDoc* CNSFShellView::Model() const { return State().doc; }

void CNSFShellView::RequestRoot()
{
    if (left_ || rootRequested_ || !view_ || (!location_ && !ModuleLink().mainWindow))
        return;
    rootRequested_ = PostMessageW(view_, kGoToRootMessage, 0, 0) != FALSE;
}

void CNSFShellView::GoToDesktop()
{
    PIDLIST_ABSOLUTE desktop = nullptr;
    if (browser_ && !left_ && SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop))) {
        browser_->BrowseObject(desktop, SBSP_SAMEBROWSER);
        CoTaskMemFree(desktop);
    }
}

void CNSFShellView::GoBack() { GoBackAfterFailure(link_->failedPath); }

bool CNSFShellView::IsLiveViewWindow() const
{
    if (!view_ || !IsWindow(view_))
        return false;
    wchar_t name[64] = {};
    GetClassNameW(view_, name, 64);
    return LoadText(IDS_VIEW_CLASS, 63) == name;
}

LRESULT CNSFShellView::OnContextMenu(LPARAM position)
{
    auto* items = static_cast<PCUITEMID_CHILD*>(CoTaskMemAlloc(sizeof(PCUITEMID_CHILD)));
    if (!items)
        return E_OUTOFMEMORY;
    const ListItemData* selected = FirstSelectedItem();
    items[0] = selected ? reinterpret_cast<PCUITEMID_CHILD>(selected->identifier) : nullptr;
    IContextMenu* menu = nullptr;
    if (SUCCEEDED(folder_->GetUIObjectOf(view_, 1, items, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu))) &&
        menu) {
        HMENU popup = CreatePopupMenu();
        if (popup && SUCCEEDED(menu->QueryContextMenu(popup, 0, 1, 100, CMF_NORMAL))) {
            const int chosen = CMenu::FromHandle(popup)->TrackPopupMenu(TPM_RETURNCMD, GET_X_LPARAM(position),
                                                                        GET_Y_LPARAM(position), CWnd::FromHandle(view_));
            if (chosen > 0) {
                CMINVOKECOMMANDINFO info{};
                info.cbSize = sizeof info;
                info.hwnd = view_;
                info.lpVerb = MAKEINTRESOURCEA(chosen - 1);
                menu->InvokeCommand(&info);
            }
        }
        if (popup)
            DestroyMenu(popup);
        menu->Release();
    }
    CoTaskMemFree(items);
    return 0;
}

} // namespace btfolder

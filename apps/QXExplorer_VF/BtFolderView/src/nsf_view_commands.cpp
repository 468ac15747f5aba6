// The view's own commands, its list window, menus, notifications and navigation.
#include "nsf_shell_view.h"
#include "shell_places.h"

#include "btfolder/item_compare.h"
#include "btfolder/language.h"
#include "btfolder/pane_resource_ids.h"
#include "btfolder/remote_request.h"
#include "btfolder/resource_ids.h"
#include "device/registry_ex.h"
#include "folder_module.h"
#include "main_program.h"
#include "seams/drag_drop.h"
#include "seams/prompt.h"
#include "shell_dialogs.h"
#include "shell_texts.h"
#include "virtual_folder.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>

namespace btfolder {

namespace {

constexpr UINT kFavoritesMenuId = 33136;
constexpr UINT kStyleSeparatorId = 20003;
// New Folder, Delete, a separator, Property, a separator
constexpr int kRemoteMenuEntries = 5;
// Together these give single-click opening: a row highlights under the pointer, its hot text is
// underlined and one click activates it. ApplyClickSettings sets all three or none.
constexpr DWORD kClickStyles = LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT;

// The three ways a style is expressed: the stored number goes to the registry and `listStyle_`,
// `type` sets the control's layout bits, and `large` picks the picture size. Size does not follow
// from `type`, because ApplyPresentation puts the same pictures in both image list slots.
struct Presentation {
    int stored;
    DWORD type;
    bool large;
};
// By requested style: 0 List, 1 Small, 2 Large, 3 Detail.
constexpr Presentation kPresentations[4] = {
    {LISTSTYLE_LIST, LVS_LIST, false},
    {LISTSTYLE_SMALL, LVS_ICON, false},
    {LISTSTYLE_LARGE, LVS_SMALLICON, true},
    {LISTSTYLE_DETAILS, LVS_REPORT, false},
};

// Where the list is made: a quarter in, or at 0 for right-to-left languages; the task pane's
// layout moves it on the first WM_SIZE.
int ListLeft(int width, bool rightToLeft) { return rightToLeft ? 0 : width / 4; }

// Turns a stored style back into its row of kPresentations. The two numberings differ: stored 0
// (large) gives 2, stored 1 (details) gives 3, stored 2 (small) gives 1 and stored 3 (list) gives
// 0.
int RequestedOf(int stored)
{
    for (int r = 0; r < 4; ++r)
        if (kPresentations[r].stored == stored)
            return r;
    // An unknown stored number falls back to the Detail row, so the result can be used as an index
    // into kPresentations without a further check.
    return 3;
}

// The high bit of GetKeyState tells whether the key is down; the low bit is the toggle state and
// has to be masked out.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Subclass procedure of the list, which has the keyboard focus and so receives the shortcuts
// instead of the view. It turns them into messages for the view window. They are posted, not sent,
// so the list finishes its own key handling before the command runs.
LRESULT CALLBACK ListKeyProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* view = reinterpret_cast<CNSFShellView*>(data);
    const HWND window = view->ViewWindow();
    if (message == WM_KEYDOWN) {
        if (KeyDown(VK_CONTROL)) {
            switch (wParam) {
            case 'V': PostMessageW(window, WM_USER + VIEWMSG_PASTE, 0, 0); break;
            case 'C': PostMessageW(window, WM_USER + VIEWMSG_COPY_OUT, 0, 0); break;
            // Cut and copy share one message; wParam 1 marks the cut.
            case 'X': PostMessageW(window, WM_USER + VIEWMSG_COPY_OUT, 1, 0); break;
            case 'A': PostMessageW(window, WM_USER + VIEWMSG_SELECT_ALL, 0, 0); break;
            default: break;
            }
        } else if (wParam == VK_DELETE) {
            PostMessageW(window, WM_USER + VIEWMSG_DELETE_FILE, 0, 0);
        } else if (wParam == VK_F1) {
            PostMessageW(window, WM_COMMAND, ID_VIEW_HELP, 0);
        } else if (wParam == VK_F6) {
            // F6 ends here and does not reach the list's own procedure; the other keys are still
            // passed on below.
            return 0;
        }
    } else if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        // Runs before the list handles the click, so OnListButtonDown still sees the selection as
        // it was before the button went down.
        view->OnListButtonDown();
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

// Bundle handed through the list's single sort argument. It can live on the stack of SortList
// because the control calls CompareRows back before the sort returns.
struct SortCall {
    SortParameters parameters;
    CompareContext context;
};

// Receives the rows' lParam values, not their indices, since ListView_SortItems is used. A row
// without data compares equal to whatever it meets.
int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM call)
{
    const auto* a = reinterpret_cast<const ListItemData*>(first);
    const auto* b = reinterpret_cast<const ListItemData*>(second);
    if (!a || !b)
        return 0;
    const auto* sort = reinterpret_cast<const SortCall*>(call);
    return CompareItems(&sort->parameters, *a, *b, sort->context);
}

} // namespace

// Picks the starting style from the registry value of the current level. A remote device's
// services have no value and are fixed to details; PersistStyle likewise writes nothing for them.
int CNSFShellView::ReadLevelStyle() const
{
    const wchar_t* value = nullptr;
    switch (Level()) {
    case ViewLevel::Devices: value = L"DeviceListStyle"; break;
    case ViewLevel::Remote: value = L"FTPListStyle"; break;
    case ViewLevel::LocalServices: value = L"ServiceListStyle"; break;
    case ViewLevel::Services: return LISTSTYLE_DETAILS;
    }
    const bool remote = Level() == ViewLevel::Remote;
    // The default stands when the key or value is absent or the number is out of range: details
    // for a remote folder, large pictures elsewhere.
    DWORD style = remote ? LISTSTYLE_DETAILS : LISTSTYLE_LARGE;
    CRegistryEx key;
    DWORD read = 0;
    if (key.Open(kViewSettingsKey, KEY_READ) && key.ReadDword(value, &read)) {
        // 0 (large) needs accepting just for a remote folder, whose default is details. On the
        // other levels 0 already is the default, so refusing it there changes nothing.
        if (read == 1 || read == 2 || read == 3 || (remote && read == 0))
            style = read;
    }
    return int(style);
}

// Builds the list in the order its parts depend on: the style is read first because it decides the
// window's type bits, then the window is made, then the subclass, drop target, click behaviour and
// columns are attached. ApplyPresentation comes last, as it needs the finished window. If the
// window cannot be made, `list_` stays null and the other methods test for that.
void CNSFShellView::CreateListWindow()
{
    ModuleState& s = State();
    listStyle_ = ReadLevelStyle();
    // Windows XP draws its own edge around a view: the list gets none of its own
    if (_Module.IsWindowsXP())
        settings_.fFlags |= FWF_NOCLIENTEDGE;
    // a remote device's services are always made in details, with their address, type and status
    DWORD style = (listWindowStyle_ & ~LVS_TYPEMASK) | kPresentations[RequestedOf(listStyle_)].type;
    if (settings_.fFlags & FWF_SHOWSELALWAYS)
        style |= LVS_SHOWSELALWAYS;
    // Commands and drags in a remote folder can cover several entries, so the single-selection bit
    // is taken out there; the other levels keep it if `listWindowStyle_` has it.
    if (FileTransferLevel())
        style &= ~LVS_SINGLESEL;
    RECT client{};
    GetClientRect(view_, &client);
    const bool rightToLeft = s.languageTag == L"ARA" || s.languageTag == L"HEB";
    // In a client area 1000 wide the list starts at 250 and is 750 wide; for Arabic or Hebrew it
    // starts at 0 and takes the full width.
    const int left = ListLeft(client.right, rightToLeft);
    list_ = CreateWindowExW((settings_.fFlags & FWF_NOCLIENTEDGE) ? 0 : WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", style, left, 0,
                            client.right - left, client.bottom, view_, reinterpret_cast<HMENU>(INT_PTR(kListControlId)),
                            s.instance, nullptr);
    if (!list_)
        return;
    ListView_SetBkColor(list_, RGB(255, 255, 255));
    // The subclass keeps a bare pointer to the view, so the view has to outlive the list window.
    SetWindowSubclass(list_, ListKeyProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    // Both callbacks are evaluated when the drop target asks, so they follow the current rows and
    // level, not those at creation. They also hold a bare `this`.
    dropTarget_ = new (std::nothrow) CInterfaceDropTarget(
        view_, list_, [this](POINT p) { return DropTargetName(p); }, [this] { return FileTransferLevel(); });
    if (dropTarget_)
        dropTarget_->Register();
    ApplyClickSettings();
    const unsigned titles[4] = {IDS_COLUMN_NAME, IDS_COLUMN_ADDRESS, IDS_COLUMN_TYPE, IDS_STATUS};
    // The loop index is the column number that HDN_ITEMCLICKW later reports and SortList takes, so
    // the order of the titles is the order of the sort keys.
    for (int i = 0; i < 4; ++i) {
        const std::wstring title = LoadText(titles[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.cx = 180;
        column.pszText = const_cast<wchar_t*>(title.c_str());
        ListView_InsertColumn(list_, i, &column);
    }
    ApplyPresentation();
}

// Makes the list open rows by one or two clicks, as the user has set for Explorer.
void CNSFShellView::ApplyClickSettings()
{
    if (HMODULE shell = LoadLibraryW(L"shell32.dll")) {
        using GetSettings = void(WINAPI*)(SHELLFLAGSTATE*, DWORD);
        // SHGetSettings is looked up at run time. Without it `shellFlags_` keeps its earlier
        // contents, which are zero at first and therefore select the single-click styles.
        if (auto get = reinterpret_cast<GetSettings>(GetProcAddress(shell, "SHGetSettings")))
            get(&shellFlags_, SSF_DOUBLECLICKINWEBVIEW | SSF_WIN95CLASSIC);
        FreeLibrary(shell);
    }
    if (list_)
        ListView_SetExtendedListViewStyle(list_, shellFlags_.fDoubleClickInWebView || shellFlags_.fWin95Classic ? 0 : kClickStyles);
}

// Applies `listStyle_` to the existing window: pictures first, then the layout bits. It neither
// fills nor sorts the list, so a caller changing the style must refill the rows itself, as
// SetStyle does.
void CNSFShellView::ApplyPresentation()
{
    if (!list_)
        return;
    const CShellImageLists& images = _Module.imageLists;
    const Presentation& p = kPresentations[RequestedOf(listStyle_)];
    // a remote device's services show their 32 x 32 pictures in every presentation
    HIMAGELIST list = p.large && Level() != ViewLevel::Services ? images.large : images.small;
    // The layout type decides which of the two slots the control draws from. Giving both the same
    // list keeps the chosen picture size whichever layout is active.
    ListView_SetImageList(list_, list, LVSIL_NORMAL);
    ListView_SetImageList(list_, list, LVSIL_SMALL);
    const LONG_PTR style = GetWindowLongPtrW(list_, GWL_STYLE);
    // Only the type bits are exchanged; selection mode and the other bits set at creation must
    // survive.
    SetWindowLongPtrW(list_, GWL_STYLE, (style & ~LONG_PTR(LVS_TYPEMASK)) | p.type);
    if (p.large)
        ListView_Arrange(list_, LVA_ALIGNLEFT);
}

// Writes the style under the value name that ReadLevelStyle reads for the same level. No
// `location_` means the root with its devices. A remote device's services match no branch and are
// not stored.
void CNSFShellView::PersistStyle()
{
    const wchar_t* value = nullptr;
    if (!location_)
        value = L"DeviceListStyle";
    else if (FileTransferLevel())
        value = L"FTPListStyle";
    else if (LocalServiceLevel())
        value = L"ServiceListStyle";
    if (!value)
        return;
    CRegistryEx key;
    if (key.Create(kViewSettingsKey, KEY_ALL_ACCESS))
        key.WriteDword(value, DWORD(listStyle_));
}

// `requested` is an index into kPresentations, not a stored style. Asking for the current style
// does nothing. A number outside 0 to 3 keeps the style but still empties and refills the list.
void CNSFShellView::SetStyle(int requested)
{
    if (requested >= 0 && requested < 4 && kPresentations[requested].stored == listStyle_)
        return;
    // The rows are made anew because their labels depend on the style: with large pictures a long
    // name is shortened.
    ClearList();
    if (requested >= 0 && requested < 4) {
        listStyle_ = kPresentations[requested].stored;
        ApplyPresentation();
        PersistStyle();
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    FillList();
    // The menus are rebuilt so that the check mark moves to the new style.
    RebuildMenus(SVUIA_ACTIVATE_FOCUS);
}

// Returns whether the command belongs to the view; false leaves it to the caller. `result` is the
// message's answer, 0 unless a command sets 1 because it had no list or no row to work on.
bool CNSFShellView::OnCommand(uint32_t id, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (id) {
    case VIEWCMD_REFRESH:
        Refresh();
        return true;
    case VIEWCMD_SET_STYLE:
        if (!list_ || !IsWindow(list_)) {
            result = 1;
            return true;
        }
        SetStyle(int(lParam));
        return true;
    case VIEWCMD_OPEN:
    case VIEWCMD_OPEN_TOO: {
        // a context menu's "open" opens its own device's row, whatever is selected now
        const std::wstring* menuDevice = id == VIEWCMD_OPEN_TOO ? MenuDeviceSlot::Take(lParam) : nullptr;
        // Without a device from the menu slot, the first selected row is opened. A menu device
        // whose row has gone gives -1 and opens nothing, instead of falling back to the selection.
        const int index = menuDevice ? RowOfAddress(*menuDevice)
                          : list_   ? ListView_GetNextItem(list_, -1, LVNI_SELECTED)
                                    : -1;
        if (index < 0)
            result = 1;
        else
            ActivateRow(index);
        return true;
    }
    case VIEWCMD_SEARCH_MENU:
        SendMessageW(view_, WM_COMMAND, VIEWCMD_DEVICE_SEARCH, 0);
        return true;
    case ID_VIEW_HELP:
        OpenHelp();
        return true;
    case ID_VIEW_EXCHANGE_FOLDER:
        GoToPath(ExchangeFolderPath(link_->inboxPath));
        return true;
    case VIEWCMD_NOTHING:
        return true;
    case VIEWCMD_SHOW_MAIN: {
        const HWND main = LookUpMainWindowByTitle();
        // The handle is stored even when the search found nothing, so a stale window handle is
        // replaced by null.
        State().mainWindow = main;
        if (main)
            ShowWindow(main, SW_SHOWNORMAL);
        return true;
    }
    case ID_VIEW_ABOUT: {
        CDlgAbout about(CWnd::FromHandle(view_));
        about.DoModal();
        return true;
    }
    case VIEWCMD_FILE_PROPERTIES:
        ShowFileProperties();
        return true;
    case VIEWCMD_STYLE_LIST:
    case VIEWCMD_STYLE_SMALL:
    case VIEWCMD_STYLE_LARGE:
    case VIEWCMD_STYLE_DETAIL:
        // Converts the menu id to the index SetStyle expects: List becomes 0, Small (20000) 1,
        // Large (20001) 2 and Detail (20002) 3.
        if (IsLiveViewWindow())
            SendMessageW(view_, WM_COMMAND, VIEWCMD_SET_STYLE, id == VIEWCMD_STYLE_LIST ? 0 : LPARAM(id - VIEWCMD_STYLE_SMALL + 1));
        return true;
    default:
        return false;
    }
}

// Works for exactly one selected row, and stops when the link's check of the main window answers
// 1.
void CNSFShellView::ShowFileProperties()
{
    int count = list_ ? ListView_GetSelectedCount(list_) : 0;
    const int first = list_ ? ListView_GetNextItem(list_, -1, LVNI_SELECTED) : -1;
    if (link_->CheckMainWindow() == 1 || count != 1 || first < 0)
        return;
    // a name the listing does not hold shows nothing
    const RemoteEntry* entry = FindListingEntry(State().currentListing, RowName(first));
    if (!entry)
        return;
    CFilePropertyDlg dialog(CWnd::FromHandle(view_));
    dialog.SetEntry(EncodeListingEntry(*entry));
    dialog.DoModal();
}

// Opens the help file from the module's own directory. HelpFileToOpen turns the stored name, empty
// when the registry has none, into the file name to use.
void CNSFShellView::OpenHelp()
{
    CRegistryEx key;
    wchar_t value[257] = {};
    std::wstring stored;
    // At most 256 characters are read into the zeroed 257, so the text stays terminated even if
    // the registry data has no terminator.
    if (key.Open(kViewSettingsKey, KEY_READ) && key.ReadBinary(L"HelpFile", value, 256 * sizeof(wchar_t)))
        stored = value;
    const std::wstring path = State().dllDirectory + L"\\" + HelpFileToOpen(stored);
    const INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), L"", nullptr, SW_SHOWNORMAL));
    // ShellExecute reports failure through small return values; this one means that no program is
    // registered for the file type, and it is the one the user is told about.
    if (result == SE_ERR_NOASSOC)
        seams::PromptMessageBox(nullptr, LoadText(IDS_NO_HELP_READER).c_str(), LoadText(IDS_HELP_TOPICS).c_str(), MB_OK);
}

// Tells whether opening a service row must wait: its own service is connected, or a connected
// device has its 0x1106 service connected. A row without a service, such as a device, is not busy.
bool CNSFShellView::IsBusyRow(const ListItemData& data) const
{
    if (data.service) {
        if (data.service->connected)
            return true;
        const CQXExplorerDoc* doc = State().doc;
        CString key;
        CDevice* device = nullptr;
        // With no document `device` stays null and the loop does not run. GetNextDevice hands out
        // a device and the position after it, so the last device arrives with a null position and
        // is examined before the break.
        for (POSITION at = doc ? doc->GetNextDevice(nullptr, key, device) : nullptr; device;) {
            static const uint8_t zero[6] = {};
            if (std::memcmp(device->address, zero, 6) != 0 && device->connected)
                if (const CService* transfer = device->FindService(0x1106, L""))
                    if (transfer->connected)
                        return true;
            if (!at)
                break;
            at = doc->GetNextDevice(at, key, device);
        }
    }
    return false;
}

// The action for opening a row. Most services turn into a command for the main program or a
// properties dialog; devices, the 0x1106 service of a remote device and remote subfolders are
// containers and are browsed into. A row without data, or a main window check that answers 1, ends
// it early.
void CNSFShellView::ActivateRow(int index)
{
    if (link_->CheckMainWindow() == 1)
        return;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (!ListView_GetItem(list_, &item) || !item.lParam)
        return;
    const ListItemData& data = *reinterpret_cast<const ListItemData*>(item.lParam);
    static const uint8_t zero[6] = {};
    // This one service is entered like a folder, so it must skip the command branch below; it
    // needs a device with a non-zero address.
    const bool remoteTransfer = data.service && data.service->serviceClass == 0x1106 && data.device &&
                                std::memcmp(data.device->address, zero, 6) != 0;
    if (data.service && !remoteTransfer) {
        if (LocalServiceLevel()) {
            SendMessageW(view_, WM_COMMAND, VIEWCMD_LOCAL_SERVICE_PROPERTIES, 0);
            return;
        }
        const bool connected = data.service->connected != 0;
        // 0 means there is nothing to send. For example, 0x1101 sends a connect or a disconnect
        // depending on its state, 0x1105 sends a file only while unconnected, and 0x110A can only
        // be disconnected from here.
        uint32_t code = 0;
        switch (data.service->serviceClass) {
        case 0x1101: case 0x1103: case 0x1108: case 0x110B: case 0x1111: case 0x1115:
        case 0x1116: case 0x1117: case 0x111E: case 0x111F: case 0x1124: case 0x1126:
            code = connected ? MWCMD_DISCONNECT_SERVICE : MWCMD_CONNECT_SERVICE;
            break;
        case 0x1104: code = MWCMD_SYNCHRONIZE; break;
        case 0x1105: code = connected ? 0u : uint32_t(MWCMD_PUT_FILE); break;
        case 0x110A: case 0x110C: case 0x110E: code = connected ? uint32_t(MWCMD_DISCONNECT_SERVICE) : 0u; break;
        case 0x1118: code = MWCMD_PRINT_IMAGE; break;
        case 0x111B: code = MWCMD_SEND_IMAGE; break;
        default: break;
        }
        if (code)
            link_->SendServiceCommand(code);
        return;
    }
    if (IsBusyRow(data)) {
        ShowMessage(IDS_FTP_BUSY, IDS_HINT, MB_TOPMOST | MB_ICONWARNING, {});
        return;
    }
    // Files in a remote folder are not containers, so opening one does nothing.
    if (!data.identifier || CPidlMgr::GetKind(data.identifier) != kKindContainer)
        return;
    if (FileTransferLevel()) {
        // Inside a remote folder the rows carry no service for IsBusyRow to test, so the device
        // and service are found again from the folder's path. While that service is connected, a
        // subfolder is refused with the busy message.
        if (const auto path = ParseRemoteFolderPath(PathText())) {
            const CDevice* device = State().doc ? State().doc->GetDevice(path->deviceKey.c_str()) : nullptr;
            const CService* service = device ? device->FindService(path->serviceClass, path->typeText.c_str()) : nullptr;
            if (service && service->connected) {
                ShowMessage(IDS_FTP_BUSY, IDS_HINT, MB_TOPMOST | MB_ICONWARNING, {});
                return;
            }
        }
    }
    // The row's identifier is relative to this folder, hence SBSP_RELATIVE. This comes last
    // because the browser may end the view during the call.
    BrowseObject(reinterpret_cast<LPCITEMIDLIST>(data.identifier), SBSP_RELATIVE);
}

// Handles the notifications of the list and its header. `handled` starts as true and is cleared
// for unknown codes, so that those get default processing.
LRESULT CNSFShellView::OnNotify(NMHDR* header, bool& handled)
{
    handled = true;
    if (!header) {
        handled = false;
        return 0;
    }
    switch (header->code) {
    case NM_SETFOCUS:
        // Tells the browser which view has the focus, so that it can direct menus and commands to
        // it.
        if (browser_)
            browser_->OnViewWindowActive(this);
        return 0;
    case NM_KILLFOCUS:
        return 0;
    case LVN_ITEMACTIVATE:
        ActivateRow(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
        return 0;
    case HDN_ITEMCLICKW: {
        const auto* click = reinterpret_cast<NMHEADERW*>(header);
        // Accepts the left button and columns 0 to 3; the bound also protects the four entries of
        // `ascending_`.
        if (click->iButton != 0 || click->iItem < 0 || click->iItem > 3)
            return 0;
        lastColumn_ = click->iItem;
        ModuleState& s = State();
        // The choice is kept module-wide for remote folders and for the device list, so other code
        // can sort by it again. Service lists keep it in the view alone.
        if (FileTransferLevel()) {
            s.remoteOrderKey = lastColumn_;
            s.remoteOrderDirection = ascending_[lastColumn_];
        } else if (!location_) {
            s.deviceOrderKey = lastColumn_;
            s.deviceOrderAscending = ascending_[lastColumn_];
        }
        SortList(lastColumn_, ascending_[lastColumn_]);
        // Flipped after sorting, so the stored value is the direction of the next click: the first
        // click on a column sorts with 1, the second with 0. Each column keeps its own direction.
        ascending_[lastColumn_] = !ascending_[lastColumn_];
        return 0;
    }
    case NM_CLICK:
    case NM_RCLICK:
        if (const ListItemData* data = FirstSelectedItem())
            if (data->itemType == 0 && data->service)
                link_->SetClickedService(data->service);
        UpdateRemoteMenuEntries();
        return 0;
    case LVN_BEGINDRAG:
        DragSelectionOut();
        return 0;
    case LVN_BEGINLABELEDITW:
        // renaming is never offered
        return TRUE;
    case LVN_ENDLABELEDITW:
        return FALSE;
    default:
        handled = false;
        return 0;
    }
}

// Collects what CompareItems needs and sorts in place. Without a list or a document nothing is
// sorted. The listing and texts are passed by address and have to stay unchanged until the sort
// returns.
void CNSFShellView::SortList(int column, int ascending)
{
    const ModuleState& s = State();
    if (!list_ || !s.doc)
        return;
    const ResourceTexts texts;
    SortCall call;
    call.parameters = {folder_, uint16_t(column), ascending, showsDevices_ ? 1 : 0};
    call.context.doc = s.doc;
    // The root has no location and passes an empty range.
    call.context.folderIdentifier = {location_, location_ ? TrustedListExtent(location_) : 0};
    call.context.listing = &s.currentListing;
    call.context.texts = &texts;
    call.context.fileTypeName = ShellTypeName;
    ListView_SortItems(list_, CompareRows, reinterpret_cast<LPARAM>(&call));
}

void CNSFShellView::OnListButtonDown()
{
    // While a device search runs the remembered device is left alone, and the row selected again
    // below is the one remembered earlier.
    if (!link_->deviceSearchRunning && showsDevices_) {
        const ListItemData* data = FirstSelectedItem();
        if (data && data->itemType == 1 && data->device)
            link_->rememberedDeviceKey = static_cast<const wchar_t*>(data->device->addressText);
    }
    SelectRowByAddress(link_->rememberedDeviceKey);
}

// Names the folder a drop at this point goes to. A container row gives its full name; empty space,
// a file or a row without data gives ".".
std::wstring CNSFShellView::DropTargetName(POINT clientPoint) const
{
    LVHITTESTINFO hit{};
    hit.pt = clientPoint;
    const int index = ListView_HitTest(list_, &hit);
    if (index < 0 || !(hit.flags & LVHT_ONITEM))
        return L".";
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    const auto* data = ListView_GetItem(list_, &item) ? reinterpret_cast<const ListItemData*>(item.lParam) : nullptr;
    if (!data || !data->identifier || CPidlMgr::GetKind(data->identifier) != kKindContainer)
        return L".";
    return RowName(index);
}

void CNSFShellView::DragSelectionOut()
{
    // only a remote folder's entries can be delivered: elsewhere the drop would get the empty
    // marker folder
    if (!FileTransferLevel())
        return;
    // the data object can outlive the drag and the view's stay: it holds the view counted, and a
    // view that has left keeps nothing
    IShellView* self = this;
    // The reference is taken by hand because the shared pointer's deleter releases one. Each copy
    // of the callback shares that single reference, which is given back when the last copy goes.
    self->AddRef();
    const std::shared_ptr<IShellView> held(self, [](IShellView* view) { view->Release(); });
    auto* data = new (std::nothrow) CNSFDataObject([held] {
        auto* view = static_cast<CNSFShellView*>(held.get());
        return view->Left() ? std::wstring() : view->linkWindow_->KeepDragCopy();
    });
    if (!data)
        return;
    DWORD effect = DROPEFFECT_NONE;
    seams::StartDragDrop(data, data, DROPEFFECT_COPY, &effect);
    // Gives up the creator's reference; a drop target that still holds the object keeps it, and
    // through it the view, alive.
    data->Release();
}

// Takes down the menu shared with the browser and, unless the view is being deactivated, builds a
// new one. `viewMenu_` is loaded once and lasts across rebuilds, while `sharedMenu_` is new each
// time.
void CNSFShellView::RebuildMenus(UINT state)
{
    if (!browser_)
        return;
    if (sharedMenu_) {
        // The browser must let go of the menu and take out its own entries before the menu is
        // destroyed.
        browser_->SetMenuSB(nullptr, nullptr, nullptr);
        browser_->RemoveMenusSB(sharedMenu_);
        // the "Bluetooth" popup is the view menu's and serves the next activation
        HMENU popup = viewMenu_ ? GetSubMenu(viewMenu_, 0) : nullptr;
        // DestroyMenu also destroys attached submenus, so the popup is detached first; RemoveMenu
        // leaves the submenu itself intact. Counting down keeps the remaining positions valid
        // after a removal.
        for (int i = GetMenuItemCount(sharedMenu_) - 1; popup && i >= 0; --i)
            if (GetSubMenu(sharedMenu_, i) == popup)
                RemoveMenu(sharedMenu_, UINT(i), MF_BYPOSITION);
        DestroyMenu(sharedMenu_);
        sharedMenu_ = nullptr;
    }
    if (state == SVUIA_DEACTIVATE)
        return;
    sharedMenu_ = CreateMenu();
    if (!sharedMenu_)
        return;
    OLEMENUGROUPWIDTHS widths{};
    browser_->InsertMenusSB(sharedMenu_, &widths);
    if (!viewMenu_)
        viewMenu_ = LoadMenuW(State().resourceLibrary, MAKEINTRESOURCEW(IDR_VIEW_MENU));
    if (HMENU popup = viewMenu_ ? GetSubMenu(viewMenu_, 0) : nullptr) {
        SetSearchMenuEntry(link_->deviceSearchRunning);
        // a remote folder's own entries go in front of the search entry, once per view menu
        const bool remote = FileTransferLevel();
        if (remote && GetMenuItemID(popup, 0) != VIEWCMD_NEW_FOLDER_MENU) {
            // Each insertion goes to position 0, so they are written in reverse. The result is New
            // Folder 0, Delete 1, separator 2, Property 3, separator 4.
            InsertMenuW(popup, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING, VIEWCMD_FILE_PROPERTIES, LoadText(IDS_PROPERTY_TAB).c_str());
            InsertMenuW(popup, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING, VIEWCMD_DELETE_MENU, LoadText(IDS_MENU_DELETE).c_str());
            InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING, VIEWCMD_NEW_FOLDER_MENU, LoadText(IDS_MENU_NEW_FOLDER).c_str());
        }
        // The search entry follows the remote entries: position 5 in a remote folder, 0 elsewhere.
        // It is enabled only at the root, where devices can be searched for.
        EnableMenuItem(popup, remote ? kRemoteMenuEntries : 0, MF_BYPOSITION | (location_ ? MF_GRAYED : MF_ENABLED));
        UpdateRemoteMenuEntries();
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_SUBMENU | MIIM_STRING;
        info.hSubMenu = popup;
        info.dwTypeData = const_cast<wchar_t*>(L"&Bluetooth");
        // in front of the browser's Favorites menu, else at the end
        if (!InsertMenuItemW(sharedMenu_, kFavoritesMenuId, FALSE, &info))
            InsertMenuItemW(sharedMenu_, GetMenuItemCount(sharedMenu_), TRUE, &info);
    }
    if (HMENU viewPopup = GetSubMenu(sharedMenu_, 1)) {
        AppendMenuW(viewPopup, MF_SEPARATOR, kStyleSeparatorId, nullptr);
        const struct { unsigned text; UINT id; int stored; } entries[] = {
            {IDS_MENU_LIST, VIEWCMD_STYLE_LIST, LISTSTYLE_LIST},
            {IDS_MENU_SMALL, VIEWCMD_STYLE_SMALL, LISTSTYLE_SMALL},
            {IDS_MENU_LARGE, VIEWCMD_STYLE_LARGE, LISTSTYLE_LARGE},
            {IDS_MENU_DETAIL, VIEWCMD_STYLE_DETAIL, LISTSTYLE_DETAILS},
        };
        for (const auto& e : entries)
            AppendMenuW(viewPopup, MF_STRING | (e.stored == listStyle_ ? MF_CHECKED : 0), e.id, LoadText(e.text).c_str());
    }
    browser_->SetMenuSB(sharedMenu_, nullptr, view_);
}

// Runs after each menu rebuild and each click on the list. The test of the first entry proves that
// the remote entries are in place, since the fixed positions 1 (Delete) and 3 (Property) would
// otherwise hit other entries.
void CNSFShellView::UpdateRemoteMenuEntries()
{
    HMENU popup = viewMenu_ ? GetSubMenu(viewMenu_, 0) : nullptr;
    if (!popup || !list_ || !FileTransferLevel() || GetMenuItemID(popup, 0) != VIEWCMD_NEW_FOLDER_MENU)
        return;
    const UINT state = ListView_GetSelectedCount(list_) > 0 ? MF_ENABLED : MF_GRAYED;
    EnableMenuItem(popup, 1, MF_BYPOSITION | state);
    EnableMenuItem(popup, 3, MF_BYPOSITION | state);
}

// Answers for the refresh command of the standard group and leaves other commands' flags
// untouched. It also starts the refresh: when the query comes while F5 is down, the current level
// asks for its listing or begins its search. Local services have nothing to ask for.
STDMETHODIMP CNSFShellView::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*)
{
    if (group)
        return OLECMDERR_E_UNKNOWNGROUP;
    if (!commands)
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
        if (commands[i].cmdID != OLECMDID_REFRESH)
            continue;
        commands[i].cmdf = OLECMDF_LATCHED;
        if (!KeyDown(VK_F5))
            continue;
        switch (Level()) {
        case ViewLevel::Remote: link_->RequestListing(); break;
        case ViewLevel::LocalServices: break;
        case ViewLevel::Services:
            if (IsLiveViewWindow())
                SendMessageW(view_, WM_COMMAND, VIEWCMD_SERVICE_SEARCH, 0);
            break;
        case ViewLevel::Devices:
            if (IsLiveViewWindow())
                SendMessageW(view_, WM_COMMAND, VIEWCMD_DEVICE_SEARCH, 0);
            break;
        }
    }
    return S_OK;
}

// Lets Escape cancel a running search: the browser's Stop command counts only while the key is
// down. Below the root it ends the service search, at the root the device search. The answer is
// S_OK in every case.
STDMETHODIMP CNSFShellView::Exec(const GUID* group, DWORD id, DWORD option, VARIANT*, VARIANT*)
{
    if (group || id != OLECMDID_STOP || option != OLECMDEXECOPT_DONTPROMPTUSER || !KeyDown(VK_ESCAPE))
        return S_OK;
    if (!IsLiveViewWindow())
        return S_OK;
    if (location_ && link_->serviceSearchRunning)
        SendMessageW(view_, WM_COMMAND, VIEWCMD_CANCEL_SERVICE_SEARCH, 0);
    else if (!location_ && link_->deviceSearchRunning)
        SendMessageW(view_, WM_COMMAND, VIEWCMD_DEVICE_SEARCH_ENDED, 0);
    return S_OK;
}

// Tries three ways in turn: a full lookup, then a simple list built without checking that the path
// exists, then the desktop folder's parser. The caller owns the result and frees it; null means
// that all three failed.
PIDLIST_ABSOLUTE PathToIdentifier(const std::wstring& path)
{
    if (PIDLIST_ABSOLUTE list = ILCreateFromPathW(path.c_str()))
        return list;
    if (PIDLIST_ABSOLUTE list = SHSimpleIDListFromPath(path.c_str()))
        return list;
    IShellFolder* desktop = nullptr;
    PIDLIST_RELATIVE list = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop))) {
        ULONG attributes = PathIsDirectoryW(path.c_str()) ? SFGAO_FOLDER : 0;
        desktop->ParseDisplayName(nullptr, nullptr, const_cast<wchar_t*>(path.c_str()), nullptr, &list, &attributes);
        desktop->Release();
    }
    return reinterpret_cast<PIDLIST_ABSOLUTE>(list);
}

void CNSFShellView::GoToPath(const std::wstring& path)
{
    if (!browser_ || left_ || path == L".")
        return;
    if (path == L"..") {
        browser_->BrowseObject(nullptr, SBSP_PARENT | SBSP_SAMEBROWSER);
        return;
    }
    // Matches the prefix, so places below this folder count too. If the browser window is not the
    // active one it is restored first, so a minimised window shows the result.
    if (path.compare(0, std::wcslen(kFolderParsingName), kFolderParsingName) == 0) {
        HWND window = nullptr;
        browser_->GetWindow(&window);
        if (window && GetActiveWindow() != window)
            ShowWindow(window, SW_RESTORE);
    }
    PIDLIST_ABSOLUTE list = PathToIdentifier(path);
    browser_->BrowseObject(list, SBSP_SAMEBROWSER);
    if (list)
        CoTaskMemFree(list);
}

// Builds an absolute identifier from the folder's root and one container element named by the
// address, so it works from whichever level the view shows.
void CNSFShellView::BrowseToDevice(const std::wstring& addressText)
{
    if (!browser_ || left_)
        return;
    PIDLIST_ABSOLUTE root = PathToIdentifier(kFolderParsingName);
    uint8_t* device = folder_->Pidls().CreateElement(kKindContainer, addressText);
    PIDLIST_ABSOLUTE target = root && device ? ILCombine(root, reinterpret_cast<PCUIDLIST_RELATIVE>(device)) : nullptr;
    if (target)
        browser_->BrowseObject(target, SBSP_SAMEBROWSER);
    // ILCombine copies both parts, so all three lists are freed here; the element goes back to the
    // folder's identifier manager that made it.
    ILFree(target);
    if (device)
        folder_->Pidls().Free(device);
    if (root)
        CoTaskMemFree(root);
}

void CNSFShellView::GoBackAfterFailure(const std::wstring& failedPath)
{
    if (!browser_ || left_)
        return;
    // Counts how many leading elements of the location to keep, one fewer than the failed path
    // needs. A one-character path keeps 1. Otherwise it is 2 plus the backslashes strictly inside:
    // "\Docs" keeps 2 and "\Docs\Pics" keeps 3. The first and last characters are not counted, so
    // a trailing backslash changes nothing.
    size_t n = 1;
    if (failedPath.size() != 1) {
        n = 2;
        for (size_t i = 1; i + 1 < failedPath.size(); ++i)
            n += failedPath[i] == L'\\';
    }
    PIDLIST_ABSOLUTE root = PathToIdentifier(kFolderParsingName);
    uint8_t* first = location_ ? folder_->Pidls().CopyFirst(location_, n) : nullptr;
    // The view owns the target of the last such return, and it is released before the new one
    // takes its place.
    if (secondLocation_)
        folder_->Pidls().Free(secondLocation_);
    secondLocation_ = nullptr;
    if (root && first)
        secondLocation_ = reinterpret_cast<uint8_t*>(ILCombine(root, reinterpret_cast<PCUIDLIST_RELATIVE>(first)));
    if (first)
        folder_->Pidls().Free(first);
    if (root)
        CoTaskMemFree(root);
    browser_->BrowseObject(reinterpret_cast<PCUIDLIST_RELATIVE>(secondLocation_), SBSP_SAMEBROWSER);
}

} // namespace btfolder

/*
 * Builds the collapsible task pane beside the folder's list, places both, and turns clicks on its
 * links into commands or navigation. CreateTaskPane fills up to three panels and registers this
 * object as the receiver of their clicks, which arrive in OnItemClick and go on to Click.
 * LayOutPaneAndList divides the width between pane and list and refreshes the contents when the
 * column count changes. Everything about the view, such as its windows, folder level and browsing,
 * is reached through the host.
 */
#include "task_pane_contents.h"
#include "shell_places.h"

#include "btfolder/link_records.h"
#include "btfolder/pane_geometry.h"
#include "btfolder/pane_resource_ids.h"
#include "btfolder/resource_ids.h"
#include "folder_module.h"

#include <cwchar>

namespace btfolder {

namespace {

constexpr const wchar_t* kNetworkConnections =
    L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-3AEA-1069-A2DD-08002B30309D}\\"
    L"::{7007ACC7-3202-11D1-AAD2-00805FC1270E}";
constexpr const wchar_t* kPrinters =
    L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-3AEA-1069-A2DD-08002B30309D}\\"
    L"::{2227A280-3AEA-1069-A2DE-08002B30309D}";

// Shared by all panes in the process: the column count at the last refresh made by a layout, or 1
// after a reset.
int lastColumnCount = 1;

// Returns a small icon the caller has to destroy, or null when the library cannot be found or
// read. AddLink accepts null.
HICON Shell32Icon(int index)
{
    wchar_t path[MAX_PATH + 16] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // A length of MAX_PATH or more means the path did not fit. The 16 extra units hold the 12
    // characters of the file name and the terminator.
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    wcscat(path, L"\\shell32.dll");
    // Opened only to learn whether the file can be read; the extraction below works by path.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    CloseHandle(file);
    HICON small = nullptr;
    ExtractIconExW(path, index, nullptr, &small, 1);
    return small;
}

HICON LanguageIcon(int id)
{
    HINSTANCE resources = State().resourceLibrary ? State().resourceLibrary : State().instance;
    // Loaded without LR_SHARED, so it is a private icon that AddLink can destroy just like one
    // from Shell32Icon.
    return static_cast<HICON>(LoadImageW(resources, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
}

std::wstring MyDocumentsPath()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return L"";
    return path;
}

// The local adapter's entry in the model is recognised by an address of six zero bytes.
bool IsLocalAdapter(const uint8_t* address)
{
    for (int i = 0; i < 6; ++i)
        if (address[i] != 0)
            return false;
    return true;
}

} // namespace

void ResetListColumnCount() { lastColumnCount = 1; }

std::wstring ExchangeFolderPath(const std::wstring& inboxPath)
{
    // An empty inbox path falls back to the user's documents folder; D:\In becomes the My Computer
    // name, a backslash and D:\In.
    return std::wstring(kMyComputer) + L"\\" + (inboxPath.empty() ? MyDocumentsPath() : inboxPath);
}

bool CTaskPane::RightToLeft() const
{
    const std::wstring& tag = State().languageTag;
    return tag == L"ARA" || tag == L"HEB";
}

void CTaskPane::AddLink(IPanel* panel, int itemId, unsigned textId, HICON icon)
{
    // a row that cannot be made leaves its icon with us
    if (panel->AddLinkItem(itemId, LoadText(textId, 63).c_str(), icon, this) != 0 && icon)
        DestroyIcon(icon);
}

void CTaskPane::CreateTaskPane()
{
    InitCollapsibleLib(IDD_PANE_PANEL, IDD_PANE_ITEM, IDI_PANE_EXPANDED, IDI_PANE_COLLAPSED, IDC_PANE_ITEM_ICON,
                       IDC_PANE_ITEM_TEXT, 0xF7DFD6, 0xF7DFD6);
    RECT client{};
    GetClientRect(host_.ViewWindow(), &client);
    // The pane starts with a quarter of the width, on the right for right-to-left languages: of
    // 1000 pixels it gets 0 to 250, or 750 to 1000. LayOutPaneAndList later sets its final place.
    const int left = RightToLeft() ? client.right * 3 / 4 : 0;
    const int right = RightToLeft() ? client.right : client.right / 4;
    pane_ = CreateCollapsibleView(State().instance, host_.ViewWindow(), left, right, 0, client.bottom);
    if (!pane_)
        return;
    // Giving up here or at a later panel leaves a pane with fewer panels; the null entries in
    // panels_ tell DestroyTaskPane which were never made.
    if (pane_->AddPanel(0, LoadText(IDS_PANE_BLUETOOTH_TASKS, 63).c_str(), nullptr, &panels_[0]) != 0 || !panels_[0])
        return;
    // The local service list offers neither a search nor a link to itself.
    if (host_.FolderLevel() != TaskPaneHost::Level::LocalServiceList) {
        AddLink(panels_[0], kItemDiscovery, IDS_PANE_DISCOVERY, LanguageIcon(IDI_PANE_DISCOVERY));
        AddLink(panels_[0], kItemLocalServices, IDS_MY_LOCAL_SERVICES, Shell32Icon(15));
    }
    AddLink(panels_[0], kItemConfiguration, IDS_MENU_CONFIGURATION, LanguageIcon(IDI_PANE_CONFIGURATION));
    if (pane_->AddPanel(1, LoadText(IDS_PANE_OTHER_PLACES, 63).c_str(), nullptr, &panels_[1]) != 0 || !panels_[1])
        return;
    AddLink(panels_[1], kItemDesktop, IDS_PANE_DESKTOP, Shell32Icon(34));
    AddLink(panels_[1], kItemMyComputer, IDS_PANE_MY_COMPUTER, Shell32Icon(15));
    AddLink(panels_[1], kItemMyDocuments, IDS_PANE_MY_DOCUMENTS, Shell32Icon(3));
    AddLink(panels_[1], kItemExchangeFolder, IDS_PANE_EXCHANGE_FOLDER, Shell32Icon(3));
    AddLink(panels_[1], kItemNetwork, IDS_PANE_NETWORK_PLACES, Shell32Icon(17));
    AddLink(panels_[1], kItemPrinters, IDS_PANE_PRINTERS, Shell32Icon(16));
    if (pane_->AddPanel(2, LoadText(IDS_PANE_DETAILS, 63).c_str(), nullptr, &panels_[2]) == 0 && panels_[2]) {
        panels_[2]->AddTextItem(kItemFolderName, LoadText(IDS_PANE_FOLDER_NAME, 63).c_str(), this, TRUE);
        panels_[2]->AddTextItem(kItemSystemFolder, LoadText(IDS_PANE_SYSTEM_FOLDER, 63).c_str(), this, FALSE);
    }
}

void CTaskPane::DestroyTaskPane()
{
    if (!pane_)
        return;
    // Taken by reference so that the array entry itself is cleared. The panels go before the view
    // that holds them, and a second call finds pane_ null and does nothing.
    for (IPanel*& panel : panels_) {
        if (panel)
            pane_->RemovePanel(panel);
        panel = nullptr;
    }
    DestroyCollapsibleView(pane_);
    pane_ = nullptr;
}

void CTaskPane::LayOutPaneAndList(int width, int height)
{
    HWND paneWindow = nullptr;
    if (pane_)
        pane_->GetWindow(&paneWindow);
    int paneWidth = kPaneWidth;
    // Looks among the view's siblings for an Explorer bar. If the first one found is visible, the
    // pane is hidden and its width goes to the list.
    for (HWND sibling = GetWindow(host_.ViewWindow(), GW_HWNDFIRST); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        wchar_t name[56] = {};
        GetClassNameW(sibling, name, 56);
        if (wcscmp(name, L"BaseBar") != 0)
            continue;
        if ((GetWindowLongPtrW(sibling, GWL_STYLE) & WS_VISIBLE) && pane_) {
            paneWidth = 0;
            ShowWindow(paneWindow, SW_HIDE);
        }
        break;
    }
    const PaneAndList places = PlacePaneAndList(width, paneWidth, RightToLeft());
    HWND list = host_.ListWindow();
    if (pane_ && paneWidth == kPaneWidth) {
        // Brings the pane back after an Explorer bar that had hidden it is closed.
        if (!IsWindowVisible(paneWindow))
            ShowWindow(paneWindow, SW_SHOWNORMAL);
        if (list)
            SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        MoveWindow(paneWindow, places.paneX, 0, kPaneWidth, height, TRUE);
        if (list)
            SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    }
    if (list) {
        // Redrawing is off during the move so that the list does not flicker through half-finished
        // states.
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        MoveWindow(list, places.listX, 0, places.listWidth, height, TRUE);
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    }
    host_.RepositionProgress();
    // During a search nothing is refreshed and the old count is kept, so a layout after the search
    // still notices the change.
    if (!host_.DeviceSearchRunning()) {
        RECT listClient{};
        if (list)
            GetClientRect(list, &listClient);
        const int count = ListColumnCount(listClient.right);
        if (host_.ListStyle() != 0 || count != lastColumnCount) {
            // Stored before the refresh, so a layout that happens during it already compares with
            // the new count.
            lastColumnCount = count;
            host_.RefreshContents();
        }
    }
}

int CTaskPane::OnItemClick(int itemId, int reserved)
{
    // the host (and this pane, which it owns) outlives a navigation made by the click
    host_.EnterCall();
    // An exception must neither reach the pane library that called us nor skip LeaveCall. No
    // member is used after LeaveCall.
    try {
        Click(itemId);
    } catch (...) {
    }
    host_.LeaveCall();
    (void)reserved;
    return 1;
}

void CTaskPane::Click(int itemId)
{
    HWND view = host_.ViewWindow();
    SetFocus(view);
    switch (itemId) {
    case kItemDiscovery:
        // The same link searches for devices, lists a remote folder again or searches for
        // services, depending on the level. The searches are posted, so they start only after this
        // click has returned.
        switch (host_.FolderLevel()) {
        case TaskPaneHost::Level::DeviceList:
            PostMessageW(view, WM_COMMAND, VIEWCMD_DEVICE_SEARCH, 0);
            break;
        case TaskPaneHost::Level::RemoteFolder:
            host_.RequestListing();
            break;
        case TaskPaneHost::Level::ServiceList:
            PostMessageW(view, WM_COMMAND, VIEWCMD_SERVICE_SEARCH, 0);
            break;
        default:
            break;
        }
        break;
    case kItemConfiguration:
        PostMessageW(view, WM_COMMAND, VIEWCMD_CONFIGURATION, 0);
        break;
    case kItemDesktop: {
        LPITEMIDLIST desktop = nullptr;
        // The shell allocates this identifier list for the caller, so it is freed once the browse
        // call returns.
        if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop)) && desktop) {
            host_.BrowseObject(desktop, SBSP_SAMEBROWSER);
            CoTaskMemFree(desktop);
        }
        break;
    }
    case kItemMyComputer:
        host_.GoToPath(kMyComputer);
        break;
    case kItemMyDocuments:
        host_.GoToPath(MyDocumentsPath());
        break;
    case kItemNetwork:
        host_.GoToPath(kNetworkConnections);
        break;
    case kItemPrinters:
        host_.GoToPath(kPrinters);
        break;
    case kItemLocalServices:
        if (const CQXExplorerDoc* model = host_.Model()) {
            POSITION at = nullptr;
            // A null position means both the start and the end of the walk, so the test has to
            // come after the step. With no devices the body still runs once, which is why device
            // is checked.
            do {
                CString key;
                CDevice* device = nullptr;
                at = model->GetNextDevice(at, key, device);
                if (device && IsLocalAdapter(device->GetAddress())) {
                    host_.BrowseToDevice(std::wstring(device->GetAddressText()));
                    break;
                }
            } while (at);
        }
        break;
    case kItemExchangeFolder:
        host_.GoToPath(ExchangeFolderPath(host_.InboxPath()));
        break;
    default:
        break;
    }
}

} // namespace btfolder

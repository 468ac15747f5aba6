#include "context_menu.h"

#include "btfolder/folder_menu.h"
#include "btfolder/resource_ids.h"
#include "view_link_window.h"
#include "virtual_folder.h"

#include "seams/prompt.h"

#include <cstring>

namespace btfolder {

namespace {

enum class Send { None, Command, User, Beep, Pair, NameBuffer, Confirm };

struct Command {
    Send send;
    UINT id;         // WM_COMMAND id or WM_USER offset
    LPARAM lParam;
    unsigned refusal; // string shown when the owner is not the view window, 0: dropped
    // A command for the menu's device, which it names to the view (MenuDeviceSlot): the list's
    // selection may have moved or gone under the menu or its box (a search refills the rows).
    bool device = false;
};

// By offset, 0 to 33.
const Command kCommands[] = {
    {Send::Command, 32788, 0, 0, true},
    {Send::Command, 32778, 0, IDS_NO_NEW_FOLDER_OUTSIDE_VIEW},
    {Send::Command, 32780, 0, IDS_NO_NEW_FOLDER_OUTSIDE_VIEW},
    {Send::Command, 32781, 0, IDS_NO_NEW_FOLDER_OUTSIDE_VIEW},
    {Send::Command, 32782, 0, IDS_NO_NEW_FOLDER_OUTSIDE_VIEW},
    {Send::Pair, 1, 0, IDS_NO_PAIR, true},
    {Send::NameBuffer, 4, 0, IDS_NO_PUT_FILE_PUSH},
    {Send::NameBuffer, 5, 0, IDS_NO_PUT_BUSINESS_CARD},
    {Send::NameBuffer, 6, 0, IDS_NO_GET_BUSINESS_CARD},
    {Send::User, 8, 0, IDS_NO_NEW_FOLDER},
    {Send::User, 11, 0, IDS_NO_DELETE_FILE},
    {Send::User, 10, 0, IDS_NO_GET_FILE},
    {Send::User, 9, 0, IDS_NO_PUT_FILE},
    {Send::User, 16, 0, 0},
    {Send::Command, 32793, 0, IDS_NO_FOLDER_BROWSE},
    {Send::Command, 32840, 0, 0},
    {Send::User, 19, 0, 0},
    {Send::Confirm, 32789, 0, 0, true},
    {Send::Beep, 0, 0, 0},
    {Send::Command, 32783, 0, 0},
    {Send::Command, 32783, 1, 0},
    {Send::Command, 32783, 2, 0},
    {Send::Command, 32783, 3, 0},
    {Send::Command, 32784, 0, 0, true},
    {Send::Command, 32786, 0, 0},
    {Send::Command, 32787, 0, 0},
    {Send::Command, 32785, 0, 0},
    {Send::Command, 32790, 0, 0},
    {Send::Command, 32791, 0, 0},
    {Send::Command, 32792, 0, 0},
    {Send::Command, 32796, 0, 0},
    {Send::Command, 32794, 0, IDS_NO_SERVICE_BROWSE, true},
    {Send::Command, 33005, 0, 0},
    {Send::Beep, 0, 0, 0},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == kMenuOffsets + 1, "one row per offset");

constexpr UINT kCheckMainWindow = 32795;
constexpr int kVerbDelete = 17;
constexpr int kVerbNewFolder = 1;

int ViewSubmenuChecked(int listStyle)
{
    switch (listStyle) {
    case 3: return 19;
    case 2: return 20;
    case 0: return 21;
    case 1: return 22;
    default: return -1;
    }
}

void CopyOut(const std::wstring& text, UINT type, CHAR* buffer, UINT size)
{
    if (!buffer || !size)
        return;
    if (type == GCS_VERBW || type == GCS_HELPTEXTW) {
        lstrcpynW(reinterpret_cast<wchar_t*>(buffer), text.c_str(), int(size));
    } else {
        const std::string narrow(text.begin(), text.end());
        lstrcpynA(buffer, narrow.c_str(), int(size));
    }
}

} // namespace

const atl::InterfaceEntry* CContextMenu::Interfaces()
{
    static const atl::InterfaceEntry entries[] = {
        {&IID_IContextMenu, atl::CastTo<CContextMenu, IContextMenu>},
        {nullptr, nullptr},
    };
    return entries;
}

HRESULT CContextMenu::Make(CMyVirtualFolder* folder, HWND owner, const uint8_t* item, void** out)
{
    atl::ComObject<CContextMenu>* menu = nullptr;
    HRESULT hr = atl::ComObject<CContextMenu>::CreateInstance(&menu);
    if (FAILED(hr))
        return hr;
    menu->folder_ = folder;
    static_cast<IShellFolder*>(folder)->AddRef();
    menu->owner_ = owner;
    menu->item_ = item && ElementCount(ViewOf(item)) ? menu->pidls_.Copy(item) : nullptr;
    menu->folderIdentifier_ = menu->pidls_.Copy(folder->OwnIdentifier());
    hr = menu->QueryInterface(IID_IContextMenu, out);
    menu->Release();
    return hr;
}

CContextMenu::~CContextMenu()
{
    if (folder_)
        static_cast<IShellFolder*>(folder_)->Release();
    pidls_.Free(item_);
    pidls_.Free(folderIdentifier_);
}

STDMETHODIMP CContextMenu::QueryContextMenu(HMENU menu, UINT first, UINT firstId, UINT lastId, UINT)
{
    const HRESULT all = MAKE_HRESULT(SEVERITY_SUCCESS, 0, kMenuOffsets);
    const FolderViewState* view = folder_ ? folder_->View() : nullptr;
    if (!view)
        return all;
    if (lastId <= firstId + kMenuOffsets)
        return E_FAIL;

    MenuInputs in;
    const ItemListView own = ViewOf(folderIdentifier_);
    in.level = LevelOfPath(PathText(own));
    in.hasItem = item_ != nullptr;
    const ItemListView item = ViewOf(item_);
    in.itemName = ElementName(item, FirstElement(item));
    in.folderDeviceKey = ElementName(own, FirstElement(own));
    in.doc = State().doc;
    in.view = view;
    in.listing = &State().currentListing;
    const MenuPlan plan = BuildMenuPlan(in);

    UINT position = first;
    for (const MenuEntry& e : plan.entries) {
        if (e.type == MenuEntry::Separator) {
            InsertMenuW(menu, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        } else if (e.type == MenuEntry::ViewSubmenu) {
            HMENU sub = CreatePopupMenu();
            const int checked = ViewSubmenuChecked(view->ListStyle());
            const struct { int offset; unsigned text; } kViews[] = {
                {19, IDS_MENU_LIST}, {20, IDS_MENU_SMALL}, {21, IDS_MENU_LARGE}, {22, IDS_MENU_DETAIL}};
            for (const auto& v : kViews)
                AppendMenuW(sub, MF_STRING | (v.offset == checked ? MF_CHECKED : 0), firstId + v.offset,
                            LoadText(v.text, 64).c_str());
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), LoadText(e.text, 64).c_str());
        } else {
            const UINT at = e.atFront ? 0 : position++;
            InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING, firstId + e.offset, LoadText(e.text, 64).c_str());
            if (e.grayed)
                EnableMenuItem(menu, firstId + e.offset, MF_BYCOMMAND | MF_GRAYED);
            if (e.checked)
                CheckMenuItem(menu, firstId + e.offset, MF_BYCOMMAND | MF_CHECKED);
        }
    }
    if (plan.clearDefault)
        SetMenuDefaultItem(menu, UINT(-1), TRUE);
    return all;
}

bool CContextMenu::IsViewWindow() const
{
    if (!owner_ || !IsWindow(owner_))
        return false;
    wchar_t name[64] = {};
    GetClassNameW(owner_, name, 64);
    // a window of another thread or process is never ours: nothing with an address goes there
    return _wcsicmp(name, LoadText(IDS_VIEW_CLASS).c_str()) == 0 &&
           GetWindowThreadProcessId(owner_, nullptr) == GetCurrentThreadId();
}

STDMETHODIMP CContextMenu::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    if (!info)
        return E_INVALIDARG;
    const bool byNumber = IS_INTRESOURCE(info->lpVerb);
    if (IsViewWindow()) {
        int changed = 0;
        {
            CheckMainWindowSlot slot(&changed);
            SendMessageW(owner_, WM_COMMAND, kCheckMainWindow, reinterpret_cast<LPARAM>(&changed));
        }
        if (changed && !(byNumber && LOWORD(reinterpret_cast<UINT_PTR>(info->lpVerb)) == kVerbNewFolder))
            return S_OK;
    }
    if (!folder_)
        return E_FAIL;
    int offset;
    if (!byNumber) {
        std::string verb = info->lpVerb;
        const auto* ex = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
        if (info->cbSize >= offsetof(CMINVOKECOMMANDINFOEX, lpVerbW) + sizeof ex->lpVerbW &&
            (info->fMask & CMIC_MASK_UNICODE) && ex->lpVerbW) {
            char narrow[MAX_PATH] = {};
            WideCharToMultiByte(CP_THREAD_ACP, 0, ex->lpVerbW, -1, narrow, MAX_PATH, nullptr, nullptr);
            verb = narrow;
        }
        if (verb == "Delete")
            offset = kVerbDelete;
        else if (verb == "New NSEFolder")
            offset = kVerbNewFolder;
        else
            return E_INVALIDARG;
    } else {
        offset = LOWORD(reinterpret_cast<UINT_PTR>(info->lpVerb));
    }
    return Carry(offset);
}

HRESULT CContextMenu::Carry(int offset)
{
    if (offset < 0 || offset > kMenuOffsets)
        return E_INVALIDARG;
    const Command& c = kCommands[offset];
    if (c.send == Send::Beep) {
        MessageBeep(UINT(-1));
        return E_INVALIDARG;
    }
    if (!IsViewWindow()) {
        if (c.refusal)
            seams::PromptMessageBox(nullptr, LoadText(c.refusal).c_str(), LoadText(IDS_ERROR).c_str(), MB_OK);
        return S_OK;
    }
    const ItemListView item = ViewOf(item_);
    const std::wstring name = ElementName(item, FirstElement(item));
    // a background menu has no device to act on
    if (c.device && !item_)
        return S_OK;
    // a device command names the menu's device to the send itself (a menu opened inside a box
    // meanwhile names its own)
    auto send = [&](UINT message) {
        if (!c.device) {
            SendMessageW(owner_, message, message == WM_COMMAND ? c.id : 0, c.lParam);
            return;
        }
        const MenuDeviceSlot named(&name);
        SendMessageW(owner_, message, message == WM_COMMAND ? c.id : 0, reinterpret_cast<LPARAM>(&name));
    };
    switch (c.send) {
    case Send::Command:
        send(WM_COMMAND);
        break;
    case Send::User:
        SendMessageW(owner_, WM_USER + c.id, 0, 0);
        break;
    case Send::Pair:
        if (CDevice* device = State().doc ? State().doc->GetDevice(name.c_str()) : nullptr) {
            device->trusted = 0;
            send(WM_USER + c.id);
        }
        break;
    case Send::NameBuffer:
        if (item_) {
            wchar_t buffer[kNameUnits] = {};
            lstrcpynW(buffer, name.c_str(), int(kNameUnits));
            SendMessageW(owner_, WM_USER + c.id, 0, reinterpret_cast<LPARAM>(buffer));
        }
        break;
    case Send::Confirm:
        // the box leaves Explorer usable: the view window is checked again once it is answered
        if (seams::PromptMessageBox(nullptr, LoadText(IDS_CONFIRM_DELETE).c_str(), LoadText(IDS_NOTICE).c_str(),
                                    MB_ICONWARNING | MB_OKCANCEL) == IDOK &&
            IsViewWindow())
            send(WM_COMMAND);
        break;
    default:
        break;
    }
    return S_OK;
}

STDMETHODIMP CContextMenu::GetCommandString(UINT_PTR offset, UINT type, UINT*, CHAR* buffer, UINT size)
{
    if (type == GCS_VALIDATEW)
        return S_OK;
    const bool verb = type == GCS_VERBA || type == GCS_VERBW;
    const bool help = type == GCS_HELPTEXTA || type == GCS_HELPTEXTW;
    if (!verb && !help)
        return E_INVALIDARG;
    if (offset == UINT_PTR(kVerbDelete))
        CopyOut(verb ? L"Delete" : L"Delete current object in BtFolderView NSE", type, buffer, size);
    else if (offset == UINT_PTR(kVerbNewFolder))
        CopyOut(verb ? L"Create NSEFolder" : L"Create a new folder object in BtFolderView NSE", type, buffer, size);
    else
        return E_INVALIDARG;
    return S_OK;
}

void RefreshExplorerViews(HWND leaveOut)
{
    struct Walk {
        HWND leaveOut;
        static BOOL CALLBACK Visit(HWND window, LPARAM context)
        {
            const Walk* walk = reinterpret_cast<const Walk*>(context);
            wchar_t name[261] = {};
            GetClassNameW(window, name, 261);
            if (wcscmp(name, L"ExploreWClass") != 0 && wcscmp(name, L"CabinetWClass") != 0)
                return TRUE;
            HWND view = FindWindowExW(window, nullptr, L"NSFViewClass", nullptr);
            if (view && view != walk->leaveOut) {
                DWORD_PTR answer = 0;
                // a hung view is left behind rather than holding up the broadcast
                SendMessageTimeoutW(view, WM_COMMAND, 710, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, 2000, &answer);
            }
            return TRUE;
        }
    } walk{leaveOut};
    for (int attempt = 0; attempt < 3; ++attempt)
        if (EnumWindows(Walk::Visit, reinterpret_cast<LPARAM>(&walk)))
            break;
}

} // namespace btfolder

// Filling the view's list: the devices at the root (updated in place), a device's services,
// a remote folder's entries.
#include "nsf_shell_view.h"

#include "btfolder/icon_numbers.h"
#include "btfolder/remote_texts.h"
#include "btfolder/resource_ids.h"
#include "folder_module.h"
#include "shell_texts.h"
#include "virtual_folder.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>
#include <map>

namespace btfolder {

namespace {

constexpr int kRemoteFolderImage = 225;
constexpr int kNoExtensionImage = 9;

// Extension icons join the module's image lists once per system image, whatever the views: many
// extensions share one icon, and a peer's listing of ever new extensions must not grow the lists
// (which live as long as Explorer) without end.
constexpr size_t kMaxExtensionImages = 256;
// Extensions already looked up; past this many each new one is asked of the shell again.
constexpr size_t kMaxKnownExtensions = 1024;

std::map<std::wstring, int>& ExtensionImages()
{
    static std::map<std::wstring, int> images;
    return images;
}
// The shell's system image index -> the index of its copy in the module's lists.
std::map<int, int>& SystemImages()
{
    static std::map<int, int> images;
    return images;
}

std::wstring ItemText(HWND list, int index, int column)
{
    wchar_t text[261] = {};
    ListView_GetItemText(list, index, column, text, 261);
    return text;
}

void SetText(HWND list, int index, int column, const std::wstring& text)
{
    ListView_SetItemText(list, index, column, const_cast<wchar_t*>(text.c_str()));
}

void SetTextIfChanged(HWND list, int index, int column, const std::wstring& text)
{
    if (ItemText(list, index, column) != text)
        SetText(list, index, column, text);
}

void SetHeader(HWND list, int column, const std::wstring& text, bool right)
{
    LVCOLUMNW header{};
    header.mask = LVCF_TEXT | LVCF_FMT;
    header.fmt = right ? LVCFMT_RIGHT : LVCFMT_LEFT;
    header.pszText = const_cast<wchar_t*>(text.c_str());
    ListView_SetColumn(list, column, &header);
}

// The address of a device row, empty for any other row.
std::wstring DeviceKeyOfRow(HWND list, int index)
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    const auto* data = ListView_GetItem(list, &item) ? reinterpret_cast<const ListItemData*>(item.lParam) : nullptr;
    return data && data->device ? static_cast<const wchar_t*>(data->device->addressText) : L"";
}

class Redraw {
public:
    explicit Redraw(HWND list) : list_(list) { SendMessageW(list_, WM_SETREDRAW, FALSE, 0); }
    ~Redraw() { SendMessageW(list_, WM_SETREDRAW, TRUE, 0); }

private:
    HWND list_;
};

} // namespace

HRESULT CNSFShellView::FillList()
{
    if (!list_)
        return E_FAIL;
    Redraw redraw(list_);
    if (!location_)
        return FillRoot();
    if (FileTransferLevel())
        return FillRemoteFolder();
    return FillDeviceFolder();
}

std::wstring CNSFShellView::FitLabel(const std::wstring& text)
{
    HDC dc = GetDC(list_);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0)));
    const std::wstring fitted = ShortenToWidth(text, kLargeLabelPixels, [dc](const std::wstring& t) {
        SIZE size{};
        GetTextExtentPoint32W(dc, t.c_str(), int(t.size()), &size);
        return int(size.cx);
    });
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
    return fitted;
}

int CNSFShellView::AddRow(const RowTexts& row, ListItemData* data, bool place)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list_);
    item.pszText = const_cast<wchar_t*>(row.label.c_str());
    item.iImage = row.image;
    item.lParam = reinterpret_cast<LPARAM>(data);
    const int index = ListView_InsertItem(list_, &item);
    if (index < 0)
        return index;
    SetText(list_, index, 1, row.column1);
    SetText(list_, index, 2, row.column2);
    SetText(list_, index, 3, row.column3);
    if (place && listStyle_ == LISTSTYLE_LARGE) {
        RECT client{};
        GetClientRect(list_, &client);
        int x = 0, y = 0;
        GridPosition(index, client.right, x, y);
        POINT now{};
        if (!ListView_GetItemPosition(list_, index, &now) || now.x != x || now.y != y)
            ListView_SetItemPosition32(list_, index, x, y);
    }
    return index;
}

void CNSFShellView::UpdateRow(int index, const RowTexts& row)
{
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    ListView_GetItem(list_, &item);
    if (ItemText(list_, index, 0) != row.label)
        SetText(list_, index, 0, row.label);
    if (item.iImage != row.image) {
        item.iImage = row.image;
        ListView_SetItem(list_, &item);
    }
    SetTextIfChanged(list_, index, 1, row.column1);
    SetTextIfChanged(list_, index, 3, row.column3);
    SetTextIfChanged(list_, index, 2, row.column2);
    if (listStyle_ == LISTSTYLE_LARGE) {
        RECT client{};
        GetClientRect(list_, &client);
        int x = 0, y = 0;
        GridPosition(index, client.right, x, y);
        POINT now{};
        if (!ListView_GetItemPosition(list_, index, &now) || now.x != x || now.y != y)
            ListView_SetItemPosition32(list_, index, x, y);
    }
}

void CNSFShellView::NotifyItem(LONG event, const uint8_t* element)
{
    const auto* root = reinterpret_cast<PCIDLIST_ABSOLUTE>(_Module.rootIdentifier);
    if (!root || !element)
        return;
    PIDLIST_ABSOLUTE parent = location_ ? ILCombine(root, reinterpret_cast<PCUIDLIST_RELATIVE>(location_)) : ILClone(root);
    PIDLIST_ABSOLUTE item = parent ? ILCombine(parent, reinterpret_cast<PCUIDLIST_RELATIVE>(element)) : nullptr;
    if (item)
        SHChangeNotify(event, SHCNF_IDLIST | SHCNF_FLUSH | SHCNF_FLUSHNOWAIT, item, nullptr);
    if (parent)
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST | SHCNF_FLUSH | SHCNF_FLUSHNOWAIT, parent, nullptr);
    ILFree(item);
    ILFree(parent);
}

int CNSFShellView::ExtensionImage(const std::wstring& name)
{
    const wchar_t* extension = PathFindExtensionW(name.c_str());
    if (!extension || !*extension)
        return kNoExtensionImage;
    std::map<std::wstring, int>& known = ExtensionImages();
    const auto found = known.find(extension);
    if (found != known.end())
        return found->second;
    int index = kNoExtensionImage;
    SHFILEINFOW info{};
    if (SHGetFileInfoW(extension, FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES)) {
        std::map<int, int>& system = SystemImages();
        const auto copied = system.find(info.iIcon);
        if (copied != system.end()) {
            index = copied->second;
        } else if (system.size() < kMaxExtensionImages) {
            const int systemIndex = info.iIcon;
            info = {};
            if (SHGetFileInfoW(extension, FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) &&
                info.hIcon) {
                const int added = ImageList_AddIcon(_Module.imageLists.large, info.hIcon);
                ImageList_AddIcon(_Module.imageLists.small, info.hIcon);
                DestroyIcon(info.hIcon);
                if (added >= 0)
                    index = added;
            }
            system[systemIndex] = index;
        }
    }
    if (known.size() < kMaxKnownExtensions)
        known[extension] = index;
    return index;
}

HRESULT CNSFShellView::FillRoot()
{
    ModuleState& s = State();
    const std::wstring kept = link_->rememberedDeviceKey;
    showsDevices_ = true;
    if (!s.doc)
        return S_OK;
    // rows are reused by position: the selection (which a device command will act on, perhaps
    // from a menu open meanwhile) follows its devices, never the positions
    std::map<std::wstring, UINT> states;
    for (int i = -1; (i = ListView_GetNextItem(list_, i, LVNI_SELECTED)) >= 0;) {
        const std::wstring key = DeviceKeyOfRow(list_, i);
        if (!key.empty())
            states[key] = ListView_GetItemState(list_, i, LVIS_SELECTED | LVIS_FOCUSED);
    }
    const bool sorted = listStyle_ == LISTSTYLE_DETAILS || listStyle_ == LISTSTYLE_LIST;
    const ResourceTexts texts;
    const std::vector<CDevice*> devices = SortDevices(*s.doc, s.deviceOrderKey, s.deviceOrderAscending, sorted, texts);
    int left = ListView_GetItemCount(list_);
    int p = 0;
    static const uint8_t zero[6] = {};
    for (CDevice* device : devices) {
        if (std::memcmp(device->address, zero, 6) == 0)
            continue;
        RowTexts row = DeviceRow(*device, texts);
        if (listStyle_ == LISTSTYLE_LARGE)
            row.label = FitLabel(row.label);
        uint8_t* element = folder_->Pidls().CreateElement(kKindContainer, static_cast<const wchar_t*>(device->addressText));
        if (left == 0) {
            auto* data = new (std::nothrow) ListItemData{element, nullptr, nullptr, 1, {}, {}};
            // an item whose data cannot be made is left out; the others still come
            if (!data || !data->KeepCopies(device, nullptr)) {
                folder_->Pidls().Free(element);
                delete data;
                continue;
            }
            if (AddRow(row, data, true) < 0) {
                folder_->Pidls().Free(element);
                delete data;
                continue;
            }
            NotifyItem(SHCNE_MKDIR, element);
        } else {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = p;
            ListView_GetItem(list_, &item);
            if (auto* data = reinterpret_cast<ListItemData*>(item.lParam)) {
                if (data->identifier)
                    folder_->Pidls().Free(data->identifier);
                *data = {element, nullptr, nullptr, 1, {}, {}};
                data->KeepCopies(device, nullptr);
            } else {
                folder_->Pidls().Free(element);
            }
            UpdateRow(p, row);
            --left;
        }
        ++p;
    }
    for (int i = ListView_GetItemCount(list_) - 1; i >= p; --i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (ListView_GetItem(list_, &item) && item.lParam) {
            auto* data = reinterpret_cast<ListItemData*>(item.lParam);
            if (data->identifier)
                folder_->Pidls().Free(data->identifier);
            delete data;
        }
        ListView_DeleteItem(list_, i);
    }
    if (states.empty()) {
        SelectRowByAddress(kept);
        return S_OK;
    }
    // a selected device that has gone leaves nothing selected
    for (int i = 0; i < ListView_GetItemCount(list_); ++i) {
        const auto found = states.find(DeviceKeyOfRow(list_, i));
        ListView_SetItemState(list_, i, found != states.end() ? found->second : 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
    return S_OK;
}

void CNSFShellView::SelectRowByAddress(const std::wstring& addressText)
{
    if (addressText.empty())
        return;
    for (int i = 0; i < ListView_GetItemCount(list_); ++i)
        if (ItemText(list_, i, 1) == addressText) {
            ListView_SetItemState(list_, i, LVIS_SELECTED, LVIS_SELECTED);
            return;
        }
}

int CNSFShellView::RowOfAddress(const std::wstring& addressText) const
{
    if (addressText.empty() || !list_)
        return -1;
    for (int i = 0; i < ListView_GetItemCount(list_); ++i)
        if (DeviceKeyOfRow(list_, i) == addressText)
            return i;
    return -1;
}

std::wstring CNSFShellView::SelectedServiceName() const
{
    const ListItemData* item = FirstSelectedItem();
    return item && item->service && item->identifier ? CPidlMgr::GetName(item->identifier) : std::wstring();
}

void CNSFShellView::SelectRowByName(const std::wstring& name)
{
    if (name.empty())
        return;
    for (int i = 0; i < ListView_GetItemCount(list_); ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        const auto* data = ListView_GetItem(list_, &item) ? reinterpret_cast<const ListItemData*>(item.lParam) : nullptr;
        if (data && data->identifier && CPidlMgr::GetName(data->identifier) == name) {
            ListView_SetItemState(list_, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            return;
        }
    }
}

HRESULT CNSFShellView::FillDeviceFolder()
{
    ModuleState& s = State();
    showsDevices_ = false;
    CDevice* device = s.doc ? s.doc->GetDevice(FolderText().c_str()) : nullptr;
    if (!device) {
        RequestRoot();
        return 1;
    }
    const bool local = LocalServiceLevel();
    const ResourceTexts texts;
    if (local) {
        SetHeader(list_, 1, texts.Text(IDS_STATUS), false);
        ListView_SetColumnWidth(list_, 0, 250);
        ListView_SetColumnWidth(list_, 1, 100);
        SetHeader(list_, 2, texts.Text(IDS_COLUMN_REMOTE_NAME), false);
        ListView_SetColumnWidth(list_, 2, 250);
        ListView_DeleteColumn(list_, 3);
    }
    for (POSITION at = device->GetFirstServicePosition(); at;) {
        CService* service = device->GetNextService(at);
        const std::wstring name =
            std::wstring(static_cast<const wchar_t*>(service->typeText)) + L"@" + std::to_wstring(service->serviceClass);
        uint8_t* element =
            folder_->Pidls().CreateElement(service->serviceClass == 0x1106 ? kKindContainer : kKindLeaf, name);
        auto* data = new (std::nothrow) ListItemData{element, nullptr, nullptr, 0, {}, {}};
        if (!data || !data->KeepCopies(device, service)) {
            folder_->Pidls().Free(element);
            delete data;
            continue;
        }
        if (AddRow(ServiceRow(*service, local, listStyle_ == LISTSTYLE_LARGE, texts), data, false) < 0) {
            folder_->Pidls().Free(element);
            delete data;
            continue;
        }
        NotifyItem(SHCNE_MKDIR, element);
    }
    return S_OK;
}

HRESULT CNSFShellView::FillRemoteFolder()
{
    ModuleState& s = State();
    const ResourceTexts texts;
    SetHeader(list_, 1, texts.Text(IDS_COLUMN_SIZE), true);
    SetHeader(list_, 3, texts.Text(IDS_COLUMN_DATE), true);
    const RemoteListing listing = s.currentListing;
    for (const RemoteEntry* entry : SortRemoteEntries(listing, s.remoteOrderKey, s.remoteOrderDirection)) {
        uint8_t* element = folder_->Pidls().CreateElement(entry->isFolder ? kKindContainer : kKindLeaf, entry->name);
        auto* data = new (std::nothrow) ListItemData{element, nullptr, nullptr, 1, {}, {}};
        if (!data) {
            folder_->Pidls().Free(element);
            continue;
        }
        RowTexts row;
        row.label = entry->name.substr(0, 260);
        if (listStyle_ == LISTSTYLE_LARGE)
            row.label = FitLabel(row.label);
        row.column2 = GetRemoteTypeText(entry->name, entry->isFolder);
        row.image = row.column2 == L"Folder" ? kRemoteFolderImage : ExtensionImage(entry->name);
        if (row.column2 != L"Folder")
            row.column1 = FormatRemoteSize(entry->size);
        row.column3 = FormatRemoteDate(entry->date, entry->time);
        if (AddRow(row, data, true) < 0) {
            folder_->Pidls().Free(element);
            delete data;
            continue;
        }
        NotifyItem(SHCNE_MKDIR, element);
    }
    return S_OK;
}

} // namespace btfolder

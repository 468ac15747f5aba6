#include "qx_views.h"

#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "stack/device_states.h"

#include <vector>

namespace {

struct FolderLabel {
    DWORD key;
    UINT text;
};
// the folders in the tree's order
const FolderLabel kFolders[] = {{0x400, IDS_FOLDER_AUDIO},      {0x100, IDS_FOLDER_COMPUTERS},
                                {0x200, IDS_FOLDER_PHONES},     {0x300, IDS_FOLDER_LAN},
                                {0x500, IDS_FOLDER_PERIPHERAL}, {0x600, IDS_FOLDER_IMAGING},
                                {0x1F00, IDS_FOLDER_MISCELLANEOUS}};

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CQXExplorerDoc* ViewDocument(CView& view) { return DYNAMIC_DOWNCAST(CQXExplorerDoc, view.GetDocument()); }

// The devices of the document that a view may show (not the one going away).
std::vector<CDevice*> ShownDevices(CQXExplorerDoc& doc, CDevice* removing)
{
    std::vector<CDevice*> devices;
    ForEachDevice(doc, [&](CDevice& device) {
        if (&device != removing && device.PassesViewFilter())
            devices.push_back(&device);
    });
    return devices;
}

} // namespace

UINT DeviceOverlayState(const CDevice& device)
{
    if (device.m_dwFlags & DEVFLAG_CONNECTED)
        return INDEXTOOVERLAYMASK(1);
    if (device.m_dwFlags & DEVFLAG_IN_RANGE)
        return INDEXTOOVERLAYMASK(2);
    return 0;
}

DWORD CQXDeviceTreeView::FolderKey(DWORD classOfDevice)
{
    const DWORD major = classOfDevice & 0x1F00;
    return major >= 0x100 && major <= 0x600 ? major : 0x1F00;
}

BOOL CQXDeviceTreeView::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style |= WS_VISIBLE | WS_CHILD | WS_BORDER | TVS_HASBUTTONS | TVS_SHOWSELALWAYS;
    cs.lpszName = L"QXE_TREEVIEW_WINODW";
    return CTreeView::PreCreateWindow(cs);
}

void CQXDeviceTreeView::OnInitialUpdate() { OnUpdate(nullptr, HINT_FILTER_CHANGED, nullptr); }

void CQXDeviceTreeView::OnUpdate(CView*, LPARAM lHint, CObject* pHint)
{
    if (lHint == HINT_SERVICE_ADDED || lHint == HINT_SERVICE_CHANGED || lHint == HINT_FOLDER_SELECTED)
        return;
    CTreeCtrl& tree = GetTreeCtrl();
    if (!m_hRoot) {
        // the folders come first, whichever update arrives first
        tree.DeleteAllItems();
        m_hRoot = tree.InsertItem(LoadText(IDS_TREE_ROOT));
        for (const FolderLabel& folder : kFolders)
            m_folders[folder.key] = tree.InsertItem(LoadText(folder.text), m_hRoot);
        tree.Expand(m_hRoot, TVE_EXPAND);
    }
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (!doc)
        return;
    CDevice* removing = lHint == HINT_DEVICE_REMOVING ? static_cast<CDevice*>(pHint) : nullptr;
    std::map<CDevice*, HTREEITEM> kept;
    const std::vector<CDevice*> shown = ShownDevices(*doc, removing);
    std::map<CDevice*, bool> wanted;
    for (CDevice* device : shown)
        wanted[device] = true;
    // items of devices gone, filtered out or moved to another folder go; the rest are kept
    for (const auto& folder : m_folders) {
        for (HTREEITEM child = tree.GetChildItem(folder.second); child;) {
            const HTREEITEM next = tree.GetNextSiblingItem(child);
            auto* device = reinterpret_cast<CDevice*>(tree.GetItemData(child));
            if (!wanted.count(device) || FolderKey(device->m_dwClassOfDevice) != folder.first)
                tree.DeleteItem(child);
            else
                kept[device] = child;
            child = next;
        }
    }
    m_items.clear();
    for (CDevice* device : shown) {
        HTREEITEM item = kept.count(device) ? kept[device] : nullptr;
        if (!item) {
            item = tree.InsertItem(device->m_strDisplayName, m_folders[FolderKey(device->m_dwClassOfDevice)]);
            tree.SetItemData(item, DWORD_PTR(device));
            tree.EnsureVisible(item);
        } else if (tree.GetItemText(item) != device->m_strDisplayName) {
            tree.SetItemText(item, device->m_strDisplayName);
        }
        tree.SetItemState(item, DeviceOverlayState(*device), TVIS_OVERLAYMASK);
        m_items[device] = item;
    }
}

void CQXDeviceTreeView::ShowDevice(CDevice* device)
{
    auto found = m_items.find(device);
    GetTreeCtrl().SelectItem(found != m_items.end() ? found->second : m_hRoot);
}

BOOL CQXDeviceListView::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style |= WS_VISIBLE | WS_CHILD | WS_BORDER | LVS_REPORT | LVS_SHAREIMAGELISTS;
    return CListView::PreCreateWindow(cs);
}

void CQXDeviceListView::OnInitialUpdate() { OnUpdate(nullptr, HINT_FILTER_CHANGED, nullptr); }

void CQXDeviceListView::AddColumns()
{
    CListCtrl& list = GetListCtrl();
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    {
        // 3/2 of each header text's width, the status column its own
        auto width = [&](const CString& text, int num, int den) {
            return int(list.SendMessage(LVM_GETSTRINGWIDTHW, 0, LPARAM(text.GetString()))) * num / den + 12;
        };
        int column = 0;
        for (UINT id : {IDS_COLUMN_DEVICE_NAME, IDS_COLUMN_DEVICE_ADDRESS, IDS_COLUMN_DEVICE_TYPE}) {
            const CString text = LoadText(id);
            list.InsertColumn(column++, text, LVCFMT_LEFT, width(text, 3, 2));
        }
        const CString status = LoadText(IDS_COLUMN_DEVICE_STATUS);
        list.InsertColumn(column, status, LVCFMT_LEFT, width(status, 1, 1));
    }
}

void CQXDeviceListView::OnUpdate(CView*, LPARAM lHint, CObject* pHint)
{
    if (lHint == HINT_SERVICE_ADDED || lHint == HINT_SERVICE_CHANGED)
        return;
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (!doc)
        return;
    if (!m_bColumns) {
        m_bColumns = true;
        AddColumns();
    }
    CDevice* removing = lHint == HINT_DEVICE_REMOVING ? static_cast<CDevice*>(pHint) : nullptr;
    const DWORD folder = doc->GetSelectedFolder();
    std::map<CDevice*, bool> wanted;
    std::vector<CDevice*> order;
    for (CDevice* device : ShownDevices(*doc, removing))
        if (device->MatchesMajorClass(folder)) {
            wanted[device] = true;
            order.push_back(device);
        }
    CListCtrl& list = GetListCtrl();
    std::map<CDevice*, int> listed;
    for (int i = list.GetItemCount() - 1; i >= 0; --i) {
        auto* device = reinterpret_cast<CDevice*>(list.GetItemData(i));
        if (!wanted.count(device))
            list.DeleteItem(i);
    }
    for (int i = 0; i < list.GetItemCount(); ++i)
        listed[reinterpret_cast<CDevice*>(list.GetItemData(i))] = i;
    for (CDevice* device : order) {
        int item = listed.count(device) ? listed[device] : -1;
        if (item < 0) {
            item = list.InsertItem(list.GetItemCount(), device->m_strDisplayName);
            list.SetItemData(item, DWORD_PTR(device));
        } else {
            list.SetItemText(item, 0, device->m_strDisplayName);
        }
        list.SetItemText(item, 1, device->m_strAddress);
        list.SetItemText(item, 2, device->GetDeviceTypeText());
        list.SetItemText(item, 3, device->GetStatusText());
        list.SetItemState(item, DeviceOverlayState(*device), LVIS_OVERLAYMASK);
    }
}

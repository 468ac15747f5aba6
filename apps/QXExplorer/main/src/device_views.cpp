#include "qx_views.h"

#include "btcoreapi/app_debug.h"
#include "device_labels.h"
#include "qx_explorer_doc.h"
#include "qx_image_lists.h"
#include "qx_resource_ids.h"
#include "qx_service_maps.h"
#include "stack/device_states.h"
#include "view_menus.h"
#include "view_styles.h"

#include <vector>

#include <windowsx.h>

namespace {

// Posted to the tree by a rebuild that took its highlighted item: the document hears of the
// new one outside the update, whose views it may switch.
const UINT WM_TREE_SELECTION_MOVED = WM_APP + 1;

} // namespace

BEGIN_MESSAGE_MAP(CQXDeviceTreeView, CTreeView)
    ON_NOTIFY_REFLECT(TVN_SELCHANGEDW, &CQXDeviceTreeView::OnSelChanged)
    ON_NOTIFY_REFLECT(TVN_GETDISPINFOW, &CQXDeviceTreeView::OnGetDispInfo)
    ON_NOTIFY_REFLECT(NM_RCLICK, &CQXDeviceTreeView::OnRightClick)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CQXDeviceTreeView::OnDoubleClick)
    ON_WM_DESTROY()
    ON_COMMAND(ID_TREE_DELETE_DEVICE, &CQXDeviceTreeView::OnDeleteDevice)
    ON_UPDATE_COMMAND_UI(ID_TREE_DELETE_DEVICE, &CQXDeviceTreeView::OnUpdateDeleteDevice)
    ON_MESSAGE(WM_TREE_SELECTION_MOVED, &CQXDeviceTreeView::OnSelectionMoved)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQXDeviceListView, CListView)
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &CQXDeviceListView::OnItemChanged)
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CQXDeviceListView::OnGetDispInfo)
    ON_NOTIFY_REFLECT(NM_RCLICK, &CQXDeviceListView::OnRightClick)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CQXDeviceListView::OnDoubleClick)
    ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CQXDeviceListView::OnColumnClick)
    ON_WM_ERASEBKGND()
    ON_COMMAND_RANGE(ID_VIEW_SMALLICON, ID_VIEW_DETAILS, &CQXDeviceListView::OnViewStyle)
    ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_SMALLICON, ID_VIEW_DETAILS, &CQXDeviceListView::OnUpdateViewStyle)
END_MESSAGE_MAP()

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

int DeviceImageOf(DWORD classOfDevice)
{
    const int misc = GetDeviceImageIndex(0x1F00);
    const int image = GetDeviceImageIndex(classOfDevice & 0x1FFC);
    return image != misc ? image : GetDeviceImageIndex(classOfDevice & 0x1F00);
}

// The item's device when the document still holds it.
CDevice* DocumentDevice(CView& view, LPARAM data)
{
    CQXExplorerDoc* doc = ViewDocument(view);
    auto* device = reinterpret_cast<CDevice*>(data);
    return device && doc && doc->ContainsDevice(device) ? device : nullptr;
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

// A hint that names the device whose state or presence alone changed.
static CDevice* DeviceOfHint(LPARAM hint, CObject* object)
{
    return hint == HINT_DEVICE_ADDED || hint == HINT_DEVICE_STATE ? DYNAMIC_DOWNCAST(CDevice, object) : nullptr;
}

void CQXDeviceTreeView::MakeFolders()
{
    if (m_hRoot)
        return;
    // the folders come first, whichever update arrives first
    CTreeCtrl& tree = GetTreeCtrl();
    tree.DeleteAllItems();
    tree.SetImageList(&CQXImageLists::m_largeDevices, TVSIL_NORMAL);
    const int rootImage = GetDeviceImageIndex(0x10000000);
    m_hRoot = tree.InsertItem(LoadText(IDS_TREE_ROOT), rootImage, rootImage);
    for (const FolderLabel& folder : kFolders) {
        const int image = DeviceImageOf(folder.key);
        m_folders[folder.key] = tree.InsertItem(LoadText(folder.text), image, image, m_hRoot);
    }
    tree.Expand(m_hRoot, TVE_EXPAND);
}

HTREEITEM CQXDeviceTreeView::InsertDevice(CDevice* device)
{
    // text and images on demand
    TVINSERTSTRUCTW insert = {};
    insert.hParent = m_folders[FolderKey(device->m_dwClassOfDevice)];
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = I_IMAGECALLBACK;
    insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.lParam = LPARAM(device);
    insert.item.stateMask = TVIS_OVERLAYMASK;
    insert.item.state = DeviceOverlayState(*device);
    CTreeCtrl& tree = GetTreeCtrl();
    const HTREEITEM item = HTREEITEM(tree.SendMessage(TVM_INSERTITEMW, 0, LPARAM(&insert)));
    tree.EnsureVisible(item);
    return item;
}

void CQXDeviceTreeView::RefreshDevice(CDevice* device, bool shown)
{
    CTreeCtrl& tree = GetTreeCtrl();
    auto found = m_items.find(device);
    if (found != m_items.end() &&
        (!shown || tree.GetParentItem(found->second) != m_folders[FolderKey(device->m_dwClassOfDevice)])) {
        tree.DeleteItem(found->second);
        m_items.erase(found);
        found = m_items.end();
    }
    if (!shown)
        return;
    if (found != m_items.end())
        tree.SetItemState(found->second, DeviceOverlayState(*device), TVIS_OVERLAYMASK);
    else
        m_items[device] = InsertDevice(device);
}

void CQXDeviceTreeView::OnUpdate(CView*, LPARAM lHint, CObject* pHint)
{
    if (lHint == HINT_SERVICE_ADDED || lHint == HINT_SERVICE_CHANGED || lHint == HINT_FOLDER_SELECTED)
        return;
    CTreeCtrl& tree = GetTreeCtrl();
    m_bUpdating = true;
    MakeFolders();
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (!doc) {
        m_bUpdating = false;
        return;
    }
    const HTREEITEM selectedBefore = tree.GetSelectedItem();
    CDevice* const highlighted = DeviceOf(selectedBefore);
    // one device changed: its item ends as the rebuild below would leave it
    if (CDevice* changed = DeviceOfHint(lHint, pHint)) {
        RefreshDevice(changed, doc->ContainsDevice(changed) && changed->PassesViewFilter());
        KeepSelection(highlighted, selectedBefore);
        m_bUpdating = false;
        return;
    }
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
        if (!item)
            item = InsertDevice(device);
        else
            tree.SetItemState(item, DeviceOverlayState(*device), TVIS_OVERLAYMASK);
        m_items[device] = item;
    }
    KeepSelection(highlighted, selectedBefore);
    tree.Invalidate();
    m_bUpdating = false;
}

void CQXDeviceTreeView::KeepSelection(CDevice* before, HTREEITEM beforeItem)
{
    CTreeCtrl& tree = GetTreeCtrl();
    const HTREEITEM now = tree.GetSelectedItem();
    if (before) {
        const auto kept = m_items.find(before);
        if (kept != m_items.end()) {
            if (now != kept->second)
                tree.SelectItem(kept->second);
            return;
        }
    } else if (now == beforeItem) {
        return;
    }
    PostMessage(WM_TREE_SELECTION_MOVED);
}

LRESULT CQXDeviceTreeView::OnSelectionMoved(WPARAM, LPARAM)
{
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (m_bUpdating || !doc)
        return 0;
    const HTREEITEM item = GetTreeCtrl().GetSelectedItem();
    CDevice* device = DeviceOf(item);
    if (!device || device != doc->GetSelectedDevice())
        SelectInDocument(item);
    return 0;
}

void CQXDeviceTreeView::SelectInDocument(HTREEITEM item)
{
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (!doc)
        return;
    if (CDevice* device = DeviceOf(item)) {
        doc->SelectDevice(device, this);
        return;
    }
    DWORD key = 0;
    for (const auto& folder : m_folders)
        if (folder.second == item)
            key = folder.first;
    doc->SelectFolder(key);
}

CDevice* CQXDeviceTreeView::DeviceOf(HTREEITEM item)
{
    if (!item)
        return nullptr;
    auto* device = reinterpret_cast<CDevice*>(GetTreeCtrl().GetItemData(item));
    return device && m_items.count(device) ? device : nullptr;
}

void CQXDeviceTreeView::ShowDevice(CDevice* device)
{
    auto found = m_items.find(device);
    GetTreeCtrl().SelectItem(found != m_items.end() ? found->second : m_hRoot);
}

void CQXDeviceTreeView::OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (m_bUpdating || !doc)
        return;
    const HTREEITEM item = reinterpret_cast<NMTREEVIEWW*>(pNMHDR)->itemNew.hItem;
    if (item)
        SelectInDocument(item);
}

void CQXDeviceTreeView::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    auto* info = reinterpret_cast<NMTVDISPINFOW*>(pNMHDR);
    CDevice* device = DeviceOf(info->item.hItem);
    if (!device)
        return;
    if ((info->item.mask & TVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0)
        lstrcpynW(info->item.pszText, device->m_strDisplayName.GetString(), info->item.cchTextMax);
    if (info->item.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE))
        info->item.iImage = info->item.iSelectedImage = DeviceImageOf(device->m_dwClassOfDevice);
}

void CQXDeviceTreeView::OnRightClick(NMHDR*, LRESULT* pResult)
{
    *pResult = 1;
    CTreeCtrl& tree = GetTreeCtrl();
    const DWORD at = ::GetMessagePos();
    TVHITTESTINFO hit = {};
    hit.pt = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    ::ScreenToClient(tree.m_hWnd, &hit.pt);
    const HTREEITEM item = HTREEITEM(tree.SendMessage(TVM_HITTEST, 0, LPARAM(&hit)));
    if (!item)
        return;
    tree.SelectItem(item);
    if (CDevice* device = DeviceOf(item))
        TrackViewMenu(BuildDeviceMenu(device), MenuTarget(*device));
}

void CQXDeviceTreeView::OnDoubleClick(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    if (DeviceOf(GetTreeCtrl().GetSelectedItem()))
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_COMMAND, ID_DEVICE_DISPLAY_SERVICES, LPARAM(m_hWnd));
}

void CQXDeviceTreeView::OnDestroy()
{
    m_bUpdating = true;
    GetTreeCtrl().DeleteAllItems();
    m_items.clear();
    m_folders.clear();
    m_hRoot = nullptr;
    CTreeView::OnDestroy();
}

void CQXDeviceTreeView::OnDeleteDevice()
{
    CTreeCtrl& tree = GetTreeCtrl();
    const HTREEITEM item = tree.GetSelectedItem();
    CDevice* device = DeviceOf(item);
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (!device || !doc)
        return;
    doc->RemoveDevice(device);
    if (m_items.count(device)) {
        m_items.erase(device);
        tree.DeleteItem(item);
    }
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
    list.SetImageList(&CQXImageLists::m_smallDevices, LVSIL_SMALL);
    list.SetImageList(&CQXImageLists::m_largeDevices, LVSIL_NORMAL);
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

CDevice* CQXDeviceListView::DeviceAt(int item)
{
    if (item < 0 || item >= GetListCtrl().GetItemCount())
        return nullptr;
    return DocumentDevice(*this, LPARAM(GetListCtrl().GetItemData(item)));
}

bool CQXDeviceListView::Shows(CQXExplorerDoc& doc, CDevice* device)
{
    return doc.ContainsDevice(device) && device->PassesViewFilter() && device->MatchesMajorClass(doc.GetSelectedFolder());
}

void CQXDeviceListView::InsertDevice(CDevice* device)
{
    // texts and image on demand
    CListCtrl& list = GetListCtrl();
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = list.GetItemCount();
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.iImage = I_IMAGECALLBACK;
    item.lParam = LPARAM(device);
    item.stateMask = LVIS_OVERLAYMASK;
    item.state = DeviceOverlayState(*device);
    list.SendMessage(LVM_INSERTITEMW, 0, LPARAM(&item));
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
    m_bUpdating = true;
    CListCtrl& list = GetListCtrl();
    // one device changed: its item ends as the refresh below would leave it
    if (CDevice* changed = DeviceOfHint(lHint, pHint)) {
        LVFINDINFOW find = {};
        find.flags = LVFI_PARAM;
        find.lParam = LPARAM(changed);
        const int item = int(list.SendMessage(LVM_FINDITEMW, WPARAM(-1), LPARAM(&find)));
        const bool shown = Shows(*doc, changed);
        if (item >= 0 && !shown)
            list.DeleteItem(item);
        else if (item >= 0)
            list.SetItemState(item, DeviceOverlayState(*changed), LVIS_OVERLAYMASK);
        else if (shown)
            InsertDevice(changed);
        m_bUpdating = false;
        return;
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
    std::map<CDevice*, int> listed;
    for (int i = list.GetItemCount() - 1; i >= 0; --i) {
        auto* device = reinterpret_cast<CDevice*>(list.GetItemData(i));
        if (!wanted.count(device))
            list.DeleteItem(i);
    }
    for (int i = 0; i < list.GetItemCount(); ++i)
        listed[reinterpret_cast<CDevice*>(list.GetItemData(i))] = i;
    for (CDevice* device : order) {
        auto found = listed.find(device);
        if (found != listed.end())
            list.SetItemState(found->second, DeviceOverlayState(*device), LVIS_OVERLAYMASK);
        else
            InsertDevice(device);
    }
    list.Invalidate();
    m_bUpdating = false;
}

void CQXDeviceListView::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(pNMHDR);
    CDevice* device = DocumentDevice(*this, info->item.lParam);
    if (!device)
        return;
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
        CString text;
        switch (info->item.iSubItem) {
        case 0: text = device->m_strDisplayName; break;
        case 1: text = device->m_strAddress; break;
        case 2: text = DeviceClassLabel(device->m_dwClassOfDevice); break;
        case 3: text = device->GetStatusText(); break;
        default: break;
        }
        WidenColumnForText(GetListCtrl(), info->item.iSubItem, text);
        lstrcpynW(info->item.pszText, text.GetString(), info->item.cchTextMax);
    }
    if (info->item.mask & LVIF_IMAGE)
        info->item.iImage = DeviceImageOf(device->m_dwClassOfDevice);
}

void CQXDeviceListView::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    if (m_bUpdating || !(change->uChanged & LVIF_STATE) || (change->uNewState & both) != both ||
        (change->uOldState & both) == both)
        return;
    CDevice* device = DeviceAt(change->iItem);
    CQXExplorerDoc* doc = ViewDocument(*this);
    if (!device || !doc)
        return;
    AppDebugTraceA("%s Selected %ls  \n", "CQXDeviceListView::OnItemChanged",
                   std::wstring(device->m_strDisplayName.GetString()).c_str());
    GetListCtrl().SendMessage(LVM_SETSELECTIONMARK, 0, LPARAM(change->iItem));
    doc->SelectDevice(device, this);
}

void CQXDeviceListView::OnRightClick(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (CDevice* device = DeviceAt(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem))
        TrackViewMenu(BuildDeviceMenu(device), MenuTarget(*device));
}

void CQXDeviceListView::OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    CWnd* main = AfxGetMainWnd();
    if (!main)
        return;
    if (GetListCtrl().GetItemCount() == 0) {
        main->PostMessage(WM_COMMAND, ID_DEVICE_INQUIRY, LPARAM(m_hWnd));
        return;
    }
    const int item = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    if (DeviceAt(item)) {
        GetListCtrl().SendMessage(LVM_SETSELECTIONMARK, 0, LPARAM(item));
        main->PostMessage(WM_COMMAND, ID_DEVICE_DISPLAY_SERVICES, LPARAM(m_hWnd));
    }
}

BOOL CQXDeviceListView::OnEraseBkgnd(CDC* pDC)
{
    if (DrawEmptyList(GetListCtrl(), pDC, IDS_DOUBLE_CLICK_DISCOVERY))
        return TRUE;
    return BOOL(Default());
}

void CQXDeviceListView::OnViewStyle(UINT id) { ApplyListStyle(GetListCtrl(), id); }

void CQXDeviceListView::OnUpdateViewStyle(CCmdUI* pCmdUI) { UpdateListStyle(GetListCtrl(), pCmdUI); }

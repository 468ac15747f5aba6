#include "qx_service_list_view.h"

#include "btcoreapi/app_debug.h"
#include "main_frame.h"
#include "qx_device.h"
#include "qx_explorer_doc.h"
#include "qx_image_lists.h"
#include "qx_resource_ids.h"
#include "qx_service.h"
#include "qx_service_maps.h"
#include "view_menus.h"
#include "view_styles.h"

IMPLEMENT_DYNCREATE(CQXServiceListView, CListView)

BEGIN_MESSAGE_MAP(CQXServiceListView, CListView)
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CQXServiceListView::OnGetDispInfo)
    ON_NOTIFY_REFLECT(NM_RCLICK, &CQXServiceListView::OnRightClick)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CQXServiceListView::OnDoubleClick)
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &CQXServiceListView::OnItemChanged)
    ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CQXServiceListView::OnColumnClick)
    ON_WM_ERASEBKGND()
    ON_COMMAND_RANGE(ID_VIEW_SMALLICON, ID_VIEW_DETAILS, &CQXServiceListView::OnViewStyle)
    ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_SMALLICON, ID_VIEW_DETAILS, &CQXServiceListView::OnUpdateViewStyle)
END_MESSAGE_MAP()

bool CQXServiceListView::Qualifies(const CService& service)
{
    return service.m_wServiceClass != 0x110C && ServiceIndexMap().GetImageIndex(service.m_wServiceClass) != 0;
}

BOOL CQXServiceListView::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style = (cs.style & ~DWORD(LVS_TYPEMASK)) | WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT |
               LVS_SHAREIMAGELISTS | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    cs.dwExStyle |= WS_EX_TRANSPARENT;
    return CListView::PreCreateWindow(cs);
}

void CQXServiceListView::OnInitialUpdate()
{
    if (m_bColumns)
        return;
    m_bColumns = true;
    CListCtrl& list = GetListCtrl();
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    list.SetImageList(&CQXImageLists::m_smallServices, LVSIL_SMALL);
    list.SetImageList(&CQXImageLists::m_largeServices, LVSIL_NORMAL);
    int column = 0;
    for (UINT id : {IDS_COLUMN_SERVICE_TYPE, IDS_COLUMN_SERVICE_NAME}) {
        CString text;
        text.LoadString(id);
        const int width = int(list.SendMessage(LVM_GETSTRINGWIDTHW, 0, LPARAM(text.GetString())));
        list.InsertColumn(column++, text, LVCFMT_LEFT, width * 3 / 2 + 12);
    }
    CString status;
    status.LoadString(IDS_COLUMN_SERVICE_STATUS);
    list.InsertColumn(column, status, LVCFMT_LEFT, LVSCW_AUTOSIZE_USEHEADER);
    if (CQXExplorerDoc* doc = DYNAMIC_DOWNCAST(CQXExplorerDoc, GetDocument()))
        if (CDevice* device = doc->GetSelectedDevice())
            OnUpdate(nullptr, HINT_DEVICE_SELECTED, device);
}

void CQXServiceListView::InsertService(int at, CService* service)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = at;
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.iImage = I_IMAGECALLBACK;
    item.lParam = LPARAM(service);
    item.stateMask = LVIS_OVERLAYMASK;
    item.state = service->m_bConnected ? INDEXTOOVERLAYMASK(1) : 0;
    GetListCtrl().SendMessage(LVM_INSERTITEMW, 0, LPARAM(&item));
    Invalidate();
}

int CQXServiceListView::FindService(const CService* service)
{
    LVFINDINFOW find = {};
    find.flags = LVFI_PARAM;
    find.lParam = LPARAM(service);
    return int(GetListCtrl().SendMessage(LVM_FINDITEMW, WPARAM(-1), LPARAM(&find)));
}

CService* CQXServiceListView::ServiceAt(int item)
{
    if (item < 0 || item >= GetListCtrl().GetItemCount())
        return nullptr;
    return reinterpret_cast<CService*>(GetListCtrl().GetItemData(item));
}

void CQXServiceListView::OnUpdate(CView*, LPARAM lHint, CObject* pHint)
{
    AppDebugTraceA("%s(Line %d)  \n", "CQXServiceListView::OnUpdate", __LINE__);
    CListCtrl& list = GetListCtrl();
    switch (lHint) {
    case HINT_DEVICE_SELECTED: {
        CDevice* shown = DYNAMIC_DOWNCAST(CDevice, pHint);
        // another device's services are no longer the ones clicked
        if (shown != m_pDevice)
            SelectService(nullptr);
        m_pDevice = shown;
        list.DeleteAllItems();
        if (!m_pDevice)
            break;
        for (POSITION pos = m_pDevice->m_services.GetHeadPosition(); pos;) {
            CService* service = m_pDevice->m_services.GetNext(pos);
            if (Qualifies(*service))
                InsertService(0, service);
            else
                service->m_bEnabled = 0;
        }
        break;
    }
    case HINT_SERVICE_ADDED: {
        auto* service = DYNAMIC_DOWNCAST(CService, pHint);
        if (!service || !m_pDevice)
            break;
        if (Qualifies(*service) && service->m_strAddress == m_pDevice->m_strAddress)
            InsertService(list.GetItemCount(), service);
        else if (!Qualifies(*service))
            service->m_bEnabled = 0;
        break;
    }
    case HINT_SERVICE_CHANGED: {
        auto* service = DYNAMIC_DOWNCAST(CService, pHint);
        const int item = service ? FindService(service) : -1;
        if (item < 0)
            break;
        // the texts come on demand: the row is drawn again with the new status
        list.SendMessage(LVM_REDRAWITEMS, WPARAM(item), LPARAM(item));
        list.SetItemState(item, service->m_bConnected ? INDEXTOOVERLAYMASK(1) : 0, LVIS_OVERLAYMASK);
        break;
    }
    case HINT_DEVICE_REMOVING:
        if (pHint && pHint == m_pDevice) {
            m_pDevice = nullptr;
            SelectService(nullptr);
            list.DeleteAllItems();
        }
        break;
    case HINT_FILTER_CHANGED: AppDebugTraceA("%s(Line %d) ONUPDATE_REFRESH \n", "CQXServiceListView::OnUpdate", __LINE__); break;
    default: break;
    }
}

void CQXServiceListView::RemoveService(CService* service)
{
    const int item = FindService(service);
    if (item >= 0)
        GetListCtrl().DeleteItem(item);
}

void CQXServiceListView::SelectService(CService* service)
{
    if (auto* frame = DYNAMIC_DOWNCAST(CMainFrame, GetParentFrame()))
        frame->SetSelectedService(service);
}

void CQXServiceListView::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(pNMHDR);
    CService* service = reinterpret_cast<CService*>(info->item.lParam);
    if (!service)
        return;
    if (info->item.mask & LVIF_TEXT) {
        CString text;
        switch (info->item.iSubItem) {
        case 0: text = service->m_strTypeLabel; break;
        case 1: text = service->m_strName; break;
        case 2: text = service->GetStatusText(); break;
        default: break;
        }
        if (info->item.pszText && info->item.cchTextMax > 0)
            lstrcpynW(info->item.pszText, text.GetString(), info->item.cchTextMax);
    }
    if (info->item.mask & LVIF_IMAGE)
        info->item.iImage = ServiceIndexMap().GetImageIndex(service->m_wServiceClass);
}

void CQXServiceListView::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED))
        if (CService* service = ServiceAt(change->iItem))
            SelectService(service);
}

void CQXServiceListView::OnRightClick(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    CService* service = ServiceAt(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem);
    if (!service)
        return;
    SelectService(service);
    TrackViewMenu(BuildServiceMenu(service), MenuTarget(*service));
}

void CQXServiceListView::OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    CWnd* main = AfxGetMainWnd();
    if (!main)
        return;
    if (GetListCtrl().GetItemCount() == 0) {
        main->PostMessage(WM_COMMAND, ID_DEVICE_DISPLAY_SERVICES, LPARAM(m_hWnd));
        return;
    }
    if (CService* service = ServiceAt(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem)) {
        SelectService(service);
        main->PostMessage(WM_COMMAND, ID_SERVICE_CONNECT, LPARAM(m_hWnd));
    }
}

BOOL CQXServiceListView::OnEraseBkgnd(CDC* pDC)
{
    if (DrawEmptyList(GetListCtrl(), pDC, IDS_DOUBLE_CLICK_SERVICES))
        return TRUE;
    return BOOL(Default());
}

void CQXServiceListView::OnViewStyle(UINT id) { ApplyListStyle(GetListCtrl(), id); }

void CQXServiceListView::OnUpdateViewStyle(CCmdUI* pCmdUI) { UpdateListStyle(GetListCtrl(), pCmdUI); }

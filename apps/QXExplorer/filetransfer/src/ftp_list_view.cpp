#include "filetransfer/ftp_list_view.h"

#include "filetransfer/ft_folder.h"
#include "folder_listing.h"
#include "qx_texts.h"
#include "registered_messages.h"
#include "seams/timezone.h"

#include <ole2.h>

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

int g_bRemoteFolderShown = 0;

IMPLEMENT_DYNCREATE(CQXFtpListView, CListView)

BEGIN_MESSAGE_MAP(CQXFtpListView, CListView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CQXFtpListView::OnGetDispInfo)
    ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CQXFtpListView::OnColumnClick)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CQXFtpListView::OnDoubleClickList)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CQXFtpListView::OnBeginDrag)
    ON_NOTIFY_REFLECT(LVN_BEGINRDRAG, &CQXFtpListView::OnBeginDrag)
    ON_REGISTERED_MESSAGE(WM_FTPVIEW_GET_SEL_FILES, &CQXFtpListView::OnGetSelFiles)
    ON_COMMAND_RANGE(CQXFtpListView::ID_VIEW_LARGEICON, CQXFtpListView::ID_VIEW_SMALLICON, &CQXFtpListView::OnViewStyle)
    ON_COMMAND_RANGE(ID_VIEW_LIST, ID_VIEW_DETAILS, &CQXFtpListView::OnViewStyle)
    ON_UPDATE_COMMAND_UI_RANGE(CQXFtpListView::ID_VIEW_LARGEICON, CQXFtpListView::ID_VIEW_SMALLICON,
                               &CQXFtpListView::OnUpdateViewStyle)
    ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_LIST, ID_VIEW_DETAILS, &CQXFtpListView::OnUpdateViewStyle)
END_MESSAGE_MAP()

namespace {

DWORD StyleOfCommand(UINT id)
{
    switch (id) {
    case CQXFtpListView::ID_VIEW_LARGEICON: return LVS_ICON;
    case CQXFtpListView::ID_VIEW_SMALLICON: return LVS_SMALLICON;
    case ID_VIEW_LIST: return LVS_LIST;
    default: return LVS_REPORT;
    }
}

template <typename T> int ThreeWay(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }

struct SortContext {
    const CQXFtpListView* view;
    int column;
    std::unordered_set<const CQXFTFile*> live;
};

int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM context)
{
    const auto* sort = reinterpret_cast<const SortContext*>(context);
    if (!g_bRemoteFolderShown)
        return CQXFtpListView::CompareLocal(reinterpret_cast<const FTLocalFileItem*>(a),
                                            reinterpret_cast<const FTLocalFileItem*>(b), sort->column);
    // an entry a new listing freed is never read: it sorts as nothing
    auto entry = [&](LPARAM data) {
        const auto* e = reinterpret_cast<const CQXFTFile*>(data);
        return sort->live.count(e) ? e : nullptr;
    };
    return CQXFtpListView::CompareEntries(entry(a), entry(b), sort->column);
}

} // namespace

BOOL CQXFtpListView::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style = (cs.style & ~DWORD(LVS_TYPEMASK)) | LVS_REPORT;
    return CListView::PreCreateWindow(cs);
}

int CQXFtpListView::OnCreate(LPCREATESTRUCT lpcs)
{
    if (CListView::OnCreate(lpcs) == -1)
        return -1;
    DragAcceptFiles(FALSE);
    return 0;
}

void CQXFtpListView::OnDestroy()
{
    FreeItemData();
    // a drop target registered on this window must not outlive it (OLE keeps a reference)
    RevokeDragDrop(m_hWnd);
    CListView::OnDestroy();
}

void CQXFtpListView::OnInitialUpdate()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    CListView::OnInitialUpdate();
    m_imageList.Create(16, 16, ILC_COLOR16 | ILC_MASK, 2, 1);
    for (UINT id : {UINT(IDI_FTP_FOLDER), UINT(IDI_FTP_FILE)}) {
        HICON icon = HICON(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
        if (icon) {
            m_imageList.Add(icon);
            DestroyIcon(icon);
        }
    }
    ListView_SetImageList(m_hWnd, HIMAGELIST(m_imageList), LVSIL_SMALL);
    const struct {
        UINT text;
        int width, format;
    } kColumns[] = {{IDS_COL_NAME, 192, LVCFMT_LEFT}, {IDS_COL_SIZE, 96, LVCFMT_RIGHT}, {IDS_COL_MODIFIED, 128, LVCFMT_LEFT}};
    int index = 0;
    for (const auto& c : kColumns) {
        CString text = QXLoadString(c.text);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = c.format;
        column.cx = c.width;
        column.pszText = const_cast<wchar_t*>(text.GetString());
        column.iSubItem = index;
        ListView_InsertColumn(m_hWnd, index++, &column);
    }
}

CQXFTFile* CQXFtpListView::EntryOf(LPARAM data) const
{
    if (!m_pFolder || !data)
        return nullptr;
    const auto& entries = m_pFolder->m_arrEntries;
    auto* entry = reinterpret_cast<CQXFTFile*>(data);
    return std::find(entries.begin(), entries.end(), entry) != entries.end() ? entry : nullptr;
}

void CQXFtpListView::FreeItemData()
{
    if (g_bRemoteFolderShown || !m_hWnd)
        return;
    const int count = ListView_GetItemCount(m_hWnd);
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (!ListView_GetItem(m_hWnd, &item))
            continue;
        delete reinterpret_cast<FTLocalFileItem*>(item.lParam);
        item.lParam = 0;
        ListView_SetItem(m_hWnd, &item);
    }
}

void CQXFtpListView::SetFolder(CQXFTFileFolder* folder)
{
    FreeItemData();
    ListView_DeleteAllItems(m_hWnd);
    m_pFolder = folder;
    if (!folder) {
        if (m_strLocalFolder.empty())
            return;
        ShowLocalFolder(m_strLocalFolder.c_str());
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return;
    }
    if (folder->IsLocked())
        return;
    g_bRemoteFolderShown = 1;
    if (folder->GetCount() > 0 && folder->Lock()) {
        int row = 0;
        for (CQXFTFile* entry : folder->m_arrEntries) {
            if (!entry)
                continue;
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
            item.iItem = row;
            item.pszText = LPSTR_TEXTCALLBACKW;
            item.iImage = entry->m_bIsFolder ? 0 : 1;
            item.lParam = LPARAM(entry);
            if (ListView_InsertItem(m_hWnd, &item) < 0)
                break;
            ++row;
        }
        folder->Unlock();
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

int CQXFtpListView::ShowLocalFolder(const wchar_t* path)
{
    m_pFolder = nullptr;
    g_bRemoteFolderShown = 0;
    std::vector<files::ListedEntry> entries;
    const files::Listing listing = files::ListFolder(path ? path : L"", entries);
    // another folder's rows are never left standing for this one
    FreeItemData();
    ListView_DeleteAllItems(m_hWnd);
    if (listing != files::Listing::Listed)
        return -1;
    wchar_t full[MAX_PATH + 1] = {};
    if (GetFullPathNameW(path, MAX_PATH, full, nullptr))
        m_strLocalFolder = full;
    int inserted = 0;
    for (const files::ListedEntry& entry : entries) {
        if (entry.isFolder())
            continue;
        const FILETIME written{DWORD(entry.lastWriteTime), DWORD(entry.lastWriteTime >> 32)};
        auto* local = new (std::nothrow) FTLocalFileItem{entry.name, uint32_t(entry.size), written};
        if (!local)
            break;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = inserted;
        item.pszText = LPSTR_TEXTCALLBACKW;
        item.iImage = 1;
        item.lParam = LPARAM(local);
        if (ListView_InsertItem(m_hWnd, &item) < 0) {
            delete local;
            break;
        }
        ++inserted;
    }
    return inserted;
}

std::wstring CQXFtpListView::LocalTimeText(const FILETIME& utc)
{
    const uint64_t ticks = (uint64_t(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    const int64_t local = seams::LocalFromUtc(int64_t(ticks / 10000000ULL) - 11644473600LL);
    const uint64_t localTicks = uint64_t(local + 11644473600LL) * 10000000ULL;
    const FILETIME asFile{DWORD(localTicks), DWORD(localTicks >> 32)};
    SYSTEMTIME t{};
    FileTimeToSystemTime(&asFile, &t);
    const int hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    wchar_t text[64];
    swprintf(text, 64, L"%d/%0.2d/%0.2d (%d:%0.2d%c)", t.wMonth, t.wDay, t.wYear % 100, hour, t.wMinute,
             t.wHour < 12 ? L'a' : L'p');
    return text;
}

std::wstring CQXFtpListView::CellText(int row, int column) const
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(m_hWnd, &item))
        return L"";
    if (g_bRemoteFolderShown) {
        const CQXFTFile* entry = EntryOf(item.lParam);
        if (!m_pFolder || m_pFolder->m_bInvalid || m_pFolder->GetCount() == 0 || !entry)
            return L"";
        std::wstring text;
        switch (column) {
        case 0: return entry->m_strName;
        case 1: return entry->m_bIsFolder ? L"" : std::to_wstring(entry->m_dwSize);
        case 2: entry->GetModifiedText(text); return text;
        default: return L"";
        }
    }
    const auto* local = reinterpret_cast<const FTLocalFileItem*>(item.lParam);
    if (!local)
        return L"";
    switch (column) {
    case 0: return local->name;
    case 1: return std::to_wstring(local->size);
    case 2: return LocalTimeText(local->lastWrite);
    default: return L"";
    }
}

void CQXFtpListView::OnGetDispInfo(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    *result = 0;
    if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0)
        return;
    const std::wstring text = CellText(info->item.iItem, info->item.iSubItem);
    lstrcpynW(info->item.pszText, text.c_str(), info->item.cchTextMax);
}

int CQXFtpListView::CompareEntries(const CQXFTFile* a, const CQXFTFile* b, int column)
{
    switch (column) {
    case 0: return lstrcmpiW(a ? a->m_strName.c_str() : L"", b ? b->m_strName.c_str() : L"");
    case 1: return ThreeWay(a ? a->m_dwSize : 0u, b ? b->m_dwSize : 0u);
    case 2: return ThreeWay(a ? a->m_nDate : 0, b ? b->m_nDate : 0);
    default: return 0;
    }
}

int CQXFtpListView::CompareLocal(const FTLocalFileItem* a, const FTLocalFileItem* b, int column)
{
    if (!a || !b)
        return ThreeWay(a != nullptr, b != nullptr);
    switch (column) {
    case 0: return lstrcmpiW(a->name.c_str(), b->name.c_str());
    case 1: return ThreeWay(a->size, b->size);
    case 2: return CompareFileTime(&a->lastWrite, &b->lastWrite);
    default: return 0;
    }
}

void CQXFtpListView::SortBy(int column)
{
    SortContext context{this, column, {}};
    if (g_bRemoteFolderShown && m_pFolder)
        context.live.insert(m_pFolder->m_arrEntries.begin(), m_pFolder->m_arrEntries.end());
    ListView_SortItems(m_hWnd, CompareItems, LPARAM(&context));
}

void CQXFtpListView::OnColumnClick(NMHDR* header, LRESULT* result)
{
    SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
    *result = 0;
}

// The view sits in a splitter, which passes on commands and notifications only: its own
// messages go to the frame itself.
LRESULT CQXFtpListView::SendToFrame(UINT message, WPARAM wParam)
{
    CFrameWnd* frame = GetParentFrame();
    return frame ? frame->SendMessage(message, wParam, 0) : 0;
}

void CQXFtpListView::OnDoubleClickList(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (g_bRemoteFolderShown)
        *result = SendToFrame(kDoubleClickMessage, 0);
}

void CQXFtpListView::OnBeginDrag(NMHDR* header, LRESULT* result)
{
    *result = 0;
    // local files are not offered: only a remote folder's entries are fetched for a drop
    if (g_bRemoteFolderShown)
        SendToFrame(kBeginDragMessage, header->code == LVN_BEGINRDRAG ? MK_RBUTTON : MK_LBUTTON);
}

LRESULT CQXFtpListView::OnGetSelFiles(WPARAM, LPARAM) { return LRESULT(MarkSelection()); }

CQXFTFileFolder* CQXFtpListView::MarkSelection()
{
    CQXFTFileFolder* folder = m_pFolder;
    if (!folder)
        return nullptr;
    if (!folder->Lock())
        return folder;
    for (CQXFTFile* entry : folder->m_arrEntries)
        if (entry)
            entry->m_bMarked = 0;
    for (int i = ListView_GetNextItem(m_hWnd, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(m_hWnd, i, LVNI_SELECTED)) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (ListView_GetItem(m_hWnd, &item))
            if (CQXFTFile* entry = EntryOf(item.lParam))
                entry->m_bMarked = 1;
    }
    folder->Unlock();
    return folder;
}

CQXFTFileFolder* CQXFtpListView::MarkFilesByName(const wchar_t* names)
{
    CQXFTFileFolder* folder = m_pFolder;
    if (!folder || !folder->Lock())
        return nullptr;
    for (CQXFTFile* entry : folder->m_arrEntries)
        if (entry)
            entry->m_bMarked = 0;
    const std::wstring all = names ? names : L"";
    bool marked = false;
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find(L'*', start);
        if (end == std::wstring::npos)
            end = all.size();
        const std::wstring name = all.substr(start, end - start);
        if (!name.empty())
            for (CQXFTFile* entry : folder->m_arrEntries)
                if (entry && entry->m_strName == name)
                    marked = (entry->m_bMarked = 1) != 0;
        start = end + 1;
    }
    folder->Unlock();
    return marked ? folder : nullptr;
}

CQXFTFileFolder* CQXFtpListView::MarkFolderByPath(const wchar_t* path)
{
    CQXFTFileFolder* folder = m_pFolder;
    if (!folder || !folder->Lock())
        return nullptr;
    const std::wstring wanted = path ? path : L"";
    bool marked = false;
    for (CQXFTFile* entry : folder->m_arrEntries) {
        if (!entry)
            continue;
        entry->m_bMarked =
            entry->m_bIsFolder && static_cast<CQXFTFileFolder*>(entry)->m_strPath == wanted ? 1 : 0;
        marked = marked || entry->m_bMarked;
    }
    folder->Unlock();
    return marked ? folder : nullptr;
}

void CQXFtpListView::OnViewStyle(UINT id)
{
    const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, (style & ~LONG_PTR(LVS_TYPEMASK)) | StyleOfCommand(id));
}

void CQXFtpListView::OnUpdateViewStyle(CCmdUI* ui)
{
    const DWORD type = DWORD(GetWindowLongPtrW(m_hWnd, GWL_STYLE)) & LVS_TYPEMASK;
    ui->SetRadio(type == StyleOfCommand(ui->m_nID));
}

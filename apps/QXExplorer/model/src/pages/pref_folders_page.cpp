// The shared folders page: the shares other devices may use, their names and permissions.
#include "qx_pref_pages.h"

#include "btcoreapi/app_debug.h"
#include "folder_share_properties.h"
#include "pref_page_ids.h"
#include "pref_page_support.h"
#include "qx_folders.h"

namespace {

// A share name up to its first "(", without trailing blanks: "Music (2)" is "Music".
CString ShareNameRoot(const CString& name)
{
    const int open = name.Find(L'(');
    CString root = open < 0 ? name : name.Left(open);
    root.TrimRight(L' ');
    return root;
}

} // namespace

BEGIN_MESSAGE_MAP(CPrefFolders, CPrefPage)
    ON_BN_CLICKED(IDC_FOLDERS_ADD, &CPrefFolders::OnAddShare)
    ON_BN_CLICKED(IDC_FOLDERS_ALLOW, &CPrefFolders::OnAllowSend)
    ON_NOTIFY(NM_CLICK, IDC_FOLDERS_LIST, &CPrefFolders::OnListClick)
    ON_BN_CLICKED(IDC_FOLDERS_REMOVE, &CPrefFolders::OnRemove)
    ON_BN_CLICKED(IDC_FOLDERS_PROPERTIES, &CPrefFolders::OnProperties)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CListCtrl& CPrefFolders::List() { return *static_cast<CListCtrl*>(GetDlgItem(IDC_FOLDERS_LIST)); }

int CPrefFolders::FirstSelectedRow() { return List().GetNextItem(-1, LVNI_SELECTED); }

void CPrefFolders::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_FOLDERS_ALLOW, m_bAllowSend);
}

BOOL CPrefFolders::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    const struct { UINT text; int width; } columns[] = {
        {IDS_FOLDERS_COLUMN_NAME, 80}, {IDS_FOLDERS_COLUMN_PATH, 82}, {IDS_FOLDERS_COLUMN_PERMISSIONS, 133}};
    for (int i = 0; i < 3; ++i) {
        CString heading;
        heading.LoadString(columns[i].text);
        List().InsertColumn(i, heading, LVCFMT_LEFT, columns[i].width);
    }
    const int cx = ::GetSystemMetrics(SM_CXSMICON), cy = ::GetSystemMetrics(SM_CYSMICON);
    m_smallIcons.DeleteImageList();
    m_smallIcons.Create(cx, cy, ILC_COLOR24 | ILC_MASK, 1, 0);
    m_smallIcons.Add(static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PREF_SHARE), IMAGE_ICON, cx, cy, 0)));
    List().SetImageList(&m_smallIcons, LVSIL_SMALL);
    LoadTheList();
    GetDlgItem(IDC_FOLDERS_ALLOW)->EnableWindow(TRUE);
    EnableListControls(m_bAllowSend);
    LoadControls();
    // the first sheet shows the settings the program started with; a later one may show a
    // change that still waits to be applied, which is not what a refusal goes back to
    if (!m_bInForceKept)
        KeepInForce();
    return TRUE;
}

CString CPrefFolders::PermissionsText(const _SHARE& share)
{
    auto letter = [](BOOL set, UINT textId) {
        CString text;
        text.LoadString(set ? textId : IDS_FOLDERS_NONE_LETTER);
        return text.Left(1);
    };
    return letter(share.bRead, IDS_FOLDERS_READ_LETTER) + letter(share.bWrite, IDS_FOLDERS_WRITE_LETTER) +
           letter(share.bDelete, IDS_FOLDERS_DELETE_LETTER);
}

void CPrefFolders::LoadTheList()
{
    List().DeleteAllItems();
    for (INT_PTR i = 0; i < m_shares.GetSize(); ++i) {
        _SHARE* share = m_shares[i];
        if (!share)
            break;
        List().InsertItem(0, share->strName, 0);
        List().SetItemData(0, DWORD_PTR(share));
        List().SetItemText(0, 1, share->strPath);
        List().SetItemText(0, 2, PermissionsText(*share));
    }
}

void CPrefFolders::EnableListControls(BOOL enable)
{
    CWnd* remove = GetDlgItem(IDC_FOLDERS_REMOVE);
    CWnd* properties = GetDlgItem(IDC_FOLDERS_PROPERTIES);
    List().EnableWindow(enable);
    GetDlgItem(IDC_FOLDERS_ADD)->EnableWindow(enable);
    if (!enable) {
        remove->EnableWindow(FALSE);
        properties->EnableWindow(FALSE);
    } else if (List().GetItemCount() > 0) {
        const BOOL selected = FirstSelectedRow() >= 0;
        remove->EnableWindow(selected);
        properties->EnableWindow(selected);
    }
}

void CPrefFolders::OnAddShare()
{
    BringHostWindowToTop();
    CString title, path, display;
    title.LoadString(IDS_FOLDERS_BROWSE_TITLE);
    if (!QXBrowseForFolder(m_hWnd, title, path, &display))
        return;
    if (path.IsEmpty()) {
        PrefHintMessage(this, IDS_FOLDERS_ADD_FAILED);
        return;
    }
    _SHARE* share = NewShare(m_shares);
    List().InsertItem(0, display, 0);
    share->strName = display;
    List().SetItemData(0, DWORD_PTR(share));
    share->strPath = path;
    List().SetItemText(0, 1, path);
    for (int row = 1; row < List().GetItemCount(); ++row) {
        const auto* other = reinterpret_cast<const _SHARE*>(List().GetItemData(row));
        if (other && other->strPath.CompareNoCase(path) == 0) {
            PrefHintMessage(this, IDS_FOLDERS_PATH_EXISTS);
            List().DeleteItem(0);
            RemoveShare(m_shares, share);
            return;
        }
    }
    share->bRead = share->bWrite = share->bDelete = TRUE;
    share->bFolderRead = share->bFolderWrite = share->bFolderDelete = TRUE;
    EditShareProperties(0, share, true);
    m_bSettingsChanged = TRUE;
}

void CPrefFolders::EditShareProperties(int row, _SHARE* share, bool added)
{
    // what a cancel of an existing share's clash goes back to
    const _SHARE before = *share;
    const CString rowName = List().GetItemText(row, 0);
    const BOOL changedBefore = m_bSettingsChanged;
    share->strName = rowName;
    CFolderShareProperties dialog(this);
    dialog.m_bRead = share->bRead;
    dialog.m_bWrite = share->bWrite;
    dialog.m_bDelete = share->bDelete;
    dialog.m_bFolderRead = share->bFolderRead;
    dialog.m_bFolderWrite = share->bFolderWrite;
    dialog.m_bFolderDelete = share->bFolderDelete;
    dialog.m_strName = share->strName;
    auto apply = [&] {
        share->bRead = dialog.m_bRead;
        share->bWrite = dialog.m_bWrite;
        share->bDelete = dialog.m_bDelete;
        share->bFolderRead = dialog.m_bFolderRead;
        share->bFolderWrite = dialog.m_bFolderWrite;
        share->bFolderDelete = dialog.m_bFolderDelete;
        share->strName = dialog.m_strName;
        List().SetItemText(row, 0, share->strName);
        m_bSettingsChanged = TRUE;
    };
    if (dialog.DoModal() == IDOK)
        apply();
    // a clash brings the dialog back, with what was entered, until the name is valid or cancelled
    while (!IsValidShareName(share->strName, row)) {
        if (dialog.DoModal() != IDOK) {
            if (added) {
                RemoveShare(m_shares, share);
                List().DeleteItem(row);
            } else {
                *share = before;
                List().SetItemText(row, 0, rowName);
                m_bSettingsChanged = changedBefore;
            }
            return;
        }
        apply();
    }
    List().SetItemText(row, 2, PermissionsText(*share));
}

BOOL CPrefFolders::IsValidShareName(CString name, int skipRow)
{
    name = name.Left(255);
    for (int row = 0; row < List().GetItemCount(); ++row) {
        if (row == skipRow)
            continue;
        const CString other = List().GetItemText(row, 0).Left(255);
        if (name.Find(L'(') >= 0)
            name = ShareNameRoot(name);
        if (other.Find(L'(') >= 0) {
            if (ShareNameRoot(other).CompareNoCase(name) == 0) {
                PrefHintMessage(this, IDS_FOLDERS_PATH_EXISTS);
                return FALSE;
            }
        } else if (other.CompareNoCase(name) == 0) {
            PrefHintMessage(this, IDS_FOLDERS_NAME_EXISTS);
            return FALSE;
        }
    }
    return TRUE;
}

void CPrefFolders::OnRemove()
{
    const int row = FirstSelectedRow();
    if (row < 0) {
        AppDebugTraceA("%s: no share selected\n", "CPrefFolders::OnRemove");
        return;
    }
    auto* share = reinterpret_cast<_SHARE*>(List().GetItemData(row));
    List().DeleteItem(row);
    if (share) {
        RemoveShare(m_shares, share);
        m_bSettingsChanged = TRUE;
    }
    GetDlgItem(IDC_FOLDERS_REMOVE)->EnableWindow(FALSE);
    GetDlgItem(IDC_FOLDERS_PROPERTIES)->EnableWindow(FALSE);
}

void CPrefFolders::OnProperties()
{
    const int row = FirstSelectedRow();
    if (row < 0) {
        AppDebugTraceA("%s: no share selected\n", "CPrefFolders::OnProperties");
        return;
    }
    if (auto* share = reinterpret_cast<_SHARE*>(List().GetItemData(row)))
        EditShareProperties(row, share, false);
}

void CPrefFolders::OnAllowSend()
{
    EnableListControls(IsDlgButtonChecked(IDC_FOLDERS_ALLOW) == BST_CHECKED);
    m_bSettingsChanged = TRUE;
}

void CPrefFolders::OnListClick(NMHDR*, LRESULT* result)
{
    const BOOL selected = FirstSelectedRow() >= 0;
    GetDlgItem(IDC_FOLDERS_REMOVE)->EnableWindow(selected);
    GetDlgItem(IDC_FOLDERS_PROPERTIES)->EnableWindow(selected);
    *result = 0;
}

BOOL CPrefFolders::OnKillActive()
{
    if (!UpdateData(TRUE))
        return FALSE;
    if (m_bAllowSend) {
        if (m_shares.GetSize() == 0) {
            m_bAllowSend = FALSE;
            m_bSettingsChanged = TRUE;
            LoadControls();
            EnableListControls(FALSE);
            GetDlgItem(IDC_FOLDERS_ALLOW)->SetFocus();
        }
        GetDlgItem(IDC_FOLDERS_REMOVE)->EnableWindow(FALSE);
        GetDlgItem(IDC_FOLDERS_PROPERTIES)->EnableWindow(FALSE);
    }
    return CPrefPage::OnKillActive();
}

void CPrefFolders::OnDestroy()
{
    m_smallIcons.DeleteImageList();
    CPrefPage::OnDestroy();
}

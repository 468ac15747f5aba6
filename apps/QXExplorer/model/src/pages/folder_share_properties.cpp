#include "folder_share_properties.h"

#include "pref_page_ids.h"

CFolderShareProperties::CFolderShareProperties(CWnd* parent) : CDialog(IDD_FOLDER_SHARE_PROPERTIES, parent) {}

void CFolderShareProperties::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_SHARE_READ, m_bRead);
    DDX_Check(pDX, IDC_SHARE_WRITE, m_bWrite);
    DDX_Check(pDX, IDC_SHARE_DELETE, m_bDelete);
    DDX_Check(pDX, IDC_SHARE_FOLDER_READ, m_bFolderRead);
    DDX_Check(pDX, IDC_SHARE_FOLDER_WRITE, m_bFolderWrite);
    DDX_Check(pDX, IDC_SHARE_FOLDER_DELETE, m_bFolderDelete);
    DDX_Text(pDX, IDC_SHARE_NAME, m_strName);
}

BOOL CFolderShareProperties::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int id : {IDCANCEL, IDC_SHARE_FOLDER_READ, IDC_SHARE_FOLDER_WRITE, IDC_SHARE_FOLDER_DELETE})
        GetDlgItem(id)->ShowWindow(SW_HIDE);
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
        ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    return TRUE;
}

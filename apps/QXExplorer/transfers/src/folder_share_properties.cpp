#include "transfers/folder_share_properties.h"

#include "transfers_resource_ids.h"

CFolderShareProperties::CFolderShareProperties(CWnd* owner) : CDialog(IDD_FOLDER_SHARE, owner) {}

BOOL CFolderShareProperties::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
        ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    for (int id : {IDCANCEL, IDC_SHARE_FOLDER_READ, IDC_SHARE_FOLDER_WRITE, IDC_SHARE_FOLDER_DELETE})
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(SW_HIDE);
    return TRUE;
}

void CFolderShareProperties::DoDataExchange(CDataExchange* exchange)
{
    CDialog::DoDataExchange(exchange);
    DDX_Check(exchange, IDC_SHARE_FILE_READ, m_nFileRead);
    DDX_Check(exchange, IDC_SHARE_FILE_WRITE, m_nFileWrite);
    DDX_Check(exchange, IDC_SHARE_FILE_DELETE, m_nFileDelete);
    DDX_Check(exchange, IDC_SHARE_FOLDER_READ, m_nFolderRead);
    DDX_Check(exchange, IDC_SHARE_FOLDER_WRITE, m_nFolderWrite);
    DDX_Check(exchange, IDC_SHARE_FOLDER_DELETE, m_nFolderDelete);
    DDX_Text(exchange, IDC_SHARE_NAME, m_strShareName);
}

/*
 * Asks whether an existing item should be replaced by a new one; each answer goes through Finish,
 * which stores it in m_nResult and closes the dialog with the same value.
 */
#include "filetransfer/ft_overwrite_dlg.h"

BEGIN_MESSAGE_MAP(CQXFTOverwriteDlg, CDialog)
    ON_COMMAND(IDYES, &CQXFTOverwriteDlg::OnYes)
    ON_COMMAND(CQXFTOverwriteDlg::IDC_YES_TO_ALL, &CQXFTOverwriteDlg::OnYesToAll)
    ON_COMMAND(IDNO, &CQXFTOverwriteDlg::OnNo)
END_MESSAGE_MAP()

CQXFTOverwriteDlg::CQXFTOverwriteDlg(CWnd* parent) : CDialog(IDD, parent) {}

BOOL CQXFTOverwriteDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, IDC_EXISTING_ITEM, m_strExistingItem.GetString());
    ::SetDlgItemTextW(m_hWnd, IDC_NEW_ITEM, m_strNewItem.GetString());
    // The zeros are ignored because of the two flags: only the stacking order changes.
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CQXFTOverwriteDlg::Finish(int result)
{
    m_nResult = result;
    EndDialog(result);
}

void CQXFTOverwriteDlg::OnYes()
{
    m_bYesToAll = 0;
    Finish(IDYES);
}

void CQXFTOverwriteDlg::OnYesToAll()
{
    m_bYesToAll = 1;
    Finish(IDC_YES_TO_ALL);
}

// m_bYesToAll keeps its earlier value here and in OnCancel.
void CQXFTOverwriteDlg::OnNo() { Finish(IDNO); }

void CQXFTOverwriteDlg::OnCancel() { Finish(IDCANCEL); }

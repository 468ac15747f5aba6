#include "transfers/new_folder_dlg.h"

#include "seams/prompt.h"
#include "transfers/transfer_texts.h"
#include "transfers_resource_ids.h"

#include <cwchar>

namespace {

enum : unsigned { IDS_NEW_FOLDER_HINT = 61314 };

} // namespace

static_assert(CNewFolderDlg::IDD == IDD_NEW_FOLDER, "the template the resource script builds");

CNewFolderDlg::CNewFolderDlg(CWnd* owner) : CDialog(IDD, owner) {}

void CNewFolderDlg::OnOK()
{
    CString name;
    GetDlgItemText(IDC_NEW_FOLDER_NAME, name);
    unsigned refusal = 0;
    if (name.IsEmpty())
        refusal = IDS_FOLDER_NAME_EMPTY;
    else if (wcspbrk(name.GetString(), L"\\/:*?\"<>|"))
        refusal = IDS_BAD_FOLDER_NAME;
    if (refusal) {
        seams::PromptMessageBox(m_hWnd, TransferText(refusal).c_str(), TransferText(IDS_NEW_FOLDER_HINT).c_str(),
                                MB_ICONEXCLAMATION | MB_TOPMOST);
        CWnd* edit = GetDlgItem(IDC_NEW_FOLDER_NAME);
        if (edit)
            GotoDlgCtrl(edit);
        return;
    }
    m_strName = name;
    m_nEndCode = IDOK;
    EndDialog(IDOK);
}

void CNewFolderDlg::OnScriptedEnd(const seams::PromptAnswer& answer) { m_strName = answer.path.c_str(); }

void CNewFolderDlg::OnCancel()
{
    m_strName.Empty();
    m_nEndCode = IDCANCEL;
    EndDialog(IDCANCEL);
}

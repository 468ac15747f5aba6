#include "transfers/permission_import_vcard_dlg.h"

#include "seams/clock.h"
#include "transfers_resource_ids.h"

BEGIN_MESSAGE_MAP(CDlgPermissionImportVcard, CDialog)
    ON_WM_TIMER()
    ON_MESSAGE(WM_POWERBROADCAST, &CDlgPermissionImportVcard::OnPowerBroadcast)
END_MESSAGE_MAP()

CDlgPermissionImportVcard::CDlgPermissionImportVcard(DWORD& alwaysImport, const std::wstring& text, CWnd* owner)
    : CDialog(IDD_IMPORT_VCARD, owner), m_always(alwaysImport), m_text(text)
{
}

BOOL CDlgPermissionImportVcard::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_PROMPT_TEXT, m_text.c_str());
    CheckDlgButton(IDC_ALWAYS_ALLOW, BST_CHECKED);
    SetDlgItemInt(IDC_COUNTDOWN, kCountdownSeconds, FALSE);
    m_deadlineMs = seams::NowMs() + kCountdownSeconds * 1000u;
    SetTimer(kCountdownTimer, 1000, nullptr);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CDlgPermissionImportVcard::OnTimer(UINT_PTR id)
{
    if (id != kCountdownTimer || m_nEndCode)
        return;
    const uint64_t now = seams::NowMs();
    const uint64_t left = now >= m_deadlineMs ? 0 : (m_deadlineMs - now + 999) / 1000;
    SetDlgItemInt(IDC_COUNTDOWN, UINT(left), FALSE);
    if (left == 0)
        Finish(IDOK); // this card only: nobody chose "always"
}

void CDlgPermissionImportVcard::OnOK()
{
    if (m_nEndCode)
        return;
    m_always = IsDlgButtonChecked(IDC_ALWAYS_ALLOW) == BST_CHECKED ? 1 : 0;
    Finish(IDOK);
}

void CDlgPermissionImportVcard::OnCancel()
{
    Finish(IDCANCEL);
}

LRESULT CDlgPermissionImportVcard::OnPowerBroadcast(WPARAM event, LPARAM)
{
    if (event == PBT_APMSUSPEND)
        OnCancel();
    return TRUE;
}

void CDlgPermissionImportVcard::Finish(int code)
{
    if (m_nEndCode)
        return;
    m_nEndCode = code;
    KillTimer(kCountdownTimer);
    EndDialog(code);
}

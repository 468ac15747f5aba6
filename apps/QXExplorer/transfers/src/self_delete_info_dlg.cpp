#include "transfers/self_delete_info_dlg.h"

#include "btcoreapi/app_debug.h"
#include "seams/prompt.h"
#include "transfers/transfer_texts.h"
#include "transfers_resource_ids.h"

namespace {

CDlgSelfDeleteInfo* g_infoDialog = nullptr;

} // namespace

CDlgSelfDeleteInfo* GetSelfDeleteInfoDlg()
{
    if (!g_infoDialog)
        g_infoDialog = new CDlgSelfDeleteInfo;
    return g_infoDialog;
}

CDlgSelfDeleteInfo::CDlgSelfDeleteInfo() : CDialog(IDD_SELF_DELETE_INFO) {}

CDlgSelfDeleteInfo::~CDlgSelfDeleteInfo()
{
    AppDebugTraceA("%s\n", "CDlgSelfDeleteInfo::~CDlgSelfDeleteInfo");
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    if (g_infoDialog == this)
        g_infoDialog = nullptr;
}

BOOL CDlgSelfDeleteInfo::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDOK, TransferText(IDS_OK_BUTTON).c_str());
    m_hIcon = CopyIcon(LoadIconW(nullptr, IDI_EXCLAMATION));
    SendDlgItemMessage(IDC_PROMPT_ICON, STM_SETICON, WPARAM(m_hIcon));
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CDlgSelfDeleteInfo::ShowInfo()
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::Dialog;
    request.templateId = IDD_SELF_DELETE_INFO;
    request.caption = m_strCaption.GetString();
    request.text = m_strText.GetString();
    seams::PromptAnswer answer;
    if (seams::ScriptedPrompt(request, answer))
        return;
    if (!m_hWnd && !Create(IDD_SELF_DELETE_INFO))
        return;
    SetWindowText(m_strCaption);
    SetDlgItemText(IDC_PROMPT_TEXT, m_strText);
    ShowWindow(SW_SHOW);
}

void CDlgSelfDeleteInfo::OnOK()
{
    Close();
}

void CDlgSelfDeleteInfo::OnCancel()
{
    Close();
}

void CDlgSelfDeleteInfo::Close()
{
    ShowWindow(SW_HIDE);
    AppDebugTraceA("destroy wondow\n");
    DestroyWindow();
}

void CDlgSelfDeleteInfo::PostNcDestroy()
{
    delete this;
}

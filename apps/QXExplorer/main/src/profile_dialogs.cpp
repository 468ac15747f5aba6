#include "profile_dialogs.h"

#include "profiles/profile_ids.h"
#include "seams/prompt.h"

namespace {

void ProfileDialogOnTop(CDialog& dialog)
{
    dialog.SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    dialog.CenterWindow();
}

// The dialog behind a RequestDialog: its modal loop, and the window messages it is told while
// that loop runs (none before its window exists or after it went).
class DialogRequest : public qxprofiles::RequestDialog {
public:
    explicit DialogRequest(std::unique_ptr<CDialog> dialog) : dialog_(std::move(dialog)) {}
    intptr_t RunModal() override { return dialog_ ? intptr_t(dialog_->DoModal()) : IDCANCEL; }
    void Notify(qxprofiles::DialogNotice notice) override
    {
        if (dialog_ && ::IsWindow(dialog_->GetSafeHwnd()))
            ::SendMessageW(dialog_->GetSafeHwnd(), UINT(notice), 0, 0);
    }

private:
    std::unique_ptr<CDialog> dialog_;
};

} // namespace

std::unique_ptr<qxprofiles::RequestDialog> MakeRequestDialog(std::unique_ptr<CDialog> dialog)
{
    return std::make_unique<DialogRequest>(std::move(dialog));
}

// ---- 345

CDlgHfConnectRequest::CDlgHfConnectRequest(const CString& text, CWnd* owner)
    : CDialog(IDD_HF_CONNECT_REQUEST, owner), m_strText(text)
{
}

void CDlgHfConnectRequest::DescribePrompt(seams::PromptRequest& request) const
{
    request.caption = L"Dialog";
    request.text = m_strText.GetString();
}

void CDlgHfConnectRequest::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HF_REQUEST_NAME, m_editName);
}

BOOL CDlgHfConnectRequest::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_editName.SetWindowText(m_strText);
    ProfileDialogOnTop(*this);
    return TRUE;
}

// ---- 348

CDlgSwitchAudioRequest::CDlgSwitchAudioRequest(CWnd* owner) : CDialog(IDD_SWITCH_AUDIO_REQUEST, owner) {}

void CDlgSwitchAudioRequest::DescribePrompt(seams::PromptRequest& request) const
{
    request.caption = L"Switch System Audio Request";
    request.text = m_bA2dp ? L"A2DP" : L"Handsfree";
}

void CDlgSwitchAudioRequest::OnScriptedEnd(const seams::PromptAnswer& answer)
{
    // a script's path "remember" stands for the check box
    m_bRemember = answer.path == L"remember";
}

BOOL CDlgSwitchAudioRequest::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_bA2dp)
        if (CWnd* line = GetDlgItem(IDC_SWITCH_HANDSFREE_TEXT))
            line->ShowWindow(SW_HIDE);
    CheckDlgButton(IDC_SWITCH_REMEMBER, m_bRemember ? BST_CHECKED : BST_UNCHECKED);
    ProfileDialogOnTop(*this);
    return TRUE;
}

void CDlgSwitchAudioRequest::OnOK()
{
    m_bRemember = IsDlgButtonChecked(IDC_SWITCH_REMEMBER) == BST_CHECKED;
    CDialog::OnOK();
}

void CDlgSwitchAudioRequest::OnCancel()
{
    m_bRemember = IsDlgButtonChecked(IDC_SWITCH_REMEMBER) == BST_CHECKED;
    CDialog::OnCancel();
}

// ---- 385

CDlgA2dpConnectRequest::CDlgA2dpConnectRequest(CWnd* owner) : CDialog(IDD_A2DP_CONNECT_REQUEST, owner) {}

void CDlgA2dpConnectRequest::DescribePrompt(seams::PromptRequest& request) const
{
    request.caption = L"A2DP Connection Request";
}

BOOL CDlgA2dpConnectRequest::OnInitDialog()
{
    CDialog::OnInitDialog();
    ProfileDialogOnTop(*this);
    return TRUE;
}

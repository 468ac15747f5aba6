/*
 * Fills the reminder, the pairing dialog and the two numeric prompts from their members and writes
 * the user's choices back. The first two are modal: the caller sets members, runs the dialog and
 * reads them once it has closed. The numeric prompts are modeless, made with `new` and shown by
 * Open; destroying the window calls `onGone` and then deletes the object.
 */
#include "discovery_dialogs.h"

#include "qx_resource_ids.h"
#include "roles/role_log.h"
#include "seams/prompt.h"

#include "btcoreapi/bt_sec.h"

namespace {

// SWP_NOMOVE and SWP_NOSIZE make the four zeros ignored, so the first call changes only the
// stacking order and the second sets the position.
void TopmostCentred(CDialog& dialog)
{
    dialog.SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    dialog.CenterWindow();
}

} // namespace

CDlgOperationReminder::CDlgOperationReminder(int kind, CWnd* owner)
    : CDialog(IDD_OPERATION_REMINDER, owner), m_nKind(kind)
{
}

// Used for both the window title and the prompt request, so the two can't drift apart.
CString CDlgOperationReminder::Caption() const
{
    CString caption;
    caption.LoadString(IDS_REMINDER_CAPTION);
    return caption + L" " + Text();
}

CString CDlgOperationReminder::Text() const
{
    CString text;
    // A kind other than 1 or 2 falls through to the connectable text, so 0 and an unexpected 7
    // read alike.
    text.LoadString(m_nKind == 1 ? IDS_REMINDER_DISCOVERY : m_nKind == 2 ? IDS_REMINDER_PAIRING : IDS_REMINDER_CONNECTABLE);
    return text;
}

void CDlgOperationReminder::DescribePrompt(seams::PromptRequest& request) const
{
    request.caption = Caption().GetString();
}

BOOL CDlgOperationReminder::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(Caption());
    SetDlgItemText(IDC_REMINDER_TEXT, Text());
    CheckDlgButton(IDC_REMINDER_SHOW_AGAIN, m_bShowAgain ? BST_CHECKED : BST_UNCHECKED);
    TopmostCentred(*this);
    return TRUE;
}

void CDlgOperationReminder::OnOK()
{
    m_bShowAgain = IsDlgButtonChecked(IDC_REMINDER_SHOW_AGAIN) == BST_CHECKED;
    CDialog::OnOK();
}

void CDlgOperationReminder::OnCancel()
{
    // Cancelling keeps the check box choice too, so "show again" can be turned off with either
    // button. It is read here because the control no longer exists once DoModal has returned.
    m_bShowAgain = IsDlgButtonChecked(IDC_REMINDER_SHOW_AGAIN) == BST_CHECKED;
    CDialog::OnCancel();
}

CDlgBond::CDlgBond(CWnd* owner) : CDialog(IDD_DLG_BOND, owner) {}

void CDlgBond::DescribePrompt(seams::PromptRequest& request) const { request.caption = L"Bluetooth Pairing"; }

void CDlgBond::OnScriptedEnd(const seams::PromptAnswer& answer)
{
    // a scripted answer's path is the passkey typed; none keeps the offered one
    if (!answer.path.empty())
        m_strPasskey = answer.path.c_str();
    // Like OnCancel, a result other than IDOK leaves an empty passkey, even if the answer's path
    // has just filled it.
    if (answer.result != IDOK)
        m_strPasskey.Empty();
}

BOOL CDlgBond::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_BOND_ADDRESS, m_strAddress);
    SetDlgItemText(IDC_BOND_NAME, m_strName);
    SetDlgItemText(IDC_BOND_TYPE, m_strType);
    SetDlgItemText(IDC_BOND_PASSKEY, m_strPasskey);
    CheckDlgButton(IDC_BOND_SAVE_TRUSTED, m_bSaveTrusted ? BST_CHECKED : BST_UNCHECKED);
    // The hidden check box still carries the state set above, and OnOK reads it back into
    // m_bSaveTrusted.
    if (CWnd* save = GetDlgItem(IDC_BOND_SAVE_TRUSTED))
        save->ShowWindow(SW_HIDE);
    // A disabled edit control still returns its text, so OnOK hands back the same passkey that was
    // shown.
    if (m_bKeyboard) {
        if (CWnd* passkey = GetDlgItem(IDC_BOND_PASSKEY))
            passkey->EnableWindow(FALSE);
        CString prompt;
        prompt.LoadString(IDS_KEYBOARD_CODE_PROMPT);
        SetDlgItemText(IDC_BOND_PROMPT, prompt);
    }
    TopmostCentred(*this);
    return TRUE;
}

void CDlgBond::OnOK()
{
    GetDlgItemText(IDC_BOND_PASSKEY, m_strPasskey);
    m_bSaveTrusted = IsDlgButtonChecked(IDC_BOND_SAVE_TRUSTED) == BST_CHECKED;
    CDialog::OnOK();
}

void CDlgBond::OnCancel()
{
    m_strPasskey.Empty();
    CDialog::OnCancel();
}

CNumericPrompt::CNumericPrompt(UINT templateId, const _BD_ADDR& address, uint32_t value)
    : CDialog(templateId, nullptr), m_address(address), m_nValue(value)
{
}

bool CNumericPrompt::Open(CWnd* parent)
{
    if (!Create(m_nIDTemplate, parent))
        return false;
    ShowWindow(SW_SHOW);
    SetFocus();
    return true;
}

// The last call for a window. `onGone` runs first, while the pointer it receives is still valid;
// after this no one may use the prompt.
void CNumericPrompt::PostNcDestroy()
{
    if (onGone)
        onGone(this);
    delete this;
}

CDlgNumericConfirmation::CDlgNumericConfirmation(const _BD_ADDR& address, uint32_t value, const CString& type,
                                                 const CString& name, bool bond)
    : CNumericPrompt(IDD_NUMERIC_CONFIRMATION, address, value), m_strType(type), m_strName(name), m_bBond(bond)
{
}

BOOL CDlgNumericConfirmation::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString format, text;
    format.LoadString(IDS_PASSKEY_CONFIRM);
    text.Format(format, int(m_nValue));
    SetDlgItemText(IDC_NUMERIC_CONFIRM_TEXT, text);
    SetDlgItemText(IDC_NUMERIC_CONFIRM_TYPE, m_strType);
    SetDlgItemText(IDC_NUMERIC_CONFIRM_NAME, m_strName + L" ?");
    CheckDlgButton(IDC_NUMERIC_CONFIRM_BOND, m_bBond ? BST_CHECKED : BST_UNCHECKED);
    TopmostCentred(*this);
    return TRUE;
}

// Yes, No and Cancel are taken before CDialog sees them: its OnCancel would call EndDialog, which
// hides a modeless window without destroying it. Escape and the close box arrive as IDCANCEL and
// so refuse the pairing.
BOOL CDlgNumericConfirmation::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id == IDYES || id == IDNO || id == IDCANCEL) {
        const bool yes = id == IDYES;
        const BtStatus status = BTSEC_UserConfirm(&m_address, yes ? 1 : 0, yes ? 2 : 0);
        if (yes)
            qxroles::RoleLog("%s %d\n", "CQXSecurity::QXSEC_UserConfirm", int(status));
        // Deletes this object through PostNcDestroy, so the answer, which needs m_address, goes
        // out first and no member is touched afterwards.
        DestroyWindow();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

CDlgNumericDisplay::CDlgNumericDisplay(const _BD_ADDR& address, uint32_t value, const CString& displayName)
    : CNumericPrompt(IDD_NUMERIC_DISPLAY, address, value), m_strDisplayName(displayName)
{
}

BOOL CDlgNumericDisplay::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString format, text;
    format.LoadString(IDS_PASSKEY_DISPLAY);
    // The string resource must take the integer first and the wide string second, matching these
    // arguments.
    text.Format(format, int(m_nValue), m_strDisplayName.GetString());
    SetDlgItemText(IDC_NUMERIC_DISPLAY_TEXT, text);
    return TRUE;
}

// Replaces the base handler, whose EndDialog suits modal dialogs only. The prompt just closes;
// nothing is sent to the stack.
void CDlgNumericDisplay::OnOK() { DestroyWindow(); }

void CDlgNumericDisplay::OnCancel() { DestroyWindow(); }

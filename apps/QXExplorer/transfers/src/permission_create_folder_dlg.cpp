#include "transfers/permission_create_folder_dlg.h"

#include "seams/clock.h"
#include "transfers/transfer_texts.h"
#include "transfers_resource_ids.h"

#include <shellapi.h>

namespace {

const wchar_t kProductKey[] = L"Software\\veltora\\QXE";
const wchar_t kCreateFolderPermission[] = L"CreateFolderPermission";

} // namespace

DWORD ReadCreateFolderPermission()
{
    DWORD value = 0, size = sizeof value, type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD read = 0;
        if (::RegQueryValueExW(key, kCreateFolderPermission, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            value = read;
        ::RegCloseKey(key);
    }
    return value;
}

bool WriteCreateFolderPermission(DWORD value)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool stored = ::RegSetValueExW(key, kCreateFolderPermission, 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return stored;
}

BEGIN_MESSAGE_MAP(CDlgPermissionCreateFolder, CDialog)
    ON_WM_TIMER()
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_FOLDER_DENY, &CDlgPermissionCreateFolder::OnDeny)
    ON_BN_CLICKED(IDC_FOLDER_ACCEPT, &CDlgPermissionCreateFolder::OnAccept)
END_MESSAGE_MAP()

CDlgPermissionCreateFolder::CDlgPermissionCreateFolder(DWORD& alwaysAllowed, const std::wstring& deviceName,
                                                       const std::wstring& folderName, CWnd* owner, int timeoutSeconds)
    : CDialog(IDD_CREATE_FOLDER, owner), m_always(alwaysAllowed), m_device(deviceName), m_folder(folderName),
      m_nTimeout(timeoutSeconds)
{
}

CDlgPermissionCreateFolder::~CDlgPermissionCreateFolder()
{
    if (m_hFolderIcon)
        DestroyIcon(m_hFolderIcon);
}

BOOL CDlgPermissionCreateFolder::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString text;
    text.Format(TransferText(IDS_CREATE_FOLDER_TEXT).c_str(), m_device.c_str(), m_folder.c_str());
    SetDlgItemText(IDC_PROMPT_TEXT, text);
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, SHGFI_ICON | SHGFI_USEFILEATTRIBUTES))
        m_hFolderIcon = info.hIcon;
    if (m_hFolderIcon)
        SendDlgItemMessage(IDC_PROMPT_ICON, STM_SETICON, WPARAM(m_hFolderIcon));
    CheckDlgButton(IDC_ALWAYS_ALLOW, BST_UNCHECKED);
    m_nTimeoutAction = ReadCreateFolderPermission() == 1 ? 1 : 0;
    CheckDlgButton(IDC_FOLDER_ACCEPT, m_nTimeoutAction ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_FOLDER_DENY, m_nTimeoutAction ? BST_UNCHECKED : BST_CHECKED);
    m_startMs = seams::NowMs();
    SetTimer(kCountdownTimer, 1000, nullptr);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CDlgPermissionCreateFolder::OnTimer(UINT_PTR id)
{
    if (id != kCountdownTimer || m_nEndCode)
        return;
    const uint64_t elapsed = (seams::NowMs() - m_startMs) / 1000;
    if (elapsed >= uint64_t(m_nTimeout)) {
        KillTimer(kCountdownTimer);
        if (m_nTimeoutAction == 1)
            OnOK();
        else
            OnCancel();
        return;
    }
    SetDlgItemInt(IDC_FOLDER_COUNTDOWN, UINT(uint64_t(m_nTimeout) - elapsed - 1), FALSE);
}

void CDlgPermissionCreateFolder::OnDeny()
{
    m_nTimeoutAction = 0;
    CheckDlgButton(IDC_FOLDER_DENY, BST_CHECKED);
    CheckDlgButton(IDC_FOLDER_ACCEPT, BST_UNCHECKED);
}

void CDlgPermissionCreateFolder::OnAccept()
{
    m_nTimeoutAction = 1;
    CheckDlgButton(IDC_FOLDER_ACCEPT, BST_CHECKED);
    CheckDlgButton(IDC_FOLDER_DENY, BST_UNCHECKED);
}

HBRUSH CDlgPermissionCreateFolder::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    HBRUSH brush = CDialog::OnCtlColor(dc, control, kind);
    if (control && control->GetDlgCtrlID() == IDC_FOLDER_COUNTDOWN)
        dc->SetTextColor(RGB(255, 0, 0));
    return brush;
}

void CDlgPermissionCreateFolder::OnOK()
{
    if (m_nEndCode)
        return;
    if (IsDlgButtonChecked(IDC_ALWAYS_ALLOW) == BST_CHECKED)
        m_always = 1;
    Finish(IDOK);
}

void CDlgPermissionCreateFolder::OnCancel()
{
    Finish(IDCANCEL);
}

void CDlgPermissionCreateFolder::Finish(int code)
{
    if (m_nEndCode)
        return;
    m_nEndCode = code;
    KillTimer(kCountdownTimer);
    WriteCreateFolderPermission(DWORD(m_nTimeoutAction));
    EndDialog(code);
}

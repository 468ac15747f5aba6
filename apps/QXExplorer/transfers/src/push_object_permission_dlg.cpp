#include "transfers/push_object_permission_dlg.h"

#include "btcoreapi/app_debug.h"
#include "seams/clock.h"
#include "transfers/transfer_texts.h"
#include "transfers_resource_ids.h"

#include <shellapi.h>


BEGIN_MESSAGE_MAP(CDlgPushObjectPermission, CDialog)
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_COMMAND_RANGE(IDC_PUSH_ONCE, IDC_PUSH_FOR_NEXT, &CDlgPushObjectPermission::OnRadio)
    ON_COMMAND_RANGE(IDC_PUSH_ALWAYS, IDC_PUSH_ALWAYS, &CDlgPushObjectPermission::OnRadio)
    ON_MESSAGE(WM_POWERBROADCAST, &CDlgPushObjectPermission::OnPowerBroadcast)
END_MESSAGE_MAP()

CDlgPushObjectPermission::CDlgPushObjectPermission(DWORD& alwaysAllowed, DWORD& allowedUntil,
                                                   const std::wstring& deviceName, const std::wstring& filePath,
                                                   CWnd* owner)
    : CDialog(IDD_PUSH_PERMISSION, owner), m_always(alwaysAllowed), m_until(allowedUntil), m_device(deviceName),
      m_path(filePath)
{
}

CDlgPushObjectPermission::~CDlgPushObjectPermission()
{
    if (m_hFileIcon)
        DestroyIcon(m_hFileIcon);
}

BOOL CDlgPushObjectPermission::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString text;
    text.Format(TransferText(IDS_PUSH_PERMISSION_TEXT).c_str(), m_device.c_str(), m_path.c_str());
    SetDlgItemText(IDC_PROMPT_TEXT, text);
    CheckDlgButton(IDC_PUSH_ONCE, BST_CHECKED);
    CheckDlgButton(IDC_PUSH_FOR_NEXT, BST_UNCHECKED);
    CheckDlgButton(IDC_PUSH_ALWAYS, BST_UNCHECKED);
    const std::wstring minutes = TransferText(IDS_MINUTES);
    for (int count : {5, 10}) {
        CString entry;
        entry.Format(minutes.c_str(), count);
        SendDlgItemMessage(IDC_PUSH_MINUTES, CB_ADDSTRING, 0, LPARAM(entry.GetString()));
    }
    SendDlgItemMessage(IDC_PUSH_MINUTES, CB_SETCURSEL, 1);
    // the type's icon, asked without touching the (remote) file
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_ICON | SHGFI_USEFILEATTRIBUTES))
        m_hFileIcon = info.hIcon;
    if (m_hFileIcon)
        SendDlgItemMessage(IDC_PROMPT_ICON, STM_SETICON, WPARAM(m_hFileIcon));
    SetDlgItemInt(IDC_COUNTDOWN, kCountdownSeconds, FALSE);
    m_deadlineMs = seams::NowMs() + kCountdownSeconds * 1000u;
    SetTimer(kCountdownTimer, 1000, nullptr);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CDlgPushObjectPermission::OnTimer(UINT_PTR id)
{
    if (id != kCountdownTimer || m_nEndCode)
        return;
    const uint64_t now = seams::NowMs();
    const uint64_t left = now >= m_deadlineMs ? 0 : (m_deadlineMs - now + 999) / 1000;
    SetDlgItemInt(IDC_COUNTDOWN, UINT(left), FALSE);
    if (left == 0) {
        KillTimer(kCountdownTimer);
        OnOK();
    }
}

void CDlgPushObjectPermission::OnRadio(UINT id)
{
    for (UINT radio : {UINT(IDC_PUSH_ONCE), UINT(IDC_PUSH_FOR_NEXT), UINT(IDC_PUSH_ALWAYS)})
        CheckDlgButton(radio, radio == id ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgPushObjectPermission::OnOK()
{
    if (m_nEndCode)
        return;
    if (IsDlgButtonChecked(IDC_PUSH_ALWAYS) == BST_CHECKED) {
        AppDebugTraceA("[OPP permission] always\n");
        m_always = 1;
        m_until = 0;
    } else if (IsDlgButtonChecked(IDC_PUSH_FOR_NEXT) == BST_CHECKED) {
        m_always = 0;
        const int index = int(SendDlgItemMessage(IDC_PUSH_MINUTES, CB_GETCURSEL));
        AppDebugTraceA("[OPP permission] index = %d\n", index);
        m_until = AllowedUntilWord(seams::NowMs() + (index == 0 ? 300000u : 600000u));
    } else {
        AppDebugTraceA("[OPP permission] once\n");
        m_always = 0;
        m_until = 0;
    }
    Finish(IDOK);
}

void CDlgPushObjectPermission::OnCancel()
{
    Finish(IDCANCEL);
}

LRESULT CDlgPushObjectPermission::OnPowerBroadcast(WPARAM event, LPARAM)
{
    if (event == PBT_APMSUSPEND)
        OnCancel();
    return TRUE;
}

void CDlgPushObjectPermission::OnDestroy()
{
    KillTimer(kCountdownTimer);
    CDialog::OnDestroy();
}

void CDlgPushObjectPermission::Finish(int code)
{
    if (m_nEndCode)
        return;
    m_nEndCode = code;
    KillTimer(kCountdownTimer);
    EndDialog(code);
}

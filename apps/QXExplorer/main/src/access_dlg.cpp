#include "access_dlg.h"

#include "qx_resource_ids.h"
#include "seams/clock.h"

#include <shellapi.h>

namespace {

const wchar_t kProductKey[] = L"Software\\veltora\\QXE";
// the countdown is checked this often against the clock seam
enum : UINT { kPollTimer = 1, kPollMs = 50 };

} // namespace

DWORD ReadAccessPermission()
{
    DWORD value = 1, size = sizeof value, type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD read = 0;
        if (::RegQueryValueExW(key, L"AccessPermission", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            value = read;
        ::RegCloseKey(key);
    }
    return value;
}

void WriteAccessPermission(DWORD value)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        ::RegSetValueExW(key, L"AccessPermission", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        ::RegCloseKey(key);
    }
}

BEGIN_MESSAGE_MAP(CAccessDlg, CDialog)
    ON_BN_CLICKED(IDC_ACCESS_YES_TO_ALL, &CAccessDlg::OnYesToAll)
    ON_BN_CLICKED(IDC_ACCESS_ACCEPT, &CAccessDlg::OnAccept)
    ON_BN_CLICKED(IDC_ACCESS_DENY, &CAccessDlg::OnDeny)
    ON_WM_TIMER()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAccessDlg::CAccessDlg(CWnd* parent, const CString& fileText, int seconds)
    : CDialog(IDD_ACCESS, parent), m_nTimeout(seconds), m_nCountdown(seconds)
{
    m_strFile = fileText;
    m_strFile.Replace(L"&", L"&&");
}

BOOL CAccessDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    LOGFONTW font = {};
    if (HGDIOBJ gui = ::GetStockObject(DEFAULT_GUI_FONT))
        ::GetObjectW(gui, sizeof font, &font);
    font.lfHeight = 20;
    font.lfWidth = 20;
    font.lfCharSet = 134;
    if (m_font.CreateFontIndirect(&font))
        if (CWnd* file = GetDlgItem(IDC_ACCESS_FILE))
            file->SetFont(&m_font);
    SHFILEINFOW info = {};
    if (::SHGetFileInfoW(m_strFile, FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_ICON | SHGFI_USEFILEATTRIBUTES))
        m_hIcon = info.hIcon;
    if (m_hIcon)
        SendDlgItemMessage(IDC_ACCESS_ICON, STM_SETICON, WPARAM(m_hIcon), 0);
    m_nDefaultDeny = ReadAccessPermission() == 1 ? 1 : 0;
    CheckDlgButton(m_nDefaultDeny ? IDC_ACCESS_DENY : IDC_ACCESS_ACCEPT, BST_CHECKED);
    SetDlgItemText(IDC_ACCESS_REQUEST, m_strRequest);
    SetDlgItemText(IDC_ACCESS_FILE, m_strFile);
    CString seconds;
    seconds.Format(L"%d", m_nCountdown);
    SetDlgItemText(IDC_ACCESS_SECONDS, seconds);
    const uint64_t now = seams::NowMs();
    m_deadline = now + uint64_t(m_nTimeout) * 1000;
    m_nextTick = now + 1000;
    SetTimer(kPollTimer, kPollMs, nullptr);
    return TRUE;
}

void CAccessDlg::OnTimer(UINT_PTR id)
{
    if (id != kPollTimer)
        return;
    const uint64_t now = seams::NowMs();
    while (now >= m_nextTick && m_nextTick <= m_deadline) {
        m_nextTick += 1000;
        CString seconds;
        seconds.Format(L"%d", --m_nCountdown);
        SetDlgItemText(IDC_ACCESS_SECONDS, seconds);
    }
    if (now >= m_deadline)
        Close(m_nDefaultDeny ? IDNO : IDYES);
}

HBRUSH CAccessDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_ACCESS_SECONDS)
        pDC->SetTextColor(RGB(255, 0, 0));
    return brush;
}

void CAccessDlg::Close(int result)
{
    KillTimer(kPollTimer);
    WriteAccessPermission(IsDlgButtonChecked(IDC_ACCESS_ACCEPT) == BST_CHECKED ? 0 : 1);
    if (m_hIcon) {
        ::DestroyIcon(m_hIcon);
        m_hIcon = nullptr;
    }
    EndDialog(result);
}

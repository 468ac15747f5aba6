#include "ftp_progress_dlg.h"

#include "ftp_resource_ids.h"
#include "qx_resource_ids.h"
#include "seams/clock.h"

IMPLEMENT_DYNAMIC(CDlgFtpProgress, CDialog)

BEGIN_MESSAGE_MAP(CDlgFtpProgress, CDialog)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CDlgFtpProgress::CDlgFtpProgress(CWnd* pOwner, int kind, CWnd* pNotify)
    : CDialog(IDD_FTP_PROGRESS, pOwner), m_nKind(kind), m_hNotify(nullptr)
{
    CWnd* notify = pNotify ? pNotify : AfxGetMainWnd();
    m_hNotify = notify ? notify->GetSafeHwnd() : nullptr;
}

BOOL CDlgFtpProgress::CreateModeless() { return Create(IDD_FTP_PROGRESS, nullptr); }

void CDlgFtpProgress::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FTP_PROGRESS_BAR, m_progress);
    DDX_Control(pDX, IDCANCEL, m_cancel);
}

BOOL CDlgFtpProgress::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (CMenu* system = GetSystemMenu(FALSE))
        system->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    CString text;
    text.LoadString(IDS_PROGRESS_CANCEL);
    m_cancel.SetWindowText(text);
    m_cancel.EnableWindow(FALSE);
    m_cancel.ShowWindow(SW_SHOW);
    text.LoadString(m_nKind == ObjectPush ? IDS_OPP_IN_PROGRESS : IDS_PROGRESS_CAPTION_FTP);
    SetWindowText(text);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    m_speed.Start(seams::NowMs());
    return TRUE;
}

void CDlgFtpProgress::SetRange(uint32_t maximum)
{
    if (m_progress.m_hWnd)
        m_progress.SetRange32(0, int(maximum));
}

void CDlgFtpProgress::SetPos(uint32_t position)
{
    if (m_progress.m_hWnd)
        m_progress.SetPos(int(position));
    if (position == 0 && m_cancel.m_hWnd)
        m_cancel.ShowWindow(SW_SHOW);
}

void CDlgFtpProgress::SetText(const wchar_t* text) { SetDlgItemText(IDC_FTP_PROGRESS_TEXT, text); }

void CDlgFtpProgress::UpdateSpeed(uint32_t bytes)
{
    if (m_cancel.m_hWnd)
        m_cancel.EnableWindow(TRUE);
    uint32_t rate = 0;
    if (!m_speed.Update(seams::NowMs(), bytes, &rate))
        return;
    CString text;
    text.LoadString(IDS_PROGRESS_SPEED);
    text += CString(transfer_display::GroupedNumber(rate).c_str()) + L" B / S";
    SetDlgItemText(IDC_FTP_PROGRESS_SPEED, text);
}

void CDlgFtpProgress::OnCancel()
{
    if (m_hNotify)
        ::PostMessageW(m_hNotify, WM_COMMAND, m_nKind == ObjectPush ? ID_OPP_CANCEL : 32852, LPARAM(m_hWnd));
    ShowWindow(SW_HIDE);
}

void CDlgFtpProgress::OnClose() { OnCancel(); }

#include "bip_progress_dlg.h"

#include "frontends_resource_ids.h"

BEGIN_MESSAGE_MAP(CBipProgress, CDialog)
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_BN_CLICKED(IDC_BIP_CANCEL, &CBipProgress::OnCancelButton)
END_MESSAGE_MAP()

int TransferPercent(uint32_t sent, uint32_t size)
{
    if (size == 0)
        return 0;
    return int(double(sent) / double(size) * 100.0);
}

CBipProgress::CBipProgress(CWnd* parent, uint32_t push) : CDialog(IDD_BIP_PROGRESS, parent), m_pOwner(parent), m_push(push) {}

BOOL CBipProgress::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_progress.SubclassDlgItem(IDC_BIP_PROGRESS, this);
    m_progress.SetRange(0, 100);
    m_nTicks = 0;
    if (CMenu* menu = GetSystemMenu(FALSE))
        menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow(m_pOwner);
    return TRUE;
}

void CBipProgress::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CDialog::OnShowWindow(bShow, nStatus);
    if (bShow && !m_nTimer) {
        m_nTimer = SetTimer(kTimerId, kTickMs, nullptr);
    } else if (!bShow && m_nTimer) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
}

void CBipProgress::OnTimer(UINT_PTR id)
{
    if (id == kTimerId)
        Tick();
}

void CBipProgress::Tick()
{
    if (++m_nTicks <= int(kTicksWithoutRefresh))
        return;
    if (m_nTimer)
        KillTimer(m_nTimer);
    m_nTimer = 0;
    // no refresh for 20 s: cancel once
    if (!m_bTimedOut) {
        m_bTimedOut = TRUE;
        PostCancel();
    }
}

void CBipProgress::Update(uint32_t sent, uint32_t size)
{
    m_strSent.Format(L"%u", sent);
    m_strSize.Format(L"%u", size);
    if (m_progress.GetSafeHwnd())
        m_progress.SetPos(TransferPercent(sent, size));
    if (m_nTicks >= 1) {
        SetDlgItemText(IDC_BIP_SENT, m_strSent);
        SetDlgItemText(IDC_BIP_SIZE, m_strSize);
        m_nTicks = 0;
    }
}

void CBipProgress::PostCancel()
{
    if (m_pOwner && m_pOwner->GetSafeHwnd())
        m_pOwner->PostMessage(WM_COMMAND, ID_BIP_CANCEL, LPARAM(m_push));
}

void CBipProgress::OnCancelButton()
{
    m_bTimedOut = FALSE;
    PostCancel();
}

void CBipProgress::OnClose()
{
    m_bTimedOut = FALSE;
    PostCancel();
}

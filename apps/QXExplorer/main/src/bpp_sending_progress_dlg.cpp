#include "bpp_sending_progress_dlg.h"

#include "frontends_resource_ids.h"
#include "registered_messages.h"
#include "roles/print_documents.h"

BEGIN_MESSAGE_MAP(CDlgBppSendingProgress, CDialog)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

namespace {

int BppPercent(uint32_t sent, uint32_t total)
{
    if (total == 0)
        return 0;
    return int(float(sent) / float(total) * 100.0f);
}

} // namespace

CString ShortFileTitle(const CString& title)
{
    return title.GetLength() >= 20 ? title.Left(17) + L"..." : title;
}

CString BppProgressText(uint32_t sent, uint32_t total)
{
    CString format, text;
    if (!format.LoadString(IDS_BPP_COMPLETE))
        format = L"Complete %d%%  ( %s bytes / %s bytes )";
    text.Format(format, BppPercent(sent, total), qxroles::GroupedNumber(sent).c_str(),
                qxroles::GroupedNumber(total).c_str());
    return text;
}

CDlgBppSendingProgress::CDlgBppSendingProgress(const CString& fileTitle, const CString& serverName, HWND notify)
    : CDialog(IDD_BPP_SENDING_PROGRESS, nullptr), m_strFileName(ShortFileTitle(fileTitle)),
      m_strServerName(serverName), m_hNotify(notify)
{
}

BOOL CDlgBppSendingProgress::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_title.SubclassDlgItem(IDC_BPP_TITLE, this);
    m_progressText.SubclassDlgItem(IDC_BPP_PROGRESS_TEXT, this);
    m_progress.SubclassDlgItem(IDC_BPP_PROGRESS, this);
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    CString format, title;
    if (!format.LoadString(IDS_BPP_SENDING_TITLE))
        format = L"Sending File \"%s \" to Basic Printing Server \"%s\"";
    title.Format(format, m_strFileName.GetString(), m_strServerName.GetString());
    m_title.SetWindowText(title);
    if (CMenu* menu = GetSystemMenu(FALSE))
        menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    m_progressText.SetWindowText(L"");
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CDlgBppSendingProgress::Update(uint32_t sent, uint32_t total)
{
    if (!GetSafeHwnd())
        return;
    m_progress.SetPos(BppPercent(sent, total));
    m_progressText.SetWindowText(BppProgressText(sent, total));
}

void CDlgBppSendingProgress::OnCancel()
{
    if (m_hNotify)
        ::PostMessageW(m_hNotify, regmsg::Number(regmsg::Id::WM_BPP_PRT_PROGRESS_ABORT_MSG), 0, 0);
    ShowWindow(SW_HIDE);
    DestroyWindow();
}

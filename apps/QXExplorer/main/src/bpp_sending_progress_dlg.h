#pragma once
// The printing progress dialog (378): the file and the printer, a bar and
// "Complete 42%  ( 1,234 bytes / 2,938 bytes )". Cancel asks the frame to abort the push.

#include <afxwin.h>

#include <cstdint>

class CDlgBppSendingProgress : public CDialog {
public:
    // `notify` gets WM_BPP_PRT_PROGRESS_ABORT_MSG when the user cancels.
    CDlgBppSendingProgress(const CString& fileTitle, const CString& serverName, HWND notify);
    BOOL OnInitDialog() override;
    void Update(uint32_t sent, uint32_t total);

    CString m_strFileName;
    CString m_strServerName;
    BOOL m_bFlag = FALSE;
    CStatic m_title;
    CStatic m_progressText;
    CProgressCtrl m_progress;

protected:
    void OnOK() override {}
    void OnCancel() override;
    afx_msg void OnClose() { OnCancel(); }
    DECLARE_MESSAGE_MAP()

private:
    HWND m_hNotify;
};

// The file title as the dialog shows it: 20 characters or more become 17 and "...".
CString ShortFileTitle(const CString& title);
// The progress line of string 61286 for these counts (0 % for a total of 0).
CString BppProgressText(uint32_t sent, uint32_t total);

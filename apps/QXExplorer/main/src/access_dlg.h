#pragma once
// The file-transfer server's permission prompt: the request, the file, a countdown, and the
// default action taken when nobody answers in time ("AccessPermission": 0 accept, 1 deny).
// Both timers count on the clock seam.

#include <afxwin.h>

#include <cstdint>

class CAccessDlg : public CDialog {
public:
    CAccessDlg(CWnd* parent, const CString& fileText, int seconds);
    BOOL OnInitDialog() override;

    // Results: IDYES (this time), IDNO, or this id (yes to all for this device).
    enum : int { kYesToAll = 1121 };

    CString m_strRequest;
    CString m_strFile;      // every "&" doubled, so that it shows as it is
    HICON m_hIcon = nullptr;
    int m_nTimeout;
    int m_nCountdown;
    int m_nDefaultDeny = 1;

protected:
    void OnOK() override { Close(IDYES); }
    void OnCancel() override { Close(IDNO); }
    afx_msg void OnYesToAll() { Close(kYesToAll); }
    afx_msg void OnAccept() { m_nDefaultDeny = 0; }
    afx_msg void OnDeny() { m_nDefaultDeny = 1; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Close(int result);
    CFont m_font;
    uint64_t m_deadline = 0;   // timer 1: the time-out
    uint64_t m_nextTick = 0;   // timer 2: every second
};

// "AccessPermission" of the product key; 1 (deny) when missing.
DWORD ReadAccessPermission();
void WriteAccessPermission(DWORD value);

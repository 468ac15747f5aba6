#pragma once
// The imaging progress dialog (366): bytes sent and the image's size, and a watchdog that
// cancels the transfer (command 1039 to its parent) after 80 ticks of 250 ms without a refresh.
// Its Cancel names the push it was opened for (the command's lParam).

#include <afxwin.h>

#include <cstdint>

class CBipProgress : public CDialog {
public:
    CBipProgress(CWnd* parent, uint32_t push);
    BOOL OnInitDialog() override;
    void Update(uint32_t sent, uint32_t size);
    // One tick of the watchdog (timer 1).
    void Tick();

    CProgressCtrl m_progress;
    UINT_PTR m_nTimer = 0;
    int m_nTicks = 0;
    BOOL m_bTimedOut = FALSE;
    CString m_strSent;
    CString m_strSize;

    enum : UINT { kTimerId = 1, kTickMs = 250, kTicksWithoutRefresh = 80 };

protected:
    // Escape and Enter do nothing
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnCancelButton();
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    void PostCancel();
    CWnd* m_pOwner;
    uint32_t m_push;
};

// The percent of a transfer as the bar shows it: 0 for a size of 0.
int TransferPercent(uint32_t sent, uint32_t size);

#pragma once
// The modeless progress window of a file transfer or an object push (template 360): the
// transfer's text, its bar and its speed, averaged over about the last ten seconds on the
// clock seam. Cancel, by the button or by closing, asks the main window to cancel the
// operation and hides the window.

#include <afxwin.h>

#include "filetransfer/transfer_progress.h"

class CDlgFtpProgress : public CDialog {
    DECLARE_DYNAMIC(CDlgFtpProgress)
public:
    enum Kind { FileTransfer = 0, ObjectPush = 1 };
    // The cancel command goes to `notify` (the application's main window when null).
    CDlgFtpProgress(CWnd* pOwner, int kind, CWnd* pNotify = nullptr);

    // Creates the window without a parent; false when it could not be made.
    BOOL CreateModeless();
    void SetRange(uint32_t maximum);
    // Position 0 shows the Cancel button.
    void SetPos(uint32_t position);
    void SetText(const wchar_t* text);
    // Enables Cancel and shows the rate of the bytes done since the reference.
    void UpdateSpeed(uint32_t bytes);

    int m_nKind;
    HWND m_hNotify;
    CProgressCtrl m_progress;
    CButton m_cancel;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    transfer_display::SpeedMeter m_speed;
};

#pragma once
// The small always-on-top window with an animation that the view shows over Explorer while it
// waits for the main program: it closes itself after the time-out or when asked, and tells the
// view (the notify window) when it has gone.

#include <afxwin.h>
#include <afxkit/picture_ex.h>

namespace btfolder {

constexpr UINT IDD_SHELL_PROGRESS = 303;
constexpr int IDC_PROGRESS_PICTURE = 203;
// posted to the view when the operation has run for the time-out
constexpr UINT WM_SHELL_PROGRESS_TIMEOUT = WM_USER + 18;
constexpr UINT_PTR kProgressTimeoutTimer = 1;
constexpr UINT_PTR kProgressRepositionTimer = 2;
constexpr UINT_PTR kProgressCloseTimer = 3;
constexpr UINT kProgressTimeoutMs = 40000;
constexpr UINT kProgressRepositionMs = 100;
constexpr UINT kProgressCloseMs = 500;

// The number of "WM_FTP_SHELLPROGRESS_DISPAIRED-{...}" in this process.
UINT ShellProgressDispairedMessage();

class CShellProgress : public CDialog {
public:
    explicit CShellProgress(CWnd* pParent);
    ~CShellProgress() override;
    // the modeless window, hidden, over the parent given at construction
    BOOL CreateProgress();
    void ShowProgress(BOOL disableParent);
    void Reposition();
    void ScheduleClose();
    CPictureEx& Picture() { return m_picture; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    HWND ParentWindow() const { return ::GetParent(m_hWnd); }
    CPictureEx m_picture;
    HWND m_notify = nullptr;
    CWnd* m_parentObject = nullptr;
    HBRUSH m_brush = nullptr;
};

} // namespace btfolder

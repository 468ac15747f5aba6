#pragma once
// The prompt before a device creates a folder here (template 377). On time-out it takes the
// action chosen with its radio buttons, which starts from and is written back to HKLM
// "Software\veltora\QXE" `CreateFolderPermission` (1 accept, else deny). The countdown runs on
// the clock seam.

#include <afxwin.h>

#include <cstdint>
#include <string>

DWORD ReadCreateFolderPermission();
// False when the key cannot be opened for writing (the value is then not stored).
bool WriteCreateFolderPermission(DWORD value);

class CDlgPermissionCreateFolder : public CDialog {
public:
    // alwaysAllowed: the requester's flag, set to 1 by an accept with "Always allow" checked.
    CDlgPermissionCreateFolder(DWORD& alwaysAllowed, const std::wstring& deviceName, const std::wstring& folderName,
                               CWnd* owner, int timeoutSeconds);
    ~CDlgPermissionCreateFolder() override;

    BOOL OnInitDialog() override;
    void OnOK() override;     // Yes
    void OnCancel() override; // No

    int m_nEndCode = 0;
    int m_nTimeoutAction = 0;
    static constexpr UINT_PTR kCountdownTimer = 2;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDeny();
    afx_msg void OnAccept();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    void Finish(int code);
    DWORD& m_always;
    std::wstring m_device;
    std::wstring m_folder;
    int m_nTimeout;
    uint64_t m_startMs = 0;
    HICON m_hFolderIcon = nullptr;
};

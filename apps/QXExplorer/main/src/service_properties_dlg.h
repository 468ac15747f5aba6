#pragma once
// The properties of one profile-manager service instance: its type, name, bound device, whether
// it is enabled and whether it is connected; the button enables or disables it.

#include <afxwin.h>

class BtServiceInstance;

class CDlgServiceProperties : public CDialog {
public:
    CDlgServiceProperties(BtServiceInstance* instance, CWnd* parent);
    BOOL OnInitDialog() override;

    // Reads the instance's configuration and status from the stack into the instance (kept as
    // they are when a read fails) and makes the texts from it.
    void Refresh();

    BtServiceInstance* m_pInstance;
    CString m_strType;
    CString m_strName;
    CString m_strAddress;
    CString m_strEnabled;   // "Enabled" or "Disabled"
    CString m_strButton;    // what the button does: "Disable" or "Enable"
    CString m_strStatus;
    bool m_bTogglePending = false;  // the stack took a toggle it still reports undone

protected:
    // Disables an enabled instance, enables a disabled one (through the profile manager).
    afx_msg void OnEnableDisable();
    DECLARE_MESSAGE_MAP()

private:
    void ShowTexts();
};

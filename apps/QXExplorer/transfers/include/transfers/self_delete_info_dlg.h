#pragma once
// The modeless information window (template 381): one at a time, deleted when it closes.
// Under a prompt script it is answered there and never shown.

#include <afxwin.h>

class CDlgSelfDeleteInfo : public CDialog {
public:
    CDlgSelfDeleteInfo();
    ~CDlgSelfDeleteInfo() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    // Creates the window when it does not exist, sets its caption and text, shows it.
    void ShowInfo();

    CString m_strCaption;
    CString m_strText;

protected:
    void PostNcDestroy() override;

private:
    void Close();
    HICON m_hIcon = nullptr;
};

// The single window object, made on first use.
CDlgSelfDeleteInfo* GetSelfDeleteInfoDlg();

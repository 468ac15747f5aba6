#pragma once
// The "Confirm File Replace" prompt (template 289): Yes (6), Yes to All (1121), No (7) or
// Cancel (2, also for Escape and the close box).

#include <afxwin.h>

class CQXFTOverwriteDlg : public CDialog {
public:
    enum : UINT { IDD = 289, IDC_EXISTING_ITEM = 1123, IDC_NEW_ITEM = 1124, IDC_YES_TO_ALL = 1121 };

    explicit CQXFTOverwriteDlg(CWnd* parent = nullptr);

    int32_t m_bYesToAll = 0;
    int32_t m_nResult = IDCANCEL;
    CString m_strNewItem;
    CString m_strExistingItem;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnYes();
    afx_msg void OnYesToAll();
    afx_msg void OnNo();
    void Finish(int result);
    DECLARE_MESSAGE_MAP()
};

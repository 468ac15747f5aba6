#pragma once
// The new-folder name prompt (template 283): OK refuses an empty name and one holding any of
// \ / : * ? " < > | with a box and keeps the dialog open; Cancel empties the name.

#include <afxwin.h>

class CNewFolderDlg : public CDialog {
public:
    // its template; the front end's scripted answer asks by it
    enum : UINT { IDD = 283 };
    explicit CNewFolderDlg(CWnd* owner = nullptr);
    void OnOK() override;
    void OnCancel() override;

    CString m_strName;
    int m_nEndCode = 0;

protected:
    // a scripted answer's path is the name typed
    void OnScriptedEnd(const seams::PromptAnswer& answer) override;
};

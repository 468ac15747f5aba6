#pragma once
// The properties of a shared folder (template 287): the file-and-folder permissions, the
// folder permissions (kept, their boxes hidden) and the share name.

#include <afxwin.h>

class CFolderShareProperties : public CDialog {
public:
    explicit CFolderShareProperties(CWnd* owner = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;

    int m_nFileRead = 0;
    int m_nFileWrite = 0;
    int m_nFileDelete = 0;
    int m_nFolderRead = 1;
    int m_nFolderWrite = 1;
    int m_nFolderDelete = 1;
    CString m_strShareName = L" ";
};

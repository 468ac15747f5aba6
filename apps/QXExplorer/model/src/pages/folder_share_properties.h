#pragma once
// The properties of one shared folder (template 287): its name and permissions. It shows no
// Cancel button, no folder permissions and no Close entry; Escape still cancels it.

#include <afxwin.h>

class CFolderShareProperties : public CDialog {
public:
    explicit CFolderShareProperties(CWnd* parent = nullptr);

    BOOL m_bRead = FALSE;
    BOOL m_bWrite = FALSE;
    BOOL m_bDelete = FALSE;
    BOOL m_bFolderRead = FALSE;
    BOOL m_bFolderWrite = FALSE;
    BOOL m_bFolderDelete = FALSE;
    CString m_strName;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};

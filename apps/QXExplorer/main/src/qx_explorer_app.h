#pragma once
// The application object of QXExplorer.exe.

#include <afxwin.h>

#include "qx_startup.h"
#include "version_info.h"

#include <string>

class CQXExplorerApp : public CWinApp {
public:
    CQXExplorerApp();
    BOOL InitInstance() override;
    int ExitInstance() override;

    CInstanceMutex m_instance;
    CString m_strArchiveName;
    CVersionInfo m_versionInfo;
    HMODULE m_hLanguage = nullptr;
    bool m_bOleInitialized = false;

protected:
    afx_msg void OnAppAbout();
    DECLARE_MESSAGE_MAP()

private:
    static std::wstring ModulePath();
};

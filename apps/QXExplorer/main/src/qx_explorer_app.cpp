// QXExplorer.exe: one single-document program that stays hidden in the notification area.
#include "main_frame.h"
#include "qx_explorer_doc.h"
#include "qx_folders.h"
#include "qx_startup.h"
#include "qx_texts.h"
#include "qx_views.h"

#include <afxwin.h>

#include <string>

enum : UINT { IDR_MAINFRAME = 128 };

class CQXExplorerApp : public CWinApp {
public:
    CQXExplorerApp() : CWinApp(nullptr) { EnableHtmlHelp(); }
    BOOL InitInstance() override;
    int ExitInstance() override;

    CInstanceMutex m_instance;
    CString m_strArchiveName;
    HMODULE m_hLanguage = nullptr;
};

namespace {

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

BOOL CQXExplorerApp::InitInstance()
{
    // A second start brings the running window forward and ends; it writes no mark.
    if (!m_instance.Acquire()) {
        ActivateRunningInstance();
        return FALSE;
    }
    WriteQxePath(ModulePath());
    WriteQxeReady(0);

    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();

    const std::wstring module = ModulePath();
    const std::wstring folder = module.substr(0, module.find_last_of(L'\\'));
    m_hLanguage = LoadLanguageLibrary(folder, ChooseLanguageLibraryName());
    if (m_hLanguage) {
        AfxSetResourceHandle(m_hLanguage);
        UseResourceTexts(m_hLanguage);
    } else {
        UseResourceTexts(AfxGetResourceHandle());
    }

    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CQXExplorerDoc), RUNTIME_CLASS(CMainFrame),
                                          RUNTIME_CLASS(CQXDeviceTreeView)));
    CCommandLineInfo info;
    ParseCommandLine(info);
    m_strArchiveName = QXLoadString(IDS_ARCHIVE_NAME);
    CString profile;
    if (QXProfileFolder(profile)) {
        const CString path = profile + L"\\" + m_strArchiveName;
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (GetFileAttributesExW(path, GetFileExInfoStandard, &data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (data.nFileSizeLow || data.nFileSizeHigh)) {
            info.m_nShellCommand = CCommandLineInfo::FileOpen;
            info.m_strFileName = path;
        }
    }
    m_nCmdShow = SW_HIDE;
    if (!ProcessShellCommand(info))
        return FALSE;
    ::SetWindowPos(m_pMainWnd->GetSafeHwnd(), HWND_BOTTOM, 0, 0, 700, 500, SWP_HIDEWINDOW | SWP_NOMOVE);
    m_pMainWnd->ShowWindow(SW_HIDE);
    m_pMainWnd->UpdateWindow();
    return TRUE;
}

int CQXExplorerApp::ExitInstance()
{
    m_instance.Close();
    UseResourceTexts(nullptr);
    if (m_hLanguage)
        FreeLibrary(m_hLanguage);
    return CWinApp::ExitInstance();
}

CQXExplorerApp theApp;

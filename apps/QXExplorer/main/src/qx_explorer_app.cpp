// QXExplorer.exe: one single-document program that stays hidden in the notification area.
#include "qx_explorer_app.h"

#include "btcoreapi/app_debug.h"
#include "frame_calls.h"
#include "main_frame.h"
#include "qx_about_dlg.h"
#include "qx_explorer_doc.h"
#include "qx_folders.h"
#include "qx_pref_pages.h"
#include "qx_resource_ids.h"
#include "qx_startup.h"
#include "qx_texts.h"
#include "qx_views.h"
#include "ole_init.h"
#include "roles/local_device.h"

#include <afxwin.h>

#include <string>

BEGIN_MESSAGE_MAP(CQXExplorerApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, &CQXExplorerApp::OnAppAbout)
    ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
    ON_COMMAND(ID_FILE_OPEN, &CWinApp::OnFileOpen)
END_MESSAGE_MAP()

CQXExplorerApp::CQXExplorerApp() : CWinApp(nullptr) { EnableHtmlHelp(); }

BOOL CQXExplorerApp::InitInstance()
{
    // A second start brings the running window forward and ends; it writes no mark.
    if (!m_instance.Acquire()) {
        ActivateRunningInstance();
        return FALSE;
    }
    WriteQxePath(ModulePath());
    WriteQxeReady(0);

    INITCOMMONCONTROLSEX controls = {sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();

    m_hLanguage = LoadLanguageLibrary(ProgramFolder(), ChooseLanguageLibraryName());
    if (m_hLanguage) {
        AfxSetResourceHandle(m_hLanguage);
        UseResourceTexts(m_hLanguage);
    } else {
        UseResourceTexts(AfxGetResourceHandle());
    }

    if (!InitOleOrWarn([this] { return m_bOleInitialized = SUCCEEDED(::OleInitialize(nullptr)); }))
        return FALSE;
    // the object-push page's address-book defaults
    SetOutlookInstalledQuery([] { return GetInstalledOutlookVersion() > 9; });
    // the local-device page's default class of device
    SetComputerMinorClassQuery([] { return UINT(GetComputerMinorClass()); });
    // no control container or recently-used file list to prepare in this framework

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
    if (auto* frame = DYNAMIC_DOWNCAST(CMainFrame, m_pMainWnd))
        frame->m_pActiveDoc = static_cast<CQXExplorerDoc*>(frame->GetActiveDocument());
    // the adapter probe and the stack bring-up follow with the device notifications
    return TRUE;
}

int CQXExplorerApp::ExitInstance()
{
    m_instance.Close();
    UseResourceTexts(nullptr);
    if (m_hLanguage && !FreeLibrary(m_hLanguage))
        AppDebugTrace(L" %ls FreeLibrary failed\n", L"CQXExplorerApp::ExitInstance");
    m_hLanguage = nullptr;
    const int code = CWinApp::ExitInstance();
    if (m_bOleInitialized)
        ::OleUninitialize();
    return code;
}

void CQXExplorerApp::OnAppAbout()
{
    CQXAboutDlg about;
    about.DoModal();
}

std::wstring CQXExplorerApp::ModulePath()
{
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

CQXExplorerApp theApp;

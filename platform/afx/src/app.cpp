#include "afxwin.h"
#include "handle_map.h"
#include "seams/prompt.h"

#include <shellapi.h>

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)
IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
    ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

namespace {

CWinApp* g_app = nullptr;

thread_local std::vector<afx::TempCleanup> t_cleanups;

} // namespace

namespace afx {

void AddTempCleanup(TempCleanup cleanup) { t_cleanups.push_back(std::move(cleanup)); }

void RunTempCleanups()
{
    for (auto& cleanup : t_cleanups)
        cleanup();
}

} // namespace afx

void AfxDeleteTempMaps() { afx::RunTempCleanups(); }

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

void AfxPostQuitMessage(int nExitCode) { ::PostQuitMessage(nExitCode); }

LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    // one class per combination, kept for the module's life
    static std::vector<std::unique_ptr<CString>> names;
    HINSTANCE module = AfxGetInstanceHandle();
    CString name;
    name.Format(L"Afx:%p:%x:%p:%p:%p", module, nClassStyle, hCursor, hbrBackground, hIcon);
    WNDCLASSW wc = {};
    if (!::GetClassInfoW(module, name, &wc)) {
        wc.style = nClassStyle;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = module;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.hIcon = hIcon;
        wc.lpszClassName = name;
        if (!::RegisterClassW(&wc))
            return nullptr;
    }
    for (const auto& known : names)
        if (*known == name)
            return *known;
    names.push_back(std::make_unique<CString>(name));
    return *names.back();
}

// ---- threads

int CWinThread::ExitInstance() { return m_nExitCode; }

BOOL CWinThread::OnIdle(LONG lCount)
{
    if (lCount == 0) {
        if (m_pMainWnd && m_pMainWnd->m_hWnd) {
            // tool bars and status panes follow the command handlers
            m_pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
            m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
        }
        AfxDeleteTempMaps();
    }
    return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg)
{
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        CWnd* pWnd = CWnd::FromHandlePermanent(h);
        if (pWnd && pWnd->PreTranslateMessage(pMsg))
            return TRUE;
    }
    return FALSE;
}

BOOL CWinThread::PumpMessage()
{
    MSG msg;
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        m_nExitCode = int(msg.wParam);
        return FALSE;
    }
    if (!PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return TRUE;
}

int CWinThread::Run()
{
    for (;;) {
        LONG idle = 0;
        MSG msg;
        while (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idle++))
                break;
        if (!PumpMessage())
            return ExitInstance();
    }
}

// ---- the application

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    g_app = this;
    if (lpszAppName) {
        m_appName = lpszAppName;
        m_pszAppName = m_appName;
        AfxSetAppName(m_appName);
    }
}

CWinApp::~CWinApp()
{
    while (!m_templates.IsEmpty())
        delete m_templates.RemoveHead();
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::ExitInstance() { return m_nExitCode; }

BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) { m_templates.AddTail(pTemplate); }

CDocument* CWinApp::OpenDocumentFile(LPCTSTR lpszFileName)
{
    if (m_templates.IsEmpty())
        return nullptr;
    return m_templates.GetHead()->OpenDocumentFile(lpszFileName);
}

void CWinApp::CloseAllDocuments(BOOL bEndSession)
{
    for (POSITION pos = m_templates.GetHeadPosition(); pos;)
        m_templates.GetNext(pos)->CloseAllDocuments(bEndSession);
}

void CWinApp::OnFileNew()
{
    if (!m_templates.IsEmpty())
        m_templates.GetHead()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen()
{
    CFileDialog dialog(TRUE);
    if (dialog.DoModal() == IDOK)
        OpenDocumentFile(dialog.GetPathName());
}

void CWinApp::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->SendMessage(WM_CLOSE);
}

void CCommandLineInfo::ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL)
{
    CString param = pszParam;
    if (bFlag) {
        if (param.CompareNoCase(L"Embedding") == 0) {
            m_bRunEmbedded = TRUE;
            m_bShowSplash = FALSE;
        } else if (param.CompareNoCase(L"Automation") == 0) {
            m_bRunAutomated = TRUE;
            m_bShowSplash = FALSE;
        } else if (param.CompareNoCase(L"Register") == 0 || param.CompareNoCase(L"Regserver") == 0) {
            m_nShellCommand = AppRegister;
        } else if (param.CompareNoCase(L"Unregister") == 0 || param.CompareNoCase(L"Unregserver") == 0) {
            m_nShellCommand = AppUnregister;
        } else if (param.CompareNoCase(L"p") == 0) {
            m_nShellCommand = FilePrint;
        } else if (param.CompareNoCase(L"dde") == 0) {
            m_nShellCommand = FileDDE;
        }
        return;
    }
    if (m_strFileName.IsEmpty()) {
        m_strFileName = param;
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FileOpen;
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        const wchar_t* p = argv[i];
        BOOL flag = p[0] == L'/' || p[0] == L'-';
        rCmdInfo.ParseParam(flag ? p + 1 : p, flag, i == argc - 1);
    }
    ::LocalFree(argv);
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo)
{
    switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        if (!OnCmdMsg(ID_FILE_NEW, 0, nullptr, nullptr))
            OnFileNew();
        return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(rCmdInfo.m_strFileName) != nullptr;
    case CCommandLineInfo::AppRegister:
    case CCommandLineInfo::AppUnregister:
        return FALSE;
    default:
        return TRUE;
    }
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    LPCTSTR name = MAKEINTRESOURCEW(nIDResource);
    return ::LoadIconW(AfxFindResourceHandle(name, RT_GROUP_ICON), name);
}

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT)
{
    return seams::PromptMessageBox(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, lpszPrompt, m_pszAppName, nType);
}

BOOL CWinApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // the document templates see the commands nobody else took
    for (POSITION pos = m_templates.GetHeadPosition(); pos;)
        if (m_templates.GetNext(pos)->CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
            return TRUE;
    return FALSE;
}

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow)
{
    AfxSetInstanceHandle(hInstance);
    CWinApp* app = AfxGetApp();
    if (!app)
        return FALSE;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    if (!app->m_pszAppName)
        app->m_pszAppName = AfxGetAppName();
    return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow)
{
    if (!AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow))
        return -1;
    CWinApp* app = AfxGetApp();
    int result;
    if (!app->InitApplication() || !app->InitInstance()) {
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
            app->m_pMainWnd->DestroyWindow();
        result = app->ExitInstance();
    } else {
        result = app->Run();
    }
    return result;
}

BOOL AfxDllMain(HINSTANCE hInstance, DWORD dwReason)
{
    CWinApp* app = AfxGetApp();
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        AfxSetInstanceHandle(hInstance);
        if (app) {
            app->m_hInstance = hInstance;
            if (!app->m_pszAppName)
                app->m_pszAppName = AfxGetAppName();
            if (!app->InitInstance()) {
                app->ExitInstance();
                return FALSE;
            }
        }
        return TRUE;
    case DLL_PROCESS_DETACH:
        if (app)
            app->ExitInstance();
        return TRUE;
    default:
        return TRUE;
    }
}

// BtFolderView.dll: the application object that runs start-up and shutdown, and the four COM
// exports.
#include "folder_module.h"
#include "nsf_shell_view.h"
#include "registration.h"

#include "atl/com_server_exports.h"

#include <afxwin.h>

namespace btfolder {

class CATLTestApp : public CWinApp {
public:
    // Only what is safe under the loader lock; the rest runs at the first call into the module.
    BOOL InitInstance() override
    {
        ModuleState& s = State();
        s.instance = m_hInstance;
        s.resourceLibrary = m_hInstance;
        s.viewCreator = CNSFShellView::Create;
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(m_hInstance, path, MAX_PATH);
        if (wchar_t* slash = wcsrchr(path, L'\\'))
            *slash = 0;
        s.dllDirectory = path;
        return TRUE;
    }
    int ExitInstance() override
    {
        ShutDown();
        return CWinApp::ExitInstance();
    }
};

CATLTestApp theApp;

} // namespace btfolder

using namespace btfolder;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) { return AfxDllMain(instance, reason); }

extern "C" HRESULT WINAPI DllCanUnloadNow() { return atl::ServerCanUnloadNow(); }

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    OutputDebugStringW(L"BtFolderView: DllGetClassObject\n");
    EnsureStarted();
    return atl::ServerGetClassObject(clsid, iid, object);
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    OutputDebugStringW(L"BtFolderView: DllRegisterServer\n");
    EnsureStarted();
    return RegisterFolder();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    OutputDebugStringW(L"BtFolderView: DllUnregisterServer\n");
    EnsureStarted();
    return UnregisterFolder();
}

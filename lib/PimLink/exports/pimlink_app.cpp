// PimLink.dll: the library's application object, made when the library is loaded and ended
// when it is unloaded.
#include "btcoreapi/app_debug.h"

#include <afxwin.h>

namespace {

class CPimLinkApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        return TRUE;
    }
};

CPimLinkApp theApp;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        AppDebugTraceAlt(L"PimLink: DLL Process Attach.\n");
    else if (reason == DLL_PROCESS_DETACH)
        AppDebugTraceAlt(L"PimLink: DLL Process Detach.\n");
    return AfxDllMain(instance, reason);
}

#include <windows.h>

#include "btcoreapi/app_debug.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        AppDebugTraceAlt(L"PimLink: DLL Process Attach.\n");
    else if (reason == DLL_PROCESS_DETACH)
        AppDebugTraceAlt(L"PimLink: DLL Process Detach.\n");
    return TRUE;
}

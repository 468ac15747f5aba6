#include <windows.h>

#include "btcoreapi/app_debug.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // nothing is opened or started before BT_Startup
    if (reason == DLL_PROCESS_ATTACH)
        AppDebugTraceAltA("BtCoreApi: DLL Process Attach.\n");
    else if (reason == DLL_PROCESS_DETACH)
        AppDebugTraceAltA("BtCoreApi: DLL Process Detach.\r\n");
    return TRUE;
}

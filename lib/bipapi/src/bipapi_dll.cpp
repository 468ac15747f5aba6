// The library's entry: attaching to a process initialises the module record.
#include "bipapi/bip_api.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        BIP_Init();
    return TRUE;
}

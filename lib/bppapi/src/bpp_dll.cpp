// The library's entry: loading it sets the module up, as BPP_Init does.
#include "bppapi/bpp_api.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        BPP_Init();
    return TRUE;
}

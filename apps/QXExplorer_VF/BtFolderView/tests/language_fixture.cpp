// A German language library for the tests. Its code must never run: a loader that maps it as
// data skips this DllMain, which would leave a marker file behind.
#include <windows.h>

#include <cstdio>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        if (const wchar_t* marker = _wgetenv(L"VLT_LANGUAGE_MARKER"))
            if (FILE* f = _wfopen(marker, L"wb"))
                fclose(f);
    return TRUE;
}

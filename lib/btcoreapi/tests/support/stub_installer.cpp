// btkwinstall.exe for tests: appends where it ran from and its arguments, as one line
// "path|arguments", to the file that VLT_INSTALLER_LOG names.

#include "text_convert.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    wchar_t log[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"VLT_INSTALLER_LOG", log, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    wchar_t self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line(self, selfLength);
    line += L"|";
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
    FILE* file = _wfopen(log, L"ab");
    if (!file)
        return 1;
    std::fprintf(file, "%s\n", text::WideToUtf8(line).c_str());
    std::fclose(file);
    return 0;
}

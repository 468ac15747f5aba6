#include "folder_startup.h"

#include <tlhelp32.h>

#include <cwctype>
#include <string>

namespace btfolder {

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process)
        return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (Lower(title).find(L"quaxon manager") == std::wstring::npos || !GetWindow(window, GW_CHILD))
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

DWORD ProcessWhoseNameHolds(const wchar_t* part)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    // the first entry is the idle process
    if (Process32FirstW(snapshot, &entry))
        while (!found && Process32NextW(snapshot, &entry))
            if (Lower(entry.szExeFile).find(part) != std::wstring::npos)
                found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

HWND FindMainProgramWindow()
{
    Search search{ProcessWhoseNameHolds(L"qxexplorer"), nullptr};
    if (search.process)
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace btfolder

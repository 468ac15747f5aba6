#include "folder_startup.h"
#include "main_program.h"
#include "main_window_records.h"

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
    DWORD process;     // 0: any process
    bool isExactTitle; // else the title need only hold the main window's
    HWND found;
};

// A main window has its child windows; another program's bare window of that title is passed over.
BOOL CALLBACK Visit(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    if (search->process) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != search->process)
            return TRUE;
    }
    // read without a message, so a hung window of this process holds up no search
    wchar_t title[256] = {};
    InternalGetWindowText(window, title, 256);
    const std::wstring lower = Lower(title);
    const std::wstring wanted = Lower(kMainWindowTitle);
    const bool isTitled = search->isExactTitle ? lower == wanted : lower.find(wanted) != std::wstring::npos;
    if (!isTitled || !GetWindow(window, GW_CHILD))
        return TRUE;
    search->found = window;
    return FALSE;
}

// The first top-level window in Z order that Visit takes.
HWND FindMainWindow(DWORD process, bool isExactTitle)
{
    Search search{process, isExactTitle, nullptr};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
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
    const DWORD process = ProcessWhoseNameHolds(L"qxexplorer");
    return process ? FindMainWindow(process, false) : nullptr;
}

HWND LookUpMainWindowByTitle() { return FindMainWindow(0, true); }

} // namespace btfolder

#pragma once
// QXExplorer.exe started by a test: the process (ended on every path), its window and the
// readiness mark it writes.

#include "qx_startup.h"

#include <windows.h>

#include <string>

namespace {

inline std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// A started QXExplorer.exe, ended on every path.
class Program {
public:
    Program()
    {
        std::wstring command = L"\"" + ProgramFolder() + L"\\QXExplorer.exe\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_))
            CloseHandle(pi_.hThread);
    }
    ~Program()
    {
        if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(pi_.hProcess, 1);
        if (pi_.hProcess)
            CloseHandle(pi_.hProcess);
    }
    bool Started() const { return pi_.hProcess != nullptr; }
    DWORD Pid() const { return pi_.dwProcessId; }
    bool Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    // Waits for the end; the deadline is reached only by a fault.
    bool Ended() const { return WaitForSingleObject(pi_.hProcess, 60000) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION pi_ = {};
};

// Polls until the running window answers and start-up has given it its size (the window may
// answer while start-up still waits inside a shell call); the deadline is reached only by a
// fault.
inline HWND WaitForWindow()
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        HWND window = FindRunningInstance();
        RECT r = {};
        if (window && GetWindowRect(window, &r) && r.right - r.left == 700 && r.bottom - r.top == 500)
            return window;
    }
    return nullptr;
}

inline DWORD ReadReady()
{
    DWORD value = 0xDEAD, size = sizeof value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        RegQueryValueExW(key, L"qxe_ready", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

} // namespace

#pragma once
// QXExplorer.exe and the programs beside it started by a test or a benchmark: the processes
// (ended on every path), the main window and the readiness mark it writes.

#include "qx_startup.h"

#include "testing/process_start.h"
#include "whole_file.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>

namespace {

inline std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// Waits until no instance of the program holds its instance mark: one that an earlier test
// ended may still be going away, and a start beside it would only bring that one forward and
// end. The deadline is reached only by a fault.
inline bool NoInstanceRuns()
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        HANDLE held = OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutexName);
        if (!held)
            return true;
        CloseHandle(held);
    }
    return false;
}

// Ends a process the test started and waits until it is gone (an ended process may hold its
// instance mark, its pipes and its files a while); the deadline is reached only by a fault.
inline void EndProcess(HANDLE process)
{
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 60000);
    }
}

// A started QXExplorer.exe, ended on every path. It starts once no other instance runs, but for
// a start made `beside` a running instance on purpose.
enum class Start { Alone, Beside };
class Program {
public:
    explicit Program(Start start = Start::Alone)
    {
        if (start == Start::Alone && !NoInstanceRuns())
            return;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        if (testing_support::StartProcess(nullptr, L"\"" + ProgramFolder() + L"\\QXExplorer.exe\"", false, si, pi_))
            CloseHandle(pi_.hThread);
    }
    ~Program()
    {
        if (pi_.hProcess) {
            EndProcess(pi_.hProcess);
            CloseHandle(pi_.hProcess);
        }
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

// A program of the test's folder whose output goes to a file; ended on every path. `arguments`
// starts with the program's file name and its closing quote: L"qx_run_helper.exe\" offer".
class Child {
public:
    Child(const std::wstring& arguments, const std::filesystem::path& output, HANDLE input = nullptr) : output_(output)
    {
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = out;
        si.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
        if (testing_support::StartProcess(nullptr, L"\"" + ProgramFolder() + L"\\" + arguments, true, si, pi_))
            CloseHandle(pi_.hThread);
        CloseHandle(out);
    }
    ~Child()
    {
        if (pi_.hProcess) {
            EndProcess(pi_.hProcess);
            CloseHandle(pi_.hProcess);
        }
    }
    DWORD Pid() const { return pi_.dwProcessId; }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Waits for the end; the deadline is reached only by a fault.
    bool Ended(DWORD ms = 60000) const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
    // STILL_ACTIVE until it ended.
    DWORD ExitCode() const
    {
        DWORD code = STILL_ACTIVE;
        if (pi_.hProcess)
            GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }
    std::string Output() const
    {
        std::string text;
        (void)files::ReadWholeFile(output_, text);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    static size_t Count(const std::string& text, const std::string& line)
    {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    // Polls the output until `line` is in it `times` times; the deadline is reached only by a fault.
    bool WaitFor(const std::string& line, size_t times = 1, DWORD ms = 60000) const
    {
        for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50))
            if (Count(Output(), line) >= times)
                return true;
        return false;
    }

private:
    std::filesystem::path output_;
    PROCESS_INFORMATION pi_ = {};
};

// An environment variable of this process (and so of the processes it starts) for a while.
class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) { SetEnvironmentVariableW(name, value.c_str()); }
    ~EnvironmentValue() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

struct WindowSearch {
    DWORD pid;
    const wchar_t* title;
    LONG width, height;  // 0 for any size
    HWND found;
};

inline BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t title[64] = {};
    RECT r = {};
    if (pid != search->pid || !GetWindowTextW(window, title, 64) || wcscmp(title, search->title) != 0 ||
        !GetWindowRect(window, &r) || (search->width && r.right - r.left != search->width) ||
        (search->height && r.bottom - r.top != search->height))
        return TRUE;
    search->found = window;
    return FALSE;
}

// The top-level window of the process with that title (and size, when one is given); the
// deadline is reached only by a fault.
inline HWND WaitForWindowOf(DWORD pid, const wchar_t* title, LONG width = 0, LONG height = 0)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        WindowSearch search{pid, title, width, height, nullptr};
        EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
    }
    return nullptr;
}

// The main window of the process once start-up has sized it (start-up gives the frame its size
// last).
inline HWND WaitForMainWindowOf(DWORD pid) { return WaitForWindowOf(pid, L"Quaxon Manager", 700, 500); }

} // namespace

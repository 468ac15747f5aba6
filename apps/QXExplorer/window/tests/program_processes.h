#pragma once
// The processes of the main program's process tests: programs of the test's folder with their
// output in a file, the main window of a given process, and qx_window_client.exe aimed at it.
// Each is ended on every path.
#include "qx_program.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>

namespace qxprocess {

class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) { SetEnvironmentVariableW(name, value.c_str()); }
    ~EnvironmentValue() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

// A program of the test's folder whose output goes to a file; ended on every path.
class Child {
public:
    Child(const std::wstring& arguments, const std::filesystem::path& output, HANDLE input = nullptr) : output_(output)
    {
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 CREATE_ALWAYS, 0, nullptr);
        std::wstring command = L"\"" + testing_support::TestFolder() + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = out;
        si.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_))
            CloseHandle(pi_.hThread);
        CloseHandle(out);
    }
    ~Child()
    {
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi_.hProcess, 1);
            CloseHandle(pi_.hProcess);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Waits for the end; the deadline is reached only by a fault.
    bool Ended(DWORD ms = 60000) const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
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

// The client talks to the test's own program, not to a window of another test with its title.
inline DWORD g_programPid = 0;

inline std::wstring Client(const std::wstring& arguments)
{
    return L"qx_window_client.exe\" --pid " + std::to_wstring(g_programPid) + L" " + arguments;
}

// Runs one client command to its end and gives its output.
inline std::string RunClient(const testing_support::TempFolder& folder, const std::wstring& arguments)
{
    static int n = 0;
    Child child(Client(arguments), folder / ("run" + std::to_string(n++) + ".txt"));
    std::string shown;
    for (wchar_t c : arguments)
        shown += c < 0x80 ? char(c) : '?';
    EXPECT_TRUE(child.Ended()) << shown;
    return child.Output();
}

struct MainSearch {
    DWORD pid;
    HWND found;
};

inline BOOL CALLBACK MatchMain(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<MainSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t title[64] = {};
    RECT r = {};
    // start-up gives the frame its size last
    if (pid != search->pid || !GetWindowTextW(window, title, 64) || wcscmp(title, L"Quaxon Manager") != 0 ||
        !GetWindowRect(window, &r) || r.right - r.left != 700 || r.bottom - r.top != 500)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The main window of the process once start-up has sized it; the deadline is reached only by a fault.
inline HWND WaitForMainWindowOf(DWORD pid)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        MainSearch search{pid, nullptr};
        EnumWindows(&MatchMain, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
    }
    return nullptr;
}

} // namespace qxprocess

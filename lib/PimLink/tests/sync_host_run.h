#pragma once
// Tests: OutlookSyncHost.exe, beside the test program, run with its output. A minute is a
// deadline only a fault reaches, and the host is ended on every path. The host inherits the
// test's environment (the stand-ins' store files).

#include "testing/process_start.h"

#include <windows.h>

#include <string>

namespace synchost {

struct HostRun {
    DWORD exitCode = 1;
    std::string output;
};

inline HostRun RunSyncHost(const std::wstring& arguments)
{
    HostRun run;
    wchar_t exe[MAX_PATH];
    const std::wstring self(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const std::wstring command =
        L"\"" + self.substr(0, self.rfind(L'\\') + 1) + L"OutlookSyncHost.exe\" " + arguments;
    PROCESS_INFORMATION process{};
    const bool started = testing_support::StartProcess(nullptr, command, true, startup, process);
    CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got)
            run.output.append(buffer, got);
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

} // namespace synchost

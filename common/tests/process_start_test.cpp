#include "testing/process_start.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

namespace {

struct StartResult {
    bool started = false;
    DWORD error = ERROR_SUCCESS; // when refused
    DWORD exitCode = DWORD(-1);  // when started
    int tries = 0;
};

StartResult Start(const std::wstring& command, const wchar_t* application = nullptr)
{
    StartResult result;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    result.started = testing_support::StartProcess(application, command, false, startup, process);
    result.error = result.started ? ERROR_SUCCESS : GetLastError();
    result.tries = testing_support::LastStartTries();
    if (result.started) {
        // a deadline only a fault reaches
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 9);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return result;
}

TEST(StartProcess, RunsAProgramRefusesAMissingOneAtOnceAndRetriesOtherRefusals)
{
    testing_support::TempFolder folder("process-start");
    const std::wstring missing = (folder / L"no_such_program.exe").wstring();
    const std::wstring noFolder = (folder / L"no_such_folder" / L"program.exe").wstring();
    const std::wstring text = (folder / L"not_a_program.exe").wstring();
    std::ofstream(folder / L"not_a_program.exe") << "not a program\n";
    const std::wstring folderPath = folder.Path().wstring();
    const struct {
        const char* name;
        const wchar_t* application;
        std::wstring command;
        bool started;
        DWORD errorOrExitCode;
        int tries;
    } kCases[] = {
        {"a program's exit code", nullptr, L"cmd.exe /c exit 7", true, 7, 1},
        {"a missing program", nullptr, L"\"" + missing + L"\"", false, ERROR_FILE_NOT_FOUND, 1},
        {"a missing folder", noFolder.c_str(), L"program.exe", false, ERROR_PATH_NOT_FOUND, 1},
        {"a text file", nullptr, L"\"" + text + L"\"", false, ERROR_BAD_EXE_FORMAT, 1},
        // Wine's answer to a folder as the program (Windows says ERROR_ACCESS_DENIED): not one
        // that says the program is missing, so tried four times, its error kept to the end
        {"a folder", folderPath.c_str(), L"folder", false, ERROR_INVALID_HANDLE, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const StartResult result = Start(c.command, c.application);
        EXPECT_EQ(result.started, c.started);
        EXPECT_EQ(c.started ? result.exitCode : result.error, c.errorOrExitCode);
        EXPECT_EQ(result.tries, c.tries);
    }
}

} // namespace

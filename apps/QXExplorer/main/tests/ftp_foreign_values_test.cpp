// QXExplorer.exe given made-up file-transfer values by another process (qx_run_helper post and
// send): none is read as a record, and the program goes on answering. Run by its own ctest entry
// (it starts the program, which writes the product key).
#include "qx_program.h"
#include "registered_messages.h"
#include "testing/process_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// qx_run_helper's exit code and what it printed; the deadline is reached only by a fault.
int RunHelper(const std::wstring& arguments, std::string* printed)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        return -1;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    const std::wstring command = L"\"" + ProgramFolder() + L"\\qx_run_helper.exe\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    const bool started = testing_support::StartProcess(nullptr, command, true, si, pi);
    CloseHandle(write);
    DWORD code = DWORD(-1);
    if (started) {
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got)
            printed->append(buffer, got);
        if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(read);
    return int(code);
}

TEST(ForeignFtpValues, MadeUpValuesLeaveTheProgramRunning)
{
    const char* run = std::getenv("QX_FTP_PROCESS_TEST");
    if (!run || std::string(run) != "1")
        GTEST_SKIP() << "taken by qxtransfers_ftp_foreign_values";
    Program program;
    ASSERT_TRUE(program.Started());
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    wchar_t target[32];
    swprintf(target, 32, L" --window %llx", static_cast<unsigned long long>(uintptr_t(window)));

    const wchar_t* posts[] = {
        L"post WM_FTP_PROGRESS_UPDATE 0 DEADBEEF",  L"post WM_FTP_PROGRESS_UPDATE 3 2",
        L"post WM_FTP_COMPLETE_SUCCESS 0 12345678", L"post WM_FTP_COMPLETE_FAILED 1 FFFFFFFF",
        L"post WM_FTP_SVC_CONNECTED 0 7FFF0000",    L"post WM_FTP_SVC_DISCONNECTED 0 1",
        L"post WM_FTP_DISCONNECT 0 0",              L"post WM_FTP_CONNECTING 0 C0FFEE",
    };
    for (const wchar_t* post : posts) {
        std::string printed;
        EXPECT_EQ(RunHelper(std::wstring(post) + target, &printed), 0) << CStringA(post).GetString();
    }
    // a progress key the program never gave out names no record
    std::string printed;
    ASSERT_EQ(RunHelper(std::wstring(L"send WM_FTP_PROGRESS_UPDATE 0 DEADBEEF") + target, &printed), 0);
    EXPECT_EQ(printed.substr(0, printed.find_first_of("\r\n")), "1");
    printed.clear();
    ASSERT_EQ(RunHelper(std::wstring(L"send QXWM_APP_IS_APP_STARTED 0 0") + target, &printed), 0);
    char number[16];
    snprintf(number, sizeof number, "%x", unsigned(regmsg::Number(regmsg::Id::QXWM_APP_IS_APP_STARTED)));
    EXPECT_EQ(printed.substr(0, printed.find_first_of("\r\n")), number);
    EXPECT_TRUE(program.Running());

    // a name not in the table and a value that is not hexadecimal are refused
    printed.clear();
    EXPECT_EQ(RunHelper(std::wstring(L"post WM_NOT_A_MESSAGE 0 0") + target, &printed), 2);
    EXPECT_EQ(RunHelper(std::wstring(L"post WM_FTP_DISCONNECT 0 xyz") + target, &printed), 2);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended());
}

} // namespace

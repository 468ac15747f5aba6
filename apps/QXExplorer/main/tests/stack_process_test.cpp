// QXExplorer.exe and the stack stand-in as processes: the stack is up (qxe_ready 1) while
// BtStackService.exe serves, down (0) when it ends, with the program still running, and up
// again when it serves once more.
#include "qx_program.h"
#include "qx_startup.h"
#include "testing/artifacts.h"
#include "testing/stack_service.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Polls the mark; the deadline is reached only by a fault.
bool WaitForReady(DWORD value)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100))
        if (ReadReady() == value)
            return true;
    return false;
}

// An environment variable of this process (and so of the processes it starts) for a while.
class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) { SetEnvironmentVariableW(name, value.c_str()); }
    ~EnvironmentValue() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

std::vector<char> ReadFileBytes(const std::wstring& path)
{
    std::string bytes;
    (void)files::ReadWholeFile(std::filesystem::path(path), bytes);
    return std::vector<char>(bytes.begin(), bytes.end());
}

TEST(QXExplorerStack, ReadyFollowsTheStackService)
{
    wchar_t profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    const std::wstring capture = std::wstring(profile) + L"\\hci.btsnoop";
    EnvironmentValue snoop(L"VLT_BTSNOOP", capture);
    auto service = std::make_unique<testing_support::StackServiceProcess>(L"qxstack");
    ASSERT_TRUE(service->Serving());
    EnvironmentValue pipe(L"VLT_STACK_PIPE", service->Pipe());
    // the program's adapter is the stand-in's, present while the service serves
    EnvironmentValue devices(L"VLT_DEVENV", L"stack-service");

    Program program;
    ASSERT_TRUE(program.Started());
    HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitForReady(1));

    // the radio was made discoverable: Write Scan Enable with inquiry and page scan
    const std::vector<char> bytes = ReadFileBytes(capture);
    const std::string scanOn = {'\x01', '\x1a', '\x0c', '\x01', '\x03'};
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(scanOn), std::string::npos);
    testing_support::WriteArtifact("qxexplorer_hci.btsnoop", bytes.data(), bytes.size());

    // a suspend with the firmware hold asked for: scans off, the hold event and its command;
    // both resumes answer, one re-enumeration starts
    HKEY product = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\veltora\\QXE", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &product,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD hold = 1;
    RegSetValueExW(product, L"EnableHoldonFW", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hold), sizeof hold);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0, SMTO_NORMAL, 60000, &answer));
    EXPECT_EQ(answer, DWORD_PTR(TRUE));
    RegDeleteValueW(product, L"EnableHoldonFW");
    RegCloseKey(product);
    HANDLE holdEvent = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\947D9ADFx83CBx48C3x82C9xA0178BB136BE");
    EXPECT_NE(holdEvent, nullptr);
    if (holdEvent)
        CloseHandle(holdEvent);
    const std::vector<char> suspended = ReadFileBytes(capture);
    const std::string text(suspended.begin(), suspended.end());
    const std::string scanOff = {'\x01', '\x1a', '\x0c', '\x01', '\x00'};
    const std::string holdCommand = {'\x01', '\x1c', '\xfc', '\x01', '\x00'};
    EXPECT_NE(text.find(scanOff), std::string::npos);
    EXPECT_NE(text.find(holdCommand, text.find(scanOff)), std::string::npos);
    for (WPARAM resume : {PBT_APMRESUMESUSPEND, PBT_APMRESUMESTANDBY}) {
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_POWERBROADCAST, resume, 0, SMTO_NORMAL, 60000, &answer));
        EXPECT_EQ(answer, DWORD_PTR(TRUE));
    }

    service.reset();  // the adapter goes
    EXPECT_TRUE(WaitForReady(0));
    EXPECT_TRUE(program.Running());

    service = std::make_unique<testing_support::StackServiceProcess>(L"qxstack");
    ASSERT_TRUE(service->Serving());
    EXPECT_TRUE(WaitForReady(1));

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended());
    EXPECT_EQ(ReadReady(), 0u);
}

} // namespace

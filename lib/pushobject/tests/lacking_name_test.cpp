// A stand-in that lacks one of the names PushObject binds: Initialize fails with E_FAIL and the
// trace names the missing function. The test program runs itself again in a folder holding
// only itself and that stand-in (the module a process has loaded cannot be swapped).

#include "push_fixture.h"

#include "btcoreapi/app_debug.h"
#include "testing/debug_capture.h"
#include "testing/process_start.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(LackingName, InitializeFailsAndTheTraceNamesIt)
{
    namespace fs = std::filesystem;
    if (_wgetenv(L"VLT_LACKING_CHILD")) {
        const unsigned long wide = 2;
        testing_support::SetEnableAppDebug(&wide);
        AppDebugReadSetting();
        testing_support::DebugChannelCapture capture;
        push::testing::PushFixture f;
        EXPECT_EQ(f.push->Initialize(1), E_FAIL);
        // nothing else is bound: the object stays uninitialised
        atl::Bstr path(L"C:\\x");
        EXPECT_EQ(f.push->put_BTInboxPath(path.Get()), E_FAIL);
        EXPECT_NE(capture.Text().find("PUSHOBJECT: Unable to get the function address OBEXH_ServerGetTotalHeaderLen "
                                      "with error 127!  Exiting with failure!\n"),
                  std::string::npos)
            << capture.Text();
        testing_support::SetEnableAppDebug(nullptr);
        return;
    }
    testing_support::TempFolder alone("lacking");
    const fs::path tests = testing_support::TestFolder();
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    fs::copy_file(exe, alone / "pushobject_tests.exe");
    fs::copy_file(tests / "lacking" / "ObexPushLib.dll", alone / "ObexPushLib.dll");
    const std::wstring command = L"\"" + (alone / "pushobject_tests.exe").wstring() +
                                 L"\" --gtest_filter=LackingName.InitializeFailsAndTheTraceNamesIt";
    SetEnvironmentVariableW(L"VLT_LACKING_CHILD", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started =
        testing_support::StartProcess(nullptr, command, false, startup, process, alone.Path().wstring().c_str());
    SetEnvironmentVariableW(L"VLT_LACKING_CHILD", nullptr);
    ASSERT_TRUE(started);
    // a minute is a deadline only a fault reaches; the child ends on every path
    DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
}

} // namespace

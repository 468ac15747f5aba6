// QXExplorer.exe and the stack stand-in as processes: the stack is up (qxe_ready 1) while
// BtStackService.exe serves, down (0) when it ends, with the program still running, and up
// again when it serves once more.
#include "qx_program.h"
#include "qx_startup.h"
#include "testing/artifacts.h"
#include "testing/screen_capture.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

// Runs qx_run_helper.exe with the verb and answers what it printed ("" when it failed or did
// not end in time).
std::string RunHelper(const wchar_t* verb)
{
    testing_support::TempFolder folder("qxhelper");
    Child helper(std::wstring(L"qx_run_helper.exe\" ") + verb, folder / "out.txt");
    return helper.Ended() && helper.ExitCode() == 0 ? helper.Output() : "";
}

struct ViewState {
    int visible = -1, tree = -1, list = -1;
};

ViewState ReadState()
{
    ViewState state;
    std::istringstream in(RunHelper(L"state"));
    std::string word;
    in >> word >> state.visible >> word >> state.tree >> word >> state.list;
    return state;
}

BOOL CALLBACK MatchDeviceList(HWND child, LPARAM data)
{
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"SysListView32") == 0 && GetDlgCtrlID(child) == 0xE900) {
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
    }
    return TRUE;
}

// The device list in the first row of the right side (the first pane of its splitter).
HWND FindDeviceList(HWND main)
{
    HWND found = nullptr;
    EnumChildWindows(main, MatchDeviceList, LPARAM(&found));
    return found;
}

// As a user starts it: the frame shown, a double click on the empty device list through the
// pointer, the reminder answered; the tree and the list then show the simulator's four devices,
// captured for qxexplorer_devices_screenshot (artifact qxexplorer_devices.png).
TEST(QXExplorerStack, DiscoveryFromADoubleClickOnTheEmptyDeviceList)
{
    wchar_t profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    std::filesystem::remove(std::filesystem::path(profile) / "qxarchive.qxs");
    auto service = std::make_unique<testing_support::StackServiceProcess>(L"qxdevices");
    ASSERT_TRUE(service->Serving());
    EnvironmentValue pipe(L"VLT_STACK_PIPE", service->Pipe());
    EnvironmentValue devices(L"VLT_DEVENV", L"stack-service");
    EnvironmentValue prompts(L"VLT_PROMPTS", L"*=IDOK");
    Program program;
    ASSERT_TRUE(program.Started());
    HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForReady(1));
    const ViewState hidden = ReadState();
    EXPECT_EQ(hidden.visible, 0);
    EXPECT_EQ(hidden.tree, 8) << "the root and seven folders";
    EXPECT_EQ(hidden.list, 0);
    ASSERT_FALSE(RunHelper(L"show").empty());
    EXPECT_EQ(ReadState().visible, 1);

    HWND list = FindDeviceList(window);
    ASSERT_NE(list, nullptr);
    RECT r = {};
    GetWindowRect(list, &r);
    SetForegroundWindow(window);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT clicks[4] = {};
    for (int i = 0; i < 4; ++i) {
        clicks[i].type = INPUT_MOUSE;
        clicks[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    }
    ASSERT_EQ(SendInput(4, clicks, sizeof(INPUT)), 4u);

    // the deadline is reached only by a fault
    ViewState found;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 120000; Sleep(200)) {
        found = ReadState();
        if (found.tree == 12 && found.list == 4)
            break;
    }
    EXPECT_EQ(found.tree, 12);
    EXPECT_EQ(found.list, 4);

    // painted once two captures agree
    testing_support::ScreenPixels shot, previous;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(200)) {
        previous = shot;
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        shot = testing_support::CaptureWindowArea(window);
        if (shot.width && shot.rgb == previous.rgb)
            break;
    }
    EXPECT_EQ(shot.width, 700);
    EXPECT_EQ(shot.height, 500);
    const std::string png = testing_support::EncodePng(shot);
    EXPECT_TRUE(testing_support::WriteArtifact("qxexplorer_devices.png", png.data(), png.size()));

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended());
}

} // namespace

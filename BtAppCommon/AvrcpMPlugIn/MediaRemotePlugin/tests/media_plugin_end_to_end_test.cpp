// The plug-in's whole road on Windows XP: media_player_host.exe runs the plug-in, which sends
// its packets to a "Quaxon Manager" window that hands them to the AV remote control role as the
// main window's dwData 25 handler does; the role relays them to BtStackService's music phone,
// whose headset writes what it was told into its transcript.
#include "avrcp/avrcp_profile.h"

#include "support/sim_binding.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/stack_device.h"
#include "metadata_packet.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/process_start.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives the role what it asks of its host without any user interface: control is granted with a
// zeroed address, and there is no status, device name or panel.
class SilentHost : public qxavrcp::AvrcpHost {
public:
    bool ControlInstance(_BD_ADDR& currentRemote) override
    {
        currentRemote = {};
        return true;
    }
    void SetControlInstanceState(uint32_t) override {}
    bool ControlStatus(bool&, _BD_ADDR&) override { return false; }
    std::wstring DeviceName(const _BD_ADDR&) override { return {}; }
    std::unique_ptr<qxavrcp::AvrcpPanelView> CreatePanel() override { return nullptr; }
};

// A window procedure takes no context of its own, so the role reaches it through this global. It
// is set before the window exists and cleared after the window is gone.
qxavrcp::CQXAVRCProfile* g_role = nullptr;

// Runs on the test's thread while RunPlayer pumps messages. The packet is stored first and then
// passed on, as SetTgInformation takes no data itself. 1 tells the sender that it was taken, 0
// that it was not for this window.
LRESULT CALLBACK MainWindowRelay(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA && g_role) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (copy->dwData != kMetadataPacketCommand || !copy->lpData)
            return 0;
        // lpData is valid only while this message is handled, so the bytes must be used before
        // returning.
        g_role->StorePlayerData(static_cast<const uint8_t*>(copy->lpData), copy->cbData);
        g_role->SetTgInformation();
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text = path;
    // Cuts before the last backslash, so callers add their own.
    return text.substr(0, text.find_last_of(L'\\'));
}

// Runs the player with `input` and serves this thread's window until it ends (a deadline only
// a fault reaches); its exit code.
DWORD RunPlayer(const std::string& input)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readInput = nullptr, writeInput = nullptr;
    CreatePipe(&readInput, &writeInput, &inherit, 0);
    // The player must not inherit the writing end: it would hold its own input open and never see
    // the end of it.
    SetHandleInformation(writeInput, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    // Written in full before the player starts, so the input has to fit into the pipe's buffer;
    // with no reader yet, a longer one would block here.
    WriteFile(writeInput, input.data(), DWORD(input.size()), &written, nullptr);
    CloseHandle(writeInput);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = readInput;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring command = L"\"" + ProgramFolder() + L"\\media_player_host.exe\"";
    PROCESS_INFORMATION pi{};
    // Stays -2 when the player cannot be started, which the caller's check for 0 then reports.
    DWORD exitCode = DWORD(-2);
    if (testing_support::StartProcess(nullptr, command, true, si, pi)) {
        // the plug-in's SendMessage waits for this thread: pump until it ends
        const ULONGLONG deadline = GetTickCount64() + 60000;
        while (GetTickCount64() < deadline &&
               MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 1000, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            // PeekMessage also delivers messages sent from other processes, such as WM_COPYDATA,
            // straight to the window procedure; just posted ones come back in msg.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
        // A player still running at the deadline is killed, and the exit code is then not 0.
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 9);
        GetExitCodeProcess(pi.hProcess, &exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readInput);
    return exitCode;
}

} // namespace

TEST(MediaPluginEndToEnd, TitleReachesTheHeadsetOfTheMusicPhone)
{
    const std::wstring dll = L"\"" + ProgramFolder() + L"\\MediaRemotePlugin.dll\"";
    ASSERT_EQ(testing_support::Regsvr32(dll), 0u);
    BindStackDevice(nullptr);
    const char* source = std::getenv("VLT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The drive is put in front of the variable's text, so that must be an absolute path without a
    // drive. It is widened char by char, which suits plain ASCII paths.
    const std::filesystem::path scenarios = std::filesystem::path(L"Z:" + std::wstring(source, source + strlen(source))) /
                                            L"platform" / L"stack" / L"scenarios";
    // a copy: the headset writes its transcript below the scenario's folder
    testing_support::TempFolder folder("mediaremote-music-phone");
    for (const wchar_t* name : {L"music-phone.scenario", L"music-phone.player"})
        std::filesystem::copy_file(scenarios / name, folder / name);
    const std::wstring scenario = (folder / L"music-phone.scenario").wstring();
    testing_support::StackServiceProcess service(L"mediaremote", L"--scenario \"" + scenario + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    // 5.1 is OS class 5, for which the plug-in looks for the "Quaxon Manager" window. The player
    // process inherits these variables, so they must be set before it starts.
    SetEnvironmentVariableW(L"VLT_WINVER", L"5.1");
    SetEnvironmentVariableW(L"VLT_CLOCK_SCALE", L"0.01");
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    DWORD exitCode = 0;
    {
        // The inner scope ends the role before BT_Cleanup, and the host, declared first, outlives
        // the role that refers to it.
        SilentHost host;
        qxavrcp::CQXAVRCProfile role(host);
        role.RegisterControlChannel();
        g_role = &role;
        WNDCLASSW wc{};
        wc.lpfnWndProc = MainWindowRelay;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"MediaRemoteMainWindowRelay";
        RegisterClassW(&wc);
        // the plug-in finds the main window by its title (the test runs alone)
        HWND window = CreateWindowW(wc.lpszClassName, L"Quaxon Manager", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        // State 3 is playing. The title and artist, duration and position are set before it, so
        // they are already there when the play event makes the plug-in read them.
        exitCode = RunPlayer("track Title=Plug-in Title \xC3\xA9|Artist=Ada|duration=245.37\nposition 12\nstate 3\n");
        // The window has to go first, as a class with an open window cannot be unregistered.
        DestroyWindow(window);
        UnregisterClassW(wc.lpszClassName, wc.hInstance);
        g_role = nullptr;
        role.Uninitialize();
    }
    BT_Cleanup();
    for (const wchar_t* name : {L"VLT_STACK_PIPE", L"VLT_WINVER", L"VLT_CLOCK_SCALE"})
        SetEnvironmentVariableW(name, nullptr);
    // Unregistering and clearing the variables come before the checks of the results, so a failed
    // check does not leave them behind.
    testing_support::Regsvr32(L"/u " + dll);
    EXPECT_EQ(exitCode, 0u);
    std::ifstream in(folder / L"headset" / L"transcript");
    const std::string headset((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The title must arrive with its two-byte character whole, and 245.37 seconds as 245000
    // milliseconds; the line breaks in the search text rule out longer values.
    EXPECT_NE(headset.find("attribute 1 Plug-in Title \xC3\xA9\n"), std::string::npos) << headset;
    EXPECT_NE(headset.find("attribute 7 245000\n"), std::string::npos) << headset;
    ASSERT_TRUE(testing_support::WriteArtifact("mediaremote_headset_transcript.txt", headset));
}

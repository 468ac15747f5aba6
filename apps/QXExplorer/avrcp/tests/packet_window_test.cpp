// The plug-in's path across processes: player_packet_sender sends the python-made packets to
// a window standing for the main window, which copies each and forwards it inside the send,
// as the main window's dwData 25 handler does.
#include "avrcp/avrcp_profile.h"

#include "support/family_test.h"

#include "cookie_table.h"

#include <windows.h>

#include <thread>

namespace {

using namespace testsupport;

class NoPanelHost : public qxavrcp::AvrcpHost {
public:
    bool ControlInstance(_BD_ADDR&) override { return false; }
    void SetControlInstanceState(uint32_t) override {}
    bool ControlStatus(bool&, _BD_ADDR&) override { return false; }
    std::wstring DeviceName(const _BD_ADDR&) override { return {}; }
    std::unique_ptr<qxavrcp::AvrcpPanelView> CreatePanel() override { return nullptr; }
};

qxavrcp::CQXAVRCProfile* g_profile = nullptr;
int g_forwarded = 0;

LRESULT CALLBACK MainWindowStandIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (copy->dwData != kMetadataPacketCommand || !copy->lpData)
            return 0;
        g_profile->StorePlayerData(static_cast<const uint8_t*>(copy->lpData), copy->cbData);
        g_forwarded += g_profile->SetTgInformation();
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class PacketWindow : public FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        Start();
    }
    void TearDown() override { FamilyTest::TearDown(); }
    NoPanelHost host;
    qxavrcp::CQXAVRCProfile profile{host};
};

TEST_F(PacketWindow, TheSendersPacketsReachTheTargetChannel)
{
    g_profile = &profile;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWindowStandIn;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QxavrcpMainWindowStandIn";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"Quaxon Manager", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    const std::wstring binary = [] {
        const char* b = std::getenv("VLT_BINARY_DIR");
        return b ? L"Z:" + std::wstring(b, b + strlen(b)) : std::wstring();
    }();
    std::wstring command = L"\"" + binary + L"\\bin\\player_packet_sender.exe\" \"" + binary +
                           L"\\artifacts\\metadata_packets\" " ;
    wchar_t handle[32];
    swprintf(handle, 32, L"%llx", (unsigned long long)uintptr_t(window));
    command += handle;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // the sender's SendMessage waits for this thread: pump until it ends
    DWORD exitCode = STILL_ACTIVE;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline &&
           MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 1000, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    g_profile = nullptr;

    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(g_forwarded, 10);
    stacksim::TargetMetadata t;
    sim.Act([&](stacksim::StackWorld&) {
        if (auto* c = families.remoteControls->Find(cookies::ToCookie(profile.TargetChannel())))
            t = c->target;
    });
    EXPECT_EQ(t.media[1], "Sent By Player");
    EXPECT_EQ(t.media[7], "215000");
    EXPECT_EQ(t.eventMask, 0x97);
    EXPECT_EQ(t.playStatus, 1);
    EXPECT_EQ(t.position, 42000u);
    EXPECT_EQ(t.length, 215000u);
    EXPECT_EQ(t.track, 3u);
    EXPECT_EQ(t.trackStarts, 1);
    EXPECT_EQ(t.trackEnds, 1);
}

} // namespace

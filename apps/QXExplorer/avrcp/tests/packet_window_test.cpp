// The plug-in's path across processes: player_packet_sender sends the python-made packets to
// a window standing for the main window, which copies each and forwards it inside the send,
// as the main window's dwData 25 handler does.
#include "avrcp/avrcp_profile.h"

#include "support/family_test.h"
#include "music_phone.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/stack_device.h"
#include "cookie_table.h"
#include "testing/artifacts.h"
#include "testing/process_start.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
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

// Runs player_packet_sender against a window that stands for the main window's dwData 25
// handler; the sender's exit code.
DWORD SendPacketsThroughSender(qxavrcp::CQXAVRCProfile& profile)
{
    g_profile = &profile;
    g_forwarded = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWindowStandIn;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QxavrcpMainWindowStandIn";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"Quaxon Manager", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    if (!window)
        return DWORD(-1);
    const char* b = std::getenv("VLT_BINARY_DIR");
    const std::wstring binary = b ? L"Z:" + std::wstring(b, b + strlen(b)) : std::wstring();
    wchar_t handle[32];
    swprintf(handle, 32, L"%llx", (unsigned long long)uintptr_t(window));
    const std::wstring command = L"\"" + binary + L"\\bin\\player_packet_sender.exe\" \"" + binary +
                                 L"\\artifacts\\metadata_packets\" " + handle;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD exitCode = DWORD(-2);
    if (testing_support::StartProcess(nullptr, command, false, si, pi)) {
        // the sender's SendMessage waits for this thread: pump until it ends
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
    }
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    g_profile = nullptr;
    return exitCode;
}

TEST_F(PacketWindow, TheSendersPacketsReachTheTargetChannel)
{
    const DWORD exitCode = SendPacketsThroughSender(profile);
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

// What the panel was asked to show, for the end-to-end transcript.
class PanelLines : public qxavrcp::AvrcpPanelView {
public:
    explicit PanelLines(std::shared_ptr<std::vector<std::string>> lines) : lines_(std::move(lines)) {}
    void ShowPanel(bool show) override { Add("panel " + std::string(show ? "shown" : "hidden")); }
    void SetTitle(const std::wstring& title) override { Add("title " + std::string(title.begin(), title.end())); }
    void ShowPlayStatus(uint8_t status) override { Add("play status " + std::to_string(status)); }
    void ShowMediaText(const std::wstring& text, uint8_t attribute) override
    {
        Add("attribute " + std::to_string(attribute) + " " + std::string(text.begin(), text.end()));
    }
    void SetPositionRange(int32_t start, int32_t end) override
    {
        Add("range " + std::to_string(start) + " to " + std::to_string(end));
    }
    void ShowPosition(int32_t position) override { Add("position " + std::to_string(position)); }
    void ShowPlayerSettings(uint8_t mask, uint8_t repeat, uint8_t shuffle) override
    {
        Add("settings " + std::to_string(mask) + " repeat " + std::to_string(repeat) + " shuffle " +
            std::to_string(shuffle));
    }
    static std::mutex lock;

private:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines_->push_back(line);
    }
    std::shared_ptr<std::vector<std::string>> lines_;
};
std::mutex PanelLines::lock;

class ServiceHost : public NoPanelHost {
public:
    std::unique_ptr<qxavrcp::AvrcpPanelView> CreatePanel() override { return std::make_unique<PanelLines>(lines); }
    bool ControlInstance(_BD_ADDR& currentRemote) override
    {
        currentRemote = {};
        return true;
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> guard(PanelLines::lock);
        std::string text;
        for (const auto& line : *lines)
            text += line + "\n";
        return text;
    }
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
};

TEST(AvrcpEndToEnd, ThroughBtStackServiceOnTheMusicPhone)
{
    BindStackDevice(nullptr);
    testing_support::TempFolder folder("avrcp-music-phone");
    const std::wstring scenario = CopyMusicPhoneScenario(folder);
    ASSERT_FALSE(scenario.empty());
    testing_support::StackServiceProcess service(L"avrcp", L"--scenario \"" + scenario + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    std::string transcript;
    {
        ServiceHost host;
        qxavrcp::CQXAVRCProfile profile(host);
        profile.RegisterControlChannel();
        profile.A2dpSnkConnected(_BD_ADDR{{0x11, 0x71, 0xDA, 0x7D, 0x1A, 0x00}}, true);
        EXPECT_TRUE(WaitUntil([&] { return host.Text().find("attribute 1 Test Track One") != std::string::npos; }));
        EXPECT_TRUE(WaitUntil([&] { return host.Text().find("range 0 to 215000") != std::string::npos; }));
        EXPECT_EQ(SendPacketsThroughSender(profile), 0u);
        EXPECT_EQ(g_forwarded, 10);
        transcript = host.Text() + "packets forwarded to the target channel: " + std::to_string(g_forwarded) + "\n";
        profile.Uninitialize();
    }
    BT_Cleanup();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
    std::ifstream in(folder / L"headset" / L"transcript");
    const std::string headset((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(headset.find("attribute 1 Sent By Player\n"), std::string::npos) << headset;
    EXPECT_NE(headset.find("position 42000 of 215000\n"), std::string::npos) << headset;
    transcript = "the panel:\n" + transcript + "the headset:\n" + headset;
    ASSERT_TRUE(testing_support::WriteArtifact("avrcp_transcript.txt", transcript));
}

} // namespace

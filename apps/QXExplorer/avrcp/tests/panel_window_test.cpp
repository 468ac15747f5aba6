// The panel's window: its answers to the role's calls, its buttons and volume, its tray icon,
// and the panel fed by the role from the music phone through BtStackService, shown on the
// test display and kept as build/win64/artifacts/avrc_panel.png.
#include "avrcp/av_remote_control_dlg.h"

#include "avrcp_panel_ids.h"
#include "music_phone.h"
#include "support/sim_binding.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/stack_device.h"
#include "testing/artifacts.h"
#include "testing/message_pump.h"
#include "testing/screen_capture.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::PumpUntil;

class RecordedActions : public qxavrcp::AvrcpPanelActions {
public:
    void PressKey(uint16_t key, bool pressed) override { keys.push_back({key, pressed}); }
    void SetPlayerSetting(const qxavrcp::PlayerSettings& s) override { settings.push_back(s); }
    bool MetadataAnswered() override { return answered; }
    bool ApplyVolume(long volume) override
    {
        volumes.push_back(volume);
        return true;
    }
    // the keys sent, pressed then released each
    std::vector<uint16_t> Clicks() const
    {
        std::vector<uint16_t> out;
        for (size_t i = 0; i + 1 < keys.size(); i += 2)
            if (keys[i].second && !keys[i + 1].second && keys[i].first == keys[i + 1].first)
                out.push_back(keys[i].first);
        return out;
    }
    std::vector<std::pair<uint16_t, bool>> keys;
    std::vector<qxavrcp::PlayerSettings> settings;
    std::vector<long> volumes;
    bool answered = false;
};

std::wstring g_panelKey;
std::vector<DWORD> g_trayCalls;

// The panel's values under a key of this process in HKCU.
long OpenPanelTestKey(qxavrcp::PanelKeyAccess access, void** key)
{
    HKEY opened = nullptr;
    const LSTATUS r = access == qxavrcp::PanelKeyAccess::Query
                          ? RegOpenKeyExW(HKEY_CURRENT_USER, g_panelKey.c_str(), 0, KEY_QUERY_VALUE, &opened)
                          : RegCreateKeyExW(HKEY_CURRENT_USER, g_panelKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                            nullptr, &opened, nullptr);
    *key = opened;
    return r;
}

class PanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_panelKey = L"Software\\VeltoraTests\\AVRCP-panel-" + std::to_wstring(GetCurrentProcessId());
        qxavrcp::SetPanelKeyOpener(&OpenPanelTestKey);
        g_trayCalls.clear();
        taskbar::SetShellNotify([](DWORD message, NOTIFYICONDATAW*) {
            g_trayCalls.push_back(message);
            return TRUE;
        });
    }
    void TearDown() override
    {
        view.reset();
        PumpUntil([this] { return !dialog || !IsWindow(window); }, 10000);
        taskbar::ResetSeams();
        qxavrcp::SetPanelKeyOpener(nullptr);
        RegDeleteKeyW(HKEY_CURRENT_USER, g_panelKey.c_str());
    }
    void Make()
    {
        view = qxavrcp::CreateRemoteControlPanel(actions, &dialog);
        ASSERT_TRUE(view && dialog);
        window = dialog->GetSafeHwnd();
    }
    // A role's call through the view, run on this thread.
    void Run(const std::function<void(qxavrcp::AvrcpPanelView&)>& call)
    {
        call(*view);
        PumpUntil([this] { return dialog->Calls()->Size() == 0; });
    }
    void Click(int id) { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(dialog->GetDlgItem(id)->GetSafeHwnd())); }
    int Height()
    {
        CRect r;
        dialog->GetWindowRect(&r);
        return r.Height();
    }

    RecordedActions actions;
    std::unique_ptr<qxavrcp::AvrcpPanelView> view;
    CAVRemoteControlDlg* dialog = nullptr;
    HWND window = nullptr;
};

TEST_F(PanelWindow, TextsScrollFromTwentyTwoCharactersAndEmptyTextsMakeItCompact)
{
    Make();
    const int expanded = Height();
    Run([](qxavrcp::AvrcpPanelView& v) {
        v.ShowMediaText(L"Twenty-one characters", 1);
        v.ShowMediaText(L"Twenty-two characters!", 2);
        v.ShowMediaText(L"Album", 3);
        v.ShowMediaText(L"not shown", 4);
    });
    EXPECT_EQ(dialog->Banner(1).GetScrollSpeed(), 0);
    EXPECT_EQ(dialog->Banner(2).GetScrollSpeed(), 100);
    EXPECT_EQ(CStringW(dialog->Banner(1).GetText()), L"Twenty-one characters");
    EXPECT_FALSE(dialog->IsCompact());

    Run([](qxavrcp::AvrcpPanelView& v) {
        for (uint8_t a : {1, 2, 3})
            v.ShowMediaText(L"", a);
    });
    EXPECT_TRUE(dialog->IsCompact());
    EXPECT_EQ(dialog->Banner(1).GetStyle() & WS_VISIBLE, 0u);
    const int compact = Height();
    EXPECT_LT(compact, expanded);
    CRect stop;
    dialog->GetDlgItem(IDC_AVRC_STOP)->GetWindowRect(&stop);

    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowMediaText(L"Back Again", 1); });
    EXPECT_FALSE(dialog->IsCompact());
    EXPECT_EQ(Height(), expanded);
    CRect stopAfter;
    dialog->GetDlgItem(IDC_AVRC_STOP)->GetWindowRect(&stopAfter);
    EXPECT_EQ(stopAfter.top - stop.top, expanded - compact);
}

TEST_F(PanelWindow, ButtonsSendTheirKeysAndSettings)
{
    Make();
    // without the remote's capabilities play/pause alternates pause and play
    for (int i = 0; i < 3; ++i)
        Click(IDC_AVRC_PLAY);
    std::vector<uint16_t> clicks = actions.Clicks();
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_NE(clicks[0], clicks[1]);
    EXPECT_EQ(clicks[0], clicks[2]);
    // with them, the key the button shows: play, then pause once the remote plays
    actions.keys.clear();
    actions.answered = true;
    Click(IDC_AVRC_PLAY);
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPlayStatus(AVRCP_PLAY_PLAYING); });
    Click(IDC_AVRC_PLAY);
    Click(IDC_AVRC_STOP);
    Click(IDC_AVRC_NEXT);
    Click(IDC_AVRC_PREVIOUS);
    EXPECT_EQ(actions.Clicks(), (std::vector<uint16_t>{AVRCP_PANEL_PLAY, AVRCP_PANEL_PAUSE, AVRCP_PANEL_STOP,
                                                         AVRCP_PANEL_FORWARD, AVRCP_PANEL_BACKWARD}));
    EXPECT_EQ(actions.keys.size(), 10u);

    // the toggles start at 1 behind the off look: the first click asks for off; then the
    // remote's report decides
    Click(IDC_AVRC_SHUFFLE);
    Click(IDC_AVRC_SHUFFLE);
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPlayerSettings(0x06, 3, 1); });
    Click(IDC_AVRC_REPEAT);
    Click(IDC_AVRC_SHUFFLE);
    ASSERT_EQ(actions.settings.size(), 4u);
    EXPECT_EQ(actions.settings[0].mask, 0x04);
    EXPECT_EQ(actions.settings[0].shuffle, 1);
    EXPECT_EQ(actions.settings[1].shuffle, 2);
    EXPECT_EQ(actions.settings[2].mask, 0x02);
    EXPECT_EQ(actions.settings[2].repeat, 1);  // shown on (3): a click turns it off
    EXPECT_EQ(actions.settings[3].shuffle, 2); // shown off (1): a click turns it on

    // stopped: the stop button is disabled and the position goes back to 0
    Run([](qxavrcp::AvrcpPanelView& v) {
        v.SetPositionRange(0, 215000);
        v.ShowPosition(90000);
        v.ShowPlayStatus(AVRCP_PLAY_STOPPED);
    });
    EXPECT_FALSE(dialog->GetDlgItem(IDC_AVRC_STOP)->IsWindowEnabled());
    EXPECT_EQ(dialog->GetShownPosition(), 0);
    EXPECT_TRUE(dialog->IsPlayLook());
}

TEST_F(PanelWindow, PositionMovesByHalfSecondsOnlyInsideTheRange)
{
    Make();
    Run([](qxavrcp::AvrcpPanelView& v) {
        v.SetPositionRange(0, 215000);
        v.ShowPosition(10000);
    });
    EXPECT_EQ(dialog->GetShownPosition(), 10000);
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPosition(10400); });  // stored, not moved
    EXPECT_EQ(dialog->GetShownPosition(), 10000);
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPosition(10900); });  // 500 from the stored one
    EXPECT_EQ(dialog->GetShownPosition(), 10900);
    Run([](qxavrcp::AvrcpPanelView& v) {
        v.ShowPosition(300000);
        v.SetPositionRange(5000, 1000);  // refused
    });
    EXPECT_EQ(dialog->GetShownPosition(), 10900);
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPosition(214000); });
    EXPECT_EQ(dialog->GetShownPosition(), 214000);
}

TEST_F(PanelWindow, VolumeAndMuteActOnTheCaptureGraphAndTheRegistry)
{
    ASSERT_TRUE(qxavrcp::WritePanelValue(qxavrcp::kPanelVolumeValue, 0));
    Make();
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPanel(true); });
    EXPECT_EQ(dialog->VolumeSlider().GetPos(), 99);  // a stored 0
    EXPECT_EQ(g_trayCalls, std::vector<DWORD>{NIM_ADD});

    const long stored = qxavrcp::VolumeForSliderPosition(40);
    dialog->SendMessage(WM_BITMAPSLIDER_MOVED, IDC_AVRC_VOLUME, 40);
    EXPECT_EQ(qxavrcp::ReadPanelVolume(), stored);
    EXPECT_EQ(actions.volumes.back(), stored);

    Click(IDC_AVRC_MUTE);
    EXPECT_FALSE(dialog->IsSoundOn());
    EXPECT_EQ(actions.volumes.back(), qxavrcp::kSilentVolume);
    // dragging while muted unmutes with the stored volume, not the dragged one
    dialog->SendMessage(WM_BITMAPSLIDER_MOVING, IDC_AVRC_VOLUME, 80);
    EXPECT_TRUE(dialog->IsSoundOn());
    EXPECT_EQ(actions.volumes.back(), stored);
    dialog->SendMessage(WM_BITMAPSLIDER_MOVED, IDC_AVRC_VOLUME, 80);
    EXPECT_EQ(actions.volumes.back(), qxavrcp::VolumeForSliderPosition(80));
    EXPECT_EQ(qxavrcp::ReadPanelVolume(), qxavrcp::VolumeForSliderPosition(80));
    // the position slider's moves change nothing
    const size_t applied = actions.volumes.size();
    dialog->SendMessage(WM_BITMAPSLIDER_MOVED, IDC_AVRC_POSITION, 10);
    EXPECT_EQ(actions.volumes.size(), applied);

    // playing applies the kept volume, or silence while muted
    Click(IDC_AVRC_MUTE);
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPlayStatus(AVRCP_PLAY_PLAYING); });
    EXPECT_EQ(actions.volumes.back(), qxavrcp::kSilentVolume);
    // a show resets mute to sound on
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPanel(true); });
    EXPECT_TRUE(dialog->IsSoundOn());
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPanel(false); });
    EXPECT_FALSE(dialog->IsWindowVisible());
    EXPECT_EQ(g_trayCalls.back(), DWORD(NIM_DELETE));
}

// A prompt opening mid-drag takes the mouse capture: the drag ends there and keeps what it
// applied; later moves over the slider with no button down change nothing.
TEST_F(PanelWindow, AVolumeDragEndsWhenItsCaptureIsTakenAway)
{
    const struct {
        const char* name;
        std::function<void(HWND slider)> interrupt;
    } rows[] = {
        {"capture released", [](HWND) { ::ReleaseCapture(); }},
        {"capture taken by another window",
         [](HWND slider) { ::SetCapture(::GetParent(slider)), ::ReleaseCapture(); }},
        {"button released unseen", [](HWND) {}},
    };
    Make();
    Run([](qxavrcp::AvrcpPanelView& v) { v.ShowPanel(true); });
    CBitmapSlider& volume = dialog->VolumeSlider();
    const HWND slider = volume.GetSafeHwnd();
    CRect client;
    volume.GetClientRect(&client);
    const int y = client.Height() / 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // a press away from the thumb moves it there at once
        volume.SetPos(0);
        ::SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.Width() * 3 / 4, y));
        ASSERT_EQ(::GetCapture(), slider);
        row.interrupt(slider);
        testing_support::PumpPending();
        const int dragged = volume.GetPos();
        ASSERT_GT(dragged, 0);
        const long kept = qxavrcp::VolumeForSliderPosition(dragged);
        const size_t applied = actions.volumes.size();
        for (int x : {client.Width() / 4, client.Width() / 2, 2})
            ::SendMessageW(slider, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        testing_support::PumpPending();
        EXPECT_EQ(volume.GetPos(), dragged);
        EXPECT_NE(::GetCapture(), slider);
        for (size_t i = applied; i < actions.volumes.size(); ++i)
            EXPECT_EQ(actions.volumes[i], kept);
        // the drag's end stored what it applied
        EXPECT_EQ(qxavrcp::ReadPanelVolume(), kept);
    }
}

TEST_F(PanelWindow, TheTrayIconsDoubleClickShowsThePanelAndDroppingTheViewClosesIt)
{
    Make();
    EXPECT_FALSE(dialog->IsWindowVisible());
    CAVCTaskbarIcon& icon = dialog->TrayIcon();
    icon.SendMessage(WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_TRUE(icon.IsDoubleClicked());
    EXPECT_TRUE(PumpUntil([this] { return dialog->IsWindowVisible() != FALSE; }));
    icon.SendMessage(WM_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !icon.IsDoubleClicked(); }));

    // the role drops its view from another thread; the window goes on its own
    std::thread([this] { view.reset(); }).join();
    EXPECT_TRUE(PumpUntil([this] { return !IsWindow(window); }));
}

TEST(AvrcpPanelEndToEnd, ThePanelShowsThePhonesTrack)
{
    BindStackDevice(nullptr);
    testing_support::TempFolder folder("avrcp-panel");
    const std::wstring scenario = CopyMusicPhoneScenario(folder);
    ASSERT_FALSE(scenario.empty());
    testing_support::StackServiceProcess service(L"avrcp-panel", L"--scenario \"" + scenario + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    g_panelKey = L"Software\\VeltoraTests\\AVRCP-panel-e2e-" + std::to_wstring(GetCurrentProcessId());
    qxavrcp::SetPanelKeyOpener(&OpenPanelTestKey);
    taskbar::SetShellNotify([](DWORD, NOTIFYICONDATAW*) { return TRUE; });
    testing_support::ScreenPixels shot;
    {
        RecordedActions actions;
        CAVRemoteControlDlg* dialog = nullptr;
        struct Host : qxavrcp::AvrcpHost {
            std::function<std::unique_ptr<qxavrcp::AvrcpPanelView>()> make;
            bool ControlInstance(_BD_ADDR& remote) override
            {
                remote = {};
                return true;
            }
            void SetControlInstanceState(uint32_t) override {}
            bool ControlStatus(bool& connected, _BD_ADDR& remote) override
            {
                connected = true;
                remote = _BD_ADDR{{0x11, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
                return true;
            }
            std::wstring DeviceName(const _BD_ADDR&) override { return L"Music Phone"; }
            std::unique_ptr<qxavrcp::AvrcpPanelView> CreatePanel() override { return make(); }
        } host;
        host.make = [&] { return qxavrcp::CreateRemoteControlPanel(actions, &dialog); };
        qxavrcp::CQXAVRCProfile profile(host);
        profile.RegisterControlChannel();
        ASSERT_NE(dialog, nullptr);
        const HWND window = dialog->GetSafeHwnd();
        profile.A2dpSnkConnected(_BD_ADDR{{0x11, 0x71, 0xDA, 0x7D, 0x1A, 0x00}}, true);
        EXPECT_TRUE(PumpUntil([&] {
            return dialog->IsWindowVisible() && CStringW(dialog->Banner(1).GetText()) == L"Test Track One";
        }));
        EXPECT_EQ(CStringW(dialog->Banner(2).GetText()), L"Quaxon Players");
        wchar_t caption[64] = {};
        ::GetWindowTextW(window, caption, 64);
        EXPECT_STREQ(caption, L"Music Phone");
        ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        // the display may need a moment to draw: look again until both colours show
        PumpUntil([&] {
            shot = testing_support::CaptureClientArea(window);
            return shot.Count(0x606A85) > 0 && shot.Count(0x00FF00) > 0;
        }, 20000);
        profile.Uninitialize();
        PumpUntil([&] { return !IsWindow(window); }, 10000);
    }
    BT_Cleanup();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
    taskbar::ResetSeams();
    qxavrcp::SetPanelKeyOpener(nullptr);
    RegDeleteKeyW(HKEY_CURRENT_USER, g_panelKey.c_str());

    ASSERT_GT(shot.width, 0);
    EXPECT_TRUE(testing_support::WriteArtifact("avrc_panel.png", testing_support::EncodePng(shot)));
    EXPECT_GT(shot.Count(0x606A85), 0u);
    EXPECT_GT(shot.Count(0x00FF00), 0u);
    EXPECT_LT(shot.Count(0x000000), shot.rgb.size() / 50) << "unpainted (black) pixels";
}

} // namespace

// The main frame in process on the simulated stack: its window receives the profile manager's
// and the audio roles' messages as the system delivers them, shows the A2DP and hands-free
// questions for real (captured for qxprofile_dialog_screenshots), and reads nothing from the
// made-up values a second process posts. The registry steps on keys of the test's own.
#include "frame_calls.h"
#include "frame_in_process.h"
#include "frame_stack.h"
#include "profile_host_adapter.h"
#include "qx_settings.h"
#include "registered_messages.h"
#include "avrcp/panel_controls.h"
#include "avrcp/panel_logic.h"
#include "avrcp_panel_ids.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/owner_messages.h"
#include "roles/profile_manager.h"
#include "seams/audio_devices.h"
#include "seams/prompt.h"
#include "stack_sim/audio_channels.h"
#include "stack_sim/profile_manager.h"
#include "stack_sim/remote_controls.h"
#include "support/family_test.h"

#include "bt_avrcp_layout.h"
#include "bt_hf_layout.h"
#include "bt_hfg_layout.h"
#include "bt_me_layout.h"
#include "btcoreapi/bt_pmgr.h"
#include "cookie_table.h"
#include "testing/process_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

CWinApp theTestApp(L"QXProfileFrameTests");

namespace {

using frametest::Log;
using frametest::PumpPending;
using frametest::PumpUntil;
using frametest::TakeLog;

// The frame with its popups recorded.
class CPopupFrame : public CMainFrame {
    DECLARE_DYNCREATE(CPopupFrame)
protected:
    afx_msg LRESULT OnPopup(WPARAM wParam, LPARAM lParam)
    {
        const auto popup = qxroles::ClaimPosted<PopupRequest>(uintptr_t(lParam));
        char code[16];
        std::snprintf(code, sizeof code, "%X", unsigned(wParam));
        Log(popup ? "popup " + std::string(code) + " " + std::string(CStringA(popup->value.text)) : "popup without payload");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CPopupFrame, CMainFrame)
BEGIN_MESSAGE_MAP(CPopupFrame, CMainFrame)
    ON_REGISTERED_MESSAGE(QXWM_APP_DOPOPUP_NOTIFICATION, &CPopupFrame::OnPopup)
END_MESSAGE_MAP()

const _BD_ADDR kHeadset = {{0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const _BD_ADDR kSpeaker = {{0x08, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const _BD_ADDR kPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

seams::DeclaredAudioDevices& Devices()
{
    static auto* devices = new seams::DeclaredAudioDevices;
    return *devices;
}

class ProfileFrame : public testsupport::FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        Start();
        TakeLog();
        seams::DeclaredAudioDevices& devices = Devices();
        devices.playback = {L"Speakers (Onboard)", L"Bluetooth Hands-free Audio"};
        devices.recording = {L"Microphone (Onboard)", L"Bluetooth Hands-free Audio"};
        devices.directSound = {{false, L"Primary Sound Driver"}, {true, L"Speakers (Onboard)"},
                               {true, L"Speakers (Bluetooth Hands-free Audio)"},
                               {true, L"Speakers (Bluetooth Audio Gateway)"}};
        devices.directSoundCapture = {{true, L"Microphone (Onboard)"},
                                      {true, L"Microphone (Bluetooth Hands-free Audio)"}};
        devices.playbackValue = L"Speakers (Onboard)";
        seams::SetAudioDevices(&devices);
        frametest::OfferAllServices();
        FrameCalls calls;
        calls.enableGlobalHandlerUnregister = [] { return int32_t(0); };
        calls.isGlobalHandlerUnregisterEnabled = [] { return int32_t(1); };
        SetFrameCalls(calls);
        seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            // the dialogs' own requests name their caption; the framework's second look does not
            if (!request.caption.empty())
                Log("dialog " + std::to_string(request.templateId) + " " + std::string(CStringA(request.text.c_str())));
            answer.show = showDialogs_ && request.kind == seams::PromptKind::Dialog &&
                          (request.templateId == 345 || request.templateId == 385);
            answer.result = IDOK;
            return true;
        });
        ASSERT_NO_FATAL_FAILURE(frametest::ForgetArchive());
        ASSERT_NO_FATAL_FAILURE(frametest::OpenFrame(theTestApp, RUNTIME_CLASS(CPopupFrame), tpl_, frame_, hwnd_));
        doc_ = GetActiveDoc();
        ASSERT_NE(doc_, nullptr);
        ASSERT_NE(frame_->Stack(), nullptr);
        ASSERT_NE(frame_->Stack()->Profiles(), nullptr);
        ASSERT_EQ(manager.PM_Initialize(qxroles::OwnerWindow(hwnd_)), 1);
        PumpPending();
        TakeLog();
    }
    void TearDown() override
    {
        qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
        if (gateway.State() != qxroles::HFSTATE_NONE && gateway.QXHFG_UnInitialize() == 0)
            PumpUntil([&] { return gateway.State() == qxroles::HFSTATE_NONE; });
        manager.PM_UnInitialize();
        frametest::CloseFrame(frame_, hwnd_);
        seams::ClearPromptScript();
        ResetFrameCalls();
        frametest::ReadServicesFromRegistry();
        seams::SetAudioDevices(nullptr);
        FamilyTest::TearDown();
    }
    uint32_t Server(_BtProfileType type, const char* name)
    {
        uint32_t id = 0;
        testsupport::MakeService(id, type, {true, name});
        EXPECT_TRUE(manager.AddServiceInstance(id, PROFILESTATE_CREATION));
        EXPECT_EQ(manager.EnableService(id, false), 1);
        EXPECT_TRUE(PumpUntil([&] { return manager.GetServiceInstance(id)->state == PROFILESTATE_ENABLED; }));
        return id;
    }
    CDevice* AddDevice(const _BD_ADDR& address, const wchar_t* name, DWORD cod, std::initializer_list<uint16_t> classes)
    {
        auto* device = new CDevice(address, name);
        device->m_dwClassOfDevice = cod;
        device->m_strDisplayName = name;
        for (uint16_t c : classes)
            device->AddService(new CService(c, L"Stereo Audio", name, address));
        doc_->AddDevice(device);
        return device;
    }
    std::vector<std::string> Entries(const std::vector<std::string>& log, const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& e : log)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }

    CQXProfileManager& manager = CQXProfileManager::Manager();
    bool showDialogs_ = false;
    std::unique_ptr<CSingleDocTemplate> tpl_;
    CMainFrame* frame_ = nullptr;
    HWND hwnd_ = nullptr;
    CQXExplorerDoc* doc_ = nullptr;
};

// A known Speaker opens a stereo link to the PC: the A2DP question (385) shows for real and is
// accepted; the link stays.
TEST_F(ProfileFrame, TheStereoQuestionIsShownForAKnownSpeaker)
{
    AddDevice(kSpeaker, L"Speaker", 0x240414, {0x110B});
    const uint32_t source = Server(ProfA2dpSrc, "A2DP Source");
    showDialogs_ = true;
    {
        std::atomic<bool> captured{false};
        frametest::DialogDriver driver(L"A2DP Connection Request",
                                       frametest::CaptureThenPress("qxexplorer_a2dp_request.png", IDOK, captured));
        Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, source, kSpeaker, 0x110B, BtStatus(27)); });
        EXPECT_TRUE(PumpUntil([&] { return captured.load(); }));
        PumpPending();
    }
    const auto log = TakeLog();
    EXPECT_EQ(Entries(log, "dialog"), std::vector<std::string>{"dialog 385 "});
    unsigned connections = 0;
    Act([&](stacksim::StackWorld&) { connections = families.profiles->Find(source)->status.u8(BtServiceStatus::kConnections); });
    EXPECT_EQ(connections, 1u) << "accepted: the link stays";
}

// The Headset's unit asks the hands-free gateway: the question (345) shows its name for real
// and is accepted; the connection's popup follows.
TEST_F(ProfileFrame, TheHandsfreeQuestionIsShownForTheHeadset)
{
    Server(ProfScoAG, "Sco Hands-free Audio");
    AddDevice(kHeadset, L"Headset", 0x240404, {0x1108});
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
    // the server's creation has the frame register the gateway (WM_PM_PROFILE_CREATED 12)
    PumpUntil([&] { return gateway.State() == qxroles::HFSTATE_IDLE; });
    if (gateway.State() == qxroles::HFSTATE_NONE)
        ASSERT_EQ(gateway.QXHFG_Initialize(qxroles::OwnerWindow(hwnd_), L"Skype"), 1);
    ASSERT_EQ(gateway.State(), qxroles::HFSTATE_IDLE);
    PumpPending();
    TakeLog();
    showDialogs_ = true;
    std::string shown;
    {
        std::atomic<bool> captured{false};
        const auto capture = frametest::CaptureThenPress("qxexplorer_hf_request.png", IDOK, captured);
        frametest::DialogDriver driver(L"Dialog", [&](HWND dialog) {
            wchar_t edit[128] = {};
            GetDlgItemTextW(dialog, 1057, edit, 128);
            shown = std::string(CStringA(edit));
            capture(dialog);
        });
        const uint32_t channel = cookies::ToCookie(gateway.Channel());
        Act([&](stacksim::StackWorld& w) { families.gateways->UnitConnects(w, channel, kHeadset); });
        EXPECT_TRUE(PumpUntil([&] { return captured.load(); }));
        EXPECT_TRUE(PumpUntil([&] { return gateway.State() == qxroles::HFSTATE_CONNECTED; }));
        PumpPending();
    }
    EXPECT_EQ(shown, "Headset");
    PumpUntil([] { return frametest::Logged("popup C3A21388"); });
    const auto log = TakeLog();
    EXPECT_EQ(Entries(log, "dialog"), std::vector<std::string>{"dialog 345 Headset"});
    EXPECT_EQ(Entries(log, "popup C3A21388").size(), 1u);
}

// A second process posts the area's messages with made-up values: nothing is read, nothing is
// freed, no question is asked, and the window answers afterwards.
TEST_F(ProfileFrame, MadeUpValuesFromAnotherProcessReadNothing)
{
    AddDevice(kHeadset, L"Headset", 0x240404, {0x1108, 0x110B});
    const size_t pending = qxroles::PendingPostedPayloads();
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring poster = self;
    poster = poster.substr(0, poster.find_last_of(L'\\') + 1) + L"qxroles_poster.exe";
    wchar_t window[32];
    std::swprintf(window, 32, L"%llx", static_cast<unsigned long long>(uintptr_t(hwnd_)));
    for (const wchar_t* message :
         {L"WM_A2DP_PROFILE_CONNECT_REQUEST", L"WM_PM_PROFILE_STATUS", L"WM_HF_PROFILE_CONNECT_REQUEST",
          L"WM_HF_PROFILE_CONNECTED", L"WM_HANDFREE_HF_PROFILE_CONNECTED", L"WM_HS_PROFILE_CONNECT_REQUEST",
          L"WM_HS_PROFILE_CONNECTED", L"WM_HS_PROFILE_DISCONNECTED", L"WM_HS_PROFILE_KEY_PRESSED",
          L"WM_HF_PROFILE_VOIP_DISCONNECTED", L"WM_HF_PROFILE_SWITCH_AUDIO_REQUEST"})
        for (const wchar_t* lParam : {L"12345678", L"1"}) {
            const std::wstring line = L"\"" + poster + L"\" " + window + L" " + message + L" " + lParam;
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process = {};
            ASSERT_TRUE(testing_support::StartProcess(nullptr, line, false, startup, process));
            // the frame's messages go on while the poster runs
            EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }));
            DWORD code = 1;
            GetExitCodeProcess(process.hProcess, &code);
            EXPECT_EQ(code, 0u);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            PumpPending();
        }
    const auto log = TakeLog();
    EXPECT_TRUE(Entries(log, "dialog").empty()) << "no question asked";
    EXPECT_EQ(Entries(log, "popup C3A31388"), (std::vector<std::string>{"popup C3A31388 ", "popup C3A31388 "}))
        << "the voice application's message shows no name";
    EXPECT_EQ(qxroles::PendingPostedPayloads(), pending);
    EXPECT_EQ(frame_->SendMessage(QXWM_APP_IS_APP_STARTED), LRESULT(QXWM_APP_IS_APP_STARTED))
        << "the window answers";
}

// What reaches the A2DP sink capture graph in the frame's place.
class RecordingCaptureGraph : public qxprofiles::CaptureGraph {
public:
    void EnterThread() override {}
    void LeaveThread() override {}
    int Run() override { return 1; }
    int Stop() override { return 1; }
    bool IsRun() override { return false; }
    bool SetVolume(long volume) override
    {
        std::lock_guard<std::mutex> guard(lock);
        volumes.push_back(volume);
        return true;
    }
    std::vector<long> Volumes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return volumes;
    }

private:
    std::mutex lock;
    std::vector<long> volumes;
};

// The frame with the phone's and the headset's links up through its own roles: the headset
// on the headset gateway, the phone's gateway on the hands-free unit, the phone streaming to
// the A2DP sink with the AV remote control channel that follows it, and both ACL links known
// to the frame's device states. The headset gateway's switch left the default playback and
// recording devices on the headset's endpoint.
class LinkedFrame : public ProfileFrame {
protected:
    void SetUp() override
    {
        ProfileFrame::SetUp();
        if (HasFatalFailure())
            return;
        {
            seams::DeclaredAudioDevices& devices = Devices();
            std::lock_guard<std::mutex> guard(devices.lock);
            devices.playback.push_back(kUnitEndpoint);
            devices.recording.push_back(kUnitEndpoint);
        }
        phone_ = AddDevice(kPhone, L"Phone", 0x5A020C, {0x111F, 0x110A, 0x110C});
        headset_ = AddDevice(kHeadset, L"Headset", 0x240404, {0x1108});
        ASSERT_TRUE(frame_->Stack()->States().EnterGapState(GAPSTATE_READY, nullptr, 1));
        agServer_ = Server(ProfScoAG, "Sco Audio Gateway");
        hfServer_ = Server(ProfScoHF, "Sco Hands-free Audio");
        sink_ = Server(ProfA2dpSnk, "A2DP Sink");
        Server(ProfAvrcpControl, "AV Remote Control");
        // the servers' creation has the frame register the roles; register what it did not
        PumpPending();
        if (headsetGateway.State() == qxroles::HFSTATE_NONE)
            ASSERT_EQ(headsetGateway.QXHSG_Initialize(qxroles::OwnerWindow(hwnd_)), 1);
        if (unit.State() == qxroles::HFSTATE_NONE)
            ASSERT_EQ(unit.QXHF_Initialize(qxroles::OwnerWindow(hwnd_)), 1);
        frame_->Stack()->Avrcp().RegisterControlChannel();
        frame_->Stack()->ProfileAdapter().InitializeCaptureGraph();
        frame_->Stack()->ProfileAdapter().ReplaceCaptureGraph(&graph_);
        PumpPending();

        Act([&](stacksim::StackWorld& w) {
            w.RemoteConnects(kPhone);
            w.RemoteConnects(kHeadset);
            families.gateways->UnitConnects(w, cookies::ToCookie(headsetGateway.Channel()), kHeadset);
            families.handsFree->GatewayConnects(w, cookies::ToCookie(unit.Channel()), kPhone);
            families.profiles->RemoteConnects(w, sink_, kPhone, 0x110A, BtStatus(27));
        });
        ASSERT_TRUE(PumpUntil([&] {
            return (phone_->m_dwFlags & DEVFLAG_CONNECTED) && (headset_->m_dwFlags & DEVFLAG_CONNECTED) &&
                   headsetGateway.State() == qxroles::HFSTATE_CONNECTED && unit.State() == qxroles::HFSTATE_CONNECTED &&
                   frame_->Stack()->Avrcp().State() == qxavrcp::AVRCP_STATE_CONNECTED;
        })) << "phone " << (phone_->m_dwFlags & DEVFLAG_CONNECTED) << " headset " << (headset_->m_dwFlags & DEVFLAG_CONNECTED)
            << " gateway " << headsetGateway.State() << " unit " << unit.State() << " remote control "
            << frame_->Stack()->Avrcp().State();
        PumpPending();
        seams::DeclaredAudioDevices& devices = Devices();
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.playbackValue = kGatewayEndpoint;
        devices.recordValue = kGatewayEndpoint;
        devices.sets.clear();
    }
    void TearDown() override
    {
        if (frame_ && frame_->Stack()) {
            frame_->Stack()->ProfileAdapter().ReplaceCaptureGraph(nullptr);
            frame_->Stack()->ProfileAdapter().ReleaseCaptureGraph();
            frame_->Stack()->Avrcp().Uninitialize();
        }
        if (headsetGateway.State() != qxroles::HFSTATE_NONE && headsetGateway.QXHSG_UnInitialize() == 0)
            PumpUntil([&] { return headsetGateway.State() == qxroles::HFSTATE_NONE; });
        if (unit.State() != qxroles::HFSTATE_NONE && unit.QXHF_UnInitialize() == 0)
            PumpUntil([&] { return unit.State() == qxroles::HFSTATE_NONE; });
        PumpPending();
        {
            seams::DeclaredAudioDevices& devices = Devices();
            std::lock_guard<std::mutex> guard(devices.lock);
            devices.recordValue.clear();
            devices.sets.clear();
        }
        ProfileFrame::TearDown();
    }
    std::wstring DefaultDevice(seams::AudioKind kind)
    {
        seams::DeclaredAudioDevices& devices = Devices();
        std::lock_guard<std::mutex> guard(devices.lock);
        return kind == seams::AudioKind::Playback ? devices.playbackValue : devices.recordValue;
    }
    // The links the simulator was asked to drop, and the profile servers to disable, in order.
    std::vector<std::string> Drops()
    {
        const uint32_t gatewayChannel = cookies::ToCookie(headsetGateway.Channel());
        std::vector<std::string> out;
        for (const auto& logged : sim.Requests()) {
            const BtCoreRequest& r = logged.request;
            switch (r.opcode()) {
            case HF_DISCONNECT_SERVICE_LINK:
                out.push_back("hands-free unit");
                break;
            case HFG_DISCONNECT_SERVICE_LINK:
                out.push_back(r.u32(HFREQ_CHANNEL) == gatewayChannel ? "headset gateway" : "hands-free gateway");
                break;
            case AVRCP_CMD_DISCONNECT:
                out.push_back("remote control");
                break;
            case PMGR_SERVICE_DISCONNECT:
                out.push_back((r.u32(PMREQ_ID) & 0xFFFFFFu) == sink_ ? "a2dp sink" : "profile");
                break;
            case ME_FORCE_DISCONNECT_LINK_WITH_REASON:
                out.push_back("acl link");
                break;
            case PMGR_SERVICE_DISABLE:
                out.push_back(r.u32(PMREQ_ID) == agServer_ ? "disable 12" : r.u32(PMREQ_ID) == hfServer_ ? "disable 13"
                                                                                                          : "disable");
                break;
            default:
                break;
            }
        }
        return out;
    }
    // What is left up in the simulated world, as text; empty when every link is down.
    std::string LinksLeft()
    {
        std::string left;
        Act([&](stacksim::StackWorld& w) {
            if (w.LinkCount())
                left += "acl ";
            if (families.gateways->Find(cookies::ToCookie(headsetGateway.Channel()))->serviceLink)
                left += "headset ";
            if (stacksim::AudioChannel* c = families.handsFree->Find(cookies::ToCookie(unit.Channel())))
                if (c->serviceLink)
                    left += "unit ";
            if (families.remoteControls->Find(cookies::ToCookie(frame_->Stack()->Avrcp().ControllerChannel()))->connected)
                left += "remote-control ";
            if (families.profiles->Find(sink_)->status.u8(BtServiceStatus::kConnections))
                left += "sink ";
        });
        return left;
    }
    uint8_t ScanEnable()
    {
        uint8_t scan = 0xFF;
        Act([&](stacksim::StackWorld& w) { scan = w.radio.scanEnable; });
        return scan;
    }

    static constexpr const wchar_t* kGatewayEndpoint = L"Bluetooth Hands-free Audio";
    static constexpr const wchar_t* kUnitEndpoint = L"Bluetooth Audio Gateway";
    qxroles::CQXHeadset_AG& headsetGateway = qxroles::CQXHeadset_AG::Gateway();
    qxroles::CQXHandsfree_HF& unit = qxroles::CQXHandsfree_HF::Unit();
    RecordingCaptureGraph graph_;
    CDevice* phone_ = nullptr;
    CDevice* headset_ = nullptr;
    uint32_t agServer_ = 0, hfServer_ = 0, sink_ = 0;
};

// A suspend after the query drops every link in the order of the sequence (the scan off first,
// the hands-free unit, the headset gateway, the remote control channel, the A2DP sink, the ACL
// links, then the SCO servers disabled), gives the default devices back to the PC's own, and a
// resume leaves them there while the adapter is looked for again.
TEST_F(LinkedFrame, SuspendDropsEveryLinkInOrderAndGivesTheDefaultsBack)
{
    sim.ClearRequests();
    EXPECT_EQ(frame_->SendMessage(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND), TRUE);
    EXPECT_EQ(frame_->SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND), TRUE);
    EXPECT_EQ(ScanEnable(), 0u);
    EXPECT_EQ(Drops(), (std::vector<std::string>{"hands-free unit", "headset gateway", "remote control", "a2dp sink",
                                                 "acl link", "acl link", "disable 12", "disable 13"}));
    EXPECT_TRUE(PumpUntil([&] { return LinksLeft().empty(); })) << LinksLeft();
    EXPECT_EQ(DefaultDevice(seams::AudioKind::Playback), L"Speakers (Onboard)");
    EXPECT_EQ(DefaultDevice(seams::AudioKind::Recording), L"Microphone (Onboard)");
    PumpPending();

    EXPECT_EQ(frame_->SendMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND), TRUE);
    EXPECT_TRUE(frame_->Stack()->Reenumeration().Running());
    PumpPending();
    EXPECT_EQ(DefaultDevice(seams::AudioKind::Playback), L"Speakers (Onboard)");
    EXPECT_EQ(DefaultDevice(seams::AudioKind::Recording), L"Microphone (Onboard)");
}

// The end of the Windows session moves playback off the headset's endpoint and gives the
// recording default back.
TEST_F(LinkedFrame, EndOfSessionGivesTheDefaultsBack)
{
    frame_->SendMessage(WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(DefaultDevice(seams::AudioKind::Playback), L"Speakers (Onboard)");
    EXPECT_EQ(DefaultDevice(seams::AudioKind::Recording), L"Microphone (Onboard)");
}

// The panel that the remote control connection brought up: its slider and mute reach the
// capture graph that plays the phone's stream, and the slider's volume the registry.
TEST_F(LinkedFrame, ThePanelsVolumeAndMuteReachTheCaptureGraph)
{
    HWND panel = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        panel = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM found) -> BOOL {
                if (!GetDlgItem(window, IDC_AVRC_VOLUME) || !GetDlgItem(window, IDC_AVRC_MUTE))
                    return TRUE;
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            },
            LPARAM(&panel));
        return panel != nullptr;
    }));
    const size_t before = graph_.Volumes().size();
    SendMessageW(panel, WM_BITMAPSLIDER_MOVED, IDC_AVRC_VOLUME, 40);
    const long volume = qxavrcp::VolumeForSliderPosition(40);
    EXPECT_EQ(qxavrcp::ReadPanelVolume(), volume);
    // the next stream starts at the volume the panel stored
    uint32_t stored = 0;
    ASSERT_TRUE(frame_->Stack()->ProfileAdapter().ReadPanelVolume(stored));
    EXPECT_EQ(long(int32_t(stored)), volume);
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_AVRC_MUTE, BN_CLICKED), LPARAM(GetDlgItem(panel, IDC_AVRC_MUTE)));
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_AVRC_MUTE, BN_CLICKED), LPARAM(GetDlgItem(panel, IDC_AVRC_MUTE)));
    const std::vector<long> volumes = graph_.Volumes();
    EXPECT_EQ(std::vector<long>(volumes.begin() + long(before), volumes.end()),
              (std::vector<long>{volume, qxavrcp::kSilentVolume, volume}));
}

// "NeedDelay" goes into a key that is made non-volatile when missing (a non-volatile key can
// be made below it); "AVPanelVolume" is read with read access and its missing key is not made.
TEST(ProfileRegistry, WritesMakeNonVolatileKeysAndReadsMakeNone)
{
    const wchar_t kRoot[] = L"Software\\VeltoraProfileTest";
    const wchar_t kKey[] = L"Software\\VeltoraProfileTest\\QXE";
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    DWORD value = 7;
    EXPECT_FALSE(ReadProfileDword(HKEY_CURRENT_USER, kKey, L"AVPanelVolume", value));
    HKEY probe = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &probe), ERROR_SUCCESS) << "the read made no key";
    EXPECT_EQ(value, 7u);

    ASSERT_TRUE(WriteProfileDword(HKEY_CURRENT_USER, kKey, L"NeedDelay", 1));
    EXPECT_TRUE(ReadProfileDword(HKEY_CURRENT_USER, kKey, L"NeedDelay", value));
    EXPECT_EQ(value, 1u);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VeltoraProfileTest\\QXE\\Child", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_SUCCESS)
        << "a volatile key would refuse a non-volatile child";
    if (child)
        RegCloseKey(child);
    ASSERT_TRUE(WriteProfileDword(HKEY_CURRENT_USER, kKey, L"NeedDelay", 0));
    EXPECT_TRUE(ReadProfileDword(HKEY_CURRENT_USER, kKey, L"NeedDelay", value));
    EXPECT_EQ(value, 0u);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
}

} // namespace

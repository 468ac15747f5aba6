#include "profile_fixture.h"

#include "profiles/profile_ids.h"

#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_service_tables.h"
#include "qx_settings.h"
#include "roles/audio_role_states.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/profile_in_use.h"
#include "roles/security.h"
#include "stack_sim/profile_manager.h"
#include "text_convert.h"

#include "btcoreapi/bt_pmgr.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace profiletest {

namespace {

using discoverytest::OwnerQueue;
using discoverytest::TheOwnerQueue;

TableServerSettings g_servers;

const std::map<uint32_t, const wchar_t*> kTexts = {
    {IDS_PROFILE_CONNECTED, L"Connected"},
    {IDS_PROFILE_DISCONNECTED, L"Disconnected"},
    {IDS_PROFILE_CONNECT_FAILED, L"Failed to connect to Profile"},
    {IDS_PROFILE_ACCESS_DENIED, L"Access Denied"},
    {IDS_PAN_ADDRESS_TITLE, L"Personal Area Network Addresse"},
    {IDS_PAN_IPV4_ADDRESS, L"IPV4 Address - %d:%d:%d:%d"},
    {IDS_PAN_IPV6_ADDRESS, L"IPV6 Address - %04X:%04X:%04X:%04X:%04X:%04X:%04X:%04X"},
    {IDS_STEREO_GATEWAY, L"Stereo Audio Gateway"},
    {IDS_AV_REMOTE_CONTROL_NAME, L"AV Remote Control"},
    {IDS_HID_SERVICE_NAME, L"human interface service"},
    {IDS_STEREO_SERVICE_NAME, L"Stereo Audio service"},
    {61338, L"Serial Port A"},
    {61339, L"Serial Port B"},
};

const qxroles::ProfileServerRow kRows[] = {
    {ProfScoAG, 61330, L"Sco Hands-free Audio"}, {ProfScoHF, 61331, L"Sco Audio Gateway"},
    {ProfAvrcpTarget, 61332, L"AVRCP Target"},   {ProfHcrpServer, 61333, L"HCRP Server"},
    {ProfSppServer, 61338, L"Serial Port A"},    {ProfSppServer, 61339, L"Serial Port B"},
    {ProfA2dpSrc, 61328, L"A2DP Source"},        {ProfA2dpSnk, 61329, L"A2DP Sink"},
    {ProfGroupNetwork, 61334, L"Group Network"}, {ProfNetworkAccessPoint, 61335, L"Network Access Point"},
    {ProfPanUser, 61336, L"Personal Area Network User"}, {ProfFaxServer, 61337, L"Fax Server"},
    {ProfAvrcpControl, 50068, L"AV Remote Control"},
};

} // namespace

std::string AddressText(uint8_t last) { return Text(::AddressText(Addr(last))); }

seams::DeclaredAudioDevices& SharedDevices()
{
    static auto* devices = new seams::DeclaredAudioDevices;
    return *devices;
}

CString ProfileFrame::Text(uint32_t id)
{
    const auto found = kTexts.find(id);
    return found != kTexts.end() ? CString(found->second) : stacktest::FakeFrame::Text(id);
}

std::vector<qxroles::ProfileServerRow> TableServerSettings::ServerRows()
{
    return std::vector<qxroles::ProfileServerRow>(std::begin(kRows), std::end(kRows));
}

std::wstring TableServerSettings::LoadText(uint32_t id)
{
    const auto found = kTexts.find(id);
    return found != kTexts.end() ? found->second : std::wstring();
}

intptr_t FakeDialog::RunModal()
{
    log_.Record(name_ + " open");
    const intptr_t answer = run_ ? run_() : qxprofiles::kAnswerCancel;
    log_.Record(name_ + " answer " + std::to_string(answer));
    return answer;
}

void FakeDialog::Notify(qxprofiles::DialogNotice notice)
{
    const char* name = notice == qxprofiles::kKillFocus    ? "WM_KILLFOCUS"
                       : notice == qxprofiles::kCancelMode ? "WM_CANCELMODE"
                       : notice == qxprofiles::kClose      ? "WM_CLOSE"
                                                           : "WM_SETFOCUS";
    log_.Record(name_ + " " + name);
    if (duringNotice_)
        duringNotice_();
}

int FakeCaptureGraph::Run()
{
    log_.Record("graph run");
    if (duringRun)
        duringRun();
    running = true;
    return 1;
}

int FakeCaptureGraph::Stop()
{
    log_.Record("graph stop");
    running = false;
    return 1;
}

bool FakeCaptureGraph::SetVolume(long volume)
{
    log_.Record("graph volume " + std::to_string(volume));
    return true;
}

std::unique_ptr<qxprofiles::RequestDialog> FakeProfileHost::CreateA2dpRequestDialog()
{
    dialogs.push_back("a2dp");
    return std::make_unique<FakeDialog>("a2dp dialog", log_, a2dpAnswer, duringNotice);
}

std::unique_ptr<qxprofiles::RequestDialog> FakeProfileHost::CreateHfRequestDialog(const CString& text)
{
    dialogs.push_back("hf " + Text(text));
    return std::make_unique<FakeDialog>("hf dialog", log_, hfAnswer, duringNotice);
}

qxprofiles::SwitchAnswer FakeProfileHost::AskSwitchAudio(bool a2dp)
{
    dialogs.push_back(a2dp ? "switch a2dp" : "switch hf");
    log_.Record(a2dp ? "switch question a2dp" : "switch question hf");
    if (switchDuring)
        switchDuring();
    return switchAnswer;
}

void FakeProfileHost::WriteNeedDelay(uint32_t value)
{
    registry["NeedDelay"] = value;
    log_.Record("NeedDelay " + std::to_string(value));
}

bool FakeProfileHost::ReadPanelVolume(uint32_t& volume)
{
    volume = panelVolumeValue;
    return panelVolume;
}

int FakeProfileHost::ConnectComClient()
{
    log_.Record("ConnectComClient");
    return comClient;
}

int FakeProfileHost::ConnectComServer()
{
    log_.Record("ConnectComServer");
    return comServer;
}

void FakeProfileHost::EnterFtpState(int state, CService*)
{
    ftpState = state;
    log_.Record("ftp state " + std::to_string(state));
}

bool FakeProfileHost::SelectAndDeleteDevice(CDevice* device)
{
    log_.Record("select and delete " + Text(device->m_strAddress));
    if (onDelete)
        onDelete(device);
    return true;
}

int FakeProfileHost::ConfirmConnectOnOpen(CService*)
{
    log_.Record("connect on open");
    return portCheck;
}

int FakeProfileHost::CheckPortService(CService*)
{
    log_.Record("port check");
    return portCheck;
}

void FakeProfileHost::VoiceAgentAudio(int code, int argument, int third, const _BD_ADDR& address)
{
    log_.Record("voice audio " + std::to_string(code) + " " + std::to_string(argument) + " " + std::to_string(third) +
                " " + Text(::AddressText(address)));
}

void ProfileTest::SetUp()
{
    RoleTest::SetUp();
    // the fixture's own start, never given back: the test's clean-ups act on its own starts
    BT_Reset();
    ForgetEndedStarts();
    OwnerQueue& queue = TheOwnerQueue();
    queue.sendsAtOnceFrom = std::this_thread::get_id();
    qxroles::SetOwnerChannel(&queue);
    qxroles::SetProfileServerSettings(&g_servers);
    queue.Take();
    {
        std::lock_guard<std::mutex> guard(devices.lock);
        devices.mixers.clear();
        devices.recordValue.clear();
        devices.refuseSet = false;
        devices.preferredPlayback = devices.preferredRecording = -1;
        devices.sets.clear();
        devices.emptyWrites.clear();
        devices.womDone = true;
    }
    devices.playback = {L"Speakers (Onboard)", L"Bluetooth Hands-free Audio"};
    devices.recording = {L"Microphone (Onboard)", L"Bluetooth Hands-free Audio"};
    devices.directSound = {{false, L"Primary Sound Driver"}, {true, L"Speakers (Onboard)"},
                           {true, L"Speakers (Bluetooth Hands-free Audio)"}};
    devices.directSoundCapture = {{true, L"Microphone (Onboard)"}, {true, L"Microphone (Bluetooth Hands-free Audio)"}};
    devices.mixers = {{L"Speakers (Onboard)"}, {L"Bluetooth Hands-free Audio"}};
    devices.playbackValue = L"Speakers (Onboard)";
    seams::SetAudioDevices(&devices);
    frame.requests = [this] { return sim.Requests(); };
    // every service offered: the settings pages all exist, the audio page among them
    SetServiceValueReader([](bool, const wchar_t*, DWORD& value) {
        value = 1;
        return true;
    });
    LoadServerServiceTable();
    LoadClientServiceTable();
    AssignSettingsPageIndices();
    frame.document.CreateDefaultSettingsPages();
    QXSettings().SetPages(&frame.document.GetPages());
    ServiceIndexMap().CreateLabelMap();
    states = std::make_unique<CDeviceStates>(frame);
    discovery = std::make_unique<CDiscoveryFlow>(*states, frame, discoveryHost, TheSecurity());
    avrcp = std::make_unique<qxavrcp::CQXAVRCProfile>(avrcpHost);
    flow = std::make_unique<qxprofiles::CProfileFlow>(*states, frame, discoveryHost, profiles, *discovery,
                                                      *avrcp);
    queue.flows = {[this](regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result) {
                       return discovery->HandleMessage(message, wParam, lParam, result);
                   },
                   [this](regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result) {
                       return flow->HandleMessage(message, wParam, lParam, result);
                   }};
    ASSERT_EQ(states->EnterDeviceState(DEVICESTATE_IDLE), 1);
    ASSERT_EQ(states->EnterGapState(GAPSTATE_READY, nullptr, 1), GAPSTATE_READY);
    ASSERT_EQ(states->EnterSdpState(1, SDPSTATE_READY, nullptr), SDPSTATE_READY);
    ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
    ClearLog();
}

void ProfileTest::TearDown()
{
    // each role back to no channel, its link's end waited for (the roles outlive the test)
    auto none = [](auto state) { return state == qxroles::HFSTATE_NONE; };
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
    qxroles::CQXHeadset_AG& headset = qxroles::CQXHeadset_AG::Gateway();
    qxroles::CQXHandsfree_HF& unit = qxroles::CQXHandsfree_HF::Unit();
    for (int i = 0; i < 3 && !(none(gateway.State()) && none(headset.State()) && none(unit.State())); ++i) {
        if (!none(gateway.State()) && gateway.QXHFG_UnInitialize() == 0)
            EXPECT_TRUE(testsupport::WaitUntil([&] { return none(gateway.State()); }));
        if (!none(headset.State()) && headset.QXHSG_UnInitialize() == 0)
            EXPECT_TRUE(testsupport::WaitUntil([&] { return none(headset.State()); }));
        if (!none(unit.State()) && unit.QXHF_UnInitialize() == 0)
            EXPECT_TRUE(testsupport::WaitUntil([&] { return none(unit.State()); }));
        Drop();
    }
    Drop();
    for (auto role : {qxroles::AudioRole::HandsfreeGateway, qxroles::AudioRole::HandsfreeUnit,
                      qxroles::AudioRole::HeadsetGateway})
        qxroles::PublishAudioRoleState(role, qxroles::HFSTATE_NONE);
    states->EnterGapState(GAPSTATE_INIT, nullptr, 0);
    states->EnterSdpState(0, SDPSTATE_INIT, nullptr);
    manager.PM_UnInitialize();
    CBtManagement::Instance().UnregisterAll();
    TheOwnerQueue().flows.clear();
    flow.reset();
    avrcp.reset();
    discovery.reset();
    states.reset();
    TheOwnerQueue().Take();
    qxroles::A2dpSourceInUse = 0;
    qxroles::A2dpSinkInUse = 0;
    qxroles::AvrcpTargetInUse = 0;
    qxroles::A2dpSourceAudioActive() = 0;
    qxroles::g_handsfreeLinkUp = 0;
    qxroles::SetProfileServerSettings(nullptr);
    QXSettings().SetPages(nullptr);
    seams::SetAudioDevices(nullptr);
    seams::SetClock(nullptr);
    RoleTest::TearDown();
}

bool ProfileTest::Deliver(regmsg::Id until, size_t count) { return TheOwnerQueue().Deliver(frame, counts_, until, count); }

void ProfileTest::Drop() { TheOwnerQueue().Take(); }

intptr_t ProfileTest::SendToFrame(regmsg::Id message, uintptr_t wParam, const void* data, size_t size)
{
    return qxroles::SendToOwner(OwnerQueue::kFlowWindow, message, wParam, data, size);
}

intptr_t ProfileTest::PostToFrame(regmsg::Id message, uintptr_t wParam, std::unique_ptr<qxroles::PostedPayload> payload)
{
    return qxroles::PostToOwner(OwnerQueue::kFlowWindow, message, wParam, std::move(payload));
}

intptr_t ProfileTest::PostValue(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    return qxroles::PostValueToOwner(OwnerQueue::kFlowWindow, message, wParam, lParam);
}

std::vector<std::string> ProfileTest::Entries(std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> out;
    for (const std::string& entry : Recorded())
        for (const char* prefix : prefixes)
            if (entry.compare(0, std::strlen(prefix), prefix) == 0) {
                out.push_back(entry);
                break;
            }
    return out;
}

std::vector<std::string> ProfileTest::Popups()
{
    std::vector<std::string> out;
    for (const std::string& entry : Recorded())
        if (entry.compare(0, 20, "RequestNotification ") == 0)
            out.push_back(entry.substr(20));
    return out;
}

uint32_t ProfileTest::Server(_BtProfileType type, const char* name)
{
    uint32_t id = 0;
    testsupport::MakeService(id, type, {true, name});
    EXPECT_TRUE(manager.AddServiceInstance(id, PROFILESTATE_CREATION));
    EXPECT_EQ(manager.EnableService(id, false), 1);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        auto instance = manager.GetServiceInstance(id);
        // enabled, or connected already by a scenario device that connects to it
        return instance && instance->state >= PROFILESTATE_ENABLED;
    }));
    return id;
}

uint32_t ProfileTest::Client(_BtProfileType type, const _BD_ADDR& address, uint16_t peerClass, const char* name)
{
    uint32_t id = 0;
    testsupport::MakeService(id, type, {true, name, &address, peerClass});
    EXPECT_TRUE(manager.AddServiceInstance(id, PROFILESTATE_CREATION));
    EXPECT_EQ(manager.EnableService(id, false), 1);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        auto instance = manager.GetServiceInstance(id);
        return instance && instance->state == PROFILESTATE_ENABLED;
    }));
    return id;
}

CDevice* ProfileTest::AddDevice(uint8_t last, const char* name, std::initializer_list<uint16_t> classes, DWORD cod)
{
    auto* device = new CDevice(Addr(last), CString(text::Utf8ToWide(name).c_str()));
    device->m_dwClassOfDevice = cod;
    device->m_strDisplayName = device->m_strRemoteName;
    for (uint16_t c : classes) {
        const CString label = ServiceIndexMap().GetLabel(c);
        device->AddService(new CService(c, label, label, Addr(last)));
    }
    EXPECT_TRUE(frame.document.AddDevice(device));
    return device;
}

CService* ProfileTest::ServiceOf(CDevice* device, uint16_t serviceClass)
{
    return device ? device->FindService(serviceClass, CString()) : nullptr;
}

CService* ProfileTest::LocalServiceOf(uint16_t serviceClass) { return frame.local.FindService(serviceClass, CString()); }

void ProfileTest::AddLocalServices(std::initializer_list<std::pair<uint16_t, const char*>> services)
{
    for (const auto& s : services)
        frame.local.AddService(new CService(s.first, ServiceIndexMap().GetLabel(s.first),
                                            CString(text::Utf8ToWide(s.second).c_str()), _BD_ADDR{}));
}

void ProfileTest::RemoteConnects(uint32_t id, uint8_t last, uint16_t serviceClass, BtStatus status)
{
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteConnects(w, id, Addr(last), serviceClass, status); });
}

void ProfileTest::RemoteDisconnects(uint32_t id, uint8_t last)
{
    Act([&](stacksim::StackWorld& w) { families.profiles->RemoteDisconnects(w, id, Addr(last)); });
}

} // namespace profiletest

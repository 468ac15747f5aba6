// The audio roles against BtStackService.exe's scripted car kit, headset and phone, with the
// voice agent stand-in registered and a window as their owner. What the window received, the
// peers' transcripts and the agent's log go to artifacts/voice_roles_transcript.txt. The unit's
// own graphs play and record through PulseAudio when unit_capture_test.py runs their case.
#include "roles/bt_management.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/profile_manager.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_pmgr.h"
#include "btcoreapi/stack_device.h"
#include "seams/audio_devices.h"
#include "seams/prompt.h"
#include "support/sim_binding.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/dll_export.h"
#include "testing/recorder_window.h"
#include "testing/script_steps.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "text_convert.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>

namespace {

using regmsg::Id;
using testing_support::RecordedMessage;

// The bytes are stored lowest first, so this address is written 00:1A:7D:DA:71:02 when printed
// from addr[5] down to addr[0].
const _BD_ADDR kHeadset{{0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const _BD_ADDR kCarKit{{0x05, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

// A posted payload claimed on the window's thread: the address, or the voice application's name.
std::vector<uint8_t> DecodeVoice(const std::wstring&, bool sent, uintptr_t lParam)
{
    std::string text;
    if (sent)
        return {};
    // Claiming takes the payload over from the message, and it is held until the end of this
    // block. A payload of another type is claimed too but leaves the text empty.
    if (auto payload = qxroles::ClaimPostedAny(lParam)) {
        if (auto* a = dynamic_cast<qxroles::Posted<_BD_ADDR>*>(payload.get())) {
            char address[32];
            std::snprintf(address, sizeof address, "  address=%02X:%02X:%02X:%02X:%02X:%02X", a->value.addr[5],
                          a->value.addr[4], a->value.addr[3], a->value.addr[2], a->value.addr[1], a->value.addr[0]);
            text = address;
        } else if (auto* n = dynamic_cast<qxroles::Posted<std::wstring>*>(payload.get())) {
            text = "  name=" + text::WideToUtf8(n->value);
        }
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::wstring StandInArgument()
{
    // The quotes keep a folder name with spaces in it as one argument. The same string serves to
    // register and, after "/u ", to unregister.
    return L"\"" + testing_support::TestFolder() + L"VoiceAgentStandIn.dll\"";
}

std::string ReadText(const std::filesystem::path& path)
{
    std::string text;
    files::ReadWholeFile(path, text);
    return text;
}

// Each line in this order, others between them allowed (the ringing goes on meanwhile).
bool InOrder(const std::string& text, std::initializer_list<const char*> lines)
{
    size_t at = 0;
    for (const char* line : lines) {
        // The added line break makes the text end its line, so "< OK" does not match a longer line
        // that begins with it. Each search starts from the previous match, which is what enforces
        // the order.
        at = text.find(std::string(line) + "\n", at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

// What the test changes of the process, undone on every path.
struct VoiceTestProcess {
    ~VoiceTestProcess()
    {
        seams::ClearPromptScript();
        seams::SetAudioDevices(nullptr);
        for (auto role : {qxroles::AudioRole::HandsfreeGateway, qxroles::AudioRole::HandsfreeUnit,
                          qxroles::AudioRole::HeadsetGateway})
            qxroles::PublishAudioRoleState(role, qxroles::HFSTATE_NONE);
        // An empty value after the equals sign removes the variable from the C runtime's
        // environment.
        _putenv("VLT_VOICE_AGENT=");
        _putenv("VLT_VOICE_AGENT_LOG=");
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
        if (standIn)
            FreeLibrary(standIn);
        if (com)
            CoUninitialize();
        testing_support::Regsvr32(L"/u " + StandInArgument());
    }
    // This handle and the flag below stay unset until their step has succeeded, so the destructor
    // does not undo a step that was not reached.
    HMODULE standIn = nullptr;
    bool com = false;
};

// A SCO server of the profile manager (the gateways' or the unit's), created and enabled as the
// bring-up does.
bool EnableScoServer(CQXProfileManager& manager, testing_support::RecorderWindow& window, _BtProfileType type)
{
    // Counts the enabled messages already received, plus one. For the second server one is there
    // already, so the wait is for two and cannot be met by the first server's message.
    size_t enabled = 1;
    for (const RecordedMessage& m : window.Messages())
        enabled += m.name == regmsg::Name(Id::WM_PM_PROFILE_ENABLED);
    uint32_t id = 0;
    if (PMGR_ServiceCreate(&id, type, 1) != BT_STATUS_SUCCESS)
        return false;
    _BtServiceConfig config;
    config.clear();
    config.setU32(_BtServiceConfig::kType, type);
    config.setU32(_BtServiceConfig::kEnabled, 1);
    // The chain keeps the order and stops at the first failure: the configuration is set before
    // the manager learns of the instance, then the service is enabled, and last comes the wait for
    // the window to hear of it.
    return PMGR_SetConfiguration(id, &config) == BT_STATUS_SUCCESS && manager.AddServiceInstance(id, PROFILESTATE_CREATION) &&
           manager.EnableService(id, false) == 1 && window.WaitFor(regmsg::Name(Id::WM_PM_PROFILE_ENABLED), enabled);
}

using PeerScript = std::pair<const char*, const char*>;  // the peer's folder, its script

// A copy of the default world whose peers follow the test's scripts.
void WriteWorld(const testing_support::TempFolder& world, std::initializer_list<PeerScript> scripts)
{
    // This overload throws when the copy fails, so a missing scenario ends the test here and not
    // later as a service without peers.
    std::filesystem::copy_file(std::filesystem::path(testing_support::TestFolder()) / L"default.scenario",
                               world / "default.scenario");
    for (const auto& [name, script] : scripts) {
        std::filesystem::create_directory(world / name);
        // Binary mode keeps the line breaks as written, where text mode on Windows would turn each
        // into two characters. The peer's transcript is later read from this same folder.
        std::ofstream(world / name / "script", std::ios::binary) << script;
    }
}

std::wstring ScenarioArgument(const testing_support::TempFolder& world)
{
    return L"--scenario \"" + (world / "default.scenario").wstring() + L"\"";
}

// The library on the service's pipe and the profile manager owned by the window.
bool StartStack(const testing_support::StackServiceProcess& service, testing_support::RecorderWindow& window)
{
    if (!service.Serving())
        return false;
    // The pipe's name has to be in the environment before BT_Startup, which is where the library
    // connects. The manager is initialised only if that start succeeded.
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    return BT_Startup() == BT_STATUS_SUCCESS && CQXProfileManager::Manager().PM_Initialize(window.Handle()) == 1;
}

// What StartStack and the SCO servers' callbacks started, ended.
void StopStack(std::initializer_list<_BtProfileType> scoServers)
{
    CQXProfileManager& manager = CQXProfileManager::Manager();
    // The callbacks are taken off while the manager is still initialised. The manager then goes
    // before the library it was started on, the reverse of StartStack.
    for (_BtProfileType type : scoServers)
        manager.SetScoCallback(nullptr, type, _BD_ADDR{});
    manager.PM_UnInitialize();
    BT_Cleanup();
    CBtManagement::Instance().UnregisterAll();
}

// The unit's graphs, recorded: no DirectShow work in this test.
class RecordedGraphs : public qxroles::UnitAudio {
public:
    // The unit takes ownership of this object, so the test keeps its own share of the counter to
    // read the runs from outside.
    explicit RecordedGraphs(std::shared_ptr<std::atomic<int>> runs) : runs_(std::move(runs)) {}
    void Initialize(qxroles::OwnerWindow, const std::wstring&, const std::wstring&) override {}
    bool PlayInitialized() override { return false; }
    // Capture is the one step counted. The counter is atomic because the test polls it while the
    // unit may be running the graph on another thread.
    void RunCapture() override { ++*runs_; }
    void RunPlay() override {}
    void StopCapture() override {}
    void StopPlay() override {}
    void Release() override {}
    bool InitializeCom() override { return false; }
    void UninitializeCom() override {}

private:
    std::shared_ptr<std::atomic<int>> runs_;
};

TEST(QxVoiceEndToEnd, CarKitAnswersAndDialsHeadsetButtonOpensScoPhoneConnectsTheUnit)
{
    // Declared before the other locals, so it is destroyed after them and the process settings are
    // put back last.
    VoiceTestProcess process;
    ASSERT_EQ(testing_support::Regsvr32(StandInArgument()), 0u);
    process.com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_TRUE(process.com);
    testing_support::TempFolder world("qxvoice");
    // Each script line pairs something the peer waits for with what it does then. The car kit
    // connects once it is registered, answers when it hears +CLIP and dials 5551234 when it hears
    // OK, so the test itself only has to start the call.
    WriteWorld(world, {
                          {"car-kit", "registered: connect\nheard +CLIP: answer\nheard OK: dial 5551234\n"},
                          {"headset-audio", "link up: button\n"},
                          {"phone-audio", "registered: connect\nlink up: sco up\n"},
                      });
    const std::string agentLog = (world / "agent.log").string();
    _putenv(("VLT_VOICE_AGENT_LOG=" + agentLog).c_str());
    _putenv("VLT_VOICE_AGENT=caller=5551234");
    process.standIn = LoadLibraryW(L"VoiceAgentStandIn.dll");
    ASSERT_NE(process.standIn, nullptr);
    auto fire = testing_support::Export<BOOL(WINAPI*)(unsigned)>(process.standIn, "VoiceAgentStandIn_Fire");
    ASSERT_NE(fire, nullptr);

    seams::DeclaredAudioDevices devices;
    devices.directSound = {{false, L"Primary Sound Driver"}, {true, L"Speakers (Onboard)"},
                           {true, L"Speakers (Bluetooth Hands-free Audio)"}, {true, L"Speakers (Bluetooth Audio Gateway)"}};
    devices.directSoundCapture = {{true, L"Microphone (Onboard)"}, {true, L"Microphone (Bluetooth Hands-free Audio)"}};
    devices.playback = {L"Speakers (Onboard)", L"Bluetooth Hands-free Audio"};
    devices.recording = {L"Microphone (Onboard)", L"Bluetooth Hands-free Audio"};
    // The pointer refers to a local, so the declared devices have to stay in scope while the roles
    // below use them.
    seams::SetAudioDevices(&devices);
    // Answers a prompt with 1 at once, since nobody is there to press a button.
    seams::SetPromptScript([](const seams::PromptRequest&, seams::PromptAnswer& answer) {
        answer.result = 1;
        return true;
    });

    BindStackDevice(nullptr);
    // Declared outside the block below, so the messages it recorded can still be read when the
    // service has gone.
    testing_support::RecorderWindow window(DecodeVoice);
    std::string transcript;
    {
        testing_support::StackServiceProcess service(L"qxvoice", ScenarioArgument(world));
        ASSERT_TRUE(StartStack(service, window)) << "BtStackService.exe did not serve its pipe, or the library did not start";
        const qxroles::OwnerWindow owner = window.Handle();
        CQXProfileManager& manager = CQXProfileManager::Manager();
        // Both SCO servers are enabled before the first role is created: one serves the two
        // gateways and the other the unit.
        ASSERT_TRUE(EnableScoServer(manager, window, ProfScoAG));
        ASSERT_TRUE(EnableScoServer(manager, window, ProfScoHF));
        {
            // the car kit connects as the gateway registers, and is accepted
            qxroles::CQXHandsfree_AG gateway;
            // Each role lives in a block of its own and is gone before the next one starts, so the
            // three do not compete for the window's messages.
            ASSERT_EQ(gateway.QXHFG_Initialize(owner, L"Skype"), 1);
            EXPECT_EQ(gateway.AgentState(), qxroles::AGENTSTATE_ATTACHED);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HF_PROFILE_CONNECT_REQUEST)));
            // The car kit started this connection from its script, and it is not complete until
            // the gateway accepts it.
            ASSERT_EQ(gateway.RespondConnectRequest(kCarKit, true), 1);
            EXPECT_EQ(gateway.State(), qxroles::HFSTATE_CONNECTED);

            // a call comes in: the car kit is rung, answers, then dials
            ASSERT_TRUE(fire(5));   // AgentIncomingCall
            ASSERT_TRUE(fire(13));  // AgentRing
            // Two conditions are polled together because the agent's log and the car kit's
            // transcript are written by different processes, and either may be behind. The OK
            // after the ATD line shows that the dialling was answered too.
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                return ReadText(agentLog).find("DialNumber 0 5551234\n") != std::string::npos &&
                       InOrder(ReadText(world / "car-kit" / "transcript"), {"> ATD5551234;", "< OK"});
            }));
            // No further wait here: the car kit's script answers the call before it dials, and the
            // dialling has been seen.
            EXPECT_NE(ReadText(agentLog).find("AnswerCall\n"), std::string::npos);
            ASSERT_TRUE(fire(7));  // AgentCallConnected: the ringing ends
            EXPECT_TRUE(testsupport::WaitUntil([&] { return !gateway.Ringing(); }));

            // The return value says that the request was taken. The end of the link is reported by
            // a message, which is awaited before the role is shut down.
            ASSERT_EQ(gateway.QXHFG_Disconnect(), 1);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HF_PROFILE_DISCONNECTED)));
            EXPECT_EQ(gateway.QXHFG_UnInitialize(), 1);
        }
        {
            // the headset accepts the PC and presses its button: the audio link comes up
            qxroles::CQXHeadset_AG headset;
            ASSERT_EQ(headset.QXHSG_Initialize(owner), 1);
            // Here the PC connects, unlike with the car kit. The script presses the button once
            // the link is up, so the key message comes first and the audio link follows from it.
            ASSERT_EQ(headset.QXHSG_Connect(kHeadset), 1);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HS_PROFILE_KEY_PRESSED)));
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HS_PROFILE_SCO_CONNECTED)));
            EXPECT_TRUE(headset.ScoLinkUp());
            ASSERT_EQ(headset.QXHSG_Disconnect(), 1);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HS_PROFILE_DISCONNECTED)));
            EXPECT_EQ(headset.QXHSG_UnInitialize(), 1);
        }
        {
            // the phone connects to the unit as it registers, and opens the audio link
            auto captures = std::make_shared<std::atomic<int>>(0);
            qxroles::CQXHandsfree_HF unit(std::make_unique<RecordedGraphs>(captures));
            ASSERT_EQ(unit.QXHF_Initialize(owner), 1);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HANDFREE_HF_PROFILE_CONNECTED)));
            // Compared with exactly 1, so a second start of the capture would not pass unless the
            // poll caught the count in between.
            EXPECT_TRUE(testsupport::WaitUntil([&] { return *captures == 1; })) << "the capture graph runs";
            EXPECT_TRUE(unit.HoldsAudioCom());
            ASSERT_EQ(unit.QXHF_Disconnect(), 1);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HANDFREE_HF_PROFILE_DISCONNECTED)));
            EXPECT_EQ(unit.QXHF_UnInitialize(), 1);
        }
        // The roles are gone by now but the service is still running, so the library closes down
        // with its pipe still served.
        StopStack({ProfScoHF, ProfScoAG});
    }
    const std::string carKit = ReadText(world / "car-kit" / "transcript");
    const std::string headsetLines = ReadText(world / "headset-audio" / "transcript");
    EXPECT_NE(carKit.find("connect\nlink up\n"), std::string::npos);
    EXPECT_TRUE(InOrder(carKit, {"< RING", "< +CLIP: \"5551234\",129"}));
    // The order is checked with gaps allowed, because the ringing may repeat between these lines.
    // The headset and the phone have no such repeats, so their transcripts are compared whole.
    EXPECT_TRUE(InOrder(carKit, {"< +CLIP: \"5551234\",129", "> ATA", "< OK", "> ATD5551234;", "< OK"})) << carKit;
    EXPECT_EQ(headsetLines, "link up\n> AT+CKPD=200\n< OK\nsco up\nlink down\n");
    const std::string phone = ReadText(world / "phone-audio" / "transcript");
    EXPECT_EQ(phone, "connect\nlink up\nsco up\nlink down\n");
    transcript = window.Transcript([](const RecordedMessage& m) { return std::string(m.bytes.begin(), m.bytes.end()); });
    EXPECT_NE(transcript.find("WM_HF_PROFILE_CONNECT_REQUEST posted"), std::string::npos);
    // The address of kCarKit as DecodeVoice prints it, with the highest byte first.
    EXPECT_NE(transcript.find("address=00:1A:7D:DA:71:05"), std::string::npos);
    transcript += "\n# car kit\n" + carKit + "\n# headset\n" + headsetLines + "\n# phone\n" + phone + "\n# agent\n" +
                  ReadText(agentLog);
    EXPECT_TRUE(testing_support::WriteArtifact("voice_roles_transcript.txt", transcript));
}

// The unit's own graphs (DirectShow), counted as the audio link runs and stops them.
struct GraphCounts {
    std::atomic<int> captureRuns{0}, captureStops{0}, playRuns{0};
};

class CountedGraphs : public qxroles::UnitAudio {
public:
    explicit CountedGraphs(std::shared_ptr<GraphCounts> counts) : counts_(std::move(counts)) {}
    void Initialize(qxroles::OwnerWindow window, const std::wstring& endpoint, const std::wstring& microphone) override
    {
        graphs_->Initialize(window, endpoint, microphone);
    }
    bool PlayInitialized() override { return graphs_->PlayInitialized(); }
    void RunCapture() override
    {
        // The real graph is called first and counted afterwards, so a test that sees the count
        // knows the call has returned. The stop below keeps the same order.
        graphs_->RunCapture();
        ++counts_->captureRuns;
    }
    void RunPlay() override
    {
        graphs_->RunPlay();
        ++counts_->playRuns;
    }
    void StopCapture() override
    {
        graphs_->StopCapture();
        ++counts_->captureStops;
    }
    void StopPlay() override { graphs_->StopPlay(); }
    void Release() override { graphs_->Release(); }
    bool InitializeCom() override { return graphs_->InitializeCom(); }
    void UninitializeCom() override { graphs_->UninitializeCom(); }

private:
    // The real graphs are created with this object, and each call is passed on to them. The counts
    // are shared, so the test can read them after the unit has taken this object over.
    std::unique_ptr<qxroles::UnitAudio> graphs_ = qxroles::SystemUnitAudio();
    std::shared_ptr<GraphCounts> counts_;
};

std::wstring EndpointFiltersArgument()
{
    return L"\"" + testing_support::TestFolder() + L"AudioEndpointStandIn.dll\"";
}

// What the unit's case changes of the process, undone on every path.
struct UnitTestProcess {
    ~UnitTestProcess()
    {
        // The same idea as VoiceTestProcess, for the smaller set of changes this case makes. COM
        // is closed before the filters are unregistered.
        qxroles::PublishAudioRoleState(qxroles::AudioRole::HandsfreeUnit, qxroles::HFSTATE_NONE);
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
        if (com)
            CoUninitialize();
        testing_support::Regsvr32(L"/u " + EndpointFiltersArgument());
    }
    bool com = false;
};

// The phone opens the audio link to the unit: both graphs run, and the phone's voice (the
// gateway endpoint's 1 kHz tone) plays on the PC's speakers until the unit hangs up, as the
// script recording the speakers asks.
TEST(QxVoiceEndToEnd, ThePhonesAudioLinkRunsTheUnitsGraphsAsTheScriptAsks)
{
    const testing_support::ScriptSteps steps("VLT_CAPTURE_STEPS");
    // Skipping returns from the test before anything in the process has been changed, so there is
    // nothing to undo.
    if (!steps.Active())
        GTEST_SKIP() << "runs from unit_capture_test.py";
    UnitTestProcess process;
    // The filters have to be registered before the unit builds its graphs, which look them up
    // through COM.
    ASSERT_EQ(testing_support::Regsvr32(EndpointFiltersArgument()), 0u);
    process.com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_TRUE(process.com);
    testing_support::TempFolder world("qxunitaudio");
    WriteWorld(world, {{"phone-audio", "registered: connect\nlink up: sco up\n"}});

    BindStackDevice(nullptr);
    testing_support::RecorderWindow window(DecodeVoice);
    {
        testing_support::StackServiceProcess service(L"qxunitaudio", ScenarioArgument(world));
        ASSERT_TRUE(StartStack(service, window)) << "BtStackService.exe did not serve its pipe, or the library did not start";
        const qxroles::OwnerWindow owner = window.Handle();
        ASSERT_TRUE(EnableScoServer(CQXProfileManager::Manager(), window, ProfScoHF));
        {
            auto counts = std::make_shared<GraphCounts>();
            qxroles::CQXHandsfree_HF unit(std::make_unique<CountedGraphs>(counts));
            ASSERT_EQ(unit.QXHF_Initialize(owner), 1);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HANDFREE_HF_PROFILE_CONNECTED)));
            // Both graphs must have run before the script is told, so that its recording starts
            // with the sound already under way.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return counts->captureRuns == 1 && counts->playRuns == 1; }))
                << "the graphs run with the audio link";
            steps.Answer("running");
            // Blocks until the script has what it needs. The audio link stays up and the tone
            // keeps playing meanwhile.
            ASSERT_TRUE(steps.Await("hang up"));
            ASSERT_EQ(unit.QXHF_Disconnect(), 1);
            ASSERT_TRUE(window.WaitFor(regmsg::Name(Id::WM_HANDFREE_HF_PROFILE_DISCONNECTED)));
            // At least one stop is enough here, since the unit may stop the capture more than once
            // while it hangs up.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return counts->captureStops >= 1; }))
                << "the graphs stop with the audio link";
            steps.Answer("hung up");
            EXPECT_EQ(unit.QXHF_UnInitialize(), 1);
        }
        StopStack({ProfScoHF});
    }
    // An exact match: the phone opened the audio link once, and after the hang-up its transcript
    // ends with the link going down.
    EXPECT_EQ(ReadText(world / "phone-audio" / "transcript"), "connect\nlink up\nsco up\nlink down\n");
}

} // namespace

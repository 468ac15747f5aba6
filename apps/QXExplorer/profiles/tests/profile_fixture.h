#pragma once
// The profile, audio-role and audio-switching handlers with the real roles (profile manager,
// the three audio roles, the AV remote control role) against the simulated stack in process.
// The frame's side is recorded in one log with the stack's requests; the messages the roles
// send or post to the frame are kept in order and handed to the discovery and profile flows
// as the frame's window procedure does (a send from the test's thread, the GUI thread, is
// answered at once, as SendMessage would).

#include "discovery_fixture.h"

#include "profiles/profile_flow.h"

#include "avrcp/avrcp_profile.h"
#include "avrcp/manager_host.h"
#include "roles/profile_servers.h"
#include "seams/audio_devices.h"
#include "seams/clock.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace profiletest {

// The process's declared audio devices, emptied by each test's set-up.
seams::DeclaredAudioDevices& SharedDevices();

using rolestest::Addr;
using discoverytest::Text;

// The frame as the flows see it, with the program's English texts for this area's strings.
class ProfileFrame : public discoverytest::TrustingFrame {
public:
    CString Text(uint32_t id) override;
    void InvalidateListPane() override { Record("repaint list"); }
};

// A request dialog whose answer and notices the test sees.
class FakeDialog : public qxprofiles::RequestDialog {
public:
    FakeDialog(std::string name, stacktest::FakeFrame& log, std::function<intptr_t()> run,
               const std::function<void()>& duringNotice)
        : name_(std::move(name)), log_(log), run_(std::move(run)), duringNotice_(duringNotice)
    {
    }
    intptr_t RunModal() override;
    void Notify(qxprofiles::DialogNotice notice) override;

private:
    std::string name_;
    stacktest::FakeFrame& log_;
    std::function<intptr_t()> run_;
    const std::function<void()>& duringNotice_;
};

class FakeCaptureGraph : public qxprofiles::CaptureGraph {
public:
    explicit FakeCaptureGraph(stacktest::FakeFrame& log) : log_(log) {}
    void EnterThread() override { log_.Record("graph thread in"); }
    void LeaveThread() override { log_.Record("graph thread out"); }
    int Run() override;
    int Stop() override;
    bool IsRun() override { return running; }
    bool SetVolume(long volume) override;
    std::atomic<bool> running{false};
    std::function<void()> duringRun;

private:
    stacktest::FakeFrame& log_;
};

class FakeProfileHost : public qxprofiles::ProfileHost {
public:
    explicit FakeProfileHost(stacktest::FakeFrame& log) : graph(log), log_(log) {}

    CService* SelectedService() override { return selected; }
    std::unique_ptr<qxprofiles::RequestDialog> CreateA2dpRequestDialog() override;
    std::unique_ptr<qxprofiles::RequestDialog> CreateHfRequestDialog(const CString& text) override;
    qxprofiles::SwitchAnswer AskSwitchAudio(bool a2dp) override;
    bool ReminderSuppressed() override { return false; }
    void WriteNeedDelay(uint32_t value) override;
    void WriteMediaPlayerPluginValues() override { log_.Record("media player values"); }
    bool ReadPanelVolume(uint32_t& volume) override;
    void AudioWindowNotice() override { log_.Record("audio window notice"); }
    int ConnectComClient() override;
    int ConnectComServer() override;
    void DisconnectComClient() override { log_.Record("DisconnectComClient"); }
    void DisconnectComServer() override { log_.Record("DisconnectComServer"); }
    int FtpState() override { return ftpState; }
    void EnterFtpState(int state, CService*) override;
    void ShowFtpBusy() override { log_.Record("ftp busy"); }
    void DisplayServiceProperty(int kind) override { log_.Record("property " + std::to_string(kind)); }
    bool SelectAndDeleteDevice(CDevice* device) override;
    int ConfirmConnectOnOpen(CService*) override;
    int CheckPortService(CService*) override;
    void VoiceAgentAudio(int code, int argument, int third, const _BD_ADDR& address) override;
    void PrintBanner(const char*) override { log_.Record("banner"); }
    qxprofiles::CaptureGraph* Capture() override { return &graph; }

    CService* selected = nullptr;
    // what each dialog does while open (its answer)
    std::function<intptr_t()> a2dpAnswer = [] { return intptr_t(qxprofiles::kAnswerOk); };
    std::function<intptr_t()> hfAnswer = [] { return intptr_t(qxprofiles::kAnswerOk); };
    // what happens while an open dialog is told a notice (after it is recorded)
    std::function<void()> duringNotice;
    qxprofiles::SwitchAnswer switchAnswer{true, false};
    std::function<void()> switchDuring; // runs while the switch question is open
    int ftpState = 1;
    int comClient = 1, comServer = 1, portCheck = 1;
    bool panelVolume = false;
    uint32_t panelVolumeValue = 0;
    std::map<std::string, uint32_t> registry;
    std::vector<std::string> dialogs;  // "a2dp", "hf TEXT", "switch a2dp", "switch hf"
    std::function<void(CDevice*)> onDelete;
    FakeCaptureGraph graph;

private:
    stacktest::FakeFrame& log_;
};

class ProfileTest : public rolestest::RoleTest {
protected:
    ProfileTest() = default;
    explicit ProfileTest(const stacksim::Scenario& scenario) : RoleTest(scenario) {}
    void SetUp() override;
    void TearDown() override;

    // Hands every message delivered so far to the flows, in order, until none is left; true
    // when `until` arrived `count` times in all (waiting for it at most a few seconds).
    bool Deliver(regmsg::Id until = regmsg::Id(-1), size_t count = 1);
    // Drops what the roles delivered so far without handling it.
    void Drop();
    intptr_t SendToFrame(regmsg::Id message, uintptr_t wParam, const void* data, size_t size);
    intptr_t PostToFrame(regmsg::Id message, uintptr_t wParam, std::unique_ptr<qxroles::PostedPayload> payload);
    intptr_t PostValue(regmsg::Id message, uintptr_t wParam, uintptr_t lParam);
    std::vector<std::string> Recorded() { return frame.Log(); }
    // The log entries that start with one of the prefixes.
    std::vector<std::string> Entries(std::initializer_list<const char*> prefixes);
    void ClearLog() { frame.ClearLog(); }

    // A server instance of the simulated profile manager, listed and enabled.
    uint32_t Server(_BtProfileType type, const char* name = "");
    // A client instance bound to `address` with peer class `peerClass`, listed and enabled.
    uint32_t Client(_BtProfileType type, const _BD_ADDR& address, uint16_t peerClass, const char* name = "");
    // A device of the document with services of the classes (name = the class's label).
    CDevice* AddDevice(uint8_t last, const char* name, std::initializer_list<uint16_t> classes, DWORD cod = 0x240404);
    CService* ServiceOf(CDevice* device, uint16_t serviceClass);
    CService* LocalServiceOf(uint16_t serviceClass);
    // The local adapter's services of these classes (the bring-up's list).
    void AddLocalServices(std::initializer_list<std::pair<uint16_t, const char*>> services);
    // The connection is made by the remote device (status 27) or by the PC (0).
    void RemoteConnects(uint32_t id, uint8_t last, uint16_t serviceClass, BtStatus status = BT_STATUS_SUCCESS);
    void RemoteDisconnects(uint32_t id, uint8_t last);
    std::vector<std::string> Popups();

    ProfileFrame frame;
    discoverytest::FakeDiscoveryFrame discoveryHost{frame};
    FakeProfileHost profiles{frame};
    // one set for the whole process: the roles' singletons keep the devices they were made on
    seams::DeclaredAudioDevices& devices = SharedDevices();
    std::unique_ptr<CDeviceStates> states;
    std::unique_ptr<CDiscoveryFlow> discovery;
    qxavrcp::ManagerAvrcpHost avrcpHost{nullptr, nullptr};
    std::unique_ptr<qxavrcp::CQXAVRCProfile> avrcp;
    std::unique_ptr<qxprofiles::CProfileFlow> flow;
    CQXProfileManager& manager = CQXProfileManager::Manager();

private:
    std::map<regmsg::Id, size_t> counts_;
};

// The 13 rows of the profile-server table with their English names.
class TableServerSettings : public qxroles::ProfileServerSettings {
public:
    std::vector<qxroles::ProfileServerRow> ServerRows() override;
    bool OffersClass(uint16_t) override { return true; }
    std::wstring LoadText(uint32_t id) override;
    bool GroupNetworkSwitch() override { return true; }
    bool NetworkAccessPointSwitch() override { return true; }
    uint32_t HcrpServerSetting() override { return 0; }
    bool HcrpReady() override { return false; }
    qxroles::OwnerWindow MainWindow() override { return 0x1234; }
};

std::string AddressText(uint8_t last);

} // namespace profiletest

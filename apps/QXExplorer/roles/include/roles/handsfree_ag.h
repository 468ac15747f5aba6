#pragma once
// The PC as the telephone side of the Hands-Free Profile: one audio-gateway channel whose
// calls are those of a voice-over-IP agent. Runs the channel's connection states, answers the
// unit's AT commands, keeps the indicators in step with the agent and tells the main window of
// every connection change. Called from the GUI thread, the stack's callback thread, the
// agent's threads and the connect timer.
//
// Every message carries a copy of its address (Posted<_BD_ADDR>); the voice application's
// disconnection carries a copy of the name (Posted<std::wstring>).

#include "btcoreapi/bt_hfg.h"
#include "roles/audio_role_states.h"
#include "roles/auto_reset_event.h"
#include "roles/one_shot_timer.h"
#include "roles/owner_messages.h"
#include "roles/voice_agent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qxaudio {
class CWinMM;
}

namespace qxroles {

// Set on every gateway link up, cleared on every link down; read by the audio switching.
extern std::atomic<uint32_t> g_handsfreeLinkUp;
// Kept by the profile connection handling: an A2DP source link is up.
extern std::atomic<uint32_t> g_a2dpSourceLinkUp;

// How the sound control panel is opened on Windows 6: verb, file, parameters.
using ShellRunner = std::function<void(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters)>;
void SetShellRunner(ShellRunner runner);  // null: ShellExecuteW
// The full path of control.exe in the system folder.
std::wstring ControlPanelPath();
// Opens the sound control panel as Windows 6 switches audio: "runas", control.exe's full path,
// "/name Microsoft.AudioDevicesAndSoundThemes", through the shell runner.
void OpenSoundControlPanel();
// The audio gateways' switch to the SCO device (direction 1) or back: on Windows 6 the sound
// control panel opens instead (direction 1, result 0).
int SwitchGatewayAudioDevices(qxaudio::CWinMM& audio, const std::wstring& scoName, int direction);

class CQXHandsfree_AG {
public:
    static constexpr uint32_t kConnectTimeoutMs = 30000;
    static constexpr uint32_t kAudioLinkDelayMs = 2000;

    CQXHandsfree_AG();
    ~CQXHandsfree_AG();
    CQXHandsfree_AG(const CQXHandsfree_AG&) = delete;
    CQXHandsfree_AG& operator=(const CQXHandsfree_AG&) = delete;

    // The main program's one gateway.
    static CQXHandsfree_AG& Gateway();

    int QXHFG_Initialize(OwnerWindow window, const std::wstring& voiceApplication);
    int QXHFG_UnInitialize();
    int QXHFG_Connect(const _BD_ADDR& address);
    int QXHFG_Disconnect(const _BD_ADDR* address = nullptr);
    int QXHFG_IsConnected();
    int RespondConnectRequest(const _BD_ADDR& address, bool accept);
    int SwitchAudioDevices(int direction);
    void SetState(uint32_t state);
    int IsAudioDevicePresent();
    BtStatus Disconnect();
    // The main frame's calls: the agent's audio paths pointed at the Bluetooth endpoint again
    // (an A2DP link came or went), and the volume of the gateway's open mixer (dB in 16.16;
    // 0 when no mixer is open).
    void SetAgentBluetoothAudioPaths() { PointAgentAtBluetooth(); }
    int SetMixerVolume(int32_t level);

    static void HfgCallbackHandler(HfgChannel* channel, const HfgCallbackParms* parms);
    static void PMCallbackHandler(uint32_t enabled);

    uint32_t State() const { return state_.load(); }
    uint32_t AgentState() const { return agentState_.load(); }
    // The agent link: the registered agents, the one whose name contains `name` (an empty name
    // selects none), and its creation (1 on success).
    std::vector<AgentEntry> GetAvailableAgents();
    bool GetAgentInstance(const std::wstring& name, AgentEntry* found = nullptr);
    int CreateAgentInstance();
    // Attaches an agent made elsewhere (null detaches).
    void AttachAgent(std::shared_ptr<VoiceAgent> agent);
    // 0 detaches, 1 attaches the selected agent; 0 when attach or resume is impossible.
    int SetAgentState(uint32_t state);
    void OnAgentEvent(AgentEvent event);
    // The agent's call events (the event sink calls them on the agent's thread).
    void OnAgentIdle();
    void OnAgentConnected();
    void OnAgentIncomingCall();
    void OnAgentOutgoingCall();
    void OnAgentCallConnected();
    void OnAgentCallEnded();
    void OnAgentMissedCall();
    void OnAgentDisconnected();
    void OnAgentAvailable();
    // Starts the incoming-call notification unless one runs already.
    void OnAgentRing();
    bool Ringing() const { return ringing_.load(); }
    // The notification waits out its pause between two rings (its end already fixed).
    bool RingPaused() const { return ringPaused_.load(); }
    bool SendRingFlag() const { return sendRing_; }
    void SetSendRingFlag(bool on) { sendRing_ = on; }
    uint32_t ConnectTimer() { return timer_.Running(); }
    HfgChannel* Channel() { return &channel_; }
    // Auto-reset events as the waiters see them: true when signalled within timeoutMs (clock seam).
    bool WaitUninitialised(uint32_t timeoutMs);
    bool WaitDisconnected(uint32_t timeoutMs);

private:
    void OnEvent(const HfgCallbackParms& parms);
    void OnConnected(const HfgCallbackParms& parms);
    void OnDisconnected(const HfgCallbackParms& parms);
    void ForwardToAgent(const HfgCallbackParms& parms);
    void Enter(uint32_t state);
    void ChangeState(uint32_t state);
    void StoreState(uint32_t state);
    void Post(regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address);
    void HandAddressToManager(const _BD_ADDR& address);
    void SaveAgentAudioPaths();
    void PointAgentAtBluetooth();
    void RestoreAgentAudioPaths();
    void RestoreAudioDevices();
    void OnConnectTimeout(uint32_t id);
    void KillConnectTimer();
    std::wstring ScoDeviceName();
    void SetIndicators(std::initializer_list<std::pair<uint8_t, uint8_t>> values);
    void OnAgentCallGone(uint32_t newState);
    void StartCallNotification();
    void IncomingCallNotification();
    std::string CallerNumber();
    void StopRinger();
    std::shared_ptr<VoiceAgent> Agent();

    std::atomic<OwnerWindow> window_{0};
    std::vector<std::wstring> renderDevices_;
    std::vector<std::wstring> captureDevices_;
    std::recursive_mutex stateLock_;
    std::mutex deviceLock_;
    std::mutex audioLock_;  // the audio devices and the SCO device name
    const _BD_ADDR emptyAddress_{};
    _BD_ADDR remoteAddress_{};
    _BD_ADDR requestingAddress_{};
    std::wstring voiceApplication_ = L"Skype";
    std::mutex agentLock_;
    std::shared_ptr<VoiceAgent> agent_;
    std::vector<AgentEntry> agents_;
    bool selected_ = false;
    AgentEntry selectedAgent_;
    std::wstring savedPaths_[3];
    bool pathsSaved_ = false;
    std::wstring scoDeviceName_;
    std::wstring captureDescription_, renderDescription_;
    std::unique_ptr<qxaudio::CWinMM> audio_;
    HfgChannel channel_{};
    std::atomic<uint32_t> state_{HFSTATE_NONE};
    std::atomic<uint32_t> agentState_{AGENTSTATE_NONE};
    AutoResetEvent disconnected_;
    AutoResetEvent uninitialised_;
    std::atomic<bool> ringing_{false};
    std::atomic<bool> ringPaused_{false};
    std::mutex ringerLock_;   // the ringer thread
    std::thread ringer_;
    std::mutex ringWaitLock_; // the ringer's pauses, and those waiting for it to end
    std::condition_variable ringChanged_;
    bool ringerStop_ = false;
    std::atomic<bool> sendRing_{true};
    std::atomic<uint32_t> connectTimer_{0};
    OneShotTimer timer_;
    OneShotTimer audioLinkTimer_;  // the pause before the audio link, off the state lock
    std::atomic<uint32_t> audioDevicePresent_{0};
};

} // namespace qxroles

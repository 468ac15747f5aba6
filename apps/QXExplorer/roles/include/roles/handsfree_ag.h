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
#include "roles/audio_gateway_link.h"
#include "roles/gateway_audio.h"
#include "roles/voice_agent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qxroles {

// The gateway's LinkUp() (kept by its shared link: set only by a link that came up, cleared at
// each of its ends); read by the audio switching.
extern std::atomic<uint32_t> g_handsfreeLinkUp;
// Kept by the profile connection handling: an A2DP source link is up.
extern std::atomic<uint32_t> g_a2dpSourceLinkUp;

// State(), SetState, IsAudioDevicePresent, SetMixerVolume, SwitchAudioDevices, Channel() and the
// waits are the shared links'.
class CQXHandsfree_AG : public AudioGatewayLink {
public:
    static constexpr uint32_t kConnectTimeoutMs = 30000;

    CQXHandsfree_AG();
    ~CQXHandsfree_AG();

    // The main program's one gateway.
    static CQXHandsfree_AG& Gateway();

    int QXHFG_Initialize(OwnerWindow window, const std::wstring& voiceApplication);
    int QXHFG_UnInitialize();
    int QXHFG_Connect(const _BD_ADDR& address);
    // null: the role's own link; another device than the one the role holds: 0, nothing done.
    // Without a link the window is told `address` disconnected.
    int QXHFG_Disconnect(const _BD_ADDR* address = nullptr);
    int QXHFG_IsConnected();
    // `request`: the RequestSerial the question was asked for (0: the one waiting now).
    int RespondConnectRequest(const _BD_ADDR& address, bool accept, uint32_t request = 0);
    BtStatus Disconnect();
    // The main frame's call: the agent's audio paths pointed at the Bluetooth endpoint again
    // (an A2DP link came or went).
    void SetAgentBluetoothAudioPaths() { PointAgentAtBluetooth(); }

    static void HfgCallbackHandler(HfgChannel* channel, const HfgCallbackParms* parms);
    static void PMCallbackHandler(uint32_t enabled);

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
    using AudioRoleLink::ConnectTimer;

private:
    BtStatus DisconnectServiceLink() override { return Disconnect(); }
    void ChangeState(uint32_t state) override;
    void ReleaseRole() override { RestoreAgentAudioPaths(); }
    void OnConnected(const HfgCallbackParms& parms) override;
    void LinkGoing() override;
    void ConnectTimedOut(const _BD_ADDR& peer) override;
    // The disconnect's steps on the role's own link, refused (0) when `named` is another device
    // than the one the role holds. Without a link the window is told the peer the role held, or,
    // when it held none, `address`.
    int EndLink(const _BD_ADDR* address, const _BD_ADDR* named);

    void OnEvent(const HfgCallbackParms& parms);
    void ForwardToAgent(const HfgCallbackParms& parms);
    void Enter(uint32_t state);
    void SaveAgentAudioPaths();
    void PointAgentAtBluetooth();
    void RestoreAgentAudioPaths();
    void RestoreAudioDevices();
    void SetIndicators(std::initializer_list<std::pair<uint8_t, uint8_t>> values);
    void OnAgentCallGone(uint32_t newState);
    void StartCallNotification();
    void IncomingCallNotification();
    std::string CallerNumber();
    void StopRinger();
    std::shared_ptr<VoiceAgent> Agent();

    std::vector<std::wstring> captureDevices_;  // under deviceLock_, with the descriptions
    std::wstring voiceApplication_ = L"Skype";
    std::mutex agentLock_;
    std::shared_ptr<VoiceAgent> agent_;
    std::vector<AgentEntry> agents_;
    bool selected_ = false;
    AgentEntry selectedAgent_;
    std::wstring savedPaths_[3];
    bool pathsSaved_ = false;
    std::wstring captureDescription_, renderDescription_;
    std::atomic<uint32_t> agentState_{AGENTSTATE_NONE};
    std::atomic<bool> ringing_{false};
    std::atomic<bool> ringPaused_{false};
    std::mutex ringerLock_;   // the ringer thread
    std::thread ringer_;
    std::mutex ringWaitLock_; // the ringer's pauses, and those waiting for it to end
    std::condition_variable ringChanged_;
    bool ringerStop_ = false;
    std::atomic<bool> sendRing_{true};
};

} // namespace qxroles

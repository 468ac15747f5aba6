#pragma once
// The PC as the car kit of the Hands-Free Profile: a phone connects (accepted without asking),
// and while its audio link is up the phone's voice plays on the PC's speakers and the PC's
// microphone goes to the phone. Called from the GUI thread, the stack's callback thread (where
// the graphs run, with COM this role initialises there) and the connect timer.
//
// Every message carries a copy of its address (Posted<_BD_ADDR>); wParam of a connection
// carries the state before the event.

#include "btcoreapi/bt_hf.h"
#include "roles/audio_role_states.h"
#include "roles/auto_reset_event.h"
#include "roles/one_shot_timer.h"
#include "roles/owner_messages.h"
#include "roles/unit_audio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxaudio {
class CWinMM;
}

namespace qxroles {

class CQXHandsfree_HF {
public:
    static constexpr uint32_t kConnectTimeoutMs = 30000;

    // null audio: the system's graphs
    explicit CQXHandsfree_HF(std::unique_ptr<UnitAudio> audio = nullptr);
    ~CQXHandsfree_HF();
    CQXHandsfree_HF(const CQXHandsfree_HF&) = delete;
    CQXHandsfree_HF& operator=(const CQXHandsfree_HF&) = delete;

    // The main program's one unit.
    static CQXHandsfree_HF& Unit();

    int QXHF_Initialize(OwnerWindow window);
    int QXHF_UnInitialize();
    int QXHF_Connect(const _BD_ADDR& address);
    int QXHF_Disconnect();
    int QXHF_IsConnected();
    int RejectConnectRequest();
    int SwitchAudioDevices(int direction);
    // The volume of the unit's open mixer (dB in 16.16); 0 when no mixer is open.
    int SetMixerVolume(int32_t level);
    void SetState(uint32_t state);
    int IsAudioDevicePresent();

    static void HfCallbackHandler(HfChannel* channel, const HfCallbackParms* parms);
    static void PMCallbackHandler(uint32_t enabled);

    // The profile manager's re-run of the audio handling (LaterRoles), without COM work.
    bool HoldsAudioCom() const { return audioUp_.load(); }
    void AudioDisconnected();
    void AudioConnected();

    uint32_t State() const { return state_.load(); }
    uint32_t ConnectTimer() { return timer_.Running(); }
    HfChannel* Channel() { return &channel_; }
    // Auto-reset events as the waiters see them (clock seam).
    bool WaitUninitialised(uint32_t timeoutMs);
    bool WaitDisconnected(uint32_t timeoutMs);

private:
    void OnEvent(const HfCallbackParms& parms);
    void OnConnected(const HfCallbackParms& parms);
    void OnDisconnected(const HfCallbackParms& parms);
    // fromStack: the callback thread, where COM is this role's to set up and undo
    void OnAudioConnected(bool fromStack);
    void OnAudioDisconnected(bool fromStack);
    void ChangeState(uint32_t state);
    void StoreState(uint32_t state);
    void Post(regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address);
    void HandAddressToManager(const _BD_ADDR& address);
    std::wstring ScoDeviceName();
    std::wstring OwnMicrophone();
    void OnConnectTimeout(uint32_t id);
    void KillConnectTimer();

    std::atomic<OwnerWindow> window_{0};
    const _BD_ADDR emptyAddress_{};
    _BD_ADDR remoteAddress_{};
    _BD_ADDR requestingAddress_{};
    std::recursive_mutex stateLock_;
    std::mutex graphLock_;   // the graphs, the audio flag and COM
    std::mutex deviceLock_;  // the render list and the audio-device flag
    std::unique_ptr<UnitAudio> audio_;
    std::unique_ptr<qxaudio::CWinMM> devices_;
    std::wstring scoDeviceName_;
    std::vector<std::wstring> renderDevices_;
    HfChannel channel_{};
    std::atomic<uint32_t> state_{HFSTATE_NONE};
    AutoResetEvent uninitialised_;
    AutoResetEvent disconnected_;
    std::atomic<uint32_t> connectTimer_{0};
    OneShotTimer timer_;
    std::atomic<uint32_t> audioDevicePresent_{0};
    std::atomic<bool> audioUp_{false};  // an audio link is up and the graphs run for it
    bool comHeld_ = false;              // COM initialised by this role on the callback thread
};

} // namespace qxroles

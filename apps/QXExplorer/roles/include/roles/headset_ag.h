#pragma once
// The PC as the audio gateway of the Headset Profile: a second audio-gateway channel,
// registered as a headset gateway, whose headset's button toggles the SCO audio link. No
// agent, no indicators and no connect time-out. Called from the GUI thread and the stack's
// callback thread.
//
// Every message carries a copy of its address (Posted<_BD_ADDR>); wParam of a connection
// carries the state after the event.

#include "btcoreapi/bt_hfg.h"
#include "roles/audio_role_states.h"
#include "roles/auto_reset_event.h"
#include "roles/one_shot_timer.h"
#include "roles/owner_messages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxaudio {
class CWinMM;
}

namespace qxroles {

class CQXHeadset_AG {
public:
    static constexpr uint32_t kAudioLinkDelayMs = 2000;

    CQXHeadset_AG();
    ~CQXHeadset_AG();
    CQXHeadset_AG(const CQXHeadset_AG&) = delete;
    CQXHeadset_AG& operator=(const CQXHeadset_AG&) = delete;

    // The main program's one headset gateway.
    static CQXHeadset_AG& Gateway();

    int QXHSG_Initialize(OwnerWindow window);
    int QXHSG_UnInitialize();
    int QXHSG_Connect(const _BD_ADDR& address);
    int QXHSG_Disconnect();
    int QXHSG_IsConnected();
    int RespondConnectRequest(const _BD_ADDR& address, bool accept);
    int SwitchAudioDevices(int direction);
    // The volume of the gateway's open mixer (dB in 16.16); 0 when no mixer is open.
    int SetMixerVolume(int32_t level);
    void SetState(uint32_t state);
    int IsAudioDevicePresent();
    BtStatus Disconnect();
    void OnScoConnected();
    void OnScoDisonnected();

    static void HsgCallbackHandler(HfgChannel* channel, const HfgCallbackParms* parms);
    static void PMCallbackHandler(uint32_t enabled);

    uint32_t State() const { return state_.load(); }
    bool ScoLinkUp() const { return scoLinkUp_.load(); }
    HfgChannel* Channel() { return &channel_; }
    bool WaitUninitialised(uint32_t timeoutMs) { return uninitialised_.Wait(timeoutMs); }
    bool WaitDisconnected(uint32_t timeoutMs) { return disconnected_.Wait(timeoutMs); }

private:
    void OnEvent(const HfgCallbackParms& parms);
    void OnConnected(const HfgCallbackParms& parms);
    void OnDisconnected(const HfgCallbackParms& parms);
    void OnKeyPressed();
    void ChangeState(uint32_t state);
    void StoreState(uint32_t state);
    void Post(regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address);
    void HandAddressToManager(const _BD_ADDR& address);
    std::wstring ScoDeviceName();
    _BD_ADDR RemoteAddress();

    std::atomic<OwnerWindow> window_{0};
    std::vector<std::wstring> renderDevices_;
    const _BD_ADDR emptyAddress_{};
    _BD_ADDR remoteAddress_{};
    _BD_ADDR requestingAddress_{};
    std::recursive_mutex stateLock_;
    std::mutex deviceLock_;  // the render list, the SCO device name and the audio-device flag
    std::mutex audioLock_;   // the audio devices
    std::wstring scoDeviceName_;
    std::unique_ptr<qxaudio::CWinMM> audio_;
    HfgChannel channel_{};
    std::atomic<uint32_t> state_{HFSTATE_NONE};
    AutoResetEvent disconnected_;
    AutoResetEvent uninitialised_;
    std::atomic<bool> scoLinkUp_{false};
    std::atomic<uint32_t> audioDevicePresent_{0};
    OneShotTimer audioLinkTimer_;  // the pause before the audio link, off the state lock
};

} // namespace qxroles

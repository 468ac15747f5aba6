#pragma once
// The PC as the car kit of the Hands-Free Profile: a phone connects (accepted without asking),
// and while its audio link is up the phone's voice plays on the PC's speakers and the PC's
// microphone goes to the phone. Called from the GUI thread, the stack's callback thread (where
// the graphs run, with COM this role initialises there) and the connect timer.
//
// Every message carries a copy of its address (Posted<_BD_ADDR>); wParam of a connection
// carries the state before the event.

#include "btcoreapi/bt_hf.h"
#include "roles/audio_role_link.h"
#include "roles/unit_audio.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace qxroles {

// State(), SetState, IsAudioDevicePresent, SetMixerVolume and the waits are the shared link's;
// its audio lock also holds the graphs, the audio flag and COM.
class CQXHandsfree_HF : public AudioRoleLink {
public:
    static constexpr uint32_t kConnectTimeoutMs = 30000;

    // null audio: the system's graphs
    explicit CQXHandsfree_HF(std::unique_ptr<UnitAudio> audio = nullptr);
    ~CQXHandsfree_HF();

    // The main program's one unit.
    static CQXHandsfree_HF& Unit();

    int QXHF_Initialize(OwnerWindow window);
    int QXHF_UnInitialize();
    int QXHF_Connect(const _BD_ADDR& address);
    // null: the role's own link; another device than the one the role holds: 0, nothing done
    int QXHF_Disconnect(const _BD_ADDR* address = nullptr);
    int QXHF_IsConnected();
    // The request of `address` refused (0 when none of that device waits).
    int RejectConnectRequest(const _BD_ADDR& address);
    int SwitchAudioDevices(int direction);

    static void HfCallbackHandler(HfChannel* channel, const HfCallbackParms* parms);
    static void PMCallbackHandler(uint32_t enabled);

    // The profile manager's re-run of the audio handling (LaterRoles), without COM work.
    // (AudioLinkUp: the graphs run for the link; a link that ends takes the flag down)
    bool HoldsAudioCom() const { return AudioLinkUp(); }
    void AudioDisconnected();
    void AudioConnected();

    using AudioRoleLink::ConnectTimer;
    HfChannel* Channel() { return &channel_; }

private:
    const void* ChannelKey() override { return &channel_; }
    void ClearChannel() override;
    BtStatus RegisterChannel() override;
    BtStatus DeregisterChannel() override;
    BtStatus CreateServiceLink(const _BD_ADDR& address) override;
    BtStatus DisconnectServiceLink() override;
    void ChangeState(uint32_t state) override;
    void ReleaseRole() override;
    void ReleaseLinkAudio() override;
    void ConnectTimedOut(const _BD_ADDR& peer) override;

    void OnEvent(const HfCallbackParms& parms);
    void OnConnected(const HfCallbackParms& parms);
    // fromStack: the callback thread, where COM is this role's to set up and undo
    void OnAudioConnected(bool fromStack);
    void OnAudioDisconnected(bool fromStack);
    std::wstring OwnMicrophone();

    std::unique_ptr<UnitAudio> audio_;
    HfChannel channel_{};
    bool comHeld_ = false;              // COM initialised by this role on the callback thread
    std::thread::id comThread_;         // the thread it was initialised on
};

} // namespace qxroles

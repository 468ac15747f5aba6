#pragma once
// The PC as the audio gateway of the Headset Profile: a second audio-gateway channel,
// registered as a headset gateway, whose headset's button toggles the SCO audio link. No
// agent, no indicators and no connect time-out. Called from the GUI thread and the stack's
// callback thread.
//
// Every message carries a copy of its address (Posted<_BD_ADDR>); wParam of a connection
// carries the state after the event.

#include "btcoreapi/bt_hfg.h"
#include "roles/audio_gateway_link.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qxroles {

// State(), SetState, IsAudioDevicePresent, SetMixerVolume, SwitchAudioDevices, Channel() and the
// waits are the shared links'.
class CQXHeadset_AG : public AudioGatewayLink {
public:
    CQXHeadset_AG();
    ~CQXHeadset_AG();

    // The main program's one headset gateway.
    static CQXHeadset_AG& Gateway();

    int QXHSG_Initialize(OwnerWindow window);
    int QXHSG_UnInitialize();
    int QXHSG_Connect(const _BD_ADDR& address);
    // null: the role's own link; another device than the one the role holds: 0, nothing done
    int QXHSG_Disconnect(const _BD_ADDR* address = nullptr);
    int QXHSG_IsConnected();
    // `request`: the RequestSerial the question was asked for (0: the one waiting now).
    int RespondConnectRequest(const _BD_ADDR& address, bool accept, uint32_t request = 0);
    BtStatus Disconnect();
    void OnScoConnected();
    void OnScoDisonnected();
    // The voice agent's commands on the audio link of `headset` (null: the role's own link).
    // While the role holds another headset's link they leave it alone and only tell the window
    // that the named headset has no audio link (WM_HS_PROFILE_SCO_DISCONNECTED); else an audio
    // link already up is announced again, one down is asked for (open), and the reverse (close).
    void OpenAudioLink(const _BD_ADDR* headset);
    void CloseAudioLink(const _BD_ADDR* headset);

    static void HsgCallbackHandler(HfgChannel* channel, const HfgCallbackParms* parms);
    static void PMCallbackHandler(uint32_t enabled);

    // The audio link's flag is the shared link's: a link that ends takes it down, audio event or not.
    bool ScoLinkUp() const { return AudioLinkUp(); }

private:
    BtStatus DisconnectServiceLink() override { return Disconnect(); }
    void ChangeState(uint32_t state) override;
    void ReleaseLinkAudio() override;
    void OnConnected(const HfgCallbackParms& parms) override;

    void OpenAudioLinkNow() override;

    void OnEvent(const HfgCallbackParms& parms);
    void OnKeyPressed();
    // The one request for the audio link, whichever door asked (the button, the menu, the voice
    // agent, the pause after the connection): it reads every answer of the stack. A link already
    // as asked is told again only with `tellAgain`.
    void RequestAudioLink(bool open, const _BD_ADDR* headset, bool tellAgain = true);
    // The audio link noted as up or down and told to the window with the peer's address, the held
    // state lock let go first.
    void NoteAndTellAudioLink(std::unique_lock<std::recursive_mutex>& held, bool up);

    uint32_t audioNotes_ = 0;  // the audio link's notes so far, under the state lock
};

} // namespace qxroles

#pragma once
// What the two audio gateways (hands-free and headset) share over their HFG channel: its
// registration as the one or the other, its service link, the switch of the PC's devices to the
// SCO endpoint and the audio link asked for after a pause once the peer is connected.

#include "btcoreapi/bt_hfg.h"
#include "roles/audio_role_link.h"
#include "roles/one_shot_timer.h"

#include <cstdint>

namespace qxroles {

class AudioGatewayLink : public AudioRoleLink {
public:
    static constexpr uint32_t kAudioLinkDelayMs = 2000;

    // The switch to the SCO device (direction 1) or back (SwitchGatewayAudioDevices), asked for
    // the link to `requestedFor`: only while the role is connected to that address and its link
    // is not going (a request served after the link ended changes no device; the give-back
    // already ran). The state lock is held across the switch, so a link's end waits for it and
    // then gives back; the sound control panel of Windows 6 opens once both locks are let go.
    int SwitchAudioDevices(int direction, const _BD_ADDR& requestedFor);
    HfgChannel* Channel() { return &channel_; }

protected:
    // handsFree: the channel's hands-free flag (0: a headset gateway)
    AudioGatewayLink(const AudioRoleTraits& traits, HfgCallback callback, uint32_t handsFree);
    ~AudioGatewayLink() override;

    const void* ChannelKey() override { return &channel_; }
    void ClearChannel() override;
    BtStatus RegisterChannel() override;
    BtStatus DeregisterChannel() override;
    BtStatus CreateServiceLink(const _BD_ADDR& address) override;

    // The connection both gateways ask for: refused while another audio role is busy, and with
    // a hint when the SCO gateway server is off or its endpoint missing.
    int ConnectGateway(const _BD_ADDR& address);
    // Under the state lock, a link's arrival: the peer's address from the event and the state it
    // gives (IDLE after an error, CONNECT_REQUEST for the peer's own request, else CONNECTED);
    // the window's message, `request` for the peer's request.
    regmsg::Id TakeConnection(const HfgCallbackParms& parms, regmsg::Id request);

    // The channel's events both gateways answer alike: a peer asking to connect, the link's
    // arrival and its end; false for any other event, which is the role's.
    bool OnLinkEvent(const HfgCallbackParms& parms);
    virtual void OnConnected(const HfgCallbackParms& parms) = 0;
    // The steps a link's end takes before the state lock; by default none.
    virtual void LinkGoing() {}

    // Once the SCO gateway server is connected the channel's audio link is asked for after the
    // pause, if the role is still connected then; the pause holds neither the state lock nor
    // the callback thread.
    void OpenAudioLinkAfterPause();
    // The audio link asked for once the pause is over; a role that answers for it reads the
    // stack's answer there.
    virtual void OpenAudioLinkNow();
    // Waits out a pause in progress and ends it: a role's destructor, once its channel is
    // closed, so that the pause never calls into a role being destroyed.
    void StopAudioLinkPause() { audioLinkTimer_.Stop(); }

    HfgChannel channel_{};

private:
    // the link's end has begun (its give-back may have run); the state lock guards it
    bool linkGoing_ = false;
    const HfgCallback callback_;
    const uint32_t handsFree_;
    OneShotTimer audioLinkTimer_;
};

} // namespace qxroles

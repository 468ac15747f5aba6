/*
 * Carries an audio gateway role over the stack's BTHFG channel: it supplies the register,
 * deregister and connect calls that the shared AudioRoleLink state machine needs, and turns
 * channel events into that machine's steps. A link starts from ConnectGateway or from a far-side
 * request that is followed by a connected event. SwitchAudioDevices works only on a live link,
 * taking stateLock_ and then audioLock_. From the disconnect event on, linkGoing_ bars a new
 * switch until another link comes up.
 */
#include "roles/audio_gateway_link.h"

#include "audio/win_mm.h"
#include "roles/bt_management.h"
#include "roles/gateway_audio.h"
#include "roles/hint_box.h"
#include "roles/profile_manager.h"

#include <cstring>

namespace qxroles {

AudioGatewayLink::AudioGatewayLink(const AudioRoleTraits& traits, HfgCallback callback, uint32_t handsFree)
    : AudioRoleLink(traits), callback_(callback), handsFree_(handsFree)
{
}

// The timer's callback captures this, so it is stopped before the members go.
AudioGatewayLink::~AudioGatewayLink() { audioLinkTimer_.Stop(); }

void AudioGatewayLink::ClearChannel()
{
    std::memset(&channel_, 0, sizeof channel_);
    // Written after the zeroing, which would wipe it: the flag lies inside the reserved bytes.
    std::memcpy(channel_.reserved + HFG_CHANNEL_HANDSFREE_FLAG, &handsFree_, sizeof handsFree_);
}

BtStatus AudioGatewayLink::RegisterChannel() { return BTHFG_Register(&channel_, callback_); }
BtStatus AudioGatewayLink::DeregisterChannel() { return BTHFG_Deregister(&channel_); }
BtStatus AudioGatewayLink::CreateServiceLink(const _BD_ADDR& address) { return BTHFG_CreateServiceLink(&channel_, &address); }

int AudioGatewayLink::ConnectGateway(const _BD_ADDR& address)
{
    if (RefusedWhileAudioRoleBusy())
        return 0;
    // Checked before ConnectTo, so a refusal starts no time-out and leaves the state alone.
    if (CQXProfileManager::Manager().GetScoAgServerValue() == 0 || !IsAudioDevicePresent()) {
        ShowHintBox(ForegroundWindow(), 61299,
                    L"The Handsfree Auido Gateway device is unavailable. The Handsfree and Headset Audio Gateway "
                    L"service can't be used.");
        return 0;
    }
    return ConnectTo(address);
}

regmsg::Id AudioGatewayLink::TakeConnection(const HfgCallbackParms& parms, regmsg::Id request)
{
    // Taken before any state change, because entering CONNECTED hands remoteAddress_ to the
    // profile manager.
    TakePeerAddress(uint32_t(parms.param));
    // A failure also answers with the connected id, only the state goes to idle. An incoming link
    // without error stops at CONNECT_REQUEST and answers the caller's request id instead.
    if (parms.errCode != 0) {
        ChangeState(HFSTATE_IDLE);
        return traits_.connected;
    }
    if (state_ == HFSTATE_INCOMING) {
        ChangeState(HFSTATE_CONNECT_REQUEST);
        return request;
    }
    ChangeState(HFSTATE_CONNECTED);
    return traits_.connected;
}

bool AudioGatewayLink::OnLinkEvent(const HfgCallbackParms& parms)
{
    switch (parms.event) {
    case HFG_EVENT_SERVICE_CONNECT_REQ:
        OnConnectRequest(uint32_t(parms.param));
        return true;
    case HFG_EVENT_SERVICE_CONNECTED:
        if (ArrivedWhileClosing(parms.errCode))
            return true;
        {
            std::lock_guard<std::recursive_mutex> guard(stateLock_);
            linkGoing_ = false;
        }
        OnConnected(parms);
        return true;
    case HFG_EVENT_SERVICE_DISCONNECTED:
        {
            // no switch starts from here on; one running finishes before the give-back
            std::lock_guard<std::recursive_mutex> guard(stateLock_);
            linkGoing_ = true;
            LinkEnds();
        }
        LinkGoing();
        OnLinkGone(uint32_t(parms.param), parms.errCode);
        return true;
    default:
        return false;
    }
}

void AudioGatewayLink::OpenAudioLinkAfterPause()
{
    if (!CQXProfileManager::Manager().ScoAgConnected())
        return;
    // The state is tested again when the timer fires, as the link may have ended during the pause.
    audioLinkTimer_.Start(kAudioLinkDelayMs, [this](uint32_t) {
        if (state_ == HFSTATE_CONNECTED)
            OpenAudioLinkNow();
    });
}

void AudioGatewayLink::OpenAudioLinkNow()
{
    std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
    BTHFG_CreateAudioLink(&channel_);
}

int AudioGatewayLink::SwitchAudioDevices(int direction, const _BD_ADDR& requestedFor)
{
    GatewaySwitch done;
    {
        std::lock_guard<std::recursive_mutex> held(stateLock_);
        // Tested under the lock, so a switch asked for one device is not carried out on a link
        // since lost or replaced by another device's.
        if (state_ != HFSTATE_CONNECTED || linkGoing_ || std::memcmp(remoteAddress_.addr, requestedFor.addr, 6) != 0)
            return 0;
        std::lock_guard<std::mutex> guard(audioLock_);
        done = SwitchGatewayAudioDevices(Devices(), ScoDeviceName(), direction);
    }
    return OpenPanelIfAsked(done);
}

} // namespace qxroles

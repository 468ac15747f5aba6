// "handsfree-unit FOLDER" (under 0x111E): a car kit facing the PC's hands-free gateway. It
// connects, dials, redials, answers, hangs up, sends DTMF, asks for the operator, the call list
// and the subscriber number, sends raw AT and hears RING, +CLIP, +CIEV, OK and +CME ERROR, as
// FOLDER/script says (stack_sim/audio_peer.h), and writes FOLDER/transcript; FOLDER is below
// the scenario's folder. It takes no RFCOMM channel: ServeHostedServices hands the peer to the
// audio families.

#include "obex_channel_service.h"

namespace stacksim::kinds {

namespace {
std::shared_ptr<RemoteRfcommService> NoCarKitChannel(const ServiceSite&) { return nullptr; }
std::shared_ptr<AudioPeer> MakeCarKitPeer(const ServiceSite& site)
{
    return MakeScriptedPeer(site, PeerSide::HandsFreeGateway);
}
} // namespace

const RemoteServiceKind& handsfree_unit()
{
    static const RemoteServiceKind kind{"handsfree-unit", CheckScenarioFolder, NoCarKitChannel, MakeCarKitPeer};
    return kind;
}

} // namespace stacksim::kinds

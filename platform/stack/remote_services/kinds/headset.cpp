// "headset FOLDER" (under 0x1108): a headset facing the PC's headset gateway. It connects on
// its own, accepts or refuses the PC, presses its button and sends AT data, as FOLDER/script
// says (stack_sim/audio_peer.h), and writes FOLDER/transcript; FOLDER is below the scenario's
// folder. It takes no RFCOMM channel: ServeHostedServices hands the peer to the audio families.

#include "obex_channel_service.h"

namespace stacksim::kinds {

namespace {
std::shared_ptr<RemoteRfcommService> NoHeadsetChannel(const ServiceSite&) { return nullptr; }
std::shared_ptr<AudioPeer> MakeHeadsetPeer(const ServiceSite& site)
{
    return MakeScriptedPeer(site, PeerSide::HeadsetGateway);
}
} // namespace

const RemoteServiceKind& headset()
{
    static const RemoteServiceKind kind{"headset", CheckScenarioFolder, NoHeadsetChannel, MakeHeadsetPeer};
    return kind;
}

} // namespace stacksim::kinds

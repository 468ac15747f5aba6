// "audio-gateway FOLDER" (under 0x111F): a phone facing the PC's hands-free unit. It connects
// to the PC's unit channel, opens and closes SCO and drops the link with an error, as
// FOLDER/script says (stack_sim/audio_peer.h), and writes FOLDER/transcript; FOLDER is below
// the scenario's folder. It takes no RFCOMM channel: ServeHostedServices hands the peer to the
// audio families.

#include "obex_channel_service.h"

namespace stacksim::kinds {

namespace {
std::shared_ptr<RemoteRfcommService> NoPhoneGatewayChannel(const ServiceSite&) { return nullptr; }
std::shared_ptr<AudioPeer> MakePhoneGatewayPeer(const ServiceSite& site)
{
    return MakeScriptedPeer(site, PeerSide::HandsFreeUnit);
}
} // namespace

const RemoteServiceKind& audio_gateway()
{
    static const RemoteServiceKind kind{"audio-gateway", CheckScenarioFolder, NoPhoneGatewayChannel,
                                        MakePhoneGatewayPeer};
    return kind;
}

} // namespace stacksim::kinds

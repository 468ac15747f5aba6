// "avrcp-controller FOLDER": the device controls the PC's player (a stereo headset): it
// follows what the PC tells its target channel and writes it to FOLDER/transcript, FOLDER
// below the scenario's folder. It takes no RFCOMM channel: ServeHostedServices hands it to the
// remote-control family.

#include "obex_channel_service.h"

namespace stacksim::kinds {

namespace {
std::shared_ptr<RemoteRfcommService> NoControllerChannel(const ServiceSite&) { return nullptr; }
} // namespace

const RemoteServiceKind& avrcp_controller()
{
    static const RemoteServiceKind kind{"avrcp-controller", CheckScenarioFolder, NoControllerChannel};
    return kind;
}

} // namespace stacksim::kinds

// "avrcp-player FILE": the device's own media player, as the PC's AV remote control
// controller sees it, read from a player file below the scenario's folder. It takes no RFCOMM
// channel: ServeHostedServices hands it to the remote-control family.

#include "stack_sim/remote_services.h"

namespace stacksim::kinds {

namespace {
const char* CheckPlayerFile(std::string_view argument)
{
    if (argument.empty() || !StaysInside(argument))
        return "a player file below the scenario's folder";
    return nullptr;
}

std::shared_ptr<RemoteRfcommService> NoChannel(const ServiceSite&) { return nullptr; }
} // namespace

const RemoteServiceKind& avrcp_player()
{
    static const RemoteServiceKind kind{"avrcp-player", CheckPlayerFile, NoChannel};
    return kind;
}

} // namespace stacksim::kinds

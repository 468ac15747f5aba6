/*
 * Maps kind names to their descriptors and sets up a scenario's hosted services in the simulator.
 * ServeHostedServices() walks the devices, looks up the kind of each service and sends it one of
 * four ways: a remote player, a remote controller, an audio peer, or an RFCOMM service attached to
 * a channel. Files are read and objects made first; the changes to the simulated stack then run
 * inside Simulator::Act. A service that cannot be set up is skipped silently and the rest go on.
 */
#include "stack_sim/remote_services.h"

#include "stack_sim/profile_families.h"
#include "stack_sim/remote_controls.h"
#include "whole_file.h"

namespace stacksim {

namespace kinds {
#define SERVICE_KIND(file) const RemoteServiceKind& file();
#include "service_kind_list.inc"
#undef SERVICE_KIND
} // namespace kinds

const RemoteServiceKind* FindRemoteServiceKind(std::string_view name)
{
    // The same list that declared the functions fills this table, so a new kind needs one entry
    // there and a function of that name in namespace kinds.
    static const RemoteServiceKind* const kKinds[] = {
#define SERVICE_KIND(file) &kinds::file(),
#include "service_kind_list.inc"
#undef SERVICE_KIND
    };
    for (const RemoteServiceKind* kind : kKinds)
        if (name == kind->name)
            return kind;
    return nullptr;
}

namespace {
void ServePlayer(Simulator& simulator, const ProfileFamilies& families, const Scenario& scenario,
                 const RemoteDevice& device, const HostedService& hosted)
{
    std::string text, why;
    RemotePlayer player;
    // The order matters: without remoteControls the file is not read, and player is used just when
    // parsing succeeded.
    if (!families.remoteControls || !files::ReadWholeFile(files::PathFromUtf8(ScenarioPath(scenario, hosted.argument)), text) ||
        !ParseRemotePlayer(text, player, why))
        return;
    simulator.Act([&](StackWorld&) { families.remoteControls->SetPlayer(device.address, player); });
}

void ServeController(Simulator& simulator, const ProfileFamilies& families, const Scenario& scenario,
                     const RemoteDevice& device, const HostedService& hosted)
{
    std::error_code failed;
    const std::filesystem::path folder = files::PathFromUtf8(ScenarioPath(scenario, hosted.argument));
    std::filesystem::create_directories(folder, failed);
    if (!families.remoteControls || failed)
        return;
    const std::string transcript = files::PathToUtf8(folder / "transcript");
    simulator.Act([&](StackWorld&) { families.remoteControls->SetController(device.address, transcript); });
}
void ServePeer(Simulator& simulator, const ProfileFamilies& families, std::shared_ptr<AudioPeer> peer)
{
    if (!peer || !families.gateways || !families.handsFree)
        return;
    // Bind comes first, and AddPeer before Start, so the peer has both families and is registered
    // by the time it starts.
    peer->Bind(families.gateways, families.handsFree);
    simulator.Act([&](StackWorld& world) {
        if (peer->Side() == PeerSide::HandsFreeUnit)
            families.handsFree->AddPeer(peer);
        else
            families.gateways->AddPeer(peer);
        peer->Start(world);
    });
}
} // namespace

void ServeHostedServices(Simulator& simulator, const ProfileFamilies& families, const Scenario& scenario)
{
    for (const RemoteDevice& device : scenario.devices)
        for (const HostedService& hosted : device.hosted) {
            const RemoteServiceKind* kind = FindRemoteServiceKind(hosted.kind);
            if (!kind)
                continue; // the scenario reader let it through: a scenario built in code
            // The two AVRCP kinds are picked out by name ahead of makePeer and make, since they
            // configure remoteControls and attach no RFCOMM service.
            if (hosted.kind == "avrcp-player") {
                ServePlayer(simulator, families, scenario, device, hosted);
                continue;
            }
            if (hosted.kind == "avrcp-controller") {
                ServeController(simulator, families, scenario, device, hosted);
                continue;
            }
            if (kind->makePeer) {
                ServePeer(simulator, families, kind->makePeer({scenario, device, hosted}));
                continue;
            }
            std::shared_ptr<RemoteRfcommService> service = kind->make({scenario, device, hosted});
            if (!service)
                continue;
            simulator.Act([&](StackWorld& world) {
                const DeviceState* state = world.FindDevice(device.address.addr);
                if (!state)
                    return;
                // RFCOMM server channels start at 1, so 0 means no channel was found for this
                // service class and the service is left unattached.
                if (const uint8_t channel = families.sdp->RfcommChannel(world, *state, hosted.serviceClass))
                    families.rfcomm->AttachService(device.address, channel, service);
            });
        }
}

} // namespace stacksim

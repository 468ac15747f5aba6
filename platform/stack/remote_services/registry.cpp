#include "stack_sim/remote_services.h"

#include "stack_sim/profile_families.h"

namespace stacksim {

namespace kinds {
#define SERVICE_KIND(file) const RemoteServiceKind& file();
#include "service_kind_list.inc"
#undef SERVICE_KIND
} // namespace kinds

const RemoteServiceKind* FindRemoteServiceKind(std::string_view name)
{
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

void ServeHostedServices(Simulator& simulator, const ProfileFamilies& families, const Scenario& scenario)
{
    for (const RemoteDevice& device : scenario.devices)
        for (const HostedService& hosted : device.hosted) {
            const RemoteServiceKind* kind = FindRemoteServiceKind(hosted.kind);
            if (!kind)
                continue; // the scenario reader let it through: a scenario built in code
            std::shared_ptr<RemoteRfcommService> service = kind->make({scenario, device, hosted});
            if (!service)
                continue;
            simulator.Act([&](StackWorld& world) {
                const DeviceState* state = world.FindDevice(device.address.addr);
                if (!state)
                    return;
                if (const uint8_t channel = families.sdp->RfcommChannel(world, *state, hosted.serviceClass))
                    families.rfcomm->AttachService(device.address, channel, service);
            });
        }
}

} // namespace stacksim

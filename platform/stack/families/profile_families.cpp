#include "stack_sim/profile_families.h"

namespace stacksim {

namespace {
template <typename Family>
Family* Install(Simulator& simulator, uint32_t requestClass)
{
    auto family = std::make_unique<Family>();
    Family* kept = family.get();
    simulator.RegisterFamily(requestClass, std::move(family));
    return kept;
}
} // namespace

ProfileFamilies InstallProfileFamilies(Simulator& simulator)
{
    ProfileFamilies f;
    f.security = Install<SecurityManager>(simulator, BTREQ_SEC);
    f.sdp = Install<SdpServer>(simulator, BTREQ_SDP);
    f.rfcomm = Install<RfcommLayer>(simulator, BTREQ_RFCOMM);
    f.rfcomm->KeepRecordsIn(f.sdp);
    f.profiles = Install<ProfileManager>(simulator, BTREQ_PMGR);
    f.gateways = Install<AudioGateways>(simulator, BTREQ_HFG);
    f.handsFree = Install<HandsFreeUnits>(simulator, BTREQ_HF);
    f.remoteControls = Install<RemoteControls>(simulator, BTREQ_AVRCP);
    return f;
}

} // namespace stacksim

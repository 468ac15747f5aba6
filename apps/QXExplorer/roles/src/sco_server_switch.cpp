/*
 * Turns the audio gateway or hands-free unit server on or off and tells the window about the
 * change. Nothing is changed while an audio role is active. Enabling starts the roles before the
 * messages are posted; disabling posts first and then shuts the roles down.
 */
#include "roles/sco_server_switch.h"

#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/hint_box.h"

namespace qxroles {

int SwitchScoServer(AudioRoles roles, _BtProfileType type, bool enable, OwnerWindow window,
                    const std::wstring& voiceApplication)
{
    if (type != ProfScoAG && type != ProfScoHF)
        return 0;
    // All three roles are checked whichever type is switched, so an active gateway also blocks a
    // change to the unit. The user sees a hint and the caller gets 0.
    for (AudioRole role : {AudioRole::HandsfreeGateway, AudioRole::HandsfreeUnit, AudioRole::HeadsetGateway})
        if (AudioRoleState(role) > HFSTATE_IDLE) {
            ShowHintBox(ForegroundWindow(), 61297,
                        L"The Handsfree Audio service is being used. The state of Handsfree Audio Gateway and "
                        L"Handsfree Audio device can't be changed.");
            return 0;
        }
    const regmsg::Id message = enable ? regmsg::Id::WM_PM_SERVICE_ENABLED : regmsg::Id::WM_PM_SERVICE_DISABLED;
    if (type == ProfScoAG) {
        if (enable) {
            roles.headsetGateway.QXHSG_Initialize(window);
            roles.handsfreeGateway.QXHFG_Initialize(window, voiceApplication);
        }
        PostValueToOwner(window, message, 1, 0x1112);
        PostValueToOwner(window, message, 1, 0x111F);
        if (!enable) {
            // A result of 0 leads to a wait, limited by kRoleUninitialiseWaitMs, so this call may
            // block.
            if (roles.handsfreeGateway.QXHFG_UnInitialize() == 0)
                roles.handsfreeGateway.WaitUninitialised(kRoleUninitialiseWaitMs);
            if (roles.headsetGateway.QXHSG_UnInitialize() == 0)
                roles.headsetGateway.WaitUninitialised(kRoleUninitialiseWaitMs);
        }
        return 1;
    }
    if (enable)
        roles.unit.QXHF_Initialize(window);
    PostValueToOwner(window, message, 1, 0x111E);
    if (!enable && roles.unit.QXHF_UnInitialize() == 0)
        roles.unit.WaitUninitialised(kRoleUninitialiseWaitMs);
    return 1;
}

} // namespace qxroles

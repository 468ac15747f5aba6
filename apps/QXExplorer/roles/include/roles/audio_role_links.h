#pragma once
// The audio roles' answers to what the profile manager and the document ask of them:
// LaterRoles' hands-free members (the unit's audio handling run again) and IQXLinkState's
// three role states (the states the roles publish). The main program's adapters derive from
// these and answer the other members.

#include "qx_link_state.h"
#include "roles/handsfree_hf.h"
#include "roles/profile_servers.h"

namespace qxroles {

class HandsFreeLaterRoles : public LaterRoles {
public:
    // null: the main program's unit
    explicit HandsFreeLaterRoles(CQXHandsfree_HF* unit = nullptr) : unit_(unit) {}
    bool HandsFreeHoldsAudioCom() override;
    void HandsFreeAudioDisconnected() override;
    void HandsFreeAudioConnected() override;

private:
    CQXHandsfree_HF& Unit() { return unit_ ? *unit_ : CQXHandsfree_HF::Unit(); }
    CQXHandsfree_HF* unit_;
};

class AudioRoleLinkStates : public IQXLinkState {
public:
    int HandsfreeUnitState() override;
    int HandsfreeGatewayState() override;
    int HeadsetGatewayState() override;
};

} // namespace qxroles

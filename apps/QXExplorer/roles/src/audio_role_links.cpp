/*
 * Forwards three audio-connection calls to the object that Unit() returns and hands out three
 * published role states as int. No state is kept here: each read gives the value last stored
 * through PublishAudioRoleState.
 */
#include "roles/audio_role_links.h"

#include "roles/audio_role_states.h"

namespace qxroles {

bool HandsFreeLaterRoles::HandsFreeHoldsAudioCom() { return Unit().HoldsAudioCom(); }
void HandsFreeLaterRoles::HandsFreeAudioDisconnected() { Unit().AudioDisconnected(); }
void HandsFreeLaterRoles::HandsFreeAudioConnected() { Unit().AudioConnected(); }

int AudioRoleLinkStates::HandsfreeUnitState() { return int(AudioRoleState(AudioRole::HandsfreeUnit)); }
int AudioRoleLinkStates::HandsfreeGatewayState() { return int(AudioRoleState(AudioRole::HandsfreeGateway)); }
int AudioRoleLinkStates::HeadsetGatewayState() { return int(AudioRoleState(AudioRole::HeadsetGateway)); }

} // namespace qxroles

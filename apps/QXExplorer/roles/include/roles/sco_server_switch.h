#pragma once
// The profile-manager page's disable and enable of the SCO servers: type 12 (`ProfScoAG`) is
// the headset and hands-free gateways, type 13 (`ProfScoHF`) the hands-free unit. While any of
// the three audio roles is past idle the change is refused with a box and nothing happens.

#include "bt_types.h"
#include "roles/owner_messages.h"

#include <string>

namespace qxroles {

class CQXHandsfree_AG;
class CQXHandsfree_HF;
class CQXHeadset_AG;

struct AudioRoles {
    CQXHandsfree_AG& handsfreeGateway;
    CQXHeadset_AG& headsetGateway;
    CQXHandsfree_HF& unit;
};

// How long a deregistration that waits for its link is waited for (clock seam).
constexpr uint32_t kRoleUninitialiseWaitMs = 10000;

// 1 when done, 0 when refused (or the type is neither).
int SwitchScoServer(AudioRoles roles, _BtProfileType type, bool enable, OwnerWindow window,
                    const std::wstring& voiceApplication);

} // namespace qxroles

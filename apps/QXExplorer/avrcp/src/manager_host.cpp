#include "avrcp/manager_host.h"

#include "bt_pmgr_layout.h"
#include "roles/profile_manager.h"

#include <cstring>

namespace qxavrcp {

namespace {
constexpr _BtProfileType kAvrcpControl = ProfAvrcpControl;
}

bool ManagerAvrcpHost::ControlInstance(_BD_ADDR& currentRemote)
{
    const CQXProfileManager::Instance instance = CQXProfileManager::Manager().ServerInstance(kAvrcpControl);
    if (!instance)
        return false;
    currentRemote = instance->Address();
    return true;
}

void ManagerAvrcpHost::SetControlInstanceState(uint32_t state)
{
    if (const CQXProfileManager::Instance instance = CQXProfileManager::Manager().ServerInstance(kAvrcpControl))
        instance->state = state;
}

bool ManagerAvrcpHost::ControlStatus(bool& connected, _BD_ADDR& remote)
{
    CQXProfileManager& manager = CQXProfileManager::Manager();
    const CQXProfileManager::Instance instance = manager.ServerInstance(kAvrcpControl);
    BtServiceStatus status;
    status.clear();
    if (!instance || !manager.PM_GetServiceStatus(instance->serviceId, &status))
        return false;
    // the first byte is 1 while connected, the remote's address follows the count
    connected = status.u8(BtServiceStatus::kConnections) == 1;
    std::memcpy(remote.addr, status.at(BtServiceStatus::kConnectionList + BtServiceStatus::kConnectionAddress), 6);
    return true;
}

} // namespace qxavrcp

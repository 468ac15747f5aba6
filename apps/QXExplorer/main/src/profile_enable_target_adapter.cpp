#include "profile_enable_target_adapter.h"

#include "frame_stack.h"
#include "profile_server_table.h"
#include "roles/profile_manager.h"

void ProfileEnableTargetAdapter::EnableHidHost() { CQXProfileManager::Manager().EnableHidHost(); }

unsigned ProfileEnableTargetAdapter::RowCount() { return kProfileServerCount; }

void ProfileEnableTargetAdapter::EnableRow(unsigned row)
{
    const std::vector<qxroles::ProfileServerRow> rows = stack_.ProfileServers().ServerRows();
    if (row < rows.size())
        CQXProfileManager::Manager().EnableServerRow(rows[row]);
}

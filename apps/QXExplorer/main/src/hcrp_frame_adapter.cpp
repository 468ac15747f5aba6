#include "hcrp_frame_adapter.h"

#include "frame_stack.h"
#include "profile_host_adapter.h"

#include "roles/profile_manager.h"
#include "roles/role_log.h"

#include "btcoreapi/bt_pmgr.h"

namespace {
const wchar_t kRemovedSettingKey[] = L"SOFTWARE\\Veltora\\QXE";
const wchar_t kRemovedSettingValue[] = L"HcrpRemovedEnabled";
} // namespace

int32_t HcrpFrameAdapter::HcrpServerId()
{
    const uint32_t id = CQXProfileManager::Manager().PM_GetServerId(ProfHcrpServer, L"");
    return id == 0xFFFFFFFFu ? -1 : int32_t(id);
}

bool HcrpFrameAdapter::ReadConfiguredEnabled(int32_t serviceId, uint32_t& enabled)
{
    _BtServiceConfig config;
    config.clear();
    if (serviceId < 0 || !CQXProfileManager::Manager().GetServiceConfiguration(uint32_t(serviceId), &config))
        return false;
    enabled = config.u32(_BtServiceConfig::kEnabled);
    return true;
}

void HcrpFrameAdapter::DisableService(int32_t serviceId)
{
    if (serviceId >= 0)
        CQXProfileManager::Manager().DisableService(uint32_t(serviceId));
}

bool HcrpFrameAdapter::EnableService(int32_t serviceId)
{
    return serviceId >= 0 && CQXProfileManager::Manager().EnableService(uint32_t(serviceId), false) != 0;
}

uint32_t HcrpFrameAdapter::RemovedSetting()
{
    // the user's own value decides once written; until then, the machine's value an earlier
    // version kept there
    DWORD enabled = 0;
    if (ReadProfileDword(HKEY_CURRENT_USER, kRemovedSettingKey, kRemovedSettingValue, enabled) ||
        ReadProfileDword(HKEY_LOCAL_MACHINE, kRemovedSettingKey, kRemovedSettingValue, enabled))
        return enabled;
    return 0;
}

void HcrpFrameAdapter::KeepRemovedSetting(uint32_t enabled)
{
    if (!WriteProfileDword(HKEY_CURRENT_USER, kRemovedSettingKey, kRemovedSettingValue, enabled))
        qxroles::RoleLog("[hcrp] HcrpRemovedEnabled %u not written\n", unsigned(enabled));
}

void HcrpFrameAdapter::PostServiceUpdate(bool enabled, uint16_t serviceClass)
{
    qxhcrp::PostServiceUpdateMessage(stack_.MainWindow(), enabled, serviceClass);
}

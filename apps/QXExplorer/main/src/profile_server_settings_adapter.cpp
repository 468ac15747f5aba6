#include "profile_server_settings_adapter.h"

#include "frame_stack.h"
#include "profile_server_table.h"
#include "qx_texts.h"

std::vector<qxroles::ProfileServerRow> ProfileServerSettingsAdapter::ServerRows()
{
    std::vector<qxroles::ProfileServerRow> rows;
    for (const ProfileServerEntry& entry : g_ProfileServers)
        rows.push_back({_BtProfileType(entry.type), entry.nameId, std::wstring(entry.name.GetString())});
    return rows;
}

bool ProfileServerSettingsAdapter::OffersClass(uint16_t serviceClass) { return stack_.Offers(serviceClass); }

std::wstring ProfileServerSettingsAdapter::LoadText(uint32_t id)
{
    return std::wstring(QXLoadString(id).GetString());
}

bool ProfileServerSettingsAdapter::GroupNetworkSwitch() { return stack_.BringUpAdapter().Switches().groupNetwork != 0; }

bool ProfileServerSettingsAdapter::NetworkAccessPointSwitch()
{
    return stack_.BringUpAdapter().Switches().networkAccessPoint != 0;
}

uint32_t ProfileServerSettingsAdapter::HcrpServerSetting() { return stack_.HcrpAdapter().HcrpServerSetting(); }

bool ProfileServerSettingsAdapter::HcrpReady() { return stack_.BringUp().HcrpReady(); }

qxroles::OwnerWindow ProfileServerSettingsAdapter::MainWindow() { return stack_.MainWindow(); }

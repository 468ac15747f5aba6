#pragma once
// What the profile servers read of the frame: the profile-server table, the offered service
// classes, the string table, the settings switches and the main window.

#include "roles/profile_servers.h"

class CFrameStack;

class ProfileServerSettingsAdapter : public qxroles::ProfileServerSettings {
public:
    explicit ProfileServerSettingsAdapter(CFrameStack& stack) : stack_(stack) {}

    std::vector<qxroles::ProfileServerRow> ServerRows() override;
    bool OffersClass(uint16_t serviceClass) override;
    std::wstring LoadText(uint32_t id) override;
    bool GroupNetworkSwitch() override;
    bool NetworkAccessPointSwitch() override;
    uint32_t HcrpServerSetting() override;
    bool HcrpReady() override;
    qxroles::OwnerWindow MainWindow() override;

private:
    CFrameStack& stack_;
};

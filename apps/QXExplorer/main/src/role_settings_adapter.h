#pragma once
// What the stack roles read of the settings: the local device's name, class and address text,
// and the default PIN.

#include "roles/role_settings.h"

class RoleSettingsAdapter : public qxroles::RoleSettings {
public:
    std::wstring LocalName() override;
    uint32_t ClassOfDevice() override;
    bool AllowDiscovery() override;
    void SetAddressText(const std::wstring& text) override;
    std::wstring DefaultPin() override { return qxroles::kDefaultPin; }
};

/*
 * Holds the role settings and battery query that the application plugs in, checks PINs, and falls
 * back to Windows for the battery state.
 */
#include "roles/role_settings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qxroles {
namespace {

RoleSettings* settings = nullptr;
BatteryQuery* battery = nullptr;

} // namespace

RoleSettings* Settings() { return settings; }
void SetRoleSettings(RoleSettings* s) { settings = s; }

// Anything but exactly four digits yields the default: "0123" is kept, "123" and "12a4" are not.
std::wstring ValidPin(const std::wstring& pin)
{
    if (pin.size() != 4)
        return kDefaultPin;
    for (wchar_t c : pin)
        if (c < L'0' || c > L'9')
            return kDefaultPin;
    return pin;
}

void SetBatteryQuery(BatteryQuery* query) { battery = query; }

BatteryState QueryBattery()
{
    if (battery)
        return battery->Query();
#ifdef _WIN32
    SYSTEM_POWER_STATUS status;
    if (!GetSystemPowerStatus(&status))
        return BatteryState::Unknown;
    // 128: no system battery; 255: unknown
    if (status.BatteryFlag == 255)
        return BatteryState::Unknown;
    return (status.BatteryFlag & 128) ? BatteryState::None : BatteryState::Present;
#else
    return BatteryState::Unknown;
#endif
}

} // namespace qxroles

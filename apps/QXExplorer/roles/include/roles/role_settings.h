#pragma once
// What the roles read of the main program's settings and of the system, behind narrow
// interfaces: the settings pages belong to the main program; tests give fakes.

#include <cstdint>
#include <string>

namespace qxroles {

// The local-device and security settings the roles use.
class RoleSettings {
public:
    virtual ~RoleSettings() = default;
    virtual std::wstring LocalName() = 0;
    virtual uint32_t ClassOfDevice() = 0;
    // The user's "allow discovery" switch, read each time the scan modes are set.
    virtual bool AllowDiscovery() = 0;
    // The local address text, stored after it is read from the radio.
    virtual void SetAddressText(const std::wstring& text) = 0;
    // The PIN offered by default: four decimal digits.
    virtual std::wstring DefaultPin() = 0;
};

// The settings pages, or null while they do not exist.
RoleSettings* Settings();
void SetRoleSettings(RoleSettings* settings);

// The PIN used when no setting holds a valid one.
constexpr const wchar_t* kDefaultPin = L"5182";
// The setting's PIN when it is four decimal digits, else the default.
std::wstring ValidPin(const std::wstring& pin);

// The system's battery: whether one is present; false when the query fails.
enum class BatteryState { Present, None, Unknown };
class BatteryQuery {
public:
    virtual ~BatteryQuery() = default;
    virtual BatteryState Query() = 0;
};
// Null puts the system's query back.
void SetBatteryQuery(BatteryQuery* query);
BatteryState QueryBattery();

} // namespace qxroles

#pragma once
// Finding the Bluetooth USB adapter in the USB device tree and, when it is attached but not
// configured, power-cycling its host controller.

#include "devenv/device_env.h"

#include <string>
#include <vector>

namespace qxdevice {

// What a hub scan found.
enum : int { kAdapterNotFound = 0, kAdapterConfigured = 1, kAdapterUnconfigured = 2 };

// The device description that names the adapter (exact, case-sensitive).
constexpr const wchar_t* kAdapterDescription = L"Bluetooth USB Adapter";

// 1 when a host controller was reset, else 0.
int ResetUSBController();
// The scan below a host controller's root hub.
int EnumerateHostController(devenv::DeviceHandle controller);
// The scan of a hub ("\\.\" + its name) and the hubs below it.
int EnumerateHub(const std::wstring& hubPath);
// Disables the started adapters, disables and enables the host controller, then enables the
// adapters it disabled; 1 when done, 0 when the controller could not be changed or an adapter
// could not be disabled.
int StateReset(const std::vector<devenv::DeviceInterface>& controllers, size_t index);
// The device description of the node with this driver key (compared ignoring case), walking
// the whole device tree depth first; false when no node has it.
bool FindDescriptionByDriverKey(const std::wstring& driverKey, std::wstring& description);

} // namespace qxdevice

#pragma once
// What the listener hands on of a device broadcast: its device type and, for a device
// interface, the interface's name (its path).

#include <cstdint>
#include <string>

struct DeviceBroadcast {
    static constexpr uint32_t kDeviceInterface = 5;  // DBT_DEVTYP_DEVICEINTERFACE
    uint32_t deviceType = 0;
    std::wstring name;
};

#pragma once
// The devices of the "Send by Bluetooth to" submenu: the QueryDeviceRecords the main window
// wrote into "DataMap", read without trusting the writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace btshellmenu {

struct MenuDevice {
    std::wstring name;     // up to its first zero or 248 units
    uint32_t classOfDevice = 0;
    uint8_t address[6] = {};
};

// The picture of a device item by its major class.
enum MenuPicture : uint16_t {
    PICTURE_PHONE = 206,
    PICTURE_OTHER = 207,
    PICTURE_COMPUTER = 208,
};
MenuPicture PictureForClass(uint32_t classOfDevice);

// The byte size of `count` records, or 0 when it would not fit a 32-bit section size.
uint32_t DeviceSectionBytes(uint64_t count);

// At most `count` records, and only those lying whole within `viewBytes` of `view`.
std::vector<MenuDevice> ReadMenuDevices(const uint8_t* view, size_t viewBytes, size_t count);

} // namespace btshellmenu

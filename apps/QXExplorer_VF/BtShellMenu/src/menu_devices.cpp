/*
 * Turns the raw records of the shared section into MenuDevice values and picks a picture for each
 * device class. DeviceSectionBytes sizes the section before it is made, and ReadMenuDevices later
 * reads it within that same size.
 */
#include "btshellmenu/menu_devices.h"

#include "main_window_records.h"

namespace btshellmenu {

MenuPicture PictureForClass(uint32_t classOfDevice)
{
    // Only bits 8 to 12, the major class, decide: 0x5A020C & 0x1F00 is 0x200, a phone.
    switch (classOfDevice & 0x1F00) {
    case 0x100: return PICTURE_COMPUTER;
    case 0x200: return PICTURE_PHONE;
    default: return PICTURE_OTHER;
    }
}

uint32_t DeviceSectionBytes(uint64_t count)
{
    // Dividing the limit avoids an overflow that multiplying first could hide.
    if (count == 0 || count > UINT32_MAX / sizeof(QueryDeviceRecord))
        return 0;
    return uint32_t(count * sizeof(QueryDeviceRecord));
}

std::vector<MenuDevice> ReadMenuDevices(const uint8_t* view, size_t viewBytes, size_t count)
{
    std::vector<MenuDevice> devices;
    // Division drops a partial record at the end: room for two and a half records gives 2.
    const size_t whole = viewBytes / sizeof(QueryDeviceRecord);
    if (count > whole)
        count = whole;
    devices.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = view + i * sizeof(QueryDeviceRecord);
        MenuDevice device;
        device.name = mainwnd::ReadTextField(record + QueryDeviceRecord::kName, QueryDeviceRecord::kNameUnits);
        device.classOfDevice = bytes::ReadLE32(record + QueryDeviceRecord::kClassOfDevice);
        for (size_t b = 0; b < 6; ++b)
            device.address[b] = record[QueryDeviceRecord::kAddress + b];
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace btshellmenu

#pragma once
// The HID class driver's minidriver interface, declared here: the DDK headers at hand have
// no hidport.h, and their hidclass.h gives other minidriver codes.

#include "kernel/km.h"

namespace hid {

constexpr uint32_t HID_REVISION = 1;

struct HID_MINIDRIVER_REGISTRATION {
    uint32_t Revision;
    km::DriverObject* DriverObject;
    void* RegistryPath;
    uint32_t DeviceExtensionSize;
    uint8_t DevicesArePolled;
    uint8_t Reserved[3];
};

// The class driver's extension of the functional device; the minidriver's follows it.
struct HID_DEVICE_EXTENSION {
    km::DeviceObject* PhysicalDeviceObject;
    km::DeviceObject* NextDeviceObject;
    void* MiniDeviceExtension;
};

struct HID_XFER_PACKET {
    uint8_t* reportBuffer;
    uint32_t reportBufferLen;
    uint8_t reportId;
};

struct HID_DEVICE_ATTRIBUTES {
    uint32_t Size;
    uint16_t VendorID;
    uint16_t ProductID;
    uint16_t VersionNumber;
    uint16_t Reserved[11];
};
static_assert(sizeof(HID_DEVICE_ATTRIBUTES) == 32, "attributes");

constexpr uint32_t IOCTL_HID_GET_DEVICE_DESCRIPTOR = 0xB0003;
constexpr uint32_t IOCTL_HID_GET_REPORT_DESCRIPTOR = 0xB0007;
constexpr uint32_t IOCTL_HID_READ_REPORT = 0xB000B;
constexpr uint32_t IOCTL_HID_WRITE_REPORT = 0xB000F;
constexpr uint32_t IOCTL_HID_GET_DEVICE_ATTRIBUTES = 0xB0027;

NTSTATUS HidRegisterMinidriver(HID_MINIDRIVER_REGISTRATION* registration);

} // namespace hid

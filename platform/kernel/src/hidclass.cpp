/*
 * Stands in for the HID class driver around a minidriver: it keeps one copied registration, builds
 * devices whose extension holds the class part and then the minidriver's part, and sends
 * hand-built IRPs into the driver's dispatch table. Registration has to come before AddDevice,
 * which takes the size of the minidriver's part from it. The request helpers return the IRP as
 * soon as the dispatch routine returns, so it may still be pending, and they leave freeing it to
 * the caller.
 */
#include "kernel/hidclass_testing.h"

#include <cstring>

namespace hid {

namespace {
HID_MINIDRIVER_REGISTRATION registered;
bool isRegistered;
} // namespace

NTSTATUS HidRegisterMinidriver(HID_MINIDRIVER_REGISTRATION* registration)
{
    if (!registration || !registration->DriverObject)
        return STATUS_INVALID_PARAMETER;
    if (registration->Revision != HID_REVISION)
        return STATUS_NOT_SUPPORTED;
    // Copied by value, so the caller's structure may go away; a second registration replaces the
    // first.
    registered = *registration;
    isRegistered = true;
    return STATUS_SUCCESS;
}

namespace test {

const HID_MINIDRIVER_REGISTRATION* Registered() { return isRegistered ? &registered : nullptr; }
void ForgetRegistration() { isRegistered = false; }

// The device is returned even when the add routine fails, with the failure in `status`, so the
// caller still has to delete it.
km::DeviceObject* AddDevice(km::DriverObject* driver, km::DeviceObject* pdo, NTSTATUS* status)
{
    const size_t mini = isRegistered ? registered.DeviceExtensionSize : 0;
    km::DeviceObject* fdo = km::test::CreateDevice(driver, sizeof(HID_DEVICE_EXTENSION) + mini, pdo);
    auto* ext = static_cast<HID_DEVICE_EXTENSION*>(km::DeviceExtension(fdo));
    ext->PhysicalDeviceObject = pdo;
    ext->NextDeviceObject = pdo;
    ext->MiniDeviceExtension = ext + 1;
    // the minidriver's extension holds no zeros it did not write: fill it first
    std::memset(ext + 1, 0xCD, mini);
    *status = driver->addDevice ? driver->addDevice(driver, fdo) : STATUS_NOT_SUPPORTED;
    return fdo;
}

void DeleteDevice(km::DeviceObject* fdo)
{
    km::test::CheckRemoval(fdo);
    km::test::DeleteDevice(fdo);
}

void* MiniExtension(km::DeviceObject* fdo)
{
    return static_cast<HID_DEVICE_EXTENSION*>(km::DeviceExtension(fdo))->MiniDeviceExtension;
}

km::Irp* InternalIoctl(km::DeviceObject* fdo, uint32_t code, void* userBuffer, uint32_t outputLength, uint32_t inputLength)
{
    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, fdo, km::MajorInternalDeviceControl, 0);
    km::IoStackLocation* location = km::test::NextLocation(irp);
    location->code = code;
    location->outputLength = outputLength;
    location->inputLength = inputLength;
    irp->userBuffer = userBuffer;
    // Preset, so a dispatch routine that sets no status shows up as unsupported.
    irp->status = STATUS_NOT_SUPPORTED;
    km::CallDriver(fdo, irp);
    return irp;
}

km::Irp* Pnp(km::DeviceObject* fdo, uint8_t minor, uint32_t idType, bool ownRequest)
{
    km::Irp* irp = km::test::AllocateIrp();
    // CallDriver lowers current from 1 to 0, so the minidriver runs in the last location and
    // NextLocationIsBelow answers false.
    if (ownRequest) {
        // one location only: nothing below the minidriver
        irp->current = 1;
        irp->stack[0] = km::IoStackLocation{};
        irp->stack[0].major = km::MajorPnp;
        irp->stack[0].minor = minor;
        irp->stack[0].idType = idType;
    } else {
        km::test::SetupIrp(irp, fdo, km::MajorPnp, minor);
        km::test::NextLocation(irp)->idType = idType;
    }
    irp->status = STATUS_NOT_SUPPORTED;
    km::CallDriver(fdo, irp);
    return irp;
}

km::Irp* SystemPower(km::DeviceObject* fdo)
{
    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, fdo, km::MajorPower, km::MinorSetPower);
    km::test::NextLocation(irp)->systemPower = true;
    km::CallDriver(fdo, irp);
    return irp;
}

} // namespace test
} // namespace hid

/*
 * Creates the framework driver with DeviceAdd as its device callback; unloading frees the ID
 * answer record before the driver object.
 */
#include "hcrp_device.h"

namespace hcrp {

namespace {
wdf::Driver* theDriver;

void Unload(km::DriverObject*)
{
    FreeServerIds();
    if (theDriver)
        wdf::DriverDelete(theDriver);
    theDriver = nullptr;
}
} // namespace

NTSTATUS DriverEntry(km::DriverObject* driver)
{
    km::SetUnload(driver, Unload);
    return wdf::DriverCreate(driver, DeviceAdd, &theDriver);
}

} // namespace hcrp

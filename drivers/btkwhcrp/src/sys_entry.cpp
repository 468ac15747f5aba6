// The image's entry: the I/O manager's DriverEntry.

#include "hcrp_device.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    return hcrp::DriverEntry(reinterpret_cast<km::DriverObject*>(driver));
}

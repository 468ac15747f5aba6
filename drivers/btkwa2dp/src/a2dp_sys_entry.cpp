// The image's entry: the I/O manager's DriverEntry.

#include "a2dp_portcls.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    return a2dp::DriverEntry(driver, registryPath);
}

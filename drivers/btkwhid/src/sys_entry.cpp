// The image's entry: the I/O manager's DriverEntry.

#include "hid_minidriver.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    return hidbt::DriverEntry(reinterpret_cast<km::DriverObject*>(driver), registryPath);
}

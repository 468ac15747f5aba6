// The minidriver registration, imported from the HID class driver.

#include "kernel/hidport.h"

extern "C" NTSTATUS NTAPI HidRegisterMinidriver(PVOID registration);

namespace hid {

NTSTATUS HidRegisterMinidriver(HID_MINIDRIVER_REGISTRATION* registration)
{
    return ::HidRegisterMinidriver(registration);
}

} // namespace hid

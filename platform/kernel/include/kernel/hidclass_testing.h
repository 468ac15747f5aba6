#pragma once
// The HID class driver as a test drives it: the registration it took, the functional
// device it makes on a node (with the minidriver's extension after its own), and the
// requests it sends the minidriver.

#include "kernel/hidport.h"
#include "kernel/km_testing.h"

namespace hid::test {

// The last registration taken; null when none (or it was refused).
const HID_MINIDRIVER_REGISTRATION* Registered();
void ForgetRegistration();

// Creates the functional device on `pdo` and calls the minidriver's device add.
km::DeviceObject* AddDevice(km::DriverObject* driver, km::DeviceObject* pdo, NTSTATUS* status);
void DeleteDevice(km::DeviceObject* fdo);
void* MiniExtension(km::DeviceObject* fdo);

// Requests; the caller frees each IRP (km::test::FreeIrp) once it is complete.
km::Irp* InternalIoctl(km::DeviceObject* fdo, uint32_t code, void* userBuffer, uint32_t outputLength,
                       uint32_t inputLength = 0);
// `ownRequest`: the class driver's own request, with no stack location below the minidriver.
km::Irp* Pnp(km::DeviceObject* fdo, uint8_t minor, uint32_t idType = 0, bool ownRequest = false);
km::Irp* SystemPower(km::DeviceObject* fdo);

} // namespace hid::test

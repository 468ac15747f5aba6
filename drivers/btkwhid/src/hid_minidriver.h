#pragma once
// The HID minidriver btvlthid: the class driver's requests answered from the connection.

#include "hid_connection.h"
#include "kernel/hidport.h"

namespace hidbt {

enum PnpState : uint32_t { Started = 1, StopPending = 2, Stopped = 3, RemovePending = 4, SurpriseRemoved = 5, Removed = 6 };

// The minidriver's part of the device extension (56 bytes in the kernel layout).
struct MINI_EXTENSION {
    uint8_t* descriptorBlock;
    uint32_t pnpState;
    uint32_t previousState;
    km::DriverObject* driverObject;
    km::SpinLock lock;
    HidConnection* connection;
    km::Irp* readSlot1;
    km::Irp* readSlot2;
};
#if defined(__x86_64__) || defined(_WIN64)
static_assert(sizeof(MINI_EXTENSION) == 56, "minidriver extension");
#endif

NTSTATUS DriverEntry(km::DriverObject* driver, void* registryPath);

} // namespace hidbt

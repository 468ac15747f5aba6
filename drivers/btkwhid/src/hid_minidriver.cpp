/*
 * Answers the HID class driver's control, Plug and Play and power requests from a HidConnection.
 * DriverEntry registers the handlers, AddDevice clears the per-device MINI_EXTENSION, and the
 * start request creates the connection that other handlers test for null. Reads wait in two slots
 * of the extension until the connection calls OnReport, while writes go straight to
 * SendOutputReport. The device-descriptor request builds a block that the report-descriptor
 * request then reads, so they have to come in that order. The spin lock guards the read slots; the
 * block, the connection pointer and the PnP state are used without it.
 */
#include "hid_minidriver.h"

#include "hid_record.h"

#include <cstring>

namespace hidbt {

using namespace hid;

namespace {

constexpr uint32_t kMinidriverTag = km::PoolTag('B', 't', 'H', 'm');
// The same limit bounds the record query in BuildBlock, so changing it for removal also changes
// how long a descriptor request may wait.
constexpr int64_t kRemoveLimitMs = 30000;
constexpr uint8_t kKeyboardBoost = 6;

MINI_EXTENSION* Mini(km::DeviceObject* fdo)
{
    return static_cast<MINI_EXTENSION*>(static_cast<HID_DEVICE_EXTENSION*>(km::DeviceExtension(fdo))->MiniDeviceExtension);
}

NTSTATUS Complete(km::Irp* irp, NTSTATUS status, size_t information)
{
    km::SetIrpStatus(irp, status, information);
    km::CompleteRequest(irp, 0);
    return status;
}

// ---- reads and reports
void CancelRead(km::DeviceObject* fdo, km::Irp* irp)
{
    MINI_EXTENSION* mx = Mini(fdo);
    km::Irql irql = km::AcquireSpinLock(&mx->lock);
    // OnReport or CancelWaitingReads may already have emptied the slot and a newer read may have
    // taken it, so it is cleared only while it still holds this IRP.
    if (mx->readSlot1 == irp)
        mx->readSlot1 = nullptr;
    if (mx->readSlot2 == irp)
        mx->readSlot2 = nullptr;
    km::ReleaseSpinLock(&mx->lock, irql);
    // The cancel lock is held on entry and has to go before completion, which runs other drivers'
    // code.
    km::ReleaseCancelLock(irp);
    Complete(irp, STATUS_CANCELLED, 0);
}

// The context is the extension given to CreateConnection. A report that finds both slots empty is
// dropped, and an error leaves the reads waiting.
void OnReport(void* context, const uint8_t* data, uint16_t length, bool error)
{
    if (error)
        return;
    MINI_EXTENSION* mx = static_cast<MINI_EXTENSION*>(context);
    km::Irql irql = km::AcquireSpinLock(&mx->lock);
    km::Irp* irp = mx->readSlot1;
    if (irp)
        mx->readSlot1 = nullptr;
    else if ((irp = mx->readSlot2))
        mx->readSlot2 = nullptr;
    km::ReleaseSpinLock(&mx->lock, irql);
    // a read whose cancel routine is gone is being cancelled: its routine completes it
    if (!irp || !km::SetCancelRoutine(irp, nullptr))
        return;
    // A report that doesn't fit is not cut short: the read fails and no data is copied.
    if (km::OutputLength(irp) >= length) {
        std::memcpy(km::UserBuffer(irp), data, length);
        km::SetIrpStatus(irp, STATUS_SUCCESS, length);
    } else {
        km::SetIrpStatus(irp, STATUS_BUFFER_TOO_SMALL, 0);
    }
    km::CompleteRequest(irp, kKeyboardBoost);
}

NTSTATUS Read(km::DeviceObject* fdo, km::Irp* irp)
{
    MINI_EXTENSION* mx = Mini(fdo);
    km::Irql irql = km::AcquireSpinLock(&mx->lock);
    // Two reads can wait and a third is refused as busy. The slots aren't a queue: if slot 1 is
    // refilled while slot 2 still waits, the newer read gets the next report.
    km::Irp** slot = !mx->readSlot1 ? &mx->readSlot1 : !mx->readSlot2 ? &mx->readSlot2 : nullptr;
    if (!slot) {
        km::ReleaseSpinLock(&mx->lock, irql);
        return Complete(irp, STATUS_DEVICE_BUSY, 0);
    }
    *slot = irp;
    // This is done before the lock is dropped, because OnReport can then take and complete the IRP
    // at once. After that the IRP isn't touched, and a constant status is returned.
    km::MarkPending(irp);
    km::SetIrpStatus(irp, STATUS_PENDING, 0);
    km::SetCancelRoutine(irp, CancelRead);
    km::ReleaseSpinLock(&mx->lock, irql);
    // A waiting read is what asks for the link; it stays pending whatever Connect answers.
    if (mx->connection)
        Connect(mx->connection, false);
    return STATUS_PENDING;
}

void CancelWaitingReads(MINI_EXTENSION* mx)
{
    for (;;) {
        km::Irql irql = km::AcquireSpinLock(&mx->lock);
        // Each pass empties one slot and completes its IRP outside the lock. With both slots empty
        // irp is null, and the loop ends.
        km::Irp* irp = mx->readSlot1 ? mx->readSlot1 : mx->readSlot2;
        if (mx->readSlot1 == irp)
            mx->readSlot1 = nullptr;
        else
            mx->readSlot2 = nullptr;
        km::ReleaseSpinLock(&mx->lock, irql);
        if (!irp)
            return;
        if (km::SetCancelRoutine(irp, nullptr))
            Complete(irp, STATUS_CANCELLED, 0);
    }
}

// ---- descriptors
NTSTATUS BuildBlock(MINI_EXTENSION* mx)
{
    if (!mx->connection || !GetHidRecord(mx->connection, kRemoveLimitMs))
        return STATUS_UNSUCCESSFUL;
    const uint8_t* record = HidRecordOf(mx->connection);
    const size_t size = record ? BlockSize(record) : 0;
    if (size == 0)
        return STATUS_UNSUCCESSFUL;
    auto* block = static_cast<uint8_t*>(km::AllocatePool(size, kMinidriverTag));
    if (!block)
        return STATUS_UNSUCCESSFUL;
    // This can fail although BlockSize gave a size: counting ignores a descriptor that runs past
    // the end of the list, while copying rejects the whole list. An earlier block then stays in
    // use.
    if (BuildDescriptorBlock(record, block, size) == 0) {
        km::FreePool(block);
        return STATUS_UNSUCCESSFUL;
    }
    // a repeated request replaces the block; the earlier one is freed, not lost
    if (mx->descriptorBlock)
        km::FreePool(mx->descriptorBlock);
    mx->descriptorBlock = block;
    return STATUS_SUCCESS;
}

void FreeBlock(MINI_EXTENSION* mx)
{
    if (mx->descriptorBlock)
        km::FreePool(mx->descriptorBlock);
    // Surprise removal and a later remove request both come here; the null pointer prevents a
    // second free and makes a late report-descriptor request fail.
    mx->descriptorBlock = nullptr;
}

NTSTATUS InternalDeviceControl(km::DeviceObject* fdo, km::Irp* irp)
{
    MINI_EXTENSION* mx = Mini(fdo);
    const uint32_t outputLength = km::OutputLength(irp);
    switch (km::IoctlCode(irp)) {
    case IOCTL_HID_GET_DEVICE_DESCRIPTOR: {
        if (outputLength == 0)
            return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        if (!NT_SUCCESS(BuildBlock(mx)))
            return Complete(irp, STATUS_UNSUCCESSFUL, 0);
        // Nine bytes are the 6-byte header plus the type and length of the first entry. A block
        // has at least these, since one without descriptors is refused.
        const uint32_t n = outputLength < 9 ? outputLength : 9;
        std::memcpy(km::UserBuffer(irp), mx->descriptorBlock, n);
        return Complete(irp, STATUS_SUCCESS, n);
    }
    case IOCTL_HID_GET_REPORT_DESCRIPTOR: {
        if (outputLength == 0)
            return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        if (!mx->descriptorBlock)
            return Complete(irp, STATUS_UNSUCCESSFUL, 0);
        // The first entry's length is little-endian: 0x1B and 0x01 give 27 + 256 = 283. Its data
        // starts at byte 9, and further entries are not returned.
        const uint16_t first = uint16_t(mx->descriptorBlock[7] | mx->descriptorBlock[8] << 8);
        const uint32_t n = outputLength < first ? outputLength : first;
        std::memcpy(km::UserBuffer(irp), mx->descriptorBlock + 9, n);
        return Complete(irp, STATUS_SUCCESS, n);
    }
    case IOCTL_HID_READ_REPORT:
        return Read(fdo, irp);
    case IOCTL_HID_WRITE_REPORT: {
        auto* packet = static_cast<HID_XFER_PACKET*>(km::UserBuffer(irp));
        // The upper bound matters because the length is narrowed to 16 bits below: 0x10000 would
        // become 0.
        if (!packet || packet->reportBufferLen < 1 || packet->reportBufferLen > 0xFFFF || !packet->reportBuffer)
            return Complete(irp, STATUS_INVALID_PARAMETER, 0);
        if (!mx->connection)
            return Complete(irp, STATUS_UNSUCCESSFUL, 0);
        const int sent = SendOutputReport(mx->connection, packet->reportBuffer, uint16_t(packet->reportBufferLen));
        if (sent == 0)
            return Complete(irp, STATUS_SUCCESS, packet->reportBufferLen);
        return Complete(irp, sent == stackbus::kNotSupported ? STATUS_NOT_SUPPORTED : STATUS_UNSUCCESSFUL, 0);
    }
    case IOCTL_HID_GET_DEVICE_ATTRIBUTES: {
        if (outputLength < sizeof(HID_DEVICE_ATTRIBUTES))
            return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        auto* attributes = static_cast<HID_DEVICE_ATTRIBUTES*>(km::UserBuffer(irp));
        std::memset(attributes, 0, sizeof *attributes);
        attributes->Size = sizeof(HID_DEVICE_ATTRIBUTES);
        attributes->VendorID = 0xFEEB;
        attributes->ProductID = 0xDEEF;
        attributes->VersionNumber = 0x0100;
        return Complete(irp, STATUS_SUCCESS, sizeof(HID_DEVICE_ATTRIBUTES));
    }
    default:
        return Complete(irp, STATUS_NOT_SUPPORTED, 0);
    }
}

// ---- Plug and Play
NTSTATUS StartCompleted(km::DeviceObject*, km::Irp* irp, void* context)
{
    // Pnp waits on the event just when the lower driver returned pending. The status returned here
    // stops completion, so that Pnp can still read the IRP and complete it itself.
    if (km::PendingReturned(irp))
        km::SetEvent(static_cast<km::Event*>(context));
    return km::kMoreProcessingRequired;
}

NTSTATUS PassDown(km::DeviceObject* fdo, km::Irp* irp, NTSTATUS status)
{
    km::SetIrpStatus(irp, status, km::IrpInformation(irp));
    km::SkipCurrentLocation(irp);
    return km::CallDriver(static_cast<HID_DEVICE_EXTENSION*>(km::DeviceExtension(fdo))->NextDeviceObject, irp);
}

void EnterState(MINI_EXTENSION* mx, uint32_t state)
{
    // One earlier state is kept for the cancel requests: Started, then StopPending, then a
    // cancelled stop gives Started back.
    mx->previousState = mx->pnpState;
    mx->pnpState = state;
}

NTSTATUS QueryId(km::DeviceObject* fdo, km::Irp* irp)
{
    if (km::NextLocationIsBelow(irp, fdo))
        return PassDown(fdo, irp, km::IrpStatus(irp));
    const uint32_t type = km::QueryIdType(irp);
    if (type != km::IdDevice && type != km::IdHardware)
        return Complete(irp, km::IrpStatus(irp), km::IrpInformation(irp));
    static const char kId[] = "HID\\BtKwHidDevice";
    // 40 bytes hold 20 characters: 17 of text and 3 zeros, of which a multi-string needs 2.
    auto* text = static_cast<char16_t*>(km::AllocatePool(40, kMinidriverTag));
    if (!text)
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    std::memset(text, 0, 40); // the zeros end the multi-string
    for (size_t i = 0; kId[i]; ++i)
        text[i] = char16_t(kId[i]);
    return Complete(irp, STATUS_SUCCESS, reinterpret_cast<size_t>(text));
}

NTSTATUS Pnp(km::DeviceObject* fdo, km::Irp* irp)
{
    MINI_EXTENSION* mx = Mini(fdo);
    switch (km::IrpMinor(irp)) {
    case km::MinorStartDevice: {
        // The lower drivers have to finish starting before a connection is made on top of them, so
        // the request goes down first and is completed here afterwards.
        km::Event started;
        km::InitEvent(&started, km::EventKind::Notification, false);
        km::CopyLocationToNext(irp);
        km::SetCompletion(irp, StartCompleted, &started);
        if (km::CallDriver(static_cast<HID_DEVICE_EXTENSION*>(km::DeviceExtension(fdo))->NextDeviceObject, irp) ==
            STATUS_PENDING)
            km::WaitForEvent(&started, km::kInfinite);
        NTSTATUS status = km::IrpStatus(irp);
        if (NT_SUCCESS(status)) {
            // A stop request keeps the connection, so a restart finds it and just changes the
            // state.
            if (mx->connection) {
                EnterState(mx, Started);
            } else {
                mx->connection = CreateConnection(fdo, OnReport, mx);
                if (mx->connection)
                    mx->pnpState = Started;
                else
                    status = STATUS_UNSUCCESSFUL;
            }
        }
        return Complete(irp, status, km::IrpInformation(irp));
    }
    case km::MinorQueryRemove:
        EnterState(mx, RemovePending);
        return PassDown(fdo, irp, STATUS_SUCCESS);
    case km::MinorRemoveDevice:
        // The connection goes first because its callback uses the read slots. After a surprise
        // removal it is already null, and the remaining steps still run.
        if (mx->connection)
            DestroyConnection(mx->connection, kRemoveLimitMs, 0);
        mx->connection = nullptr;
        FreeBlock(mx);
        CancelWaitingReads(mx);
        EnterState(mx, Removed);
        return PassDown(fdo, irp, STATUS_SUCCESS);
    case km::MinorCancelRemove:
    case km::MinorCancelStop:
        mx->pnpState = mx->previousState;
        return PassDown(fdo, irp, STATUS_SUCCESS);
    case km::MinorStopDevice:
        EnterState(mx, Stopped);
        return PassDown(fdo, irp, STATUS_SUCCESS);
    case km::MinorQueryStop:
        EnterState(mx, StopPending);
        return PassDown(fdo, irp, STATUS_SUCCESS);
    case km::MinorQueryId:
        return QueryId(fdo, irp);
    case km::MinorSurpriseRemoval:
        EnterState(mx, SurpriseRemoved);
        if (mx->connection)
            DestroyConnection(mx->connection, kRemoveLimitMs, 4);
        mx->connection = nullptr;
        FreeBlock(mx);
        return PassDown(fdo, irp, STATUS_SUCCESS);
    default:
        return PassDown(fdo, irp, km::IrpStatus(irp));
    }
}

NTSTATUS Power(km::DeviceObject* fdo, km::Irp* irp)
{
    MINI_EXTENSION* mx = Mini(fdo);
    // The cleared report reaches a waiting read through OnReport, so that a key held during the
    // power change doesn't stay pressed.
    if (km::IsSystemPowerChange(irp) && mx->connection)
        ReleaseAllKeys(mx->connection);
    km::StartNextPowerIrp(irp);
    km::SkipCurrentLocation(irp);
    return km::CallPowerDriver(static_cast<HID_DEVICE_EXTENSION*>(km::DeviceExtension(fdo))->NextDeviceObject, irp);
}

NTSTATUS AddDevice(km::DriverObject* driver, km::DeviceObject* fdo)
{
    MINI_EXTENSION* mx = Mini(fdo);
    // Zeroing gives the null connection, block and slots that the other handlers test for. The
    // lock is set up afterwards, or it would be wiped.
    std::memset(mx, 0, sizeof *mx);
    km::InitSpinLock(&mx->lock);
    mx->driverObject = driver;
    km::ClearInitializingFlag(fdo);
    return STATUS_SUCCESS;
}

void Unload(km::DriverObject*) {}

} // namespace

NTSTATUS DriverEntry(km::DriverObject* driver, void* registryPath)
{
    km::SetDispatch(driver, km::MajorInternalDeviceControl, InternalDeviceControl);
    km::SetDispatch(driver, km::MajorPnp, Pnp);
    km::SetDispatch(driver, km::MajorPower, Power);
    km::SetUnload(driver, Unload);
    km::SetAddDevice(driver, AddDevice);
    HID_MINIDRIVER_REGISTRATION registration{};
    registration.Revision = HID_REVISION;
    registration.DriverObject = driver;
    registration.RegistryPath = registryPath;
    registration.DeviceExtensionSize = sizeof(MINI_EXTENSION);
    registration.DevicesArePolled = 0;
    // Registration comes last because the class driver saves the handlers set above and puts its
    // own in their place.
    return HidRegisterMinidriver(&registration);
}

} // namespace hidbt

// The server role: the control codes that enable and disable it and name the data file,
// and the server events (connection, print data, the client's requests).

#include "data_path.h"
#include "hcrp_device.h"
#include "hcrp_status.h"

#include "byte_layout.h"

#include <cstring>

namespace hcrp {

using namespace stackbus;

namespace {

// The ID answer record, per driver: the last enable wins. The SDP element a registration
// points at belongs to that device's registration, so a later enable elsewhere cannot
// free it under the stack.
struct IdRecords {
    km::Mutex lock;
    bool initialised;
    uint8_t* answer;
    uint32_t answerTotal;
};
IdRecords ids;

void InitIds()
{
    if (!ids.initialised) {
        km::InitMutex(&ids.lock);
        ids.initialised = true;
    }
}


void Credit(DEVICE_EXTENSION* dx, uint32_t bytes, BtStatus* answer)
{
    BtStatus s = dx->serverIf.table->Credit(dx->serverIf.header.Context, &dx->serverRecord, bytes);
    if (answer)
        *answer = s;
}

void CloseServerChannels(DEVICE_EXTENSION* dx) { dx->serverIf.table->Close(dx->serverIf.header.Context, &dx->serverRecord); }

bool CreateDataFile(DEVICE_EXTENSION* dx)
{
    if (dx->dataFilePathLength == 0)
        return false;
    km::FileCreate request{};
    request.ntPath = dx->dataFilePath;
    request.access = km::FileAppendData;
    request.disposition = km::FileOverwriteIf;
    request.share = km::FileShareWrite;
    // with the rights of the caller that named the path; a reparse point is opened itself
    request.options = km::FileNonDirectory | km::FileSynchronousIo | km::FileOpenReparsePoint;
    request.asCaller = dx->dataFileCaller;
    return NT_SUCCESS(km::CreateFile(request, &dx->dataFile));
}

void Answer(DEVICE_EXTENSION* dx, uint16_t pdu, uint16_t status, const uint8_t* data, uint16_t length)
{
    dx->serverIf.table->Answer(dx->serverIf.header.Context, &dx->serverRecord, pdu, status, data, length);
}

} // namespace

void CloseDataFile(DEVICE_EXTENSION* dx)
{
    if (dx->dataFile) {
        km::CloseFile(dx->dataFile);
        dx->dataFile = nullptr;
    }
}

void FreeServerIds()
{
    if (!ids.initialised)
        return;
    km::AcquireMutex(&ids.lock);
    if (ids.answer)
        km::FreePool(ids.answer);
    ids.answer = nullptr;
    ids.answerTotal = 0;
    km::ReleaseMutex(&ids.lock);
}

void EndServerConnection(DEVICE_EXTENSION* dx)
{
    CloseDataFile(dx);
    dx->profileService.table->ServerEnded(dx->profileService.header.Context, dx->serviceId);
    wdf::WaitLockAcquire(dx->sendLock);
    FeedLink(dx, LinkDown);
    wdf::WaitLockRelease(dx->sendLock);
}

NTSTATUS DeregisterServer(DEVICE_EXTENSION* dx)
{
    NTSTATUS status = FromStack(dx->serverIf.table->Deregister(dx->serverIf.header.Context, &dx->serverRecord));
    if (!NT_SUCCESS(status))
        return status;
    if (dx->serverRecord.sdpIdElement) {
        km::FreePool(const_cast<uint8_t*>(dx->serverRecord.sdpIdElement));
        dx->serverRecord.sdpIdElement = nullptr;
        dx->serverRecord.sdpIdLength = 0;
    }
    // A deregistered server gets no "channels closed" event: a connection still up (the
    // main program disables the server while a client prints) ends here, or its data file
    // stays open and the removal waits for that event for good.
    if (km::AtomicRead(&dx->linkMachine.state) != 0)
        EndServerConnection(dx);
    return status;
}

void ServerEnable(DEVICE_EXTENSION* dx, wdf::Request* request)
{
    if (dx->serverEnabled) {
        wdf::RequestComplete(request, STATUS_SUCCESS);
        return;
    }
    void* input = nullptr;
    size_t n = 0;
    if (!NT_SUCCESS(wdf::RequestInputBuffer(request, 0, &input, &n)) || n + 5 > 0xFFFF) {
        wdf::RequestComplete(request, STATUS_UNSUCCESSFUL);
        return;
    }
    auto* element = static_cast<uint8_t*>(km::AllocatePool(n + 5, kPoolTag));
    auto* answer = static_cast<uint8_t*>(km::AllocatePool(n + 2, kPoolTag));
    if (!element || !answer) {
        if (element)
            km::FreePool(element);
        if (answer)
            km::FreePool(answer);
        wdf::RequestComplete(request, STATUS_UNSUCCESSFUL);
        return;
    }
    element[0] = 0x26; // text string, 16-bit length
    bytes::WriteBE16(element + 1, uint16_t(n + 2));
    bytes::WriteBE16(element + 3, uint16_t(n));
    std::memcpy(element + 5, input, n);
    bytes::WriteBE16(answer, uint16_t(n + 2));
    std::memcpy(answer + 2, input, n);

    InitIds();
    km::AcquireMutex(&ids.lock);
    if (ids.answer)
        km::FreePool(ids.answer);
    ids.answer = answer;
    ids.answerTotal = uint32_t(n + 2);
    km::ReleaseMutex(&ids.lock);

    dx->serverRecord.sdpIdElement = element;
    dx->serverRecord.sdpIdLength = uint32_t(n + 5);
    NTSTATUS status = FromStack(dx->serverIf.table->Register(dx->serverIf.header.Context, &dx->serverRecord,
                                                             kServiceClassHcrPrint, ServerEventCallback, dx));
    if (!NT_SUCCESS(status)) {
        dx->serverRecord.sdpIdElement = nullptr;
        dx->serverRecord.sdpIdLength = 0;
        km::FreePool(element);
        wdf::RequestComplete(request, STATUS_UNSUCCESSFUL);
        return;
    }
    dx->serverEnabled = 1;
    wdf::RequestComplete(request, STATUS_SUCCESS);
}

void ServerDisable(DEVICE_EXTENSION* dx, wdf::Request* request)
{
    if (!dx->serverEnabled) {
        wdf::RequestComplete(request, STATUS_SUCCESS);
        return;
    }
    if (!NT_SUCCESS(DeregisterServer(dx))) {
        wdf::RequestComplete(request, STATUS_UNSUCCESSFUL);
        return;
    }
    dx->serverEnabled = 0;
    wdf::RequestComplete(request, STATUS_SUCCESS);
}

void SetDataPath(DEVICE_EXTENSION* dx, wdf::Request* request)
{
    void* input = nullptr;
    size_t bytes = 0;
    if (!NT_SUCCESS(wdf::RequestInputBuffer(request, 0, &input, &bytes))) {
        wdf::RequestComplete(request, STATUS_UNSUCCESSFUL);
        return;
    }
    char16_t units[kDataPathUnits + 1];
    const size_t count = bytes / 2 < kDataPathUnits + 1 ? bytes / 2 : kDataPathUnits + 1;
    std::memcpy(units, input, count * 2);
    const size_t length = CheckDataPath(units, count);
    if (length == 0) {
        wdf::RequestComplete(request, STATUS_OBJECT_NAME_INVALID);
        return;
    }
    // taken in the caller's thread: the file is later created with its rights
    km::CallerContext* caller = km::CaptureCaller();
    if (!caller) {
        wdf::RequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    if (dx->dataFileCaller)
        km::ReleaseCaller(dx->dataFileCaller);
    dx->dataFileCaller = caller;
    std::memcpy(dx->dataFilePath, units, length * 2);
    dx->dataFilePath[length] = 0;
    dx->dataFilePathLength = uint16_t(length);
    wdf::RequestComplete(request, STATUS_SUCCESS);
}

void ServerEventCallback(ServerRecord* record, const EventRecord* event)
{
    auto* dx = static_cast<DEVICE_EXTENSION*>(record->driverContext);
    const auto* data = static_cast<const uint8_t*>(event->data);
    switch (event->code) {
    case 1: { // a client asks to connect
        wdf::WaitLockAcquire(dx->sendLock);
        FeedLink(dx, LinkConnect);
        wdf::WaitLockRelease(dx->sendLock);
        BtStatus answer = dx->serverIf.table->Accept(dx->serverIf.header.Context, &dx->serverRecord, event->data);
        if (answer == kPending) {
            wdf::WaitLockAcquire(dx->sendLock);
            FeedLink(dx, LinkUp);
            wdf::WaitLockRelease(dx->sendLock);
        }
        return;
    }
    case 3: { // channels open
        wdf::WaitLockAcquire(dx->sendLock);
        FeedLink(dx, ChannelOpen);
        wdf::WaitLockRelease(dx->sendLock);
        BtStatus answer = kFailed;
        Credit(dx, 0xFFFF, &answer);
        // without a file the job cannot be kept: the client sees it fail instead of
        // sending into nothing
        if (answer == kSuccess && !CreateDataFile(dx))
            CloseServerChannels(dx);
        return;
    }
    case 5: // channels closed
        EndServerConnection(dx);
        return;
    case 6: // print data
        if (!dx->dataFile || (event->length && !data) ||
            !NT_SUCCESS(km::AppendToFile(dx->dataFile, data, event->length))) {
            CloseServerChannels(dx);
            return;
        }
        Credit(dx, event->length, nullptr);
        return;
    case 8: { // CR_GetLPTStatus
        const uint8_t ready = 0x18; // Select and not-Error
        Answer(dx, CR_GetLPTStatus, 0, &ready, 1);
        return;
    }
    case 9: { // CR_Get1284ID: starting offset and count, big-endian
        if (!data || event->length < 4) {
            Answer(dx, CR_Get1284ID, 0xFFFF, nullptr, 0);
            return;
        }
        const uint32_t offset = bytes::ReadBE16(data);
        const uint32_t count = bytes::ReadBE16(data + 2);
        InitIds();
        km::AcquireMutex(&ids.lock);
        if (ids.answer && offset < ids.answerTotal) {
            const uint32_t left = ids.answerTotal - offset;
            Answer(dx, CR_Get1284ID, 1, ids.answer + offset, uint16_t(count < left ? count : left));
        } else {
            Answer(dx, CR_Get1284ID, 0xFFFF, nullptr, 0);
        }
        km::ReleaseMutex(&ids.lock);
        return;
    }
    case 10: // CR_SoftReset
        Answer(dx, CR_SoftReset, 0, nullptr, 0);
        CloseServerChannels(dx);
        return;
    case 11: // CR_HardReset
        Answer(dx, CR_HardReset, 0, nullptr, 0);
        return;
    default:
        return;
    }
}

} // namespace hcrp

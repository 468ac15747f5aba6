/*
 * Rebuilds the document's devices and services from a flat byte snapshot. Each device record is
 * followed directly by as many service records as it announces, and one offset walks through them
 * all. The old devices are removed first, so null or too short data leaves the document empty.
 */
#include "btfolder/snapshot_reader.h"

#include "main_window_records.h"

#include <cstring>

namespace btfolder {

namespace {

CString Text(const uint8_t* field, size_t units) { return mainwnd::ReadTextField(field, units).c_str(); }

CDevice* ReadDevice(const uint8_t* p)
{
    using R = DeviceSnapshotRecord;
    auto* device = new CDevice;
    device->addressText = Text(p + R::kAddressText, R::kAddressTextUnits);
    device->name = Text(p + R::kRemoteName, R::kRemoteNameUnits);
    std::memcpy(device->address, p + R::kAddress, sizeof device->address);
    device->classOfDevice = bytes::ReadLE32(p + R::kClassOfDevice);
    device->connected = p[R::kConnected];
    device->trusted = p[R::kTrusted];
    device->linkState = int32_t(bytes::ReadLE32(p + R::kState));
    // The connected flag outranks the stored state, so the two cannot disagree.
    if (device->connected)
        device->linkState = DEVICESTATE_CONNECTED;
    return device;
}

CService* ReadService(const uint8_t* p)
{
    using R = ServiceSnapshotRecord;
    auto* service = new CService;
    service->serviceClass = bytes::ReadLE16(p + R::kServiceClass);
    service->serviceName = Text(p + R::kTypeLabel, R::kTypeLabelUnits);
    service->typeText = Text(p + R::kName, R::kNameUnits);
    std::memcpy(service->address, p + R::kDeviceAddress, sizeof service->address);
    service->connected = p[R::kInUse];
    service->addressText = Text(p + R::kDeviceAddressText, R::kDeviceAddressTextUnits);
    service->remoteDeviceName = Text(p + R::kConnectionText1, R::kConnectionText1Units);
    service->enabled = p[R::kEnabled];
    return service;
}

} // namespace

void ReadDeviceSnapshot(const uint8_t* data, size_t size, CQXExplorerDoc& doc)
{
    doc.RemoveAllDevices();
    size_t at = 0;
    // The offset never passes size, so the unsigned subtraction cannot wrap below zero.
    while (data && size - at >= DeviceSnapshotRecord::size()) {
        const uint8_t* record = data + at;
        at += DeviceSnapshotRecord::size();
        CDevice* device = ReadDevice(record);
        const bool kept = doc.AddDevice(device);
        // A refused device still belongs to us. Its services must be read all the same, or the
        // offset would point at a service where the next device is expected.
        if (!kept) {
            delete device;
            device = nullptr;
        }
        // the count is only as good as the bytes behind it: a short tail ends the reading
        const uint32_t count = bytes::ReadLE32(record + DeviceSnapshotRecord::kServiceCount);
        for (uint32_t i = 0; i < count; ++i) {
            // The device is already in the document, so it keeps the services read so far: with a
            // count of 3 and bytes for 2, it has two.
            if (size - at < ServiceSnapshotRecord::size())
                return;
            CService* service = ReadService(data + at);
            at += ServiceSnapshotRecord::size();
            // The device owns a service only once it accepts it; a refused or ownerless one is
            // deleted here.
            if (!device || !device->AddService(service))
                delete service;
        }
    }
}

} // namespace btfolder

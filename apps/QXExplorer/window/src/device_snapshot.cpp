/*
 * Flattens the device document into one byte buffer: a device record, the records of its services,
 * then the next device, with the local adapter's group last. Records are appended zero-filled and
 * then written at fixed offsets, so a field that is not written reads as zero. The number of
 * services is known only after they are appended, so it is patched into the device record by
 * offset. The document is walked under its lock; the local adapter is read after that lock is
 * released.
 */
#include "window/device_snapshot.h"

#include "btcoreapi/app_debug.h"
#include "main_window_records.h"
#include "qx_document_model.h"
#include "qx_service_maps.h"
#include "qx_service_tables.h"

#include <cstring>

namespace qxwindow {

namespace {

void PutText(uint8_t* record, size_t offset, size_t units, const CString& text)
{
    // The length is passed explicitly. A text longer than its field is cut to it: 300 units in a
    // 248-unit name leave 248 and no terminator, so readers must stop at the field's size.
    mainwnd::WriteTextField(record + offset, units, std::wstring_view(text.GetString(), size_t(text.GetLength())));
}

// Returns an offset and not a pointer, because the next append can move the buffer and leave
// earlier pointers dangling.
size_t AppendZeroed(std::vector<uint8_t>& out, size_t size)
{
    const size_t at = out.size();
    out.resize(at + size, 0);
    return at;
}

// The class is a parameter of its own because the caller may list a service under another class
// than the one it holds. A label, when given, replaces both the type label and the name; the other
// fields still come from the service.
void PutService(std::vector<uint8_t>& out, CService& s, uint16_t serviceClass, const CString* label)
{
    using R = ServiceSnapshotRecord;
    const size_t at = AppendZeroed(out, sizeof(R));
    uint8_t* r = out.data() + at;
    bytes::WriteLE16(r + R::kServiceClass, serviceClass);
    PutText(r, R::kTypeLabel, R::kTypeLabelUnits, label ? *label : s.m_strTypeLabel);
    PutText(r, R::kName, R::kNameUnits, label ? *label : s.m_strName);
    PutText(r, R::kResourceName, R::kResourceNameUnits, s.m_strResourceName);
    std::memcpy(r + R::kDeviceAddress, s.m_address.addr, 6);
    r[R::kInUse] = s.m_bConnected;
    r[R::kDefaultHeadset] = s.m_bDefaultHeadset;
    // "Connected" or "Disconnected" as the service is now, whether or not a list showed it
    PutText(r, R::kStatusText, R::kStatusTextUnits, s.GetStatusText());
    PutText(r, R::kDeviceAddressText, R::kDeviceAddressTextUnits, s.m_strAddress);
    bytes::WriteLE32(r + R::kBatteryStatus, s.m_nBatteryStatus);
    PutText(r, R::kBatteryText, R::kBatteryTextUnits, s.m_strBatteryText);
    PutText(r, R::kConnectionText1, R::kConnectionText1Units, s.m_strConnectionText[0]);
    PutText(r, R::kConnectionText2, R::kConnectionText2Units, s.m_strConnectionText[1]);
    bytes::WriteLE32(r + R::kWord1, s.m_dwReserved);
    bytes::WriteLE32(r + R::kWord2, s.m_nTransferResultId);
    PutText(r, R::kLastText, R::kLastTextUnits, s.m_strText);
    r[R::kEnabled] = s.m_bEnabled;
}

// The device record; the caller fills in the count of services once they are appended.
size_t PutDevice(std::vector<uint8_t>& out, CDevice& d)
{
    using R = DeviceSnapshotRecord;
    const size_t at = AppendZeroed(out, sizeof(R));
    uint8_t* r = out.data() + at;
    // For devices from the document walk the filter has already asked, so this gets the cached
    // answer.
    const BYTE trusted = d.IsTrusted() ? 1 : 0;
    PutText(r, R::kCaption, R::kCaptionUnits, d.m_strActivityCaption);
    PutText(r, R::kDisplayName, R::kDisplayNameUnits, d.m_strDisplayName);
    PutText(r, R::kRemoteName, R::kRemoteNameUnits, d.m_strRemoteName);
    PutText(r, R::kAddressText, R::kAddressTextUnits, d.m_strAddress);
    std::memcpy(r + R::kAddress, d.m_address.addr, 6);
    bytes::WriteLE32(r + R::kClassOfDevice, d.m_dwClassOfDevice);
    r[R::kPageScanRepetitionMode] = d.m_psRepMode;
    r[R::kPageScanMode] = d.m_psMode;
    bytes::WriteLE16(r + R::kClockOffset, d.m_clockOffset);
    // Stored as 0 or 1, whatever bit the flag occupies.
    r[R::kConnected] = (d.m_dwFlags & DEVFLAG_CONNECTED) ? 1 : 0;
    r[R::kTrusted] = trusted;
    PutText(r, R::kExtraText, R::kExtraTextUnits, d.m_strExtra);
    PutText(r, R::kStatusText, R::kStatusTextUnits, d.m_strStatusText);
    bytes::WriteLE32(r + R::kState, d.m_nState);
    r[R::kDeletePending] = d.m_bDeletePending;
    return at;
}

} // namespace

// A paired device that is neither connected nor in range passes filter 1 but not filter 0. Every
// value other than 0 and 1 keeps all devices. Trust is evaluated before the switch, so it is asked
// for under every filter.
bool SnapshotFilterKeeps(CDevice& device, int filter)
{
    const bool connected = device.m_dwFlags & DEVFLAG_CONNECTED;
    const bool inRange = device.m_dwFlags & DEVFLAG_IN_RANGE;
    const bool trusted = device.IsTrusted();  // asked once per device, then cached
    switch (filter) {
    case 0: return connected || inRange;
    case 1: return connected || trusted || inRange;
    default: return true;
    }
}

bool SnapshotListsRemoteService(uint16_t serviceClass)
{
    // Index 0 stands for a class without an image; such a service is dropped without a trace line.
    if (ServiceIndexMap().GetImageIndex(serviceClass) == 0)
        return false;
    // Both ends of the range are included. 0x1200 fails it, and then IsClientServiceUsable is not
    // called; 0x1105 lies inside and depends on that call.
    if (serviceClass < 0x1101 || serviceClass > 0x1126 || !IsClientServiceUsable(serviceClass)) {
        AppDebugTraceA("[client filter] %x\n", unsigned(serviceClass));
        return false;
    }
    return true;
}

std::vector<uint8_t> BuildDeviceSnapshot(const SnapshotSource& source)
{
    std::vector<uint8_t> out;
    BuildDeviceSnapshot(source, out);
    return out;
}

void BuildDeviceSnapshot(const SnapshotSource& source, std::vector<uint8_t>& out)
{
    // Drops the previous snapshot's bytes while the vector keeps its capacity, so a buffer passed
    // in again need not be allocated anew.
    out.clear();
    if (source.document) {
        std::lock_guard<std::recursive_mutex> guard(source.document->Lock());
        POSITION position = nullptr;
        CDevice* device = nullptr;
        CString key;
        // A null position marks both the start and the end of the walk, so `first` lets the loop
        // in once. An empty document takes one pass, finds no device and ends.
        for (bool first = true; first || position; first = false) {
            device = nullptr;
            source.document->GetNextDevice(position, device, key);
            if (!device || !SnapshotFilterKeeps(*device, source.deviceFilter))
                continue;
            const size_t at = PutDevice(out, *device);
            uint32_t count = 0;
            for (POSITION p = device->m_services.GetHeadPosition(); p;) {
                CService* s = device->m_services.GetNext(p);
                // The filter judges the service's own class; the crosswise naming below is applied
                // only to what it lets through.
                if (!s || !SnapshotListsRemoteService(s->m_wServiceClass))
                    continue;
                // the shell names the AV remote control's two roles crosswise
                if (s->m_wServiceClass == 0x110C)
                    PutService(out, *s, 0x110E, &source.avRemoteControlText);
                else if (s->m_wServiceClass == 0x110E)
                    PutService(out, *s, 0x110C, &source.avrcpTargetText);
                else
                    PutService(out, *s, s->m_wServiceClass, nullptr);
                ++count;
            }
            // The address is computed afresh from the offset, since appending services may have
            // reallocated the buffer.
            bytes::WriteLE32(out.data() + at + DeviceSnapshotRecord::kServiceCount, count);
        }
    }
    // The adapter is written whatever the device filter says, and its services are neither
    // filtered nor renamed. Without a device behind it, its record still appears, with a service
    // count of 0.
    if (const LocalAdapterSnapshot* local = source.local) {
        using R = DeviceSnapshotRecord;
        const size_t at = AppendZeroed(out, sizeof(R));
        uint8_t* r = out.data() + at;
        r[R::kConnected] = local->connected ? 1 : 0;
        r[R::kTrusted] = 1;
        bytes::WriteLE32(r + R::kClassOfDevice, local->classOfDevice);
        bytes::WriteLE32(r + R::kState, local->state);
        PutText(r, R::kAddressText, R::kAddressTextUnits, local->addressText);
        PutText(r, R::kRemoteName, R::kRemoteNameUnits, local->name);
        uint32_t count = 0;
        if (local->device) {
            for (POSITION p = local->device->m_services.GetHeadPosition(); p;) {
                if (CService* s = local->device->m_services.GetNext(p)) {
                    PutService(out, *s, s->m_wServiceClass, nullptr);
                    ++count;
                }
            }
        }
        bytes::WriteLE32(out.data() + at + R::kServiceCount, count);
    }
}

} // namespace qxwindow

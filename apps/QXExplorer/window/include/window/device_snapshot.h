#pragma once
// The device snapshot that the main window sends to the shell view and the voice agent: one
// DeviceSnapshotRecord per device the filter keeps, each followed by its services, and last
// the local adapter with its local services.

#include "qx_device.h"

#include <cstdint>
#include <vector>

class CQXDocumentModel;

namespace qxwindow {

struct LocalAdapterSnapshot {
    CDevice* device = nullptr;      // the local device object; its services are the local services
    bool connected = false;         // at least one link
    uint32_t classOfDevice = 0;
    uint32_t state = 0;
    CString addressText;
    CString name;
};

struct SnapshotSource {
    CQXDocumentModel* document = nullptr;
    int deviceFilter = 1;           // 0 in range, 1 my devices, anything else all
    const LocalAdapterSnapshot* local = nullptr;  // null before the stack came up
    CString avRemoteControlText;    // class 0x110C reported as 0x110E
    CString avrcpTargetText;        // class 0x110E reported as 0x110C
};

// The snapshot's bytes; empty when nothing was appended.
std::vector<uint8_t> BuildDeviceSnapshot(const SnapshotSource& source);
// The same bytes into `out`, which keeps its storage from one snapshot to the next (a
// discovery sends one of about 1.5 MB every few hundred ms).
void BuildDeviceSnapshot(const SnapshotSource& source, std::vector<uint8_t>& out);

// Whether the filter keeps a device; asks (and caches) its trust state when it matters.
bool SnapshotFilterKeeps(CDevice& device, int filter);
// Whether a remote service is listed: it has an image, its class lies in 0x1101..0x1126 and
// the client table allows it.
bool SnapshotListsRemoteService(uint16_t serviceClass);

} // namespace qxwindow

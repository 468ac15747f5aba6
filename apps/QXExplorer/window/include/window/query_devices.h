#pragma once
// WM_EXP_QXE_QUERYDEVICE: the trusted devices that are neither audio/video nor peripherals,
// counted (mode 0) and written as QueryDeviceRecords into "DataMap" (any other mode).

#include <cstddef>
#include <cstdint>

class CDevice;
class CQXDocumentModel;

namespace qxwindow {

// Asks the trust state once per device (cached in its flags).
bool QueryDeviceQualifies(CDevice& device);
size_t CountQueryDevices(CQXDocumentModel& document);
// Writes the qualifying devices in map order, each record zero-filled first, never past
// `capacity` bytes at `view`; returns the number written.
size_t WriteQueryDevices(CQXDocumentModel& document, uint8_t* view, size_t capacity);

} // namespace qxwindow

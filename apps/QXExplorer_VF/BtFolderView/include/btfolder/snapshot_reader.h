#pragma once
// The device snapshot of the main window (WM_COPYDATA dwData 1): device records, each followed
// by its service records, read into the folder's model. The payload comes from another
// process: a record is read only when all its bytes are there, and a service count never
// leads past the payload.

#include "btfolder/device_model.h"

#include <cstddef>
#include <cstdint>

namespace btfolder {

// Empties the model, then adds every whole device record with its whole service records.
void ReadDeviceSnapshot(const uint8_t* data, size_t size, CQXExplorerDoc& doc);

} // namespace btfolder

#pragma once
// The one BtCoreApi service FtpObject and PushObject need: adding a device to the stack's
// device database for its handle. Bound by name from BtCoreApi.dll when that export is there; tests put
// their own in its place.

#include <cstdint>

namespace ftp {

using AddDeviceFunction = uint16_t (*)(const uint8_t* address, uint32_t parameter, uint32_t* handle);

enum : uint16_t { BTDDB_UNDELIVERED = 1 };

// BTDDB_AddDevice: the stack's status (0 and 33 come with a handle); 1 when BtCoreApi or
// its export is missing.
uint16_t AddDevice(const uint8_t* address, uint32_t parameter, uint32_t* handle);
// Null returns to BtCoreApi.dll.
void SetAddDeviceForTests(AddDeviceFunction function);

} // namespace ftp

#pragma once
// The string of the resource library that names a class of device (masked with 0x1FFC).

#include <cstdint>

namespace btfolder {

unsigned DeviceTypeStringId(uint32_t classOfDevice);

} // namespace btfolder

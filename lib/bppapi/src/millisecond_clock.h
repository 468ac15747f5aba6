#pragma once
// The millisecond count that starts each authentication challenge string.

#include <cstdint>

namespace bpp {
uint32_t MillisecondCount();
} // namespace bpp

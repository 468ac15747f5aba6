#pragma once
// The data file path a caller names for the server's received print data. The driver later
// replaces that file in kernel context, so only a plain NT path is taken: at most 259 units,
// no "." or ".." element, and no colon other than the drive's.

#include <cstddef>

namespace hcrp {

constexpr size_t kMaxDataPathUnits = 259;

// units: the caller's text (UTF-16, up to its terminating zero or `count` units).
// Returns the path's length without the terminator, or 0 when the path is refused.
size_t CheckDataPath(const char16_t* units, size_t count);

} // namespace hcrp

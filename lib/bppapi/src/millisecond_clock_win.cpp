/*
 * Takes the count from the Windows multimedia timer, wrapping at 2^32.
 */
#include "millisecond_clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace bpp {
uint32_t MillisecondCount() { return timeGetTime(); }
} // namespace bpp

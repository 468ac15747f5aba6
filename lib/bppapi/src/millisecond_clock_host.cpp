/*
 * Counts milliseconds on the monotonic steady_clock, keeping the low 32 bits.
 */
#include "millisecond_clock.h"

#include <chrono>

namespace bpp {
uint32_t MillisecondCount()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace bpp

#pragma once
// What the player reports (a file's tags, its position) turned into packet values. The player's
// values are outside input: anything that is no number, negative or beyond 32 bits of
// milliseconds becomes 0, and texts are cut on whole characters.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mediaremote {

// The whole seconds of a decimal text ("245.37") times 1000; 0 for anything else.
uint32_t DurationMilliseconds(const std::wstring& seconds);
// Seconds times 1000, truncated; 0 for NaN, a negative value or more than 4294967295 ms.
uint32_t PositionMilliseconds(double seconds);

// The OS class that chooses the packets' receiver, from the Windows version: 4 below 5, 5 for
// 5.1 and later 5.x, 8 for 5.0, 6 and 7 for those majors, 8 for anything else.
int OsClass(unsigned major, unsigned minor);

// Names for the log.
const char* PlayStateName(long state);
const char* AvrcpCommandName(uint32_t code);

} // namespace mediaremote

#pragma once
// A clock whose sleeps pass at once, for the waits of starting the main program.

#include "seams/clock.h"

#include <cstdint>

namespace btfolder_test {

class SteppingClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint64_t now = 0;
};

} // namespace btfolder_test

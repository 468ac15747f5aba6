#pragma once
// An auto-reset event as the roles' waiters see it: one signal releases one wait; waits count
// on the clock seam.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qxroles {

class AutoResetEvent {
public:
    void Set();
    // True when signalled within timeoutMs; the signal is consumed either way.
    bool Wait(uint32_t timeoutMs);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

} // namespace qxroles

/*
 * Remembers a Set until a Wait takes it: Wait clears the flag under the lock, so several Sets
 * before one Wait count once.
 */
#include "roles/auto_reset_event.h"

#include "seams/clock.h"

namespace qxroles {

void AutoResetEvent::Set()
{
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
    changed_.notify_one();
}

bool AutoResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> held(lock_);
    const bool ok = seams::WaitForCondition(changed_, held, [&] { return signalled_; }, timeoutMs);
    signalled_ = false;
    return ok;
}

} // namespace qxroles

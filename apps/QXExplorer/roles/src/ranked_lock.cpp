/*
 * Wraps a mutex with a check that each thread takes locks in rising rank, logging violations
 * without refusing the lock.
 */
#include "roles/ranked_lock.h"

#include "roles/role_log.h"

namespace qxroles {
namespace {

// Highest rank this thread holds; 0 means none.
thread_local int heldRank = 0;
std::function<void(const char*, int, int)> violation;

} // namespace

void SetRankViolationHandler(std::function<void(const char*, int, int)> handler) { violation = std::move(handler); }

void RankedMutex::lock()
{
    mutex_.lock();
    if (depth_++ > 0)
        return;  // re-entered by its holder
    if (heldRank >= rank_) {
        RoleLog("lock order: %s (rank %d) taken while rank %d is held\n", name_, rank_, heldRank);
        if (violation)
            violation(name_, rank_, heldRank);
    }
    // unlock puts this back, so locks must be released in reverse order: holding 2, taking 5 and
    // releasing it returns to 2.
    outer_ = heldRank;
    heldRank = rank_ > heldRank ? rank_ : heldRank;
}

void RankedMutex::unlock()
{
    if (--depth_ == 0)
        heldRank = outer_;
    mutex_.unlock();
}

} // namespace qxroles

#pragma once
// Locks with a rank: a thread takes them in rising rank only. Taking one whose rank is not
// above every rank the thread holds is a fault that the violation handler hears about
// (tests fail on it); the lock is taken anyway.

#include <functional>
#include <mutex>

namespace qxroles {

class RankedMutex {
public:
    RankedMutex(int rank, const char* name) : rank_(rank), name_(name) {}
    void lock();
    void unlock();

private:
    std::recursive_mutex mutex_;
    const int rank_;
    const char* name_;
    int outer_ = 0;  // the thread's highest rank before this lock (while held)
    int depth_ = 0;
};

// Called with the lock's name and rank and the highest rank held; null: only logged.
void SetRankViolationHandler(std::function<void(const char* name, int rank, int held)> handler);

} // namespace qxroles

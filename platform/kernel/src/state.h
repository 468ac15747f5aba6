#pragma once
// Process-wide state of the user-mode kernel, shared by its source files.

#include "kernel/km_testing.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace km::detail {

// the system version the tests run on unless one sets another: Windows 6.0
constexpr uint32_t kDefaultNtDdiVersion = 0x06000000u;

struct PoolBlock {
    size_t bytes;
    uint32_t tag;
};

struct State {
    std::mutex lock;
    std::vector<std::string> violations;
    std::map<void*, PoolBlock> pool;
    unsigned failPoolNth = 0;
    std::map<std::string, test::InterfaceRecord> interfaces;
    std::map<DeviceObject*, std::map<std::string, std::string>> deviceKeys;
    std::vector<test::CreateRecord> creates;
    std::map<std::string, std::vector<uint8_t>> files;
    bool failCreate = false;
    bool failWrite = false;
    std::set<Timer*> timers;
    std::multiset<Timer*> runningTimers; // timers whose routine runs now (one entry per run)
    std::condition_variable timerRoutineEnded;
    std::function<void()> timerRoutineHook;
    std::function<void()> allocationFailureHook;
    uint64_t stalledUs = 0;
    int timerResolutionRequests = 0;
    int32_t lastThreadPriority = 0;
    unsigned waiters = 0;
    uint32_t ntddiVersion = kDefaultNtDdiVersion;
    std::set<DeviceObject*> devices;
};

State& Global();
void Violation(const std::string& what);

// per-thread IRQL and the number of spin locks held
extern thread_local Irql currentIrql;
extern thread_local int spinLocksHeld;

} // namespace km::detail

#include "state.h"

#include "seams/clock.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace km {

namespace detail {

thread_local Irql currentIrql = Irql::Passive;
thread_local int spinLocksHeld = 0;

State& Global()
{
    static State* state = new State; // outlives static destructors of the tests
    return *state;
}

void Violation(const std::string& what)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    s.violations.push_back(what);
}

namespace {
void CheckMayWait(const char* what)
{
    if (spinLocksHeld > 0 || currentIrql >= Irql::Dispatch)
        Violation(std::string(what) + " at dispatch level or under a spin lock");
}
} // namespace

} // namespace detail

using namespace detail;

bool SameGuid(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }

Irql CurrentIrql() { return currentIrql; }

void InitSpinLock(SpinLock* lock) { new (&lock->held) std::atomic<uintptr_t>(0); }

Irql AcquireSpinLock(SpinLock* lock)
{
    Irql previous = currentIrql;
    while (lock->held.exchange(1, std::memory_order_acquire))
        std::this_thread::yield();
    ++spinLocksHeld;
    currentIrql = Irql::Dispatch;
    return previous;
}

void ReleaseSpinLock(SpinLock* lock, Irql previous)
{
    --spinLocksHeld;
    currentIrql = previous;
    lock->held.store(0, std::memory_order_release);
}

void InitEvent(Event* event, EventKind kind, bool signalled)
{
    new (&event->lock) std::mutex;
    new (&event->changed) std::condition_variable;
    event->kind = kind;
    event->signalled = signalled;
}

void SetEvent(Event* event)
{
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = true;
    event->changed.notify_all();
}

void ClearEvent(Event* event)
{
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
}

bool EventIsSet(Event* event)
{
    std::lock_guard<std::mutex> guard(event->lock);
    return event->signalled;
}

NTSTATUS WaitForEvent(Event* event, int64_t timeoutMs)
{
    if (timeoutMs != 0)
        CheckMayWait("a wait");
    const uint64_t deadline = timeoutMs < 0 ? 0 : seams::NowMs() + uint64_t(timeoutMs);
    std::unique_lock<std::mutex> guard(event->lock);
    bool counted = false;
    NTSTATUS result = STATUS_SUCCESS;
    for (;;) {
        if (event->signalled) {
            if (event->kind == EventKind::Synchronization)
                event->signalled = false;
            break;
        }
        if (timeoutMs >= 0 && seams::NowMs() >= deadline) {
            result = STATUS_TIMEOUT;
            break;
        }
        if (!counted) {
            counted = true;
            std::lock_guard<std::mutex> g(Global().lock);
            ++Global().waiters;
        }
        // the clock may move without telling this event: look again shortly
        event->changed.wait_for(guard, std::chrono::milliseconds(2));
    }
    if (counted) {
        std::lock_guard<std::mutex> g(Global().lock);
        --Global().waiters;
    }
    return result;
}

void InitMutex(Mutex* mutex) { new (&mutex->lock) std::recursive_mutex; }

void AcquireMutex(Mutex* mutex)
{
    CheckMayWait("a mutex wait");
    mutex->lock.lock();
}

void ReleaseMutex(Mutex* mutex) { mutex->lock.unlock(); }

void StallMicroseconds(uint32_t us)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().stalledUs += us;
}

namespace {

// the test's planned allocation failure: true for the one that is to fail
bool AllocationFails()
{
    State& s = Global();
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.failPoolNth == 0 || --s.failPoolNth != 0)
            return false;
        hook = s.allocationFailureHook;
    }
    if (hook)
        hook();
    return true;
}

void* NewPoolBlock(size_t bytes, uint32_t tag)
{
    State& s = Global();
    void* block = ::operator new(bytes ? bytes : 1);
    std::lock_guard<std::mutex> guard(s.lock);
    s.pool[block] = {bytes, tag};
    return block;
}

} // namespace

void* AllocatePool(size_t bytes, uint32_t tag) { return AllocationFails() ? nullptr : NewPoolBlock(bytes, tag); }

void FreePool(void* block)
{
    if (!block) {
        Violation("FreePool of a null block");
        return;
    }
    State& s = Global();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.pool.find(block);
        if (it == s.pool.end()) {
            s.violations.push_back("FreePool of a block not from the pool");
            return;
        }
        s.pool.erase(it);
    }
    ::operator delete(block);
}

// ---- lookaside lists
void InitLookaside(Lookaside* list, size_t blockBytes, uint32_t tag)
{
    list->blockBytes = blockBytes;
    list->tag = tag;
    list->count = 0;
}

void* AllocateFromLookaside(Lookaside* list)
{
    // a planned failure hits the list's allocations too, kept blocks or not
    if (AllocationFails())
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(list->lock);
        if (list->count)
            return list->kept[--list->count];
    }
    return NewPoolBlock(list->blockBytes, list->tag);
}

void FreeToLookaside(Lookaside* list, void* block)
{
    {
        std::lock_guard<std::mutex> guard(list->lock);
        if (list->count < sizeof list->kept / sizeof list->kept[0]) {
            list->kept[list->count++] = block;
            return;
        }
    }
    FreePool(block);
}

void DeleteLookaside(Lookaside* list)
{
    std::lock_guard<std::mutex> guard(list->lock);
    while (list->count)
        FreePool(list->kept[--list->count]);
}

// ---- timers
void InitTimer(Timer* timer, DeferredRoutine routine, void* context)
{
    timer->routine = routine;
    timer->context = context;
    timer->armed = false;
    timer->dueMs = 0;
    timer->periodMs = 0;
}

bool SetTimer(Timer* timer, uint32_t dueMs, uint32_t periodMs)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    bool was = timer->armed;
    timer->dueMs = seams::NowMs() + dueMs;
    timer->periodMs = periodMs;
    timer->armed = true;
    Global().timers.insert(timer);
    return was;
}

bool CancelTimer(Timer* timer)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    bool was = timer->armed;
    timer->armed = false;
    Global().timers.erase(timer);
    return was;
}

bool CancelTimerAndWait(Timer* timer)
{
    State& s = Global();
    std::unique_lock<std::mutex> guard(s.lock);
    const bool armed = timer->armed;
    timer->armed = false;
    s.timers.erase(timer);
    if (spinLocksHeld > 0 || currentIrql >= Irql::Dispatch) {
        // from a routine it would wait for itself
        s.violations.push_back("a timer cancel-and-wait at dispatch level or under a spin lock");
        return armed;
    }
    if (s.runningTimers.count(timer)) {
        ++s.waiters;
        s.timerRoutineEnded.wait(guard, [&] { return s.runningTimers.count(timer) == 0; });
        --s.waiters;
    }
    return armed;
}

uint64_t InterruptTimeMs() { return seams::NowMs(); }
uint64_t InterruptTime() { return seams::NowMs() * 10000; }

void SetTimerResolution(uint32_t, bool set)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    if (set) {
        ++s.timerResolutionRequests;
    } else if (s.timerResolutionRequests > 0) {
        --s.timerResolutionRequests;
    } else {
        s.violations.push_back("a timer resolution given back that was never asked for");
    }
}

// the tests run as on Windows 6.0 unless one sets another version
bool NtDdiVersionAvailable(uint32_t ntddiVersion)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return ntddiVersion <= Global().ntddiVersion;
}

// ---- system threads
struct Thread {
    std::thread thread;
};

NTSTATUS CreateSystemThread(ThreadRoutine routine, void* context, Thread** thread)
{
    // the kernel build takes the thread's record from the pool: a planned failure hits it too
    if (AllocationFails()) {
        *thread = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *thread = new Thread{std::thread([routine, context] { routine(context); })};
    return STATUS_SUCCESS;
}

void JoinSystemThread(Thread* thread)
{
    CheckMayWait("a thread join");
    thread->thread.join();
    delete thread;
}

void SetCurrentThreadPriority(int32_t priority)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().lastThreadPriority = priority;
}

namespace test {

void Reset()
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    s.violations.clear();
    ClearTraces();
    s.pool.clear();
    s.failPoolNth = 0;
    s.interfaces.clear();
    s.deviceKeys.clear();
    s.creates.clear();
    s.files.clear();
    s.failCreate = s.failWrite = false;
    s.timers.clear();
    s.timerRoutineHook = nullptr;
    s.allocationFailureHook = nullptr;
    s.stalledUs = 0;
    s.timerResolutionRequests = 0;
    s.lastThreadPriority = 0;
    s.ntddiVersion = kDefaultNtDdiVersion;
}

std::vector<std::string> Violations()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().violations;
}

void ReportViolation(const std::string& what) { Violation(what); }

size_t LivePoolBlocks()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().pool.size();
}

void CheckUnload(const char* driverName)
{
    size_t left = LivePoolBlocks();
    if (left)
        Violation(std::string(driverName) + " unloaded with " + std::to_string(left) + " pool blocks");
}

void FailPoolAllocation(unsigned nth)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().failPoolNth = nth;
}

void SetAllocationFailureHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().allocationFailureHook = std::move(hook);
}

void SetNtDdiVersion(uint32_t ntddiVersion)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().ntddiVersion = ntddiVersion;
}

bool HoldsSpinLock() { return spinLocksHeld > 0; }

void RunDueTimers()
{
    State& s = Global();
    for (;;) {
        Timer* due = nullptr;
        DeferredRoutine routine;
        void* context;
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            uint64_t now = seams::NowMs();
            for (Timer* t : s.timers)
                if (t->armed && t->dueMs <= now) {
                    due = t;
                    break;
                }
            if (!due)
                return;
            if (due->periodMs) {
                due->dueMs += due->periodMs;
            } else {
                due->armed = false;
                s.timers.erase(due);
            }
            // queued from here on: a cancel-and-wait waits for this run
            s.runningTimers.insert(due);
            routine = due->routine;
            context = due->context;
            hook = s.timerRoutineHook;
        }
        if (hook)
            hook();
        Irql saved = currentIrql;
        currentIrql = Irql::Dispatch;
        routine(context);
        currentIrql = saved;
        // the timer's memory may be gone once its routine has ended: only its address is used
        std::lock_guard<std::mutex> guard(s.lock);
        s.runningTimers.erase(s.runningTimers.find(due));
        s.timerRoutineEnded.notify_all();
    }
}

void SetTimerRoutineHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().timerRoutineHook = std::move(hook);
}

unsigned Waiters()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().waiters;
}

uint64_t StalledMicroseconds()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().stalledUs;
}

int TimerResolutionRequests()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().timerResolutionRequests;
}

int32_t LastThreadPriority()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().lastThreadPriority;
}

} // namespace test
} // namespace km

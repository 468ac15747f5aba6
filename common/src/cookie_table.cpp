#include "cookie_table.h"

#include "sent_messages.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace cookies {

// Both builds use the table, the 32-bit one too: a pointer stored as itself would still map
// back after its release, so an answer arriving late would reach freed memory.
namespace {
struct Table {
    std::mutex lock;
    std::condition_variable holdEnded;
    std::unordered_map<const void*, uint32_t> byPointer;
    std::unordered_map<uint32_t, const void*> byCookie;
    // holds per pointer, of every thread, and of each thread (a release from inside the
    // callback does not wait for its own thread)
    std::unordered_map<const void*, int> holds;
    std::map<std::pair<std::thread::id, const void*>, int> threadHolds;
    uint32_t next = 1;
    void (*releaseWaits)(const void*) = nullptr;
};
Table& table()
{
    static Table* t = new Table; // lives until the process ends: records may outlive statics
    return *t;
}

int HoldsOfOtherThreads(Table& t, const void* pointer)
{
    auto found = t.holds.find(pointer);
    const int all = found == t.holds.end() ? 0 : found->second;
    auto own = t.threadHolds.find({std::this_thread::get_id(), pointer});
    return all - (own == t.threadHolds.end() ? 0 : own->second);
}
} // namespace

HeldPointer::HeldPointer(uint32_t cookie)
{
    if (!cookie)
        return;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.byCookie.find(cookie);
    if (found == t.byCookie.end())
        return;
    pointer_ = found->second;
    ++t.holds[pointer_];
    ++t.threadHolds[{std::this_thread::get_id(), pointer_}];
}

HeldPointer& HeldPointer::operator=(HeldPointer&& other) noexcept
{
    if (this != &other) {
        Drop();
        pointer_ = other.pointer_;
        other.pointer_ = nullptr;
    }
    return *this;
}

void HeldPointer::Drop()
{
    if (!pointer_)
        return;
    Table& t = table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto found = t.holds.find(pointer_);
        if (found != t.holds.end() && --found->second == 0)
            t.holds.erase(found);
        auto own = t.threadHolds.find({std::this_thread::get_id(), pointer_});
        if (own != t.threadHolds.end() && --own->second == 0)
            t.threadHolds.erase(own);
    }
    pointer_ = nullptr;
    t.holdEnded.notify_all();
}

uint32_t ToCookie(const void* pointer)
{
    if (!pointer)
        return 0;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.byPointer.find(pointer);
    if (found != t.byPointer.end())
        return found->second;
    uint32_t cookie = t.next++;
    if (t.next == 0)
        t.next = 1;
    t.byPointer.emplace(pointer, cookie);
    t.byCookie.emplace(cookie, pointer);
    return cookie;
}

void Release(const void* pointer)
{
    if (!pointer)
        return;
    Table& t = table();
    std::unique_lock<std::mutex> held(t.lock);
    auto found = t.byPointer.find(pointer);
    if (found != t.byPointer.end()) {
        t.byCookie.erase(found->second);
        t.byPointer.erase(found);
    }
    // nothing new finds the pointer now; a callback of another thread that already holds it
    // ends before the owner may free it
    if (HoldsOfOtherThreads(t, pointer) == 0)
        return;
    if (auto hook = t.releaseWaits) {
        held.unlock();
        hook(pointer);
        held.lock();
    }
    while (HoldsOfOtherThreads(t, pointer) > 0) {
        t.holdEnded.wait_for(held, std::chrono::milliseconds(20));
        held.unlock();
        // the callback it waits for may be sending to this thread
        sent_messages::AnswerWaiting();
        held.lock();
    }
}

void SetReleaseWaitHook(void (*hook)(const void* pointer))
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.releaseWaits = hook;
}

} // namespace cookies

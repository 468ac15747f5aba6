#include "cookie_table.h"

#include <mutex>
#include <unordered_map>

namespace cookies {

// Both builds use the table, the 32-bit one too: a pointer stored as itself would still map
// back after its release, so an answer arriving late would reach freed memory.
namespace {
struct Table {
    std::mutex lock;
    std::unordered_map<const void*, uint32_t> byPointer;
    std::unordered_map<uint32_t, const void*> byCookie;
    uint32_t next = 1;
};
Table& table()
{
    static Table* t = new Table; // lives until the process ends: records may outlive statics
    return *t;
}
} // namespace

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

void* FromCookie(uint32_t cookie)
{
    if (!cookie)
        return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.byCookie.find(cookie);
    return found == t.byCookie.end() ? nullptr : const_cast<void*>(found->second);
}

void Release(const void* pointer)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.byPointer.find(pointer);
    if (found == t.byPointer.end())
        return;
    t.byCookie.erase(found->second);
    t.byPointer.erase(found);
}

} // namespace cookies

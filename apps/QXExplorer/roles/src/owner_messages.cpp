/*
 * Carries messages to the owner window and keeps data that does not fit the message parameters in
 * a table, named by a key in lParam. A sent payload is borrowed through BorrowSent and lives as
 * long as its send, while a posted one belongs to the table until ClaimPostedAny hands it over.
 * The table has its own lock, and the channel can be replaced by SetOwnerChannel.
 */
#include "roles/owner_messages.h"

#include <map>
#include <mutex>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qxroles {
namespace {

// The send and post functions each fill one of the two pointers, and the lookups use the filled
// one to tell the kinds apart.
struct Entry {
    std::unique_ptr<PostedPayload> posted;  // a posted payload, until claimed
    const void* sent = nullptr;             // a sent one, during its send
    size_t sentSize = 0;
};

struct PayloadTable {
    std::mutex lock;
    std::map<uintptr_t, Entry> entries;
    uint32_t next;

    PayloadTable()
    {
        // keys start at a random point so that a made-up lParam rarely names a live entry
        std::random_device seed;
        // The two masks give a start between 0x40000000 and 0x7FFFFFFF, so the first key is never
        // 0, the lParam of a message without a payload.
        next = (seed() & 0x3FFFFFFFu) | 0x40000000u;
    }
    uintptr_t Add(Entry entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        uintptr_t key;
        // After the counter wraps, a key may still belong to an unclaimed entry, so keys in use
        // are passed over.
        do {
            key = next++;
            if (next == 0)
                next = 0x40000000u;
        } while (key == 0 || entries.count(key));
        entries.emplace(key, std::move(entry));
        return key;
    }
};

PayloadTable& Table()
{
    static PayloadTable table;
    return table;
}

#ifdef _WIN32
class SystemChannel : public OwnerChannel {
public:
    intptr_t Send(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        const UINT number = regmsg::Number(message);
        return number ? SendMessageW(reinterpret_cast<HWND>(window), number, wParam, lParam) : 0;
    }
    bool Post(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        const UINT number = regmsg::Number(message);
        return number && PostMessageW(reinterpret_cast<HWND>(window), number, wParam, lParam);
    }
};
#else
// The host build has no windows: nothing is delivered.
class SystemChannel : public OwnerChannel {
public:
    intptr_t Send(OwnerWindow, regmsg::Id, uintptr_t, uintptr_t) override { return 0; }
    bool Post(OwnerWindow, regmsg::Id, uintptr_t, uintptr_t) override { return false; }
};
#endif

OwnerChannel* installed = nullptr;

OwnerChannel& Channel()
{
    static SystemChannel system;
    return installed ? *installed : system;
}

} // namespace

// The channel is neither owned nor locked: it must outlive its use, and null brings the system
// channel back.
void SetOwnerChannel(OwnerChannel* channel) { installed = channel; }

intptr_t SendToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, const void* data, size_t size)
{
    if (!data)
        return Channel().Send(window, message, wParam, 0);
    Entry entry;
    entry.sent = data;
    entry.sentSize = size;
    const uintptr_t key = Table().Add(std::move(entry));
    // The table lock is not held during the send, since the receiver calls BorrowSent, which takes
    // it. The entry is erased afterwards, so a receiver that needs the data longer must copy it.
    const intptr_t result = Channel().Send(window, message, wParam, key);
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().entries.erase(key);
    return result;
}

bool PostToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, std::unique_ptr<PostedPayload> payload)
{
    if (!payload)
        return Channel().Post(window, message, wParam, 0);
    Entry entry;
    entry.posted = std::move(payload);
    const uintptr_t key = Table().Add(std::move(entry));
    if (Channel().Post(window, message, wParam, key))
        return true;
    // A message that was not posted has no receiver to claim its payload, so it is claimed back
    // here and freed on return.
    std::unique_ptr<PostedPayload> lost = ClaimPostedAny(key);
    return false;
}

intptr_t SendValueToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    return Channel().Send(window, message, wParam, lParam);
}

bool PostValueToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    return Channel().Post(window, message, wParam, lParam);
}

std::unique_ptr<PostedPayload> ClaimPostedAny(uintptr_t lParam)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto found = Table().entries.find(lParam);
    if (found == Table().entries.end() || !found->second.posted)
        return nullptr;
    // Claiming moves the payload out and erases the entry, so a second claim with the same key
    // gets null.
    std::unique_ptr<PostedPayload> payload = std::move(found->second.posted);
    Table().entries.erase(found);
    return payload;
}

const void* BorrowSent(uintptr_t lParam, size_t* size)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto found = Table().entries.find(lParam);
    if (found == Table().entries.end() || !found->second.sent)
        return nullptr;
    if (size)
        *size = found->second.sentSize;
    return found->second.sent;
}

size_t PendingPostedPayloads()
{
    std::lock_guard<std::mutex> guard(Table().lock);
    size_t count = 0;
    for (const auto& e : Table().entries)
        count += e.second.posted ? 1 : 0;
    return count;
}

} // namespace qxroles

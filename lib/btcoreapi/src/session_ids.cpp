// The numbers the stack gave each session (RFCOMM users, service records), by the session.

#include "core.h"

#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

enum : unsigned { MAX_SET_ASIDE = 256 };

std::mutex idLock;
// Every number handed out and not given back yet, with the session that got it. A restarted
// stack numbers afresh, so a holder of an ended session may still have the number the current
// one would get.
std::map<std::pair<core::IdKind, uint32_t>, uint64_t> owners;

bool HeldByEndedLocked(core::IdKind kind, uint32_t id)
{
    auto found = owners.find({kind, id});
    return found != owners.end() && found->second != core::Generation();
}

} // namespace

BtStatus core::NothingToUndo(const char* name)
{
    TraceEnterOld(name);
    TraceExitOld(name, BT_STATUS_SUCCESS);
    return BT_STATUS_SUCCESS;
}

bool core::HeldByEndedSession(IdKind kind, uint32_t id)
{
    std::lock_guard<std::mutex> guard(idLock);
    return HeldByEndedLocked(kind, id);
}

bool core::GiveBackSessionId(IdKind kind, uint32_t id)
{
    // an ended session's number is sent back too: the stack may still hold what it names (a
    // stack that kept its registrations across the restart), and no holder of the current
    // session was given that number while it was noted here
    std::lock_guard<std::mutex> guard(idLock);
    owners.erase({kind, id});
    return true;
}

void core::ForgetEndedIds()
{
    std::lock_guard<std::mutex> guard(idLock);
    for (auto it = owners.begin(); it != owners.end();)
        it = it->second != Generation() ? owners.erase(it) : std::next(it);
}

BtStatus core::TakeSessionId(IdKind kind, uint32_t& id, const std::function<BtStatus(uint32_t&)>& ask,
                             const std::function<void(uint32_t)>& release)
{
    // a number an ended session's holder still has stays registered aside, so that the stack
    // hands out another, and is released once a free one came
    std::vector<uint32_t> aside;
    BtStatus status = ask(id);
    while (status == BT_STATUS_SUCCESS && HeldByEndedSession(kind, id)) {
        aside.push_back(id);
        status = aside.size() < MAX_SET_ASIDE ? ask(id) : BtStatus(BT_STATUS_NO_RESOURCES);
    }
    for (uint32_t held : aside)
        release(held);
    if (status == BT_STATUS_SUCCESS) {
        std::lock_guard<std::mutex> guard(idLock);
        owners[{kind, id}] = Generation();
    }
    return status;
}

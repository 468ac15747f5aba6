#include "stack_sim/simulator.h"

#include "families.h"
#include "seams/clock.h"

#include <algorithm>

namespace stacksim {

Simulator::Simulator(const Scenario& scenario) : world_(scenario)
{
    RegisterFamily(BTREQ_ME, MakeManagementEntityFamily());
    RegisterFamily(BTREQ_WBTME, MakeStackEventFamily());
    RegisterFamily(BTREQ_DDB, MakeDeviceDatabaseFamily());
    world_.timer = [this](uint32_t ms, std::function<void(StackWorld&)> change) { After(ms, std::move(change)); };
}

Simulator::~Simulator()
{
    {
        std::lock_guard<std::mutex> guard(timerLock_);
        timerStop_ = true;
    }
    timerChanged_.notify_all();
    if (timerThread_.joinable())
        timerThread_.join();
}

void Simulator::After(uint32_t ms, std::function<void(StackWorld&)> change)
{
    {
        std::lock_guard<std::mutex> guard(timerLock_);
        if (timerStop_)
            return;
        timers_.emplace(seams::NowMs() + ms, std::move(change));
        if (!timerThread_.joinable())
            timerThread_ = std::thread([this] { RunTimers(); });
    }
    timerChanged_.notify_all();
}

void Simulator::RunTimers()
{
    std::unique_lock<std::mutex> held(timerLock_);
    while (!timerStop_) {
        if (timers_.empty()) {
            timerChanged_.wait(held, [this] { return timerStop_ || !timers_.empty(); });
            continue;
        }
        const uint64_t due = timers_.begin()->first;
        const uint64_t now = seams::NowMs();
        if (due > now) {
            // woken early by a new, earlier entry or the end; else the entry is due
            const size_t count = timers_.size();
            seams::WaitForCondition(timerChanged_, held, [&] { return timerStop_ || timers_.size() != count; },
                                    uint32_t(std::min<uint64_t>(due - now, 0xFFFFFFF0u)));
            continue;
        }
        std::function<void(StackWorld&)> change = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        held.unlock();
        Act(change);
        held.lock();
    }
}

void Simulator::RegisterFamily(uint32_t requestClass, std::unique_ptr<RequestFamily> family)
{
    std::lock_guard<std::mutex> guard(lock_);
    families_[requestClass] = std::move(family);
}

uint32_t Simulator::Open()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!present_)
        return 0;
    uint32_t id = nextOpener_++;
    world_.openers[id];
    return id;
}

void Simulator::Close(uint32_t opener)
{
    Sink pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = world_.openers.find(opener);
        if (found == world_.openers.end())
            return;
        pending = std::move(found->second.pendingRead);
        world_.openers.erase(found);
    }
    if (pending)
        pending(nullptr, 0);
}

void Simulator::Submit(uint32_t opener, const BtCoreRequest& request, Sink reply)
{
    BtCoreRequest answer = request;
    size_t size = sizeof answer;
    std::vector<Delivery> deliveries;
    std::vector<std::function<void(StackWorld&)>> followUps;
    const uint32_t opcode = request.opcode();
    bool onTimer = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!present_ || !world_.openers.count(opener)) {
            size = 0;
        } else {
            log_.push_back({opener, request});
            answer.setU16(BtCoreRequest::kStatus, BT_STATUS_SUCCESS);
            auto family = families_.find(opcode >> 16);
            auto forced = statusAnswers_.find(opcode);
            if (forced != statusAnswers_.end()) {
                answer.setU16(BtCoreRequest::kStatus, forced->second.first);
                if (--forced->second.second == 0)
                    statusAnswers_.erase(forced);
            } else if (family == families_.end()) {
                answer.setU16(BtCoreRequest::kStatus, BT_STATUS_NOT_SUPPORTED);
            } else {
                Exchange exchange{world_, opener, request, answer, {}};
                family->second->Answer(exchange);
                followUps = std::move(exchange.followUps);
            }
            if (followUps.empty())
                QueueScriptedLocked(opener, opcode);
            else // records scripted after the reply still come after all it started
                followUps.push_back([this, opener, opcode](StackWorld&) { QueueScriptedLocked(opener, opcode); });
            auto cut = shortReplies_.find(opcode);
            if (cut != shortReplies_.end())
                size = std::min(cut->second, size);
            if (std::count(withheldOpcodes_.begin(), withheldOpcodes_.end(), opcode)) {
                withheld_.push_back({std::move(reply), answer});
                reply = nullptr;
            }
            PumpLocked(deliveries);
            onTimer = followUpsOnTimer_;
        }
    }
    if (reply)
        reply(answer.raw, size);
    Deliver(deliveries);
    // one step at a time, the lock let go between them: other requests are answered meanwhile
    for (auto& step : followUps) {
        if (onTimer)
            After(0, std::move(step));
        else
            Act(step);
    }
}

void Simulator::QueueScriptedLocked(uint32_t opener, uint32_t opcode)
{
    auto scripted = scripted_.equal_range(opcode);
    for (auto it = scripted.first; it != scripted.second; ++it)
        world_.Send(opener, it->second);
}

void Simulator::RunFollowUpsOnTimer(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    followUpsOnTimer_ = on;
}

void Simulator::AnswerWithStatus(uint32_t opcode, BtStatus status, unsigned times)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (times)
        statusAnswers_[opcode] = {status, times};
    else
        statusAnswers_.erase(opcode);
}

void Simulator::ReadEvent(uint32_t opener, Sink deliver, size_t maxRecords)
{
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = world_.openers.find(opener);
        if (present_ && found != world_.openers.end() && !found->second.pendingRead) {
            found->second.pendingRead = std::move(deliver);
            found->second.pendingReadMax = std::max<size_t>(1, maxRecords);
            deliver = nullptr;
            PumpLocked(deliveries);
        }
    }
    if (deliver)
        deliver(nullptr, 0);
    Deliver(deliveries);
}

void Simulator::Stop(uint32_t opener)
{
    Sink pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = world_.openers.find(opener);
        if (found != world_.openers.end())
            pending = std::move(found->second.pendingRead);
    }
    if (pending)
        pending(nullptr, 0);
}

void Simulator::SetPresent(bool present)
{
    std::vector<Delivery> failed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        present_ = present;
        if (present)
            return;
        for (auto& [id, opener] : world_.openers)
            if (opener.pendingRead)
                failed.push_back({std::move(opener.pendingRead), {}});
        world_.openers.clear();
        for (auto& held : withheld_)
            failed.push_back({std::move(held.sink), {}});
        withheld_.clear();
        for (auto& device : world_.devices) {
            device.linkUp = device.linkForServices = false;
            device.serviceLinks = 0;
        }
    }
    Deliver(failed);
}

std::vector<LoggedRequest> Simulator::Requests()
{
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

void Simulator::ClearRequests()
{
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
}

void Simulator::WithholdReplies(uint32_t opcode)
{
    std::lock_guard<std::mutex> guard(lock_);
    withheldOpcodes_.push_back(opcode);
}

void Simulator::ReleaseWithheld()
{
    std::vector<Withheld> held;
    {
        std::lock_guard<std::mutex> guard(lock_);
        withheldOpcodes_.clear();
        held.swap(withheld_);
    }
    for (auto& h : held)
        h.sink(h.reply.raw, sizeof h.reply.raw);
}

void Simulator::ShortenReplies(uint32_t opcode, size_t bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    shortReplies_[opcode] = bytes;
}

void Simulator::ScriptAfter(uint32_t opcode, const BtCoreEventRecord& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    scripted_.emplace(opcode, record);
}

void Simulator::Inject(const BtCoreEventRecord& record, uint32_t opener)
{
    Act([&](StackWorld& world) {
        if (opener != EVERY_OPENER) {
            world.Send(opener, record);
            return;
        }
        for (auto& entry : world.openers)
            world.Send(entry.first, record);
    });
}

void Simulator::Act(const std::function<void(StackWorld&)>& change)
{
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> guard(lock_);
        change(world_);
        PumpLocked(deliveries);
    }
    Deliver(deliveries);
}

unsigned Simulator::OpenerCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return unsigned(world_.openers.size());
}

void Simulator::PumpLocked(std::vector<Delivery>& out)
{
    for (auto& [id, opener] : world_.openers) {
        if (!opener.pendingRead || opener.events.empty())
            continue;
        std::vector<uint8_t> records;
        while (!opener.events.empty() && records.size() < opener.pendingReadMax * sizeof(BtCoreEventRecord)) {
            const BtCoreEventRecord& next = opener.events.front();
            records.insert(records.end(), next.raw, next.raw + sizeof next.raw);
            opener.events.pop_front();
        }
        out.push_back({std::move(opener.pendingRead), std::move(records)});
        opener.pendingRead = nullptr;
    }
}

void Simulator::Deliver(std::vector<Delivery>& deliveries)
{
    for (auto& d : deliveries)
        d.sink(d.data.empty() ? nullptr : d.data.data(), d.data.size());
}

} // namespace stacksim

#include "roles/callback_gate.h"

#include "sent_messages.h"

#include <chrono>

namespace qxroles {

thread_local const void* CallbackGate::current_ = nullptr;

CallbackGate::Pass::Pass(CallbackGate& gate, const void* key) : gate_(gate), key_(key), outer_(current_), entered_(false)
{
    std::lock_guard<std::mutex> guard(gate_.lock_);
    auto found = gate_.open_.find(key);
    if (found == gate_.open_.end())
        return;
    object_ = found->second;
    ++gate_.inside_[key];
    entered_ = true;
    current_ = key;
}

CallbackGate::Pass::~Pass()
{
    if (!entered_)
        return;
    current_ = outer_;
    {
        std::lock_guard<std::mutex> guard(gate_.lock_);
        if (--gate_.inside_[key_] == 0)
            gate_.inside_.erase(key_);
    }
    gate_.left_.notify_all();
}

void CallbackGate::Open(const void* key, void* object)
{
    std::lock_guard<std::mutex> guard(lock_);
    open_[key] = object;
}

bool CallbackGate::IsOpen(const void* key)
{
    std::lock_guard<std::mutex> guard(lock_);
    return open_.count(key) != 0;
}

void CallbackGate::Close(const void* key)
{
    std::unique_lock<std::mutex> held(lock_);
    open_.erase(key);
    // from the object's own callback: nothing more enters it; that callback ends by itself
    if (current_ == key)
        return;
    while (inside_.count(key)) {
        left_.wait_for(held, std::chrono::milliseconds(20));
        held.unlock();
        // a callback inside the object may be sending to this thread
        sent_messages::AnswerWaiting();
        held.lock();
    }
}

CallbackGate& RoleChannels()
{
    // never destroyed: the roles' static objects close their keys at exit, in any order
    static CallbackGate* gate = new CallbackGate;
    return *gate;
}

} // namespace qxroles

#pragma once
// The channels a family registered, each with its callback. The event processor takes the
// callback from here rather than from the caller's record, so that once a channel is
// deregistered its record (which its owner may then free) is never read again; a callback
// already taken still runs, and its owner waits that out before freeing the record.

#include <map>
#include <mutex>

namespace btcore {

template <typename Channel, typename Callback>
class RegisteredChannels {
public:
    void Add(Channel* channel, Callback callback)
    {
        std::lock_guard<std::mutex> guard(lock_);
        callbacks_[channel] = callback;
    }
    void Remove(Channel* channel)
    {
        std::lock_guard<std::mutex> guard(lock_);
        callbacks_.erase(channel);
    }
    // Null for a channel not registered.
    Callback Find(Channel* channel)
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = callbacks_.find(channel);
        return found == callbacks_.end() ? nullptr : found->second;
    }

private:
    std::mutex lock_;
    std::map<Channel*, Callback> callbacks_;
};

} // namespace btcore

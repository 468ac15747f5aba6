/*
 * Latches a stop request and runs the registered wakes, with one mutex over flag and list so that
 * no request slips between them.
 */
#include "faxrelay/relay_signal.h"

RelaySignal::Watch::Watch(RelaySignal& signal, std::function<void()> wake) : signal_(signal)
{
    std::lock_guard<std::mutex> hold(signal_.lock_);
    key_ = signal_.nextKey_++;
    if (signal_.set_)
        wake();
    signal_.wakes_.emplace(key_, std::move(wake));
}

RelaySignal::Watch::~Watch()
{
    // Waits out a running Set, so a wake may capture locals of the watching function.
    std::lock_guard<std::mutex> hold(signal_.lock_);
    signal_.wakes_.erase(key_);
}

void RelaySignal::Set()
{
    std::lock_guard<std::mutex> hold(lock_);
    set_ = true;
    for (auto& entry : wakes_)
        entry.second();
}

void RelaySignal::Reset()
{
    std::lock_guard<std::mutex> hold(lock_);
    set_ = false;
}

bool RelaySignal::IsSet() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return set_;
}

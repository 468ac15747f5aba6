#pragma once
// A flag that, once set, wakes whoever waits on it: a relay port's stop request, which ends
// its reader's read and every write into or by that port.

#include <functional>
#include <map>
#include <mutex>

class RelaySignal {
public:
    class Watch {
    public:
        Watch(RelaySignal& signal, std::function<void()> wake);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        RelaySignal& signal_;
        int key_;
    };

    // Runs the watches' wakes under the signal's lock: a wake must not take it again.
    void Set();
    void Reset();
    bool IsSet() const;

private:
    mutable std::mutex lock_;
    bool set_ = false;
    int nextKey_ = 0;
    std::map<int, std::function<void()>> wakes_;
};

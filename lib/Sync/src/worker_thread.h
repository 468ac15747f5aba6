#pragma once
// A worker's thread. Stopping waits for the thread to end; on Windows the waiting thread
// dispatches messages sent to it meanwhile, so a worker inside a handler's SendMessage to that
// thread gets its answer and ends normally. Termination is the last resort.

#include <functional>
#include <memory>

namespace irmc {

class WorkerThread {
public:
    WorkerThread();
    ~WorkerThread();
    bool start(std::function<void()> body);
    // True when the thread ended within timeoutMs (or never ran).
    bool waitEnded(int timeoutMs);
    // Ends a thread that did not stop: terminated on Windows (exit code 1), left to itself
    // elsewhere.
    void terminate();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace irmc

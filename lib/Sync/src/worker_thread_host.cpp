/*
 * Runs a body on a std::thread and lets another thread wait for its end with a time limit, which
 * join alone does not offer. The body's thread sets a flag and notifies, and waitEnded joins only
 * once it has seen that flag.
 */
#include "worker_thread.h"

#include "seams/clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace irmc {

struct WorkerThread::State {
    std::thread thread;
    std::shared_ptr<std::pair<std::mutex, std::condition_variable>> signal =
        std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

WorkerThread::WorkerThread() : state_(std::make_unique<State>()) {}
WorkerThread::~WorkerThread()
{
    if (state_->thread.joinable())
        state_->thread.detach();
}

bool WorkerThread::start(std::function<void()> body)
{
    if (state_->thread.joinable())
        return false;
    *state_->ended = false;
    // The thread holds its own shares of both, so after a detach it can still signal when State is
    // gone.
    auto signal = state_->signal;
    auto ended = state_->ended;
    state_->thread = std::thread([body, signal, ended] {
        body();
        std::lock_guard<std::mutex> guard(signal->first);
        *ended = true;
        signal->second.notify_all();
    });
    return true;
}

bool WorkerThread::waitEnded(int timeoutMs)
{
    if (!state_->thread.joinable())
        return true;
    {
        std::unique_lock<std::mutex> held(state_->signal->first);
        // On a timeout the thread stays joinable, so the wait can be repeated. A negative timeout
        // counts as 0.
        if (!seams::WaitForCondition(state_->signal->second, held, [&] { return *state_->ended; },
                                     uint32_t(timeoutMs < 0 ? 0 : timeoutMs)))
            return false;
    }
    state_->thread.join();
    return true;
}

void WorkerThread::terminate()
{
    if (state_->thread.joinable())
        state_->thread.detach();
}

} // namespace irmc

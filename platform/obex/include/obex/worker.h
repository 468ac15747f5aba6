#pragma once
// The library's own thread: runs posted tasks in order.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace obex {

class Worker {
public:
    ~Worker() { stop(); }

    void start()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (thread_.joinable())
            return;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }

    // Runs what is queued, then ends the thread (detached when called on it).
    void stop()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!thread_.joinable())
                return;
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }

    // True on the worker's own thread.
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    // Runs task on this thread once delay has passed, after the tasks posted before then; a
    // task whose time has not come when the worker stops is dropped.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            timed_.push_back({std::chrono::steady_clock::now() + delay, std::move(task)});
        }
        wake_.notify_all();
    }

    // Lets owned go on this thread, under lock, after the task running now. A session or link
    // let go from inside one of its own callbacks is still there when that call returns into
    // it, its lock included; the owner stops the link first, so nothing more reaches it.
    template <typename Owned> void releaseLater(std::recursive_mutex& lock, Owned owned)
    {
        auto held = std::make_shared<Owned>(std::move(owned));
        post([&lock, held] {
            std::lock_guard<std::recursive_mutex> guard(lock);
            Owned gone = std::move(*held);
        });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            queueTimedTasksDue();
            if (tasks_.empty() && !stopping_) {
                if (timed_.empty())
                    wake_.wait(guard);
                else
                    wake_.wait_until(guard, nextDeadline());
                continue;
            }
            if (tasks_.empty())
                return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            guard.unlock();
            if (task)
                task();
            guard.lock();
        }
    }

    // Under lock_: the timed tasks whose time has come join the queue, in the order posted.
    void queueTimedTasksDue()
    {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = timed_.begin(); it != timed_.end();) {
            if (it->first > now) {
                ++it;
                continue;
            }
            tasks_.push_back(std::move(it->second));
            it = timed_.erase(it);
        }
    }
    std::chrono::steady_clock::time_point nextDeadline() const
    {
        auto next = timed_.front().first;
        for (const auto& timed : timed_)
            next = std::min(next, timed.first);
        return next;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timed_;
    std::thread thread_;
    bool stopping_ = false;
};

} // namespace obex

#pragma once
// The library's own thread: runs posted tasks in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
            wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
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

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;
    bool stopping_ = false;
};

} // namespace obex

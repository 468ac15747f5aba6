#include "obex/obex_link.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace obex {

namespace {

struct Pair;

class End : public Link {
public:
    End(std::shared_ptr<Pair> pair, int side) : pair_(std::move(pair)), side_(side) {}
    // an end that has gone hears nothing more, though the other one closed first
    ~End() override
    {
        setSinks(nullptr, nullptr);
        close();
    }
    void setSinks(DataSink data, ClosedSink closed) override;
    bool send(const Bytes& bytes) override;
    void close() override;

private:
    std::shared_ptr<Pair> pair_;
    int side_;
};

struct Delivery {
    int to;
    bool isClose;
    Bytes bytes;
};

struct Pair {
    std::recursive_mutex lock;
    Link::DataSink data[2];
    Link::ClosedSink closed[2];
    bool open = true;
    std::deque<Delivery> queue;
    bool pumping = false;
    // the side a sink is being called for, and on which thread: an end that lets its sinks go
    // from another thread waits until that call has returned
    int delivering = -1;
    std::thread::id deliverer;
    std::condition_variable_any delivered;

    void post(Delivery d)
    {
        std::unique_lock<std::recursive_mutex> guard(lock);
        queue.push_back(std::move(d));
        if (pumping)
            return;
        pumping = true;
        while (!queue.empty()) {
            Delivery next = std::move(queue.front());
            queue.pop_front();
            auto dataSink = data[next.to];
            auto closedSink = closed[next.to];
            delivering = next.to;
            deliverer = std::this_thread::get_id();
            guard.unlock();
            if (next.isClose) {
                if (closedSink)
                    closedSink();
            } else if (dataSink) {
                dataSink(next.bytes.data(), next.bytes.size());
            }
            guard.lock();
            delivering = -1;
            delivered.notify_all();
        }
        pumping = false;
    }
};

void End::setSinks(DataSink data, ClosedSink closed)
{
    std::unique_lock<std::recursive_mutex> guard(pair_->lock);
    const bool isLettingGo = !data;
    pair_->data[side_] = std::move(data);
    pair_->closed[side_] = std::move(closed);
    // whoever lets the sinks go may free what they call: a call still running on another
    // thread ends first (one on this thread is the caller's own, further up its stack)
    if (isLettingGo)
        pair_->delivered.wait(guard, [this] {
            return pair_->delivering != side_ || pair_->deliverer == std::this_thread::get_id();
        });
}

bool End::send(const Bytes& bytes)
{
    {
        std::lock_guard<std::recursive_mutex> guard(pair_->lock);
        if (!pair_->open)
            return false;
    }
    // a sink may let both ends go while this delivers: the pair stays until it returns
    std::shared_ptr<Pair> pair = pair_;
    pair->post({1 - side_, false, bytes});
    return true;
}

void End::close()
{
    {
        std::lock_guard<std::recursive_mutex> guard(pair_->lock);
        if (!pair_->open)
            return;
        pair_->open = false;
        pair_->data[side_] = nullptr;
        pair_->closed[side_] = nullptr;
    }
    std::shared_ptr<Pair> pair = pair_;
    pair->post({1 - side_, true, {}});
}

} // namespace

std::pair<std::unique_ptr<Link>, std::unique_ptr<Link>> MakeInProcessPair()
{
    auto pair = std::make_shared<Pair>();
    return {std::make_unique<End>(pair, 0), std::make_unique<End>(pair, 1)};
}

} // namespace obex

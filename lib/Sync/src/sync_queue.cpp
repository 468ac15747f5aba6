/*
 * Turns a callback's event into a self-contained heap node and hands such nodes between threads in
 * arrival order. One mutex guards both the list and the wake flag: push and wake change their
 * state under it and then notify, and take sleeps until either is set. A node has one owner at a
 * time: the caller, then the queue, then whoever takes it.
 */
#include "sync_queue.h"

#include <cstring>

namespace irmc {

GoepEvent& QueueNode::event()
{
    return client ? *reinterpret_cast<GoepEvent*>(client.get()) : *reinterpret_cast<GoepEvent*>(server.get());
}

namespace {
template <typename EventRecord, size_t BlockSize>
std::unique_ptr<QueueNode> Copy(const GoepEvent& source, int32_t kind, std::unique_ptr<EventRecord> QueueNode::*slot)
{
    auto node = std::make_unique<QueueNode>();
    node->kind = kind;
    auto copy = std::make_unique<EventRecord>();
    // This copies the whole EventRecord, not just its GoepEvent part, so source must really be the
    // role's full record. The copied pointers aim at the caller's memory until they are replaced
    // below.
    std::memcpy(copy.get(), &source, sizeof(EventRecord));
    if (source.record) {
        node->block.assign(static_cast<const uint8_t*>(source.record),
                           static_cast<const uint8_t*>(source.record) + BlockSize);
        copy->record = node->block.data();
    }
    if (source.headerLength && source.headerValue) {
        node->headerValue.assign(source.headerValue, source.headerValue + source.headerLength);
        copy->headerValue = node->headerValue.data();
    } else {
        copy->headerValue = nullptr;
    }
    node.get()->*slot = std::move(copy);
    return node;
}
} // namespace

std::unique_ptr<QueueNode> CopyClientEvent(const GoepEvent& event)
{
    return Copy<GoepClientEvent, sizeof(GoepClientRecord)>(event, QUEUE_CLIENT, &QueueNode::client);
}

std::unique_ptr<QueueNode> CopyServerEvent(const GoepEvent& event)
{
    return Copy<GoepServerEvent, sizeof(GoepServerRecord)>(event, QUEUE_SERVER, &QueueNode::server);
}

void Queue::push(std::unique_ptr<QueueNode> node)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        nodes_.push_back(std::move(node));
    }
    changed_.notify_all();
}

std::unique_ptr<QueueNode> Queue::take()
{
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return woken_ || !nodes_.empty(); });
    // A wake-up goes before queued nodes, which stay for a later take. The flag is one-shot: two
    // wakes before a take give a single null.
    if (woken_) {
        woken_ = false;
        return nullptr;
    }
    auto node = std::move(nodes_.front());
    nodes_.pop_front();
    return node;
}

std::unique_ptr<QueueNode> Queue::tryTake()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (nodes_.empty())
        return nullptr;
    auto node = std::move(nodes_.front());
    nodes_.pop_front();
    return node;
}

void Queue::wake()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        woken_ = true;
    }
    changed_.notify_all();
}

void Queue::flush(bool (*keep)(const QueueNode& node))
{
    // Declared before the guard and so destroyed after it: dropped nodes are freed with the lock
    // released. keep runs under the lock and must not call this queue.
    std::deque<std::unique_ptr<QueueNode>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    dropped.swap(nodes_);
    if (keep)
        for (auto& node : dropped)
            if (keep(*node))
                nodes_.push_back(std::move(node));
}

int32_t Queue::count()
{
    std::lock_guard<std::mutex> guard(lock_);
    return int32_t(nodes_.size());
}

} // namespace irmc

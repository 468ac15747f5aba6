#pragma once
// The queues between the GOEP callbacks and the two workers. A node owns copies of the event,
// of the registration record it points at and of the received header value, so the GOEP
// thread's records may change as soon as the callback returns.

#include "goep_interface.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace irmc {

enum : int32_t { QUEUE_CLIENT = 0, QUEUE_SERVER = 1 };

struct QueueNode {
    int32_t kind = QUEUE_CLIENT;
    std::unique_ptr<GoepClientEvent> client;
    std::unique_ptr<GoepServerEvent> server;
    std::vector<uint8_t> block;        // the registration record's copy
    std::vector<uint8_t> headerValue;  // the received header's value, when it has one

    // The copied event, its record and header value pointing at the node's copies.
    GoepEvent& event();
};

std::unique_ptr<QueueNode> CopyClientEvent(const GoepEvent& event);
std::unique_ptr<QueueNode> CopyServerEvent(const GoepEvent& event);

class Queue {
public:
    void push(std::unique_ptr<QueueNode> node);
    // Waits until a node is queued or wake() was called; null for a wake-up.
    std::unique_ptr<QueueNode> take();
    // The first node queued, without waiting; null when none is.
    std::unique_ptr<QueueNode> tryTake();
    void wake();
    // Frees every queued node unprocessed, but those keep names (in their order).
    void flush(bool (*keep)(const QueueNode& node) = nullptr);
    int32_t count();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<QueueNode>> nodes_;
    bool woken_ = false;
};

} // namespace irmc

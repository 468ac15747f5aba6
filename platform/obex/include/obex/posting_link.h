#pragma once
// A link whose received bytes and closing are handed to a library's own thread, so that every
// session step and every event runs there, under the library's lock.

#include "obex/obex_link.h"
#include "obex/worker.h"

#include <memory>
#include <mutex>

namespace obex {

// Hands the session's bytes to the library thread, so that every session step and every
// event runs there, under the library's lock. Tasks still queued when the link goes are
// dropped.
class PostingLink : public Link {
public:
    PostingLink(std::unique_ptr<Link> inner, Worker& worker, std::recursive_mutex& lock)
        : inner_(std::move(inner)), worker_(worker), lock_(lock), alive_(std::make_shared<bool>(true))
    {
    }
    ~PostingLink() override { *alive_ = false; }
    void setSinks(DataSink data, ClosedSink closed) override
    {
        if (!data) {
            inner_->setSinks(nullptr, nullptr);
            return;
        }
        auto alive = alive_;
        auto& lock = lock_;
        auto& worker = worker_;
        // bytes that come while their task waits join it: a link's data arrives a radio frame at
        // a time, and a task per frame would cost more than the bytes
        auto waiting = std::make_shared<Waiting>();
        inner_->setSinks(
            [alive, &lock, &worker, data, waiting](const uint8_t* d, size_t n) {
                {
                    std::lock_guard<std::mutex> guard(waiting->lock);
                    waiting->bytes.insert(waiting->bytes.end(), d, d + n);
                    if (waiting->posted)
                        return;
                    waiting->posted = true;
                }
                worker.post([alive, &lock, data, waiting] {
                    std::lock_guard<std::recursive_mutex> guard(lock);
                    Bytes bytes;
                    {
                        std::lock_guard<std::mutex> held(waiting->lock);
                        bytes.swap(waiting->bytes);
                        waiting->posted = false;
                    }
                    if (*alive)
                        data(bytes.data(), bytes.size());
                });
            },
            [alive, &lock, &worker, closed] {
                worker.post([alive, &lock, closed] {
                    std::lock_guard<std::recursive_mutex> guard(lock);
                    if (*alive && closed)
                        closed();
                });
            });
    }
    bool send(const Bytes& bytes) override { return inner_->send(bytes); }
    void close() override { inner_->close(); }
    // The transport's thread ends first; then, once no task holds the library's lock, none
    // queued for this link reaches the session any more.
    void stop() override
    {
        inner_->stop();
        std::lock_guard<std::recursive_mutex> guard(lock_);
        *alive_ = false;
    }

private:
    struct Waiting {
        std::mutex lock;
        Bytes bytes;
        bool posted = false; // a task that will take the bytes is queued
    };

    std::unique_ptr<Link> inner_;
    Worker& worker_;
    std::recursive_mutex& lock_;
    std::shared_ptr<bool> alive_;
};

} // namespace obex

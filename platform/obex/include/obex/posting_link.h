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
        inner_->setSinks(
            [alive, &lock, &worker, data](const uint8_t* d, size_t n) {
                worker.post([alive, &lock, data, copy = Bytes(d, d + n)] {
                    std::lock_guard<std::recursive_mutex> guard(lock);
                    if (*alive)
                        data(copy.data(), copy.size());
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
    std::unique_ptr<Link> inner_;
    Worker& worker_;
    std::recursive_mutex& lock_;
    std::shared_ptr<bool> alive_;
};

} // namespace obex

#pragma once
// A link that tells when the session on it has gone: a session clears its link's sinks as it
// goes. The tests let sessions go from inside their own callbacks and check that they are
// still there when those calls return.

#include "obex/obex_link.h"

#include <atomic>
#include <memory>

class WatchedLink : public obex::Link {
public:
    WatchedLink(std::unique_ptr<obex::Link> inner, std::shared_ptr<std::atomic<bool>> gone)
        : inner_(std::move(inner)), gone_(std::move(gone))
    {
    }
    void setSinks(DataSink data, ClosedSink closed) override
    {
        if (!data)
            *gone_ = true;
        inner_->setSinks(std::move(data), std::move(closed));
    }
    bool send(const obex::Bytes& bytes) override { return inner_->send(bytes); }
    void close() override { inner_->close(); }
    void stop() override { inner_->stop(); }

private:
    std::unique_ptr<obex::Link> inner_;
    std::shared_ptr<std::atomic<bool>> gone_;
};

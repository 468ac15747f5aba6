#pragma once
// Tests: an OBEX client on a link that sends one request at a time and waits for its end (up
// to a deadline only a fault reaches). Header-only: a test that includes it links the OBEX
// engine.

#include "obex/obex_client.h"
#include "obex/obex_link.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace testing_support {

class ObexCaller : public obex::ClientSession::Listener {
public:
    struct Result {
        uint8_t code = 0;     // the response; 0 when the link went or no answer came
        obex::Headers headers; // of every response packet but Body and End-of-Body
        std::string body;
    };

    explicit ObexCaller(std::unique_ptr<obex::Link> link, uint16_t maxPacket = obex::kMaxPacket)
        : link_(std::move(link)), session_(std::make_unique<obex::ClientSession>(*link_, *this, maxPacket))
    {
    }
    ~ObexCaller() override
    {
        session_.reset();
        if (link_)
            link_->close();
    }

    // Runs before each further packet of a request (a test's fault injection: close, abort).
    std::function<void(ObexCaller&)> beforeNextPacket;

    Result connect(obex::Headers headers) { return run([&] { return session_->connect(std::move(headers)); }); }
    Result disconnect() { return run([&] { return session_->disconnect({}); }); }
    Result get(const std::string& name, obex::Headers headers = {})
    {
        headers.insert(headers.begin(), obex::Header::Unicode(obex::HI_NAME, Wide(name)));
        return run([&] { return session_->get(std::move(headers)); });
    }
    // An empty body with withBody false is the delete form.
    Result put(const std::string& name, const std::string& body, obex::Headers headers = {}, bool withBody = true)
    {
        headers.insert(headers.begin(), obex::Header::Unicode(obex::HI_NAME, Wide(name)));
        toSend_ = body;
        sent_ = 0;
        return run([&] { return session_->put(std::move(headers), withBody); });
    }
    bool abort() { return session_->abort(); }
    void closeLink() { link_->close(); }
    bool linkClosed()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return closed_;
    }

    static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

private:
    template <typename Start> Result run(Start start)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            result_ = Result{};
            done_ = false;
        }
        if (!start())
            return Result{};
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(30), [&] { return done_ || closed_; });
        return result_;
    }

    void onHeader(const obex::Header& header) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        result_.headers.push_back(header);
    }
    void onContinue(obex::Headers&) override
    {
        if (beforeNextPacket)
            beforeNextPacket(*this);
    }
    void onBody(const uint8_t* data, size_t size) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        result_.body.append(reinterpret_cast<const char*>(data), size);
    }
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        size_t n = std::min(max, toSend_.size() - sent_);
        std::copy_n(toSend_.data() + sent_, n, buffer);
        sent_ += n;
        return n;
    }
    void onDone(uint8_t request, uint8_t response) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        result_.code = request == obex::OP_ABORT ? 0 : response;
        done_ = true;
        changed_.notify_all();
    }
    void onLinkClosed() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        changed_.notify_all();
    }

    std::unique_ptr<obex::Link> link_;
    std::mutex lock_;
    std::condition_variable changed_;
    Result result_;
    bool done_ = false;
    bool closed_ = false;
    std::string toSend_;
    size_t sent_ = 0;
    // made last: from then on the link may call the listener on another thread (a close by
    // the far end), whose lock and state must already be there
    std::unique_ptr<obex::ClientSession> session_;
};

} // namespace testing_support

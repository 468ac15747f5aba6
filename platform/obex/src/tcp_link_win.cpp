#include "obex/tcp_link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace obex {

namespace {

class TcpLink : public Link {
public:
    explicit TcpLink(SOCKET s) : socket_(s) {}
    ~TcpLink() override
    {
        close();
        if (reader_.joinable()) {
            if (reader_.get_id() == std::this_thread::get_id())
                reader_.detach();
            else
                reader_.join();
        }
    }

    void setSinks(DataSink data, ClosedSink closed) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        data_ = std::move(data);
        closed_ = std::move(closed);
        if (!reader_.joinable() && data_)
            reader_ = std::thread([this] { readLoop(); });
    }

    bool send(const Bytes& bytes) override
    {
        size_t done = 0;
        while (done < bytes.size()) {
            int n = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + done), int(bytes.size() - done), 0);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    void close() override
    {
        if (closing_.exchange(true))
            return;
        shutdown(socket_, SD_BOTH);
        closesocket(socket_);
    }

private:
    void readLoop()
    {
        char buffer[4096];
        for (;;) {
            int n = recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            DataSink sink;
            {
                std::lock_guard<std::mutex> guard(lock_);
                sink = data_;
            }
            if (sink)
                sink(reinterpret_cast<const uint8_t*>(buffer), size_t(n));
        }
        // closing from this side tells nobody
        if (closing_.exchange(true))
            return;
        closesocket(socket_);
        ClosedSink sink;
        {
            std::lock_guard<std::mutex> guard(lock_);
            sink = closed_;
        }
        if (sink)
            sink();
    }

    SOCKET socket_;
    std::mutex lock_;
    DataSink data_;
    ClosedSink closed_;
    std::thread reader_;
    std::atomic<bool> closing_{false};
};

bool StartSockets()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

class Listener : public TcpListener {
public:
    Listener(SOCKET s, uint16_t port, AcceptSink sink) : socket_(s), port_(port), sink_(std::move(sink))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Listener() override
    {
        closesocket(socket_);
        if (thread_.joinable())
            thread_.join();
    }
    uint16_t port() const override { return port_; }

private:
    void run()
    {
        for (;;) {
            SOCKET client = accept(socket_, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return;
            sink_(std::make_unique<TcpLink>(client));
        }
    }

    SOCKET socket_;
    uint16_t port_;
    AcceptSink sink_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<TcpListener> ListenTcpLoopback(uint16_t port, TcpListener::AcceptSink onAccept)
{
    if (!StartSockets())
        return nullptr;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(s);
        return nullptr;
    }
    return std::make_unique<Listener>(s, ntohs(address.sin_port), std::move(onAccept));
}

std::unique_ptr<Link> ConnectTcpLoopback(uint16_t port)
{
    if (!StartSockets())
        return nullptr;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return nullptr;
    }
    return std::make_unique<TcpLink>(s);
}

} // namespace obex

#include "obex/tcp_link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace obex {

namespace {

// The reader waits on an overlapped read and on a stop event. Closing ends the connection
// with shutdown and wakes the reader with the event; the socket handle itself is closed only
// when the link goes, after its reader: a handle closed under a reader about to read again
// could be handed to the next accepted connection, whose bytes the old reader would then take.
class TcpLink : public Link {
public:
    explicit TcpLink(SOCKET s)
        : socket_(s), stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), readEvent_(WSACreateEvent())
    {
        reading_.hEvent = readEvent_;
    }
    ~TcpLink() override
    {
        stop();
        if (reader_.joinable())
            reader_.detach(); // destroyed from inside its own sink
        // a read still pending ends with the socket, and lets go of its buffer
        closesocket(socket_);
        if (pending_)
            WaitForSingleObject(readEvent_, INFINITE);
        WSACloseEvent(readEvent_);
        CloseHandle(stopEvent_);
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
        SetEvent(stopEvent_);
    }

    void stop() override
    {
        close();
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
            reader_.join();
    }

private:
    // Bytes read, or 0 when the connection ended or the link is closing.
    size_t readSome()
    {
        if (closing_)
            return 0;
        WSABUF part{sizeof buffer_, buffer_};
        DWORD got = 0, flags = 0;
        WSAResetEvent(readEvent_);
        if (WSARecv(socket_, &part, 1, nullptr, &flags, &reading_, nullptr) != 0 && WSAGetLastError() != WSA_IO_PENDING)
            return 0;
        pending_ = true;
        HANDLE waits[2] = {readEvent_, stopEvent_};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            return 0; // the read stays pending until the socket is closed
        pending_ = false;
        if (!WSAGetOverlappedResult(socket_, &reading_, &got, FALSE, &flags))
            return 0;
        return got;
    }

    void readLoop()
    {
        for (;;) {
            const size_t n = readSome();
            if (n == 0)
                break;
            DataSink sink;
            {
                std::lock_guard<std::mutex> guard(lock_);
                sink = data_;
            }
            if (sink)
                sink(reinterpret_cast<const uint8_t*>(buffer_), n);
        }
        // closing from this side tells nobody
        if (closing_.exchange(true))
            return;
        ClosedSink sink;
        {
            std::lock_guard<std::mutex> guard(lock_);
            sink = closed_;
        }
        if (sink)
            sink();
    }

    SOCKET socket_;
    HANDLE stopEvent_;
    WSAEVENT readEvent_;
    WSAOVERLAPPED reading_{};
    // a whole packet of the largest size in one read: under Wine each overlapped read is
    // several round trips to the server process
    char buffer_[kMaxPacket];
    bool pending_ = false; // a read is outstanding (reader thread, then the destructor)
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

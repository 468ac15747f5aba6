#include "obex/rfcomm_link.h"

#include "app_debug.h"
#include "bt_ddb.h"
#include "bt_rfcomm.h"
#include "bt_sdp.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace obex {

namespace {

enum : uint8_t { RF_OPENED = 1, RF_CLOSED = 2, RF_OPEN_INDICATION = 3, RF_DATA = 5 };
// offsets in what the RFCOMM callback is given (record offset 4)
enum : size_t { CB_CODE = 0, CB_STATUS = 2, CB_CHANNEL = 4, CB_USER = 5, CB_LENGTH = 8, CB_DATA = 12 };

struct Exports {
    BtStatus (*startup)();
    BtStatus (*cleanup)();
    BtStatus (*bindToAcl)(uint32_t);
    BtStatus (*sdpQuery)(BtSdpQueryToken, uint8_t);
    BtStatus (*registerUser)(RfCallback, uint8_t*);
    BtStatus (*deregisterUser)(uint8_t);
    BtStatus (*openClientChannelEx)(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t,
                                    uint8_t);
    BtStatus (*sendData)(uint8_t, const uint8_t*, uint32_t, uint32_t);
    BtStatus (*closeChannel)(uint8_t);
    BtStatus (*addDevice)(const _BD_ADDR*, uint32_t, uint32_t*);
    BtStatus (*registerServerChannelEx)(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t*, uint8_t*, uint32_t, uint8_t);
    BtStatus (*deregisterService)(uint8_t, uint32_t);
    BtStatus (*acceptChannel)(uint8_t);
    BtStatus (*addServiceRecord)(uint32_t, uint32_t, const bt_wchar*, const bt_wchar*, const bt_wchar*, uint32_t*);
    BtStatus (*remoteDevice)(uint8_t, _BD_ADDR*);
};

template <typename F> bool Bind(HMODULE module, const char* name, F& out)
{
    out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return out != nullptr;
}

const Exports* TheExports()
{
    static Exports e{};
    static const bool bound = [] {
        HMODULE m = LoadLibraryW(L"BtCoreApi.dll");
        return m && Bind(m, "BT_Startup", e.startup) && Bind(m, "BT_Cleanup", e.cleanup) &&
               Bind(m, "BTDDB_BindToACL", e.bindToAcl) && Bind(m, "SDPQuery", e.sdpQuery) &&
               Bind(m, "BTRF_RegisterUser", e.registerUser) && Bind(m, "BTRF_DeregisterUser", e.deregisterUser) &&
               Bind(m, "BTRF_OpenClientChannelEx", e.openClientChannelEx) &&
               Bind(m, "BTRF_SendData", e.sendData) && Bind(m, "BTRF_CloseChannel", e.closeChannel) &&
               Bind(m, "BTDDB_AddDevice", e.addDevice) &&
               Bind(m, "BTRF_RegisterServerChannelEx", e.registerServerChannelEx) &&
               Bind(m, "BTRF_DeregisterService", e.deregisterService) &&
               Bind(m, "BTRF_AcceptChannel", e.acceptChannel) &&
               Bind(m, "BTRF_AddServiceRecord", e.addServiceRecord) &&
               Bind(m, "BTRF_RemoteDevice", e.remoteDevice);
    }();
    return bound ? &e : nullptr;
}

class RfcommLink;

// The callbacks carry no context: one channel at a time, as the library has one session.
std::mutex g_lock;
std::condition_variable g_changed;
RfcommLink* g_link = nullptr;
struct {
    bool done = false;
    uint8_t channel = 0;
} g_query;

// The server channel in a protocol list: the RFCOMM UUID followed by a one-byte integer.
uint8_t ChannelIn(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i + 5 <= count; ++i)
        if (bytes[i] == 0x19 && bytes[i + 1] == 0x00 && bytes[i + 2] == 0x03 && bytes[i + 3] == 0x08)
            return bytes[i + 4];
    return 0;
}

void SdpResult(uint8_t* payload)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const uint16_t result = uint16_t(payload[SDPEV_RESULT] | payload[SDPEV_RESULT + 1] << 8);
    const size_t count = std::min<size_t>(size_t(payload[SDPEV_COUNT] << 8 | payload[SDPEV_COUNT + 1]),
                                          SDPEV_FRAGMENT_MAX);
    g_query.channel = result == 71 || result == 72 ? 0 : ChannelIn(payload + SDPEV_BYTES, count);
    g_query.done = true;
    g_changed.notify_all();
}

uint8_t FindChannel(const Exports& e, uint32_t device, const uint8_t* query, size_t queryLength)
{
    BtSdpQueryToken token{};
    token.device = device;
    token.kind = SDP_KIND_SERVICE_SEARCH_ATTRIBUTE;
    token.parms = query;
    token.parmLength = decltype(token.parmLength)(queryLength);
    token.callback = SdpResult;
    std::unique_lock<std::mutex> lock(g_lock);
    g_query = {};
    // the link the bind asked for may take a moment
    BtStatus status = BT_STATUS_NO_CONNECTION;
    for (int tries = 0; tries < 50 && status == BT_STATUS_NO_CONNECTION; ++tries) {
        lock.unlock();
        status = e.sdpQuery(token, 0);
        if (status == BT_STATUS_NO_CONNECTION)
            Sleep(20);
        lock.lock();
    }
    if (status != BT_STATUS_PENDING && status != BT_STATUS_SUCCESS)
        return 0;
    g_changed.wait_for(lock, std::chrono::seconds(5), [] { return g_query.done; });
    return g_query.channel;
}

class RfcommLink : public obex::Link {
public:
    RfcommLink(const Exports& e, uint8_t user) : e_(e), user_(user) {}
    ~RfcommLink() override
    {
        close();
        e_.deregisterUser(user_);
        e_.cleanup();
    }

    // Waits for the channel's open event.
    bool open(uint32_t device, uint8_t serverChannel)
    {
        std::unique_lock<std::mutex> lock(g_lock);
        g_link = this;
        lock.unlock();
        const BtStatus status = e_.openClientChannelEx(user_, device, serverChannel, 0, 0, 0, &channel_, 0, 0);
        lock.lock();
        if (status == BT_STATUS_PENDING)
            g_changed.wait_for(lock, std::chrono::seconds(10), [this] { return answered_; });
        if (!open_)
            g_link = nullptr;
        return open_;
    }

    void setSinks(DataSink data, ClosedSink closed) override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        data_ = std::move(data);
        closed_ = std::move(closed);
    }
    bool send(const obex::Bytes& bytes) override
    {
        for (size_t at = 0; at < bytes.size();) {
            const uint32_t n = uint32_t(std::min<size_t>(bytes.size() - at, RF_SEND_MAX));
            if (e_.sendData(channel_, bytes.data() + at, n, 0) != BT_STATUS_SUCCESS)
                return false;
            at += n;
        }
        return true;
    }
    void close() override
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            if (g_link != this)
                return;
            g_link = nullptr;
        }
        e_.closeChannel(channel_);
    }

    // On BtCoreApi's event thread, under g_lock.
    void event(const uint8_t* e, std::unique_lock<std::mutex>& lock)
    {
        const uint8_t code = e[CB_CODE];
        if (code == RF_OPENED && !answered_) {
            answered_ = true;
            open_ = (e[CB_STATUS] | e[CB_STATUS + 1] << 8) == BT_STATUS_SUCCESS;
            g_changed.notify_all();
        } else if (code == RF_DATA && data_) {
            const size_t length = std::min<size_t>(size_t(e[CB_LENGTH] | e[CB_LENGTH + 1] << 8), RF_INLINE_MAX);
            DataSink sink = data_;
            lock.unlock();
            sink(e + CB_DATA, length);
            lock.lock();
        } else if (code == RF_CLOSED) {
            g_link = nullptr;
            ClosedSink sink = closed_;
            lock.unlock();
            if (sink)
                sink();
            lock.lock();
        }
    }

private:
    const Exports& e_;
    uint8_t user_;
    uint8_t channel_ = 0;
    bool answered_ = false;
    bool open_ = false;
    DataSink data_;
    ClosedSink closed_;
};

void RfcommEventArrived(uint8_t* event)
{
    std::unique_lock<std::mutex> lock(g_lock);
    if (g_link)
        g_link->event(event, lock);
}

// ---- local server channels ----

// One channel a device opened to a local server channel: what arrived for it, handed to the
// link's reader thread.
struct IncomingChannel {
    explicit IncomingChannel(uint8_t id) : id(id) {}
    const uint8_t id;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> received;
    bool remoteClosed = false; // the device closed it, or the listener went
    bool closing = false;      // this side closed it
};

class IncomingLink : public obex::Link {
public:
    IncomingLink(const Exports& e, std::shared_ptr<IncomingChannel> channel) : e_(e), channel_(std::move(channel)) {}
    ~IncomingLink() override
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
        std::lock_guard<std::mutex> guard(sinkLock_);
        data_ = std::move(data);
        closed_ = std::move(closed);
        if (!reader_.joinable() && data_)
            reader_ = std::thread([this] { readLoop(); });
    }
    bool send(const obex::Bytes& bytes) override
    {
        for (size_t at = 0; at < bytes.size();) {
            const uint32_t n = uint32_t(std::min<size_t>(bytes.size() - at, RF_SEND_MAX));
            if (e_.sendData(channel_->id, bytes.data() + at, n, 0) != BT_STATUS_SUCCESS)
                return false;
            at += n;
        }
        return true;
    }
    bool remoteAddress(uint8_t address[6]) const
    {
        _BD_ADDR device{};
        if (e_.remoteDevice(channel_->id, &device) != BT_STATUS_SUCCESS)
            return false;
        std::memcpy(address, &device, 6);
        return true;
    }
    void close() override
    {
        bool wasOpen = false;
        {
            std::lock_guard<std::mutex> guard(channel_->lock);
            if (channel_->closing)
                return;
            channel_->closing = true;
            wasOpen = !channel_->remoteClosed;
            channel_->changed.notify_all();
        }
        if (wasOpen)
            e_.closeChannel(channel_->id);
    }

private:
    void readLoop()
    {
        for (;;) {
            std::vector<uint8_t> bytes;
            {
                std::unique_lock<std::mutex> lock(channel_->lock);
                channel_->changed.wait(lock, [this] {
                    return channel_->closing || channel_->remoteClosed || !channel_->received.empty();
                });
                if (channel_->closing)
                    return; // closing from this side tells nobody
                if (channel_->received.empty())
                    break; // the device closed it and everything it sent is delivered
                bytes = std::move(channel_->received.front());
                channel_->received.pop_front();
            }
            DataSink sink;
            {
                std::lock_guard<std::mutex> guard(sinkLock_);
                sink = data_;
            }
            if (sink)
                sink(bytes.data(), bytes.size());
        }
        ClosedSink sink;
        {
            std::lock_guard<std::mutex> guard(sinkLock_);
            sink = closed_;
        }
        if (sink)
            sink();
    }

    const Exports& e_;
    std::shared_ptr<IncomingChannel> channel_;
    std::mutex sinkLock_;
    DataSink data_;
    ClosedSink closed_;
    std::thread reader_;
};

class Listener;
// The listeners of the process by RFCOMM user: their callback carries no context but the user.
std::mutex g_listenersLock;
std::map<uint8_t, Listener*> g_listeners;

class Listener : public RfcommListener {
public:
    Listener(const Exports& e, AcceptSink onAccept) : e_(e), onAccept_(std::move(onAccept)) {}
    ~Listener() override
    {
        std::map<uint8_t, std::shared_ptr<IncomingChannel>> channels;
        {
            std::lock_guard<std::mutex> guard(g_listenersLock);
            g_listeners.erase(user_);
            channels.swap(channels_);
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            changed_.notify_all();
        }
        if (acceptor_.joinable())
            acceptor_.join();
        opened_.clear(); // links never handed over close their channels
        if (serverChannel_)
            e_.deregisterService(user_, serverChannel_);
        if (user_)
            e_.deregisterUser(user_);
        // the links still in use learn that their channels are gone
        for (auto& channel : channels) {
            std::lock_guard<std::mutex> guard(channel.second->lock);
            channel.second->remoteClosed = true;
            channel.second->changed.notify_all();
        }
        if (started_)
            e_.cleanup();
    }

    bool start(uint16_t serviceClass, const wchar_t* serviceName);
    uint8_t serverChannel() const override { return serverChannel_; }
    bool publish(uint16_t serviceClass, const wchar_t* serviceName) override;

    // On BtCoreApi's event thread, under g_listenersLock.
    void event(const uint8_t* e)
    {
        const uint8_t code = e[CB_CODE];
        const uint8_t id = e[CB_CHANNEL];
        const bool success = (e[CB_STATUS] | e[CB_STATUS + 1] << 8) == BT_STATUS_SUCCESS;
        auto found = channels_.find(id);
        if (code == RF_OPEN_INDICATION) {
            // the open event follows once the stack has it; requests may be made from here
            if (e_.acceptChannel(id) == BT_STATUS_SUCCESS)
                channels_[id] = std::make_shared<IncomingChannel>(id);
            return;
        }
        if (found == channels_.end())
            return;
        std::shared_ptr<IncomingChannel> channel = found->second;
        if (code == RF_OPENED) {
            if (!success) {
                channels_.erase(found);
                return;
            }
            std::lock_guard<std::mutex> guard(lock_);
            opened_.push_back(std::make_unique<IncomingLink>(e_, channel));
            changed_.notify_all();
        } else if (code == RF_DATA) {
            const size_t length = std::min<size_t>(size_t(e[CB_LENGTH] | e[CB_LENGTH + 1] << 8), RF_INLINE_MAX);
            std::lock_guard<std::mutex> guard(channel->lock);
            if (!channel->closing)
                channel->received.emplace_back(e + CB_DATA, e + CB_DATA + length);
            channel->changed.notify_all();
        } else if (code == RF_CLOSED) {
            channels_.erase(found);
            std::lock_guard<std::mutex> guard(channel->lock);
            channel->remoteClosed = true;
            channel->changed.notify_all();
        }
    }

private:
    void acceptLoop()
    {
        for (;;) {
            std::unique_ptr<Link> link;
            {
                std::unique_lock<std::mutex> lock(lock_);
                changed_.wait(lock, [this] { return stopping_ || !opened_.empty(); });
                if (stopping_)
                    return;
                link = std::move(opened_.front());
                opened_.pop_front();
            }
            onAccept_(std::move(link));
        }
    }

    const Exports& e_;
    AcceptSink onAccept_;
    bool started_ = false;
    uint8_t user_ = 0;
    uint8_t serverChannel_ = 0;
    uint32_t record_ = 0;
    std::map<uint8_t, std::shared_ptr<IncomingChannel>> channels_; // under g_listenersLock
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Link>> opened_;
    bool stopping_ = false;
    std::thread acceptor_;
};

void ListenerEventArrived(uint8_t* event)
{
    std::lock_guard<std::mutex> guard(g_listenersLock);
    auto found = g_listeners.find(event[CB_USER]);
    if (found != g_listeners.end())
        found->second->event(event);
}

bool Listener::publish(uint16_t serviceClass, const wchar_t* serviceName)
{
    if (record_ || !serverChannel_)
        return false;
    std::vector<bt_wchar> name;
    for (const wchar_t* c = serviceName; c && *c && name.size() + 1 < RF_RECORD_TEXT_CHARS; ++c)
        name.push_back(bt_wchar(*c));
    name.push_back(0);
    if (e_.addServiceRecord(serviceClass, serverChannel_, name.data(), nullptr, nullptr, &record_) !=
        BT_STATUS_SUCCESS) {
        record_ = 0;
        return false;
    }
    return true;
}

bool Listener::start(uint16_t serviceClass, const wchar_t* serviceName)
{
    // a user is refused at once while the stack is not started in this process; once it is,
    // the count taken here keeps it up as long as the listener lives
    if (e_.registerUser(ListenerEventArrived, &user_) != BT_STATUS_SUCCESS) {
        user_ = 0;
        return false;
    }
    started_ = e_.startup() == BT_STATUS_SUCCESS;
    {
        // before the server channel exists, so no event of it can pass unseen
        std::lock_guard<std::mutex> guard(g_listenersLock);
        g_listeners[user_] = this;
    }
    uint32_t inOut = 0;
    if (e_.registerServerChannelEx(user_, 0, 0, 0, &inOut, &serverChannel_, 0, 0) != BT_STATUS_SUCCESS) {
        serverChannel_ = 0;
        return false;
    }
    if (serviceClass && !publish(serviceClass, serviceName))
        return false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

} // namespace

std::unique_ptr<Link> ConnectRfcomm(uint32_t deviceHandle, const uint8_t* query, size_t queryLength)
{
    const Exports* e = TheExports();
    if (!e) {
        AppDebugTraceAltA("OBEX: BtCoreApi.dll or its RFCOMM exports are missing\n");
        return nullptr;
    }
    // counted: the stack stays up while the link lives, whoever else uses it
    if (e->startup() != BT_STATUS_SUCCESS)
        return nullptr;
    e->bindToAcl(deviceHandle);
    const uint8_t serverChannel = FindChannel(*e, deviceHandle, query, queryLength);
    uint8_t user = 0;
    if (!serverChannel || e->registerUser(RfcommEventArrived, &user) != BT_STATUS_SUCCESS) {
        AppDebugTraceAltA("OBEX: device %u offers no channel for the service asked\n", deviceHandle);
        e->cleanup();
        return nullptr;
    }
    auto link = std::make_unique<RfcommLink>(*e, user);
    if (!link->open(deviceHandle, serverChannel)) {
        AppDebugTraceAltA("OBEX: RFCOMM channel %u of device %u did not open\n", serverChannel, deviceHandle);
        return nullptr;
    }
    return link;
}

std::unique_ptr<Link> ConnectRfcommTo(const uint8_t address[6], const uint8_t* query, size_t queryLength)
{
    const Exports* e = TheExports();
    if (!e)
        return nullptr;
    _BD_ADDR device{};
    static_assert(sizeof device == 6, "a device address is six bytes");
    std::memcpy(&device, address, 6);
    uint32_t handle = 0;
    // the device database answers only while the stack is up (counted)
    if (e->startup() != BT_STATUS_SUCCESS)
        return nullptr;
    // 33: the database knows the device already, and gives its handle
    const BtStatus added = e->addDevice(&device, 0, &handle);
    std::unique_ptr<Link> link;
    if (added == BT_STATUS_SUCCESS || added == 33)
        link = ConnectRfcomm(handle, query, queryLength);
    e->cleanup();
    return link;
}

bool IncomingPeerAddress(const Link& link, uint8_t address[6])
{
    const auto* incoming = dynamic_cast<const IncomingLink*>(&link);
    return incoming && incoming->remoteAddress(address);
}

std::unique_ptr<RfcommListener> ListenRfcomm(uint16_t serviceClass, const wchar_t* serviceName,
                                             RfcommListener::AcceptSink onAccept)
{
    const Exports* e = TheExports();
    if (!e) {
        AppDebugTraceAltA("OBEX: BtCoreApi.dll or its RFCOMM exports are missing\n");
        return nullptr;
    }
    auto listener = std::make_unique<Listener>(*e, std::move(onAccept));
    if (!listener->start(serviceClass, serviceName)) {
        AppDebugTraceAltA("OBEX: no RFCOMM server channel for service class 0x%04X\n", serviceClass);
        return nullptr;
    }
    return listener;
}

} // namespace obex

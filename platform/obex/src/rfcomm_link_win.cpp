#include "obex/rfcomm_link.h"

#include "bt_records.h"
#include "bt_rfcomm_layout.h"
#include "byte_layout.h"
#include "btcoreapi/app_debug.h"
#include "btcoreapi/bt_ddb.h"
#include "btcoreapi/bt_rfcomm.h"
#include "btcoreapi/bt_sdp.h"
#include "stack_pipe.h"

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
    // a server channel of this machine
    BtStatus (*registerServerChannelEx)(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t*, uint8_t*, uint32_t, uint8_t);
    BtStatus (*addServiceRecord)(uint32_t, uint32_t, const bt_wchar*, const bt_wchar*, const bt_wchar*, uint32_t*);
    BtStatus (*deregisterService)(uint8_t, uint32_t);
    BtStatus (*acceptChannel)(uint8_t);
    BtStatus (*rejectChannel)(uint8_t);
    BtStatus (*remoteDevice)(uint8_t, _BD_ADDR*);
    // a record of the caller's attributes
    BtStatus (*sdpCreateRecord)(uint32_t*);
    BtStatus (*sdpAddAttribute)(uint32_t, uint32_t, const uint8_t*);
    BtStatus (*sdpCommitRecord)(uint32_t);
    BtStatus (*sdpDeleteRecord)(uint32_t);
    // the stack's presence: its loss ends every channel
    BtStatus (*registerCallback)(WbtmeCallback, WbtmeRegistration**);
    BtStatus (*unregisterCallback)(WbtmeRegistration*);
    BtStatus (*setEventMask)(WbtmeRegistration*, uint32_t);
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
               Bind(m, "BTRF_AddServiceRecord", e.addServiceRecord) &&
               Bind(m, "BTRF_DeregisterService", e.deregisterService) &&
               Bind(m, "BTRF_AcceptChannel", e.acceptChannel) && Bind(m, "BTRF_RejectChannel", e.rejectChannel) &&
               Bind(m, "BTRF_RemoteDevice", e.remoteDevice) && Bind(m, "SDPCreateRecord", e.sdpCreateRecord) &&
               Bind(m, "SDPAddAttribute", e.sdpAddAttribute) && Bind(m, "SDPCommitRecord", e.sdpCommitRecord) &&
               Bind(m, "SDPDeleteRecord", e.sdpDeleteRecord) &&
               Bind(m, "WBTME_RegisterCallback", e.registerCallback) &&
               Bind(m, "WBTME_UnregisterCallback", e.unregisterCallback) &&
               Bind(m, "WBTME_SetEventMask", e.setEventMask);
    }();
    return bound ? &e : nullptr;
}

void StackPresenceChanged(const uint8_t* event, uint32_t);

// A registration for the stack's presence indications while a link or listener lives: when
// the stack device goes away (its service ended, the adapter pulled) no channel of it reports
// its end, so StackPresenceChanged ends them all.
class PresenceWatch {
public:
    explicit PresenceWatch(const Exports& e) : e_(e)
    {
        if (e_.registerCallback(StackPresenceChanged, &registration_) != BT_STATUS_SUCCESS)
            registration_ = nullptr;
        else if (e_.setEventMask(registration_, BTME_MASK_PRESENCE) != BT_STATUS_SUCCESS)
            reset();
    }
    ~PresenceWatch() { reset(); }
    PresenceWatch(const PresenceWatch&) = delete;
    PresenceWatch& operator=(const PresenceWatch&) = delete;
    void reset()
    {
        if (registration_)
            e_.unregisterCallback(registration_);
        registration_ = nullptr;
    }

private:
    const Exports& e_;
    WbtmeRegistration* registration_ = nullptr;
};

class RfcommLink;

// The callbacks carry no context but the user: each outgoing link is a user of its own, so a
// process may hold several at once (a printing sender's job and status channels).
std::mutex g_lock;
std::condition_variable g_changed;
std::map<uint8_t, RfcommLink*> g_links; // by user, under g_lock
std::mutex g_queryLock; // one SDP query at a time: its answer comes to SdpResult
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
    std::lock_guard<std::mutex> one(g_queryLock);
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
    RfcommLink(const Exports& e, uint8_t user) : e_(e), user_(user), presence_(e) {}
    ~RfcommLink() override
    {
        close();
        e_.deregisterUser(user_);
        presence_.reset();
        e_.cleanup();
    }

    // Waits for the channel's open event.
    bool open(uint32_t device, uint8_t serverChannel)
    {
        std::unique_lock<std::mutex> lock(g_lock);
        g_links[user_] = this;
        lock.unlock();
        const BtStatus status = e_.openClientChannelEx(user_, device, serverChannel, 0, 0, 0, &channel_, 0, 0);
        lock.lock();
        if (status == BT_STATUS_PENDING)
            g_changed.wait_for(lock, std::chrono::seconds(10), [this] { return answered_; });
        if (!open_)
            forget();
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
            if (!forget())
                return;
        }
        e_.closeChannel(channel_);
    }

    // On BtCoreApi's event thread, under g_lock.
    void event(const uint8_t* e, std::unique_lock<std::mutex>& lock)
    {
        const uint8_t code = e[CB_CODE];
        if (code == RFEVENT_OPEN && !answered_) {
            answered_ = true;
            open_ = (e[CB_STATUS] | e[CB_STATUS + 1] << 8) == BT_STATUS_SUCCESS;
            g_changed.notify_all();
        } else if (code == RFEVENT_DATA && data_) {
            const size_t length = std::min<size_t>(size_t(e[CB_LENGTH] | e[CB_LENGTH + 1] << 8), RF_INLINE_MAX);
            DataSink sink = data_;
            lock.unlock();
            sink(e + CB_DATA, length);
            lock.lock();
        } else if (code == RFEVENT_CLOSED) {
            lost(lock);
        }
    }

    // Under g_lock: the channel is gone; its session hears it once.
    void lost(std::unique_lock<std::mutex>& lock)
    {
        forget();
        ClosedSink sink = closed_;
        lock.unlock();
        if (sink)
            sink();
        lock.lock();
    }

private:
    // Under g_lock: no further event reaches this link; false when none did.
    bool forget()
    {
        auto found = g_links.find(user_);
        if (found == g_links.end() || found->second != this)
            return false;
        g_links.erase(found);
        return true;
    }

    const Exports& e_;
    uint8_t user_;
    uint8_t channel_ = 0;
    bool answered_ = false;
    bool open_ = false;
    DataSink data_;
    ClosedSink closed_;
    PresenceWatch presence_;
};

void RfcommEventArrived(uint8_t* event)
{
    std::unique_lock<std::mutex> lock(g_lock);
    auto found = g_links.find(event[CB_USER]);
    if (found != g_links.end())
        found->second->event(event, lock);
}

// The server side: the listeners of the process, each a user of its own (the callback carries
// no context but the user) with its channels by number.
std::mutex g_serverLock;
struct ListenerState;
std::map<uint8_t, std::shared_ptr<ListenerState>> g_listeners; // by user, under g_serverLock

// A channel a device opened: what arrived for it, queued by BtCoreApi's event thread for the
// link's reader thread, so a session never holds up the stack's events and never runs inside
// the call that sets its sinks.
struct ChannelState {
    explicit ChannelState(uint8_t id) : id(id) {}
    const uint8_t id;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<obex::Bytes> received;
    bool remoteClosed = false; // the device closed it, or the listener went
    bool closing = false;      // this side closed it
    bool open() { std::lock_guard<std::mutex> guard(lock); return !remoteClosed && !closing; }
};

class ServerChannelLink : public obex::Link {
public:
    ServerChannelLink(const Exports& e, std::shared_ptr<ChannelState> channel) : e_(e), channel_(std::move(channel)) {}
    ~ServerChannelLink() override
    {
        stop();
        if (reader_.joinable())
            reader_.detach(); // destroyed from inside its own sink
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
        if (!channel_->open() || e_.remoteDevice(channel_->id, &device) != BT_STATUS_SUCCESS)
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
    void stop() override
    {
        close();
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
            reader_.join();
    }

private:
    void readLoop()
    {
        for (;;) {
            obex::Bytes bytes;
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
    std::shared_ptr<ChannelState> channel_;
    std::mutex sinkLock_;
    DataSink data_;
    ClosedSink closed_;
    std::thread reader_;
};

// What the stack's events for one listener's user reach. BtCoreApi's event thread holds it
// while it handles an event, so the listener may go meanwhile.
struct ListenerState {
    ListenerState(const Exports& e, RfcommListener::AcceptSink onAccept) : e(e), onAccept(std::move(onAccept)) {}
    const Exports& e;
    const RfcommListener::AcceptSink onAccept;
    // under g_serverLock
    uint8_t accepting = 0;
    std::map<uint8_t, std::shared_ptr<ChannelState>> channels;

    // On BtCoreApi's event thread, under g_serverLock.
    void event(const uint8_t* ev, std::unique_lock<std::mutex>& lock)
    {
        const uint8_t code = ev[CB_CODE];
        const uint8_t channel = ev[CB_CHANNEL];
        if (code == RFEVENT_OPEN_IND) {
            // one device at a time through this channel
            bool busy = accepting != 0;
            for (const auto& entry : channels)
                busy = busy || entry.second->open();
            if (!busy)
                accepting = channel;
            lock.unlock();
            if (busy)
                e.rejectChannel(channel);
            else
                e.acceptChannel(channel);
            lock.lock();
            return;
        }
        if (code == RFEVENT_OPEN && channel == accepting) {
            accepting = 0;
            if ((ev[CB_STATUS] | ev[CB_STATUS + 1] << 8) != BT_STATUS_SUCCESS)
                return;
            auto state = std::make_shared<ChannelState>(channel);
            channels[channel] = state;
            auto link = std::make_unique<ServerChannelLink>(e, state);
            AcceptSink sink = onAccept;
            // the session starts away from the stack's event thread, which it must not hold up
            std::thread([sink, raw = link.release()] { sink(std::unique_ptr<obex::Link>(raw)); }).detach();
            return;
        }
        channelEvent(code, channel, ev);
    }

private:
    using AcceptSink = RfcommListener::AcceptSink;

    // What arrived for an accepted channel.
    void channelEvent(uint8_t code, uint8_t id, const uint8_t* ev)
    {
        auto found = channels.find(id);
        if (found == channels.end())
            return;
        std::shared_ptr<ChannelState> channel = found->second;
        std::lock_guard<std::mutex> guard(channel->lock);
        if (code == RFEVENT_DATA) {
            const size_t length = std::min<size_t>(size_t(ev[CB_LENGTH] | ev[CB_LENGTH + 1] << 8), RF_INLINE_MAX);
            if (!channel->closing)
                channel->received.emplace_back(ev + CB_DATA, ev + CB_DATA + length);
        } else if (code == RFEVENT_CLOSED) {
            channel->remoteClosed = true;
            channels.erase(found);
        }
        channel->changed.notify_all();
    }
};

void ServerEventArrived(uint8_t* event)
{
    std::unique_lock<std::mutex> lock(g_serverLock);
    auto found = g_listeners.find(event[CB_USER]);
    if (found == g_listeners.end())
        return;
    std::shared_ptr<ListenerState> state = found->second;
    state->event(event, lock);
    lock.unlock(); // a listener gone meanwhile ends here, its sink's captures with it
}

class RfcommServerListener : public RfcommListener {
public:
    RfcommServerListener(const Exports& e, AcceptSink onAccept)
        : e_(e), state_(std::make_shared<ListenerState>(e, std::move(onAccept))), presence_(e)
    {
    }
    ~RfcommServerListener() override
    {
        std::map<uint8_t, std::shared_ptr<ChannelState>> channels;
        {
            std::lock_guard<std::mutex> guard(g_serverLock);
            auto found = g_listeners.find(user_);
            if (found != g_listeners.end() && found->second == state_)
                g_listeners.erase(found);
            channels.swap(state_->channels);
        }
        withdrawRecord();
        if (server_)
            e_.deregisterService(user_, server_);
        if (user_)
            e_.deregisterUser(user_);
        presence_.reset();
        // the links still in use learn that their channels are gone
        for (auto& channel : channels) {
            std::lock_guard<std::mutex> guard(channel.second->lock);
            channel.second->remoteClosed = true;
            channel.second->changed.notify_all();
        }
        e_.cleanup();
    }
    uint8_t serverChannel() const override { return server_; }

    bool publish(uint16_t serviceClass, const char* serviceName) override
    {
        if (published_ || !server_ || !serviceClass)
            return false;
        std::vector<bt_wchar> name;
        if (serviceName)
            name.assign(serviceName, serviceName + std::strlen(serviceName));
        name.push_back(0);
        uint32_t record = 0;
        if (e_.addServiceRecord(serviceClass, server_, name.data(), nullptr, nullptr, &record) != BT_STATUS_SUCCESS)
            return false;
        record_ = record;
        published_ = simpleRecord_ = true;
        return true;
    }

    bool publishRecord(const Attributes& attributes) override
    {
        if (simpleRecord_ || !server_)
            return false;
        withdrawRecord(); // the one published this way before
        uint32_t handle = 0;
        if (e_.sdpCreateRecord(&handle) != BT_STATUS_SUCCESS)
            return false;
        bool added = true;
        for (const auto& attribute : attributes)
            added = added && !attribute.second.empty() && attribute.second.size() <= 0xFFFF &&
                    e_.sdpAddAttribute(handle, uint32_t(attribute.second.size()) << 16 | attribute.first,
                                       attribute.second.data()) == BT_STATUS_SUCCESS;
        if (!added || e_.sdpCommitRecord(handle) != BT_STATUS_SUCCESS) {
            e_.sdpDeleteRecord(handle);
            return false;
        }
        record_ = handle;
        published_ = true;
        return true;
    }

    bool start(uint16_t serviceClass, const char* serviceName)
    {
        if (e_.registerUser(ServerEventArrived, &user_) != BT_STATUS_SUCCESS) {
            user_ = 0;
            return false;
        }
        {
            // before the server channel exists, so no event of it passes unseen
            std::lock_guard<std::mutex> guard(g_serverLock);
            g_listeners[user_] = state_;
        }
        uint32_t inOut = 0;
        if (e_.registerServerChannelEx(user_, 0, 0, 0, &inOut, &server_, 0, 0) != BT_STATUS_SUCCESS || !server_) {
            server_ = 0;
            return false;
        }
        return !serviceClass || publish(serviceClass, serviceName);
    }

private:
    // Gives the stack back the record this listener published, whichever way: the library
    // notes each record with its session until it is given back, and a stack that keeps
    // records apart from their channel would advertise it for good.
    void withdrawRecord()
    {
        if (published_)
            e_.sdpDeleteRecord(record_);
        published_ = simpleRecord_ = false;
        record_ = 0;
    }

    const Exports& e_;
    std::shared_ptr<ListenerState> state_;
    uint8_t user_ = 0;
    uint8_t server_ = 0;
    bool published_ = false;    // record_ names a record of this listener
    bool simpleRecord_ = false; // published by publish (class and name), not by publishRecord
    uint32_t record_ = 0;
    PresenceWatch presence_;
};

void StackPresenceChanged(const uint8_t* event, uint32_t)
{
    constexpr size_t payload = BtCoreEventRecord::kPayload;
    if (event[STACK_EVENT_CODE - payload] != STACK_EVENT_PRESENCE ||
        bytes::ReadLE32(event + STACK_PRESENCE_FLAG - payload) != 1)
        return;
    AppDebugTraceAltA("OBEX: the stack went away; its channels end\n");
    {
        std::unique_lock<std::mutex> lock(g_lock);
        while (!g_links.empty())
            g_links.begin()->second->lost(lock);
    }
    std::lock_guard<std::mutex> guard(g_serverLock);
    for (auto& listener : g_listeners) {
        for (auto& channel : listener.second->channels) {
            std::lock_guard<std::mutex> held(channel.second->lock);
            channel.second->remoteClosed = true;
            channel.second->changed.notify_all();
        }
        listener.second->channels.clear();
    }
}

} // namespace

std::unique_ptr<RfcommListener> ListenRfcomm(uint16_t serviceClass, const char* serviceName,
                                             RfcommListener::AcceptSink onAccept)
{
    const Exports* e = TheExports();
    if (!e)
        return nullptr;
    // only where the stack stand-in serves its pipe now: starting a stack that is not there
    // takes a while, and a server must start at once without one
    if (!WaitNamedPipeW(stackpipe::PipeName().c_str(), 1) && GetLastError() != ERROR_SEM_TIMEOUT)
        return nullptr;
    // counted: the stack stays up while the listener lives
    if (e->startup() != BT_STATUS_SUCCESS)
        return nullptr;
    auto listener = std::make_unique<RfcommServerListener>(*e, std::move(onAccept));
    if (!listener->start(serviceClass, serviceName)) {
        AppDebugTraceAltA("OBEX: no server channel for service class 0x%04x\n", serviceClass);
        return nullptr;
    }
    return listener;
}

bool IncomingPeerAddress(const Link& link, uint8_t address[6])
{
    const auto* incoming = dynamic_cast<const ServerChannelLink*>(&link);
    return incoming && incoming->remoteAddress(address);
}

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

} // namespace obex

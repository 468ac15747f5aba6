#include "obex/rfcomm_link.h"

#include "app_debug.h"
#include "bt_ddb.h"
#include "bt_rfcomm.h"
#include "bt_sdp.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <mutex>

namespace obex {

namespace {

enum : uint8_t { RF_OPENED = 1, RF_CLOSED = 2, RF_DATA = 5 };
// offsets in what the RFCOMM callback is given (record offset 4)
enum : size_t { CB_CODE = 0, CB_STATUS = 2, CB_LENGTH = 8, CB_DATA = 12 };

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
               Bind(m, "BTDDB_AddDevice", e.addDevice);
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

} // namespace obex

// The server side of the stand-in: the server event layer on each accepted connection (one
// at a time), its events handed to the registered callback, with the header accessors and
// answers the callback uses; bodies stream between the link and the store's file.

#include "obex_store.h"
#include "standin_profile.h"

#include "btcoreapi/app_debug.h"
#include "file_names.h"
#include "obex/server_events.h"
#include "obex/posting_link.h"
#include "obex/rfcomm_link.h"
#include "obex/tcp_link.h"
#include "obex/worker.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace obexfile {

namespace {

// the engine's server events go to the callback as they are
static_assert(int(OBSE_TP_CONNECTED) == obex::SE_CONNECTED && int(OBSE_TP_DISCONNECTED) == obex::SE_DISCONNECTED &&
              int(OBSE_ABORTED) == obex::SE_ABORTED && int(OBSE_COMPLETE) == obex::SE_COMPLETE &&
              int(OBSE_PUT_START) == obex::SE_PUT_START && int(OBSE_GET_START) == obex::SE_GET_START &&
              int(OBSE_SET_PATH_START) == obex::SE_SETPATH_START && int(OBSE_CONNECT_START) == obex::SE_CONNECT_START &&
              int(OBSE_DISCONNECT_START) == obex::SE_DISCONNECT_START && int(OBSE_ABORT_START) == obex::SE_ABORT_START &&
              int(OBSE_HEADER_RX) == obex::SE_HEADER && int(OBSE_OBJECT_REQUEST) == obex::SE_OBJECT_REQUEST &&
              int(OBSE_DELETE_REQUEST) == obex::SE_DELETE_REQUEST && int(OBSE_PRECOMPLETE) == obex::SE_PRECOMPLETE &&
              int(OBSE_RESPONSE_DUE) == obex::SE_RESPONSE_DUE && int(OBSE_LINK_LOST) > obex::SE_RESPONSE_DUE,
              "the library's server events are the engine's");

class StoreObject : public obex::ServerObject {
public:
    explicit StoreObject(ObStore store) : store_(store) {}
    bool write(const uint8_t* data, size_t size) override
    {
        if (ReceiveBody(store_, data, size) != BodyWrite::Stored)
            return false;
        ReportProgress(store_, uint32_t(size));
        return true;
    }
    size_t read(uint8_t* buffer, size_t max) override
    {
        size_t n = SendBody(store_, buffer, max);
        ReportProgress(store_, uint32_t(n));
        return n;
    }

private:
    ObStore store_;
};

struct Connection {
    std::unique_ptr<obex::Link> link;
    std::unique_ptr<obex::ServerEvents> events;
    bool lossReported = false; // OBSE_LINK_LOST went to the callback

    // Never under the server's lock: the link's thread may be waiting for it.
    ~Connection()
    {
        // the link's own threads end first, so none is inside the session when it goes
        if (link)
            link->stop();
        events.reset();
    }
};

// Tells the server at once, on the link's own thread, that the link has gone, then hands the
// closing on.
class LossReportingLink : public obex::Link {
public:
    LossReportingLink(std::unique_ptr<obex::Link> inner, std::function<void()> onLoss)
        : inner_(std::move(inner)), onLoss_(std::move(onLoss))
    {
    }
    void setSinks(DataSink data, ClosedSink closed) override
    {
        if (!data) {
            inner_->setSinks(nullptr, nullptr);
            return;
        }
        auto onLoss = onLoss_;
        inner_->setSinks(std::move(data), [onLoss, closed] {
            onLoss();
            if (closed)
                closed();
        });
    }
    bool send(const obex::Bytes& bytes) override { return inner_->send(bytes); }
    void close() override { inner_->close(); }
    void stop() override { inner_->stop(); }

private:
    std::unique_ptr<obex::Link> inner_;
    std::function<void()> onLoss_;
};

class Server : public obex::ServerEvents::Listener {
public:
    std::mutex lock;
    std::condition_variable gone; // the connection ended or the server stopped
    ObServerEventCallback callback = nullptr;
    obex::Bytes target;
    std::unique_ptr<obex::TcpListener> listener;
    std::unique_ptr<obex::RfcommListener> rfcomm;
    std::shared_ptr<Connection> current;
    // the device at the far end of the current RFCOMM connection (zero over TCP, and once it
    // has gone)
    uint8_t peer[6] = {};
    // the start of a PUT or GET being told and the thread telling it: a store made there is
    // that request's (BindToServerRequest)
    struct Beginning {
        std::thread::id thread;
        std::weak_ptr<Connection> connection;
        uint32_t request = 0;
    } beginning;
    // connections that ended; they go when the next client comes, outside the lock
    std::vector<std::shared_ptr<Connection>> ended;
    // threads inside the callback; OBEX_ServerDeinit returns only when no other one is
    std::vector<std::thread::id> calling;
    // the header of the event being handled, as the accessors give it
    obex::Header header;
    std::vector<uint8_t> headerBuffer;
    // the library's server thread, when the profile asks for one, and its lock
    obex::Worker worker;
    std::recursive_mutex threadLock;

    std::shared_ptr<Connection> Current()
    {
        std::lock_guard<std::mutex> guard(lock);
        return current;
    }

    // Calls the callback, counted as inside it; false when there is none.
    bool Call(ObServerEventCallback sink, uint8_t event)
    {
        if (!sink)
            return false;
        const std::thread::id self = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> guard(lock);
            calling.push_back(self);
        }
        sink(event);
        std::lock_guard<std::mutex> guard(lock);
        calling.erase(std::find(calling.begin(), calling.end(), self));
        gone.notify_all();
        return true;
    }

    void onServerEvent(obex::ServerEvents& events, uint8_t event) override
    {
        ObServerEventCallback sink;
        {
            std::lock_guard<std::mutex> guard(lock);
            // only the connection being served reaches the callback; one dropped by
            // OBEX_ServerDeinit is heard no more
            if (!current || current->events.get() != &events)
                return;
            sink = callback;
            if (event == obex::SE_HEADER) {
                header = events.header();
                headerBuffer = HostOrder(header);
            }
            if (event == obex::SE_PUT_START || event == obex::SE_GET_START)
                beginning = {std::this_thread::get_id(), current, events.request()};
        }
        Call(sink, event);
        // the next client is taken only once the callback has heard this one go, so it never
        // hears of one connection's end after the next one began
        std::lock_guard<std::mutex> guard(lock);
        if (beginning.thread == std::this_thread::get_id())
            beginning = {};
        if (event == obex::SE_DISCONNECTED && current && current->events.get() == &events) {
            ended.push_back(std::move(current));
            current.reset();
            std::memset(peer, 0, 6);
            gone.notify_all();
        }
    }

    void Accept(std::unique_ptr<obex::Link> link)
    {
        // asked of the stack while the channel is open
        uint8_t address[6] = {};
        obex::IncomingPeerAddress(*link, address);
        auto connection = std::make_shared<Connection>();
        std::vector<std::shared_ptr<Connection>> finished;
        {
            // one client at a time: the next waits for the one before to go; none is served
            // while the server is not running
            std::unique_lock<std::mutex> guard(lock);
            gone.wait(guard, [this] { return !current || !callback; });
            if (!callback)
                return; // the link goes unserved
            finished.swap(ended);
            if (Profile().serverThread) {
                std::weak_ptr<Connection> weak = connection;
                auto reporting = std::make_unique<LossReportingLink>(std::move(link), [this, weak] { ReportLoss(weak); });
                link = std::make_unique<obex::PostingLink>(std::move(reporting), worker, threadLock);
            }
            connection->link = std::move(link);
            std::memcpy(peer, address, 6);
            connection->events = std::make_unique<obex::ServerEvents>(*connection->link, *this,
                                                                       target.empty() ? nullptr : target.data());
            current = connection;
        }
        finished.clear(); // waits for their threads, which may need the lock
        connection->events->start();
    }

    // The link of this connection has gone: the callback hears it now, even while one of its
    // events waits on the server thread.
    void ReportLoss(const std::weak_ptr<Connection>& weak)
    {
        ObServerEventCallback sink;
        {
            std::lock_guard<std::mutex> guard(lock);
            auto connection = weak.lock();
            if (!connection || connection != current || connection->lossReported)
                return;
            connection->lossReported = true;
            sink = callback;
        }
        Call(sink, OBSE_LINK_LOST);
    }

    // Closes the client's link; the connection object stays until the next client.
    void Drop()
    {
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard<std::mutex> guard(lock);
            connection = std::move(current);
            if (connection)
                ended.push_back(connection);
            std::memset(peer, 0, 6);
            gone.notify_all();
        }
        if (connection)
            connection->link->close();
    }
};

Server& TheServer()
{
    static Server* server = new Server; // lives as long as the process: link threads may outlast unloading
    return *server;
}

obex::ServerEvents* Events()
{
    auto connection = TheServer().Current();
    return connection ? connection->events.get() : nullptr;
}

// Runs `step` under the session of the request `store` was made for, while that request is
// the one under way and waits for its answer; false when the store is no request's (a
// client's), or its request has ended. No lock of the server is held over the step.
bool WhileStoresRequestWaits(ObStore store, const std::function<void(obex::ServerEvents&, uint8_t awaiting)>& step)
{
    std::shared_ptr<StoreState> state = Hold(store);
    if (!state || !state->isServers)
        return false;
    std::shared_ptr<void> bound = state->serverConnection.lock();
    std::shared_ptr<Connection> connection = TheServer().Current();
    if (!bound || !connection || bound.get() != static_cast<void*>(connection.get()))
        return false;
    obex::ServerEvents& events = *connection->events;
    return events.whileWaiting(state->serverRequest, [&](uint8_t awaiting) { step(events, awaiting); });
}

} // namespace

void BindToServerRequest(StoreState& state)
{
    Server& s = TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<Connection> connection = s.beginning.connection.lock();
    if (s.beginning.thread != std::this_thread::get_id() || !connection)
        return;
    state.serverConnection = connection;
    state.serverRequest = s.beginning.request;
    state.isServers = true;
}

void NoteStoreFailure(ObStore store, uint8_t code)
{
    WhileStoresRequestWaits(store, [&](obex::ServerEvents& events, uint8_t awaiting) {
        if (awaiting == obex::SE_OBJECT_REQUEST)
            events.refuse(code);
    });
}

uint8_t DeleteRequested(ObStore store)
{
    uint8_t code = obex::RSP_NOT_FOUND;
    WhileStoresRequestWaits(store, [&](obex::ServerEvents& events, uint8_t awaiting) {
        if (awaiting != obex::SE_DELETE_REQUEST)
            return;
        std::wstring name = NameOf(store);
        if (!names::IsPlainFileName(name)) {
            code = obex::RSP_BAD_REQUEST;
            return;
        }
        std::wstring path = CurrentFolder();
        if (!path.empty() && path.back() != L'\\')
            path += L'\\';
        path += name;
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // only a name with nothing behind it is not found; one that cannot be looked at
            // (denied, unreachable, unresolved) may still be there
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                code = obex::RSP_FORBIDDEN;
            return;
        }
        // a folder goes only when it is empty
        bool gone = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
        if (!gone) {
            code = obex::RSP_FORBIDDEN;
            return;
        }
        events.accept(nullptr);
        code = OBSTORE_OK;
    });
    return code;
}

} // namespace obexfile

using namespace obexfile;

extern "C" {

int OBEX_ServerInit(uint32_t, ObServerEventCallback callback, void*, uint32_t)
{
    Server& s = TheServer();
    if (!callback)
        return OB_STATUS_FAILED;
    if (Profile().serverThread)
        s.worker.start();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.callback = callback;
    }
    // devices reach it over RFCOMM when the stack is there
    if (Profile().serverClass && !s.rfcomm)
        s.rfcomm = obex::ListenRfcomm(Profile().serverClass, Profile().serverName,
                                      [&s](std::unique_ptr<obex::Link> link) { s.Accept(std::move(link)); });
    return OB_STATUS_SUCCESS;
}

int OBEX_ServerDeinit()
{
    Server& s = TheServer();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.callback = nullptr;
        s.gone.notify_all();
    }
    s.rfcomm.reset();
    s.Drop();
    {
        // once this returns the callback is never called again, so its owner may go; a call
        // from inside the callback waits for the other threads only
        std::unique_lock<std::mutex> guard(s.lock);
        const std::thread::id self = std::this_thread::get_id();
        s.gone.wait(guard, [&] {
            return std::all_of(s.calling.begin(), s.calling.end(), [&](std::thread::id t) { return t == self; });
        });
    }
    // what the server thread still holds runs out before the library may go
    if (Profile().serverThread)
        s.worker.stop();
    return OB_STATUS_SUCCESS;
}

int OBEX_ServerRegisterTarget(const uint8_t* target, uint32_t length)
{
    if (!target || length != 16)
        return OB_STATUS_FAILED;
    Server& s = TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    s.target.assign(target, target + 16);
    return OB_STATUS_SUCCESS;
}

int OBEX_ServerDeregisterTarget(const uint8_t* target, uint32_t length)
{
    Server& s = TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!target || length != 16 || s.target != obex::Bytes(target, target + 16))
        return OB_STATUS_FAILED;
    s.target.clear();
    return OB_STATUS_SUCCESS;
}

const uint8_t* OBEX_ServerGetBdAddr(void*)
{
    // the caller's own copy: the next connection does not change what it reads
    thread_local uint8_t address[6];
    Server& s = TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memcpy(address, s.peer, 6);
    return address;
}

void OBEX_ServerAbort(uint8_t code)
{
    if (obex::ServerEvents* events = Events())
        events->refuse(code);
}

void OBEX_ServerAccept(ObStore store)
{
    // only the request the store was made for, and only while it waits: a late answer naming
    // an ended request's store reaches no other
    WhileStoresRequestWaits(store, [&](obex::ServerEvents& events, uint8_t) {
        events.accept(std::make_shared<StoreObject>(store));
    });
}

uint8_t OBEX_ServerGetPathFlags()
{
    obex::ServerEvents* events = Events();
    return events ? events->pathFlags() : 0;
}

void OBEX_ServerSendResponse()
{
    if (obex::ServerEvents* events = Events())
        events->sendResponse();
}

void OBEX_ServerNoteObjectLength(uint32_t length)
{
    AppDebugTraceAltA("%s: object length %u\n", Profile().traceName, length);
}

int OBEXH_ServerBuild4Byte(uint8_t id, uint32_t value)
{
    obex::ServerEvents* events = Events();
    if (!events)
        return OB_STATUS_FAILED;
    events->addHeader(obex::Header::Four(id, value));
    return OB_STATUS_SUCCESS;
}

int OBEXH_ServerBuildUnicode(uint8_t id, const void* data, uint32_t bytes)
{
    obex::ServerEvents* events = Events();
    if (!events)
        return OB_STATUS_FAILED;
    events->addHeader(obex::Header::ByteSeq(id, data, data ? bytes : 0));
    return OB_STATUS_SUCCESS;
}

uint8_t OBEXH_ServerGetHeaderType() { return TheServer().header.id; }
uint32_t OBEXH_ServerGetHeader4Byte() { return TheServer().header.number; }
uint16_t OBEXH_ServerGetHeaderAvailLen() { return uint16_t(TheServer().headerBuffer.size()); }
uint16_t OBEXH_ServerGetTotalHeaderLen() { return uint16_t(TheServer().headerBuffer.size()); }
const uint8_t* OBEXH_ServerGetHeaderBuff()
{
    Server& s = TheServer();
    return s.headerBuffer.empty() ? nullptr : s.headerBuffer.data();
}

uint32_t ObexStandIn_ServeTcp(uint32_t port)
{
    Server& s = TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.listener)
        s.listener = obex::ListenTcpLoopback(uint16_t(port), [&s](std::unique_ptr<obex::Link> link) { s.Accept(std::move(link)); });
    return s.listener ? s.listener->port() : 0;
}

} // extern "C"

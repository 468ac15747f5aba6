// The server side of the stand-in: the server event layer on each accepted connection (one
// at a time), its events handed to the registered callback, with the header accessors and
// answers the callback uses; bodies stream between the link and the store's file. Clients
// come over RFCOMM (an OBEX File Transfer server channel and record, from OBEX_ServerInit to
// OBEX_ServerDeinit, when the process has started the stack) and, when asked, over TCP on
// the loopback interface.

#include "obex_store.h"

#include "app_debug.h"
#include "file_names.h"
#include "obex/rfcomm_link.h"
#include "obex/server_events.h"
#include "obex/tcp_link.h"

#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace obexfile {

namespace {

class StoreObject : public obex::ServerObject {
public:
    explicit StoreObject(ObStore store) : store_(store) {}
    bool write(const uint8_t* data, size_t size) override
    {
        StoreState* state = StateOf(store_);
        if (!state || !state->file || fwrite(data, 1, size, state->file) != size)
            return false;
        ReportProgress(store_, uint32_t(size));
        return true;
    }
    size_t read(uint8_t* buffer, size_t max) override
    {
        StoreState* state = StateOf(store_);
        if (!state || !state->file)
            return 0;
        size_t n = fread(buffer, 1, max, state->file);
        ReportProgress(store_, uint32_t(n));
        return n;
    }

private:
    ObStore store_;
};

struct Connection {
    std::unique_ptr<obex::Link> link;
    std::unique_ptr<obex::ServerEvents> events;
    bool ended = false;
};

enum : uint16_t { FILE_TRANSFER_CLASS = 0x1106 };

class Server : public obex::ServerEvents::Listener {
public:
    std::mutex lock;
    std::condition_variable gone; // the connection ended or the server stopped
    ObServerEventCallback callback = nullptr;
    obex::Bytes target;
    std::unique_ptr<obex::TcpListener> listener;
    std::unique_ptr<obex::RfcommListener> rfcomm;
    std::shared_ptr<Connection> current;
    // connections that ended; they go once no thread of theirs can still be inside them
    std::vector<std::shared_ptr<Connection>> ended;
    // the header of the event being handled, as the accessors give it
    obex::Header header;
    std::vector<uint8_t> headerBuffer;

    std::shared_ptr<Connection> Current()
    {
        std::lock_guard<std::mutex> guard(lock);
        return current;
    }

    void onServerEvent(obex::ServerEvents& events, uint8_t event) override
    {
        ObServerEventCallback sink;
        {
            std::lock_guard<std::mutex> guard(lock);
            sink = callback;
            if (event == obex::SE_HEADER) {
                header = events.header();
                headerBuffer = header.value;
                // unicode values go to the caller in its own byte order
                if (obex::FormOf(header.id) == obex::HeaderForm::Unicode)
                    for (size_t i = 0; i + 1 < headerBuffer.size(); i += 2)
                        std::swap(headerBuffer[i], headerBuffer[i + 1]);
            }
            if (event == obex::SE_DISCONNECTED && current && current->events.get() == &events) {
                current->ended = true;
                ended.push_back(current);
                current.reset();
                gone.notify_all();
            }
        }
        if (sink)
            sink(event);
    }

    void Accept(std::unique_ptr<obex::Link> link)
    {
        auto connection = std::make_shared<Connection>();
        {
            // one client at a time: the next waits for the one before to go; none is served
            // while the server is not running
            std::unique_lock<std::mutex> guard(lock);
            gone.wait(guard, [this] { return !current || !callback; });
            if (!callback) {
                link->close();
                return;
            }
            ended.clear();
            connection->link = std::move(link);
            connection->events = std::make_unique<obex::ServerEvents>(*connection->link, *this,
                                                                       target.empty() ? nullptr : target.data());
            current = connection;
        }
        connection->events->start();
    }

    // Serves over RFCOMM when the process has started the stack, unless it does already;
    // under `lock` (the listener calls Accept only from its own thread).
    void ServeRfcomm()
    {
        if (!rfcomm)
            rfcomm = obex::ListenRfcomm(FILE_TRANSFER_CLASS, L"OBEX File Transfer",
                                        [this](std::unique_ptr<obex::Link> link) { Accept(std::move(link)); });
    }

    // Stops serving over RFCOMM; not under `lock` (the listener's thread may be in Accept).
    void StopRfcomm()
    {
        std::unique_ptr<obex::RfcommListener> listener;
        {
            std::lock_guard<std::mutex> guard(lock);
            listener = std::move(rfcomm);
        }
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

} // namespace

void NoteStoreFailure(ObStore, uint8_t code)
{
    if (obex::ServerEvents* events = Events())
        if (events->awaiting() == obex::SE_OBJECT_REQUEST)
            events->refuse(code);
}

uint8_t DeleteRequested(ObStore store)
{
    obex::ServerEvents* events = Events();
    if (!events || events->awaiting() != obex::SE_DELETE_REQUEST)
        return 0x44;
    std::wstring name = NameOf(store);
    if (!names::IsPlainFileName(name))
        return 0x40;
    std::wstring path = CurrentFolder();
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    path += name;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0x44;
    // a folder goes only when it is empty
    bool gone = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!gone)
        return 0x43;
    events->accept(nullptr);
    return OBSTORE_OK;
}

} // namespace obexfile

using namespace obexfile;

extern "C" {

int OBEX_ServerInit(uint32_t, ObServerEventCallback callback, void*, uint32_t)
{
    Server& s = TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callback = callback;
    if (!callback)
        return OB_STATUS_FAILED;
    s.ServeRfcomm();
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
    s.Drop();
    s.StopRfcomm();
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
    static const uint8_t none[6] = {};
    return none;
}

void OBEX_ServerAbort(uint8_t code)
{
    if (obex::ServerEvents* events = Events())
        events->refuse(code);
}

void OBEX_ServerAccept(ObStore store)
{
    if (obex::ServerEvents* events = Events())
        events->accept(StateOf(store) ? std::make_shared<StoreObject>(store) : nullptr);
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

void OBEX_ServerNoteObjectLength(uint32_t length) { AppDebugTraceAltA("ObexFileLib: object length %u\n", length); }

int OBEXH_ServerBuild4Byte(uint8_t id, uint32_t value)
{
    obex::ServerEvents* events = Events();
    if (!events)
        return OB_STATUS_FAILED;
    events->addHeader(obex::Header::Four(id, value));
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

// The client side of the stand-in: one OBEX client session on a link chosen by the device
// handle, driven by the caller through built headers and requests, reporting through the
// one-byte event callback on the library's own thread.

#include "obex_store.h"
#include "standin_profile.h"
#include "obex/rfcomm_link.h"

#include "btcoreapi/app_debug.h"
#include "obex/folder_server.h"
#include "obex/obex_client.h"
#include "obex/tcp_link.h"
#include "obex/posting_link.h"
#include "obex/worker.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace obexfile {

namespace {

// How long a transport's end waits for the answer to an abort sent before it.
constexpr std::chrono::milliseconds kAbortAnswerWait{5000};

// A folder service in this process, at the far end of an in-process pair.
struct LocalPeer {
    std::unique_ptr<obex::Link> end;
    std::unique_ptr<obex::FolderServer> folder;
    std::unique_ptr<obex::ServerSession> session;
};

// A transport connection: the session goes first, a local peer last.
struct Attachment {
    std::unique_ptr<LocalPeer> peer;
    std::unique_ptr<obex::Link> link;
    std::unique_ptr<obex::ClientSession> session;
};

class Client : public obex::ClientSession::Listener {
public:
    std::recursive_mutex lock;
    obex::Worker worker;
    ObClientEventCallback callback = nullptr;
    bool isInitialised = false;
    std::unique_ptr<obex::Link> link;
    std::unique_ptr<LocalPeer> peer;
    std::unique_ptr<obex::ClientSession> session;
    obex::Headers built;
    obex::Header received;
    std::vector<uint8_t> receivedBuffer; // its value, unicode in the caller's byte order
    uint8_t abortReason = 0;
    ObStore active = nullptr;
    // an abort was sent and its answer has not come
    bool abortSent = false;
    // the transport ends once the abort's answer has come, or its wait has passed
    bool closeAfterAbort = false;
    uint32_t abortWait = 0;
    std::map<uint32_t, std::wstring> peers;

    void fire(uint8_t event)
    {
        if (callback)
            callback(event);
    }

    obex::Headers takeHeaders()
    {
        obex::Headers h = std::move(built);
        built.clear();
        return h;
    }

    std::wstring peerRoute(uint32_t handle)
    {
        auto it = peers.find(handle);
        if (it != peers.end())
            return it->second;
        // "7=tcp:650;9=folder:C:\x"; a device not named there is reached over RFCOMM
        const wchar_t* all = _wgetenv(L"VLT_OBEX_PEERS");
        std::wstring rules = all ? all : L"";
        size_t start = 0;
        while (start < rules.size()) {
            size_t end = rules.find(L';', start);
            if (end == std::wstring::npos)
                end = rules.size();
            std::wstring rule = rules.substr(start, end - start);
            size_t eq = rule.find(L'=');
            if (eq != std::wstring::npos && wcstoul(rule.c_str(), nullptr, 10) == handle)
                return rule.substr(eq + 1);
            start = end + 1;
        }
        return L"";
    }

    bool openLink(uint32_t handle)
    {
        std::wstring route = peerRoute(handle);
        std::unique_ptr<obex::Link> raw;
        if (route.rfind(L"tcp:", 0) == 0) {
            raw = obex::ConnectTcpLoopback(uint16_t(wcstoul(route.c_str() + 4, nullptr, 10)));
        } else if (route.rfind(L"folder:", 0) == 0) {
            auto pair = obex::MakeInProcessPair();
            peer = std::make_unique<LocalPeer>();
            peer->end = std::move(pair.second);
            peer->folder = std::make_unique<obex::FolderServer>(std::filesystem::path(route.substr(7)));
            peer->session = std::make_unique<obex::ServerSession>(*peer->end, *peer->folder);
            raw = std::move(pair.first);
        } else if (route == L"dropped") {
            // a link its peer dropped as it came up: it opens, and nothing can be sent on it
            auto pair = obex::MakeInProcessPair();
            pair.second.reset();
            raw = std::move(pair.first);
        } else if (route.empty()) {
            raw = obex::ConnectRfcomm(handle, Profile().serviceQuery, Profile().serviceQueryLength);
        }
        if (!raw)
            return false;
        link = std::make_unique<obex::PostingLink>(std::move(raw), worker, lock);
        session = std::make_unique<obex::ClientSession>(*link, *this);
        return true;
    }

    // The link stops at once, so nothing more of it reaches the session; they go once no call
    // of theirs is on the stack (this may run inside one of the session's callbacks).
    void dropLink()
    {
        if (link)
            link->stop();
        if (session || link || peer)
            worker.releaseLater(lock, Attachment{std::move(peer), std::move(link), std::move(session)});
        active = nullptr;
        abortSent = false;
        closeAfterAbort = false;
    }

    // The transport ends at the abort's answer, or once its wait has passed with none: a
    // device that never answers keeps no link.
    void closeAfterAbortAnswer()
    {
        closeAfterAbort = true;
        const uint32_t wait = ++abortWait;
        worker.postAfter(kAbortAnswerWait, [this, wait] {
            std::lock_guard<std::recursive_mutex> guard(lock);
            if (closeAfterAbort && abortWait == wait)
                closeWaitedTransport();
        });
    }

    // obex::ClientSession::Listener, on the library thread. A session let go from inside one of
    // its callbacks may still call on its way out: it is heard no more.
    void onHeader(const obex::Header& h) override
    {
        if (!session)
            return;
        received = h;
        receivedBuffer = HostOrder(h);
        fire(OBCE_HEADER_RX);
    }
    void onContinue(obex::Headers& next) override
    {
        if (!session)
            return;
        built.clear();
        fire(OBCE_SEND_COMMAND);
        next = takeHeaders();
    }
    void onBody(const uint8_t* data, size_t size) override
    {
        // nothing beyond the largest object is written; the count goes on, so the caller sees it
        BodyWrite written = active ? ReceiveBody(active, data, size) : BodyWrite::Closed;
        if (written != BodyWrite::Closed)
            ReportProgress(active, uint32_t(size));
    }
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        size_t n = active ? SendBody(active, buffer, max) : 0;
        ReportProgress(active, uint32_t(n));
        return n;
    }
    void onDone(uint8_t request, uint8_t response) override
    {
        if (!session)
            return;
        abortSent = false;
        if (active) {
            if (StateOf(active))
                CloseFile(active);
            active = nullptr;
        }
        if (request == obex::OP_ABORT) {
            fire(OBCE_COMPLETE);
            if (closeAfterAbort)
                closeWaitedTransport();
            return;
        }
        if (response == obex::RSP_SUCCESS) {
            fire(OBCE_COMPLETE);
            return;
        }
        abortReason = response;
        fire(OBCE_ABORTED);
    }
    void onLinkClosed() override
    {
        if (!session)
            return;
        endLink();
    }

    void closeTransport()
    {
        if (!link)
            return;
        endLink();
    }

    // The end that waited for the abort's answer ends the link: told once.
    void closeWaitedTransport()
    {
        closeAfterAbort = false;
        closeTransport();
    }

    // Each transport end asked is told by an end of its own: one still waiting for an abort's
    // answer is told with the link's end.
    void endLink()
    {
        const bool endWaited = closeAfterAbort;
        dropLink();
        fire(OBCE_TP_DISCONNECTED);
        if (endWaited)
            fire(OBCE_TP_DISCONNECTED);
    }
};

Client& TheClient()
{
    static Client* client = new Client;
    return *client;
}

} // namespace

} // namespace obexfile

using namespace obexfile;

extern "C" {

uint32_t OBEX_EnumTransports() { return 0x3; }

int OBEX_ClientInit(uint32_t transports, ObClientEventCallback callback, void* block, uint32_t blockSize)
{
    if (!callback || !block || blockSize != OBEX_CLIENT_BLOCK_SIZE)
        return OB_STATUS_FAILED;
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    c.callback = callback;
    c.isInitialised = true;
    c.worker.start();
    return OB_STATUS_SUCCESS;
}

void OBEX_ClientDeinit()
{
    Client& c = TheClient();
    {
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        c.dropLink();
        c.isInitialised = false;
        c.callback = nullptr;
    }
    c.worker.stop();
}

int OBEX_ClientTpConnect(uint32_t deviceHandle)
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.isInitialised || c.link)
        return OB_STATUS_FAILED;
    c.worker.post([&c, deviceHandle] {
        std::lock_guard<std::recursive_mutex> inner(c.lock);
        if (c.peerRoute(deviceHandle) == L"refused") {
            c.abortReason = OBABORT_LINK_LOST;
            c.fire(OBCE_ABORTED);
            return;
        }
        c.fire(c.openLink(deviceHandle) ? OBCE_TP_CONNECTED : OBCE_TP_DISCONNECTED);
    });
    return OB_STATUS_PENDING;
}

int OBEX_ClientTpDisconnect(uint32_t aborting)
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.isInitialised)
        return OB_STATUS_FAILED;
    c.worker.post([&c, aborting] {
        std::lock_guard<std::recursive_mutex> inner(c.lock);
        // an abort on its way finishes first, within its wait; a request under way with no
        // abort sent for it would have no answer to wait for: the link ends now
        if (aborting && c.session && c.session->isBusy() && c.abortSent) {
            c.closeAfterAbortAnswer();
            return;
        }
        if (c.link)
            c.closeTransport();
        else
            c.fire(OBCE_TP_DISCONNECTED);
    });
    return OB_STATUS_PENDING;
}

int OBEX_ClientSendRequest(uint8_t request, uintptr_t argument)
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.session || c.session->isBusy())
        return OB_STATUS_FAILED;
    bool started = false;
    switch (request) {
    case OBREQ_CONNECT: started = c.session->connect(c.takeHeaders()); break;
    case OBREQ_DISCONNECT: started = c.session->disconnect(c.takeHeaders()); break;
    case OBREQ_GET:
        if (!StateOf(reinterpret_cast<ObStore>(argument)))
            return OB_STATUS_FAILED;
        c.active = reinterpret_cast<ObStore>(argument);
        started = c.session->get(c.takeHeaders());
        break;
    case OBREQ_SETPATH: started = c.session->setPath(uint8_t(argument), c.takeHeaders()); break;
    default: return OB_STATUS_FAILED;
    }
    if (!started)
        c.active = nullptr;
    return started ? OB_STATUS_PENDING : OB_STATUS_FAILED;
}

int OBEX_ClientPut(ObStore store)
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.session || c.session->isBusy() || (store && !StateOf(store)))
        return OB_STATUS_FAILED;
    c.active = store;
    bool started = c.session->put(c.takeHeaders(), store != nullptr);
    if (!started)
        c.active = nullptr;
    return started ? OB_STATUS_PENDING : OB_STATUS_FAILED;
}

uint8_t OBEX_ClientGetAbortReason() { return TheClient().abortReason; }

int OBEX_ClientAbort()
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.session || !c.session->isBusy())
        return OB_STATUS_FAILED;
    // the object goes with the request; the caller drops its store now
    c.active = nullptr;
    c.abortSent = c.session->abort();
    return c.abortSent ? OB_STATUS_PENDING : OB_STATUS_FAILED;
}

int OBEX_ClientSendCommand(uint32_t flags)
{
    // the built headers go with the packet that follows the continue event
    return OB_STATUS_SUCCESS;
}

int OBEXH_ClientBuildUnicode(uint8_t id, const void* data, uint32_t bytes)
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    // the caller gives the text in header form already
    c.built.push_back(obex::Header::ByteSeq(id, data, data ? bytes : 0));
    return OB_STATUS_SUCCESS;
}

int OBEXH_ClientBuildByteSeq(uint8_t id, const void* data, uint32_t bytes)
{
    return OBEXH_ClientBuildUnicode(id, data, bytes);
}

int OBEXH_ClientBuild4Byte(uint8_t id, uint32_t value)
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    c.built.push_back(obex::Header::Four(id, value));
    return OB_STATUS_SUCCESS;
}

void OBEXH_ClientFlushHeaders()
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    c.built.clear();
}

uint8_t OBEXH_ClientGetHeaderType() { return TheClient().received.id; }
uint32_t OBEXH_ClientGetHeader4Byte() { return TheClient().received.number; }
uint16_t OBEXH_ClientGetHeaderAvailLen() { return uint16_t(TheClient().receivedBuffer.size()); }
const uint8_t* OBEXH_ClientGetHeaderBuff()
{
    Client& c = TheClient();
    return c.receivedBuffer.empty() ? nullptr : c.receivedBuffer.data();
}

int ObexStandIn_SetPeer(uint32_t deviceHandle, const wchar_t* route)
{
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (route)
        c.peers[deviceHandle] = route;
    else
        c.peers.erase(deviceHandle);
    return OB_STATUS_SUCCESS;
}

} // extern "C"

// The exports: bring-up and shutdown of the workers and queues, the two roles' registrations,
// the GOEP callbacks that hand events to the workers, cancel and abort.

#include "sync/sync_api.h"

#include "pim_api.h"
#include "sync_context.h"
#include "sync_queue.h"
#include "client_session.h"
#include "device_records.h"
#include "pim_bridge.h"
#include "server_session.h"
#include "sync_sessions.h"
#include "worker_thread.h"

#include "btcoreapi/app_debug.h"
#include "obex_vocabulary.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace irmc {
namespace {

enum { TYPE_PHONEBOOK = 0, TYPE_CALENDAR = 1, TYPE_NOTES = 2, TYPE_INBOX = 3, TYPE_OUTBOX = 4, TYPE_SENT = 5 };

struct Workers {
    Queue clientQueue;
    Queue serverQueue;
    WorkerThread client;
    WorkerThread server;
};
Workers* g_workers = nullptr;
// Held by a GOEP callback while it reaches the queues, and by the tear-down while it takes the
// workers away: the library's thread is done with them before they are freed.
std::mutex g_workersLock;
// Those whose workers had to be ended: kept for as long as the process lives.
std::vector<Workers*>& Abandoned()
{
    static auto* abandoned = new std::vector<Workers*>;
    return *abandoned;
}

// What fails while one event is handled ends that event, never the worker (and with it the
// program); the session goes on to its next event or its end.
void Handle(QueueNode& node, void (*onEvent)(GoepEvent&))
{
    try {
        onEvent(node.event());
    } catch (...) {
        AppDebugTraceA("sync: an event's handling failed\n");
    }
}

// At the stop, the events already queued (the link's end among them) run, then the role's
// leave step, whose session may never hear its link's end: the worker ends with its pass
// saved, never at the first wake-up with it held in memory.
void Run(Queue& queue, std::atomic<int32_t>& stop, void (*onEvent)(GoepEvent&), void (*leave)())
{
    for (;;) {
        std::unique_ptr<QueueNode> node = queue.take();
        if (stop) {
            for (; node; node = queue.tryTake())
                Handle(*node, onEvent);
            try {
                leave();
            } catch (...) {
                AppDebugTraceA("sync: a session's end at the stop failed\n");
            }
            return;
        }
        if (node)
            Handle(*node, onEvent);
    }
}

void ServerEvent(GoepEvent& event)
{
    AppDebugTraceA("[PROV] %d \r\n", event.type);
    sync_server_on_event(event);
}

} // namespace

void ClientGoepCallback(GoepEvent* event)
{
    if (!event)
        return;
    std::lock_guard<std::mutex> guard(g_workersLock);
    if (g_workers)
        g_workers->clientQueue.push(CopyClientEvent(*event));
}

void ServerGoepCallback(GoepEvent* event)
{
    if (!event)
        return;
    {
        std::lock_guard<std::mutex> guard(g_workersLock);
        if (!g_workers)
            return;
    }
    AppDebugTraceA("[RECV] %d\r\n", event->type);
    Context& c = Ctx();
    bool putOrDelete = event->operation == GOEP_OP_PUT || event->operation == GOEP_OP_DELETE;
    if ((event->type == GOEP_EV_OBJECT_WANTED || event->type == GOEP_EV_OBJECT_WANTED_AGAIN) && putOrDelete) {
        // the receive buffer is the running client session's: a phone that comes meanwhile is
        // dropped once its worker reads its transport, and until then its put writes nothing
        if (c.session_owner == SIDE_CLIENT) {
            GOEP_ServerAbort(&c.server_record, obex::RSP_UNAVAILABLE);
        } else {
            {
                std::lock_guard<std::mutex> guard(c.buffers);
                std::fill(c.recv_buffer.begin(), c.recv_buffer.end(), 0);
                c.recv_length = 0;
            }
            GOEP_ServerAccept(&c.server_record, c.send_buffer.data());
        }
    }
    // a client session's PIM work is not the server's to stop (a phone dropped while it runs)
    if (event->type == GOEP_EV_TRANSPORT_DOWN)
        (void)MarkCancelled(CancelBy::LinkEnd);
    else if (event->type == GOEP_EV_ABORTED)
        (void)MarkCancelled(CancelBy::PhoneAbort);
    std::lock_guard<std::mutex> guard(g_workersLock);
    if (!g_workers)
        return;
    if (event->type == GOEP_EV_ABORTED || event->type == GOEP_EV_TRANSPORT_DOWN) {
        // what the aborted operation left goes; a link's own events stay, whatever phone they
        // are of (a phone's connection, or the last one's end, queued while the worker was busy,
        // starts or ends its session), and so do the completed steps a session keeps: its OBEX
        // connect, its disconnect (which writes the phone's record, lost whenever the transport
        // went right after it) and a GET, whose object the phone holds (its listing counts it
        // as fetched)
        g_workers->serverQueue.flush([](const QueueNode& node) {
            if (!node.server)
                return false;
            const uint8_t type = node.server->type, operation = node.server->operation;
            return type == GOEP_EV_TRANSPORT_UP || type == GOEP_EV_TRANSPORT_DOWN ||
                   (type == GOEP_EV_COMPLETE &&
                    (operation == GOEP_OP_CONNECT || operation == GOEP_OP_DISCONNECT || operation == GOEP_OP_GET));
        });
    }
    g_workers->serverQueue.push(CopyServerEvent(*event));
}

int32_t QueuedServerEvents()
{
    std::lock_guard<std::mutex> guard(g_workersLock);
    return g_workers ? g_workers->serverQueue.count() : 0;
}

namespace {

// True when the worker ended by itself.
bool StopWorker(WorkerThread& thread, Queue& queue, std::atomic<int32_t>& stop, int timeoutMs)
{
    stop = 1;
    queue.wake();
    bool ended = thread.waitEnded(timeoutMs);
    if (!ended)
        thread.terminate();
    queue.flush();
    return ended;
}

} // namespace
} // namespace irmc

using namespace irmc;

extern "C" {

void set_local_addr() {}

void set_remote_addr(const uint8_t* address)
{
    if (address)
        std::memcpy(Ctx().remote_address, address, 6);
}

void set_sync_config()
{
    Context& c = Ctx();
    int side = c.side;
    auto enabled = [&](uint32_t itemType) { return sync_store_of_item(itemType, side) != CLIENT_NONE ? 1 : 0; };
    std::memset(c.enabled_types, 0, sizeof c.enabled_types);
    c.enabled_types[TYPE_PHONEBOOK] = enabled(ITEM_CONTACTS);
    c.enabled_types[TYPE_CALENDAR] = enabled(ITEM_CALENDAR);
    c.enabled_types[TYPE_NOTES] = enabled(ITEM_NOTES);
    int mail = enabled(ITEM_INBOX);
    c.enabled_types[TYPE_INBOX] = c.enabled_types[TYPE_OUTBOX] = c.enabled_types[TYPE_SENT] = mail;
}

namespace {
// A request none of whose events will come: its end is told here, so that whoever asked hears
// it instead of waiting for nothing.
void EndUnstarted()
{
    Context& c = Ctx();
    const ClientDevice ended = c.client_device;
    ReleaseSession(SIDE_CLIENT);
    Report(SYNC_CLIENT_ENDED, ended.raw);
}

// Takes the client session, with its own item types when given, and asks for the connection.
int RequestClientSession(uint32_t itemTypes)
{
    Context& c = Ctx();
    // one session at a time: while one runs (or a client's connection is asked for) the
    // request is refused and nothing of the running session is touched
    if (!ClaimSession(SIDE_CLIENT)) {
        AppDebugTraceA("sync: a session runs; the request is refused\n");
        return 0;
    }
    c.session_item_types = itemTypes;
    c.client_refused = 0;
    // failed until its last type is done: however it ends early, it is not told as done
    c.client_outcome = SYNC_OUTCOME_FAILED;
    if (!ClientLoadState()) {
        // an empty record would be saved over every phone's record, and the phone's items
        // taken as new: nothing is done until the file can be read
        AppDebugTraceA("sync: the device records cannot be read; the session is refused\n");
        EndUnstarted();
        return 1;
    }
    if (!sync_state_folder_usable(Pass().client_template_path)) {
        // the session's record and LUID tables could not be kept: it would sync for nothing
        // and bring everything again, doubled, next time
        AppDebugTraceA("sync: the state folder \"%s\" cannot be written; the session is refused\n",
                       Pass().client_template_path.c_str());
        EndUnstarted();
        return 1;
    }
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    std::memcpy(address.address, c.remote_address, 6);
    address.sdpRequest = kIrmcServiceQuery;
    address.sdpLength = sizeof kIrmcServiceQuery;
    address.queryType = GOEP_QUERY_SERVICE_SEARCH_ATTRIBUTE;
    uint16_t status = GOEP_TpConnect(&c.client_record, &address);
    if (status == GOEP_OK) {
        GoepTarget target{obex::kIrmcSyncTarget, sizeof obex::kIrmcSyncTarget};
        GOEP_Connect(&c.client_record, &target);
    } else if (status != GOEP_PENDING) {
        AppDebugTraceA("sync: the connection could not be asked for (%u)\n", unsigned(status));
        EndUnstarted();
    }
    return 1;
}
} // namespace

int sync_client_req() { return RequestClientSession(0); }

int sync_client_req_types(uint32_t itemTypes)
{
    if (!itemTypes)
        return 0;
    return RequestClientSession(itemTypes);
}

int sync_client_refused() { return Ctx().client_refused.exchange(0); }

int sync_client_outcome() { return Ctx().client_outcome; }

uint16_t sync_server_resp()
{
    Context& c = Ctx();
    ServerState().server_template_path = sync_template_path(0);
    c.side = SIDE_SERVER;
    c.server_record = GoepServerRecord{};
    c.server_record.callback = ServerGoepCallback;
    c.server_record.targets[0] = GoepTarget{obex::kIrmcSyncTarget, sizeof obex::kIrmcSyncTarget};
    c.server_record.targetCount = 1;
    c.server_record.serviceClass = 0x1104;
    return GOEP_RegisterServer(&c.server_record, &kStoreFunctions);
}

uint16_t sync_register_client()
{
    Context& c = Ctx();
    {
        std::lock_guard<std::mutex> guard(c.buffers);
        try {
            c.recv_buffer.assign(BUFFER_SIZE, 0);
            c.send_buffer.assign(BUFFER_SIZE, 0);
        } catch (const std::bad_alloc&) {
            std::vector<uint8_t>().swap(c.recv_buffer);
            std::vector<uint8_t>().swap(c.send_buffer);
            return 1;
        }
        c.recv_length = c.send_length = c.send_position = 0;
    }
    c.client_record = GoepClientRecord{};
    c.client_record.callback = ClientGoepCallback;
    return GOEP_RegisterClient(&c.client_record, &kStoreFunctions);
}

uint16_t sync_deregister_client()
{
    Context& c = Ctx();
    uint16_t status = GOEP_DeregisterClient(&c.client_record);
    std::lock_guard<std::mutex> guard(c.buffers);
    std::vector<uint8_t>().swap(c.recv_buffer);
    std::vector<uint8_t>().swap(c.send_buffer);
    c.recv_length = c.send_length = c.send_position = 0;
    return status;
}

uint16_t sync_deregister_server() { return GOEP_DeregisterServer(&Ctx().server_record); }

namespace {
std::atomic<int32_t> g_cancelMark{0}; // read by nothing, kept as the callers expect
}
void sync_clr_cancel_flag() { g_cancelMark = 0; }
void sync_set_cancel_flag() { g_cancelMark = 1; }

void sync_register_ClientHandler(sync_client_handler handler) { Ctx().handler = handler; }
void sync_unregister_ClientHandler() { Ctx().handler = nullptr; }

void init_profile()
{
    if (g_workers)
        return;
    Context& c = Ctx();
    c.worker_stop[0] = 0;
    c.worker_stop[1] = 0;
    c.aborting = 0;
    // without workers no session runs: one left by an earlier bring-up is not held on to
    c.session_owner = SIDE_NONE;
    Workers* w = new Workers;
    {
        std::lock_guard<std::mutex> guard(g_workersLock);
        g_workers = w;
    }
    w->client.start([w, &c] { Run(w->clientQueue, c.worker_stop[1], sync_client_on_event, sync_client_leave); });
    w->server.start([w, &c] { Run(w->serverQueue, c.worker_stop[0], ServerEvent, sync_server_leave); });
}

void deinit_profile(int timeout_ms)
{
    Workers* w;
    {
        std::lock_guard<std::mutex> guard(g_workersLock);
        w = g_workers;
    }
    if (!w)
        return;
    Context& c = Ctx();
    // a session that runs ends between items (a busy store write or listing stops at the next
    // one), within the bounded wait, and saves its pass as it leaves
    c.aborting = 1;
    if (Pim().setAbortFlag)
        Pim().setAbortFlag(1);
    // the server's first: a phone's session ended, the client's stop can commit pairs still
    // loaded together with their marks
    bool serverEnded = StopWorker(w->server, w->serverQueue, c.worker_stop[0], timeout_ms);
    bool clientEnded = StopWorker(w->client, w->clientQueue, c.worker_stop[1], timeout_ms);
    {
        // waits for a callback inside a queue; none reaches them after
        std::lock_guard<std::mutex> guard(g_workersLock);
        g_workers = nullptr;
    }
    // a worker that had to be ended may still reach its queue: the emptied queues stay, and so
    // does the abort it runs under; else PimLink's other callers work on
    if (clientEnded && serverEnded) {
        delete w;
        c.aborting = 0;
        if (Pim().setAbortFlag)
            Pim().setAbortFlag(0);
    } else {
        Abandoned().push_back(w);
    }
}

namespace {
static_assert(int32_t(SYNC_SIDE_CLIENT) == SIDE_CLIENT && int32_t(SYNC_SIDE_SERVER) == SIDE_SERVER,
              "the exports' sides are the context's");

uint16_t DisconnectSide(int32_t side)
{
    Context& c = Ctx();
    return side == SIDE_CLIENT ? GOEP_TpDisconnect(&c.client_record) : GOEP_ServerTpDisconnect(&c.server_record);
}

// The user's cancel of the session of `side` (SIDE_NONE: whichever runs).
int CancelSession(int32_t side)
{
    // a cancel that lands after the session's end (the user's click before its end was told)
    // finds no session, or the other side's that started since: it marks, asks and tells nothing
    if (!MarkCancelled(CancelBy::User, side))
        return 0;
    Report(SYNC_CANCELLED, side == SIDE_NONE ? CurrentRecord() : RecordOf(side));
    return 1;
}

bool IsSide(int side) { return side == SYNC_SIDE_CLIENT || side == SYNC_SIDE_SERVER; }
} // namespace

uint16_t force_disconnect() { return DisconnectSide(Ctx().side); }

uint16_t force_disconnect_of(int side) { return IsSide(side) ? DisconnectSide(side) : uint16_t(GOEP_INVALID); }

int is_done() { return Ctx().done; }

int set_cancel_flag() { return CancelSession(SIDE_NONE); }

int set_cancel_flag_of(int side) { return IsSide(side) ? CancelSession(side) : 0; }

uint16_t sync_client_abort() { return ClientAbort(); }

} // extern "C"

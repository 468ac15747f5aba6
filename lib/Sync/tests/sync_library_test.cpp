// The synchronisation library's exports, queues, workers and object-store functions, with its
// GOEP calls served by the GOEP stand-in's code in this process.

#include "sync/sync_api.h"

#include "goep_standin.h"
#include "pim_api.h"
#include "sync_context.h"
#include "sync_queue.h"
#include "sync_sessions.h"

#include "obex/obex_server.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace irmc;

// A PimLink whose favourite stores the test chooses and whose abort flag it reads.
std::atomic<int> g_abortFlag{0};
std::atomic<int> g_favourite{3};
std::string g_stateFolder; // the template folder of both sides
const PimApi kFakePim{
    [](int v) { return g_abortFlag = v; },
    [](int v) { return v; },
    [](uint32_t, int) { return g_favourite.load(); },
    [](int, char* buffer) { return buffer ? (std::snprintf(buffer, 1024, "%s", g_stateFolder.c_str()), 1) : 0; },
    // the rest is unbound
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Events the handler saw, with a way to hold the worker inside the handler.
struct Handled {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> events;
    std::atomic<int> holdOn{0};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
};
Handled* g_handled = nullptr;

void Handler(int event, const void*)
{
    Handled& h = *g_handled;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        h.events.push_back(event);
    }
    h.changed.notify_all();
    if (event == h.holdOn) {
        h.held = true;
        // polls a flag: a thread stopped here can be terminated without leaving a lock held
        while (!h.release) {
#ifdef _WIN32
            Sleep(1); // the system's own: a terminated thread leaves no runtime lock behind
#else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
        }
        h.held = false; // out of the fixture's reach from here on
    }
}

class SyncLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_handled = &handled;
        g_abortFlag = 0;
        g_favourite = 3;
        g_stateFolder = stateFolder.Path().string();
        SetPimApi(kFakePim);
        sync_register_ClientHandler(Handler);
    }
    void TearDown() override
    {
        handled.release = true;
        deinit_profile(30000);
        sync_unregister_ClientHandler();
        sync_deregister_client();
        SetAllocationCheck(nullptr);
        goep::SetRoute(nullptr);
        Ctx().done = 1;
        Ctx().session_active = 0;
        Ctx().session_owner = SIDE_NONE;
        Ctx().cancel_requested = 0;
        Ctx().aborting = 0;
    }
    bool waitForEvent(int event)
    {
        std::unique_lock<std::mutex> guard(handled.lock);
        return handled.changed.wait_for(guard, std::chrono::seconds(30), [&] {
            return std::find(handled.events.begin(), handled.events.end(), event) != handled.events.end();
        });
    }
    static bool WaitUntil(const std::function<bool()>& ready)
    {
        for (int i = 0; i < 30000 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ready();
    }
    std::vector<int> events()
    {
        std::lock_guard<std::mutex> guard(handled.lock);
        return handled.events;
    }
    testing_support::TempFolder stateFolder{"sync-library"};
    Handled handled;
};

GoepServerEvent ServerEvent(uint8_t type, uint8_t operation)
{
    GoepServerEvent event{};
    event.type = type;
    event.operation = operation;
    event.record = &Ctx().server_record;
    return event;
}

TEST_F(SyncLibraryTest, StoreReadStopsAtTheObjectAndWriteGrowthIsCapped)
{
    ASSERT_EQ(GOEP_OK, sync_register_client());
    Context& c = Ctx();
    std::memcpy(c.send_buffer.data(), "BEGIN:VCARD", 11);
    c.send_length = 11;
    c.send_position = 0;
    uint8_t out[16] = {};
    EXPECT_EQ(11u, sync_store_length(nullptr));
    EXPECT_EQ(0x20, sync_store_read(nullptr, out, 6));
    EXPECT_EQ(0, std::memcmp(out, "BEGIN:", 6));
    EXPECT_EQ(0x50, sync_store_read(nullptr, out, 6)); // 5 bytes are left
    EXPECT_EQ(0x20, sync_store_read(nullptr, out, 5));
    EXPECT_EQ(0, std::memcmp(out, "VCARD", 5));

    // the receive buffer doubles when full; a refused allocation answers 0x4D and keeps it
    std::vector<uint8_t> chunk(0xFFFF, 'x');
    size_t writes = BUFFER_SIZE / chunk.size() + 1;
    for (size_t i = 0; i < writes; ++i)
        ASSERT_EQ(0x20, sync_store_write(nullptr, chunk.data(), uint16_t(chunk.size())));
    EXPECT_EQ(2 * BUFFER_SIZE, c.recv_buffer.size());
    EXPECT_EQ(writes * chunk.size(), c.recv_length);
    SetAllocationCheck([](size_t size) { return size <= 2 * BUFFER_SIZE; });
    while (c.recv_length + chunk.size() < c.recv_buffer.size())
        ASSERT_EQ(0x20, sync_store_write(nullptr, chunk.data(), uint16_t(chunk.size())));
    size_t kept = c.recv_length;
    EXPECT_EQ(0x4D, sync_store_write(nullptr, chunk.data(), uint16_t(chunk.size())));
    EXPECT_EQ(kept, c.recv_length);
    EXPECT_EQ('x', c.recv_buffer[kept - 1]);

    // no buffer grows past the cap, whatever memory allows
    SetAllocationCheck(nullptr);
    c.recv_length = MAX_RECEIVE - 10;
    c.recv_buffer.resize(MAX_RECEIVE);
    EXPECT_EQ(0x4D, sync_store_write(nullptr, chunk.data(), 100));
    ShrinkBuffers();
    EXPECT_EQ(size_t(BUFFER_SIZE), c.recv_buffer.size());
}

TEST_F(SyncLibraryTest, AQueuedEventOwnsCopiesOfItsRecordAndHeader)
{
    GoepClientRecord record{};
    record.reserved[0] = 7;
    uint8_t value[3] = {1, 2, 3};
    GoepClientEvent event{};
    event.type = GOEP_EV_HEADER;
    event.record = &record;
    event.headerId = 0x4C;
    event.headerValue = value;
    event.headerLength = 3;
    auto node = CopyClientEvent(*reinterpret_cast<GoepEvent*>(&event));
    record.reserved[0] = 9;
    value[0] = 0;
    GoepEvent& copy = node->event();
    EXPECT_EQ(GOEP_EV_HEADER, copy.type);
    ASSERT_NE(static_cast<void*>(&record), copy.record);
    EXPECT_EQ(7, static_cast<GoepClientRecord*>(copy.record)->reserved[0]);
    ASSERT_NE(nullptr, copy.headerValue);
    EXPECT_EQ(1, copy.headerValue[0]);
    EXPECT_EQ(sizeof(GoepClientRecord), node->block.size());

    // no header length: no value copy, and the server kind copies the larger records
    GoepServerEvent server = ServerEvent(GOEP_EV_START, GOEP_OP_GET);
    server.headerValue = value;
    auto serverNode = CopyServerEvent(*reinterpret_cast<GoepEvent*>(&server));
    EXPECT_EQ(nullptr, serverNode->event().headerValue);
    EXPECT_EQ(sizeof(GoepServerRecord), serverNode->block.size());
}

TEST_F(SyncLibraryTest, EventsOfManyProducersKeepEachProducersOrder)
{
    Queue queue;
    const int producers = 8, each = 200;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < each; ++i) {
                GoepClientEvent event{};
                event.headerId = uint8_t(p);
                event.headerNumber = uint32_t(i);
                queue.push(CopyClientEvent(*reinterpret_cast<GoepEvent*>(&event)));
            }
        });
    std::vector<int> next(producers, 0);
    for (int n = 0; n < producers * each; ++n) {
        auto node = queue.take();
        ASSERT_NE(nullptr, node);
        GoepEvent& event = node->event();
        ASSERT_EQ(uint32_t(next[event.headerId]), event.headerNumber);
        ++next[event.headerId];
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, queue.count());
}

// A cancel marks the running session of either role and is told, with or without a handler,
// and the session's end takes the marks with it; one that finds no session (its end came
// first), or one that names the other side, marks, asks and tells nothing.
TEST_F(SyncLibraryTest, ACancelIsTheRunningSessionsAlone)
{
    EXPECT_EQ(1, is_done()); // before any session
    EXPECT_EQ(0, set_cancel_flag());
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(0, g_abortFlag.load());
    EXPECT_EQ(0, Ctx().cancel_requested.load());

    for (int32_t side : {SIDE_CLIENT, SIDE_SERVER}) {
        SCOPED_TRACE(side);
        ASSERT_TRUE(ClaimSession(side));
        EXPECT_EQ(1, set_cancel_flag());
        EXPECT_EQ(SYNC_CANCELLED, events().back());
        EXPECT_EQ(1, g_abortFlag.load());
        EXPECT_EQ(1, Ctx().cancel_requested.load());
        ReleaseSession(side);
        EXPECT_EQ(0, g_abortFlag.load());
        EXPECT_EQ(0, Ctx().cancel_requested.load());
    }

    // a cancel that names its side marks only a session of that side
    for (int32_t side : {SIDE_CLIENT, SIDE_SERVER}) {
        SCOPED_TRACE(side);
        const size_t told = events().size();
        ASSERT_TRUE(ClaimSession(side));
        EXPECT_EQ(0, set_cancel_flag_of(side == SIDE_CLIENT ? SYNC_SIDE_SERVER : SYNC_SIDE_CLIENT));
        EXPECT_EQ(0, set_cancel_flag_of(7));
        EXPECT_EQ(told, events().size());
        EXPECT_EQ(0, g_abortFlag.load());
        EXPECT_EQ(0, Ctx().cancel_requested.load());
        EXPECT_EQ(1, set_cancel_flag_of(side));
        EXPECT_EQ(SYNC_CANCELLED, events().back());
        EXPECT_EQ(1, g_abortFlag.load());
        ReleaseSession(side);
    }

    sync_unregister_ClientHandler();
    ASSERT_TRUE(ClaimSession(SIDE_CLIENT));
    EXPECT_EQ(1, set_cancel_flag());
    EXPECT_EQ(1, g_abortFlag.load());
    ReleaseSession(SIDE_CLIENT);
    EXPECT_EQ(4u, events().size());

    // the empty exports accept any call
    set_local_addr();
    sync_clr_cancel_flag();
    sync_set_cancel_flag();
}

// A phone's abort while the worker is still busy with the last phone's session meets the next
// phone's connection: the flush takes what the aborted operation left, never a link's own
// events, so the last phone's session ends and the next one's starts, its own, and holds the
// one session (a client's request is refused beside it). The worker is held in the last
// session's start and in its end.
TEST_F(SyncLibraryTest, AnAbortLeavesEveryLinksOwnEvents)
{
    init_profile();
    for (int holdOn : {int(SYNC_SERVER_STARTED), int(SYNC_SERVER_ENDED)}) {
        SCOPED_TRACE(holdOn);
        handled.holdOn = holdOn;
        handled.release = false;
        auto queue = [](uint8_t type, uint8_t operation) {
            GoepServerEvent event = ServerEvent(type, operation);
            ServerGoepCallback(reinterpret_cast<GoepEvent*>(&event));
        };
        queue(GOEP_EV_TRANSPORT_UP, GOEP_OP_NONE);
        queue(GOEP_EV_COMPLETE, GOEP_OP_CONNECT);
        if (holdOn == SYNC_SERVER_ENDED)
            queue(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE);
        ASSERT_TRUE(WaitUntil([&] { return handled.held.load(); }));
        if (holdOn == SYNC_SERVER_STARTED)
            queue(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE);
        // the next phone connects and aborts its first GET
        queue(GOEP_EV_TRANSPORT_UP, GOEP_OP_NONE);
        queue(GOEP_EV_COMPLETE, GOEP_OP_CONNECT);
        queue(GOEP_EV_START, GOEP_OP_GET);
        queue(GOEP_EV_HEADER, GOEP_OP_GET);
        queue(GOEP_EV_ABORTED, GOEP_OP_GET);
        EXPECT_EQ(holdOn == SYNC_SERVER_STARTED ? 4 : 3, QueuedServerEvents());
        handled.release = true;
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<int> seen = events();
            return std::count(seen.begin(), seen.end(), int(SYNC_SERVER_STARTED)) == 2;
        }));
        EXPECT_TRUE(WaitUntil([] { return QueuedServerEvents() == 0; }));
        EXPECT_EQ((std::vector<int>{SYNC_SERVER_STARTED, SYNC_SERVER_ENDED, SYNC_SERVER_STARTED}), events());
        EXPECT_EQ(SIDE_SERVER, Ctx().session_owner.load());
        EXPECT_EQ(0, sync_client_req());
        EXPECT_EQ(0, Ctx().cancel_requested.load()); // the abort ended with its GET
        queue(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE);
        ASSERT_TRUE(WaitUntil([&] { return events().size() == 4; }));
        EXPECT_EQ(SYNC_SERVER_ENDED, events().back());
        EXPECT_TRUE(WaitUntil([] { return is_done() == 1; }));
        EXPECT_EQ(SIDE_NONE, Ctx().session_owner.load());
        std::lock_guard<std::mutex> guard(handled.lock);
        handled.events.clear();
    }
}

TEST_F(SyncLibraryTest, ATransportLossFlushesQueuedServerEventsButIsItselfHandled)
{
    init_profile();
    handled.holdOn = SYNC_SERVER_STARTED;
    GoepServerEvent up = ServerEvent(GOEP_EV_TRANSPORT_UP, GOEP_OP_NONE);
    ServerGoepCallback(reinterpret_cast<GoepEvent*>(&up));
    GoepServerEvent connected = ServerEvent(GOEP_EV_COMPLETE, GOEP_OP_CONNECT);
    ServerGoepCallback(reinterpret_cast<GoepEvent*>(&connected));
    ASSERT_TRUE(WaitUntil([&] { return handled.held.load(); }));
    EXPECT_EQ(0, is_done());
    for (int i = 0; i < 3; ++i) {
        GoepServerEvent header = ServerEvent(GOEP_EV_HEADER, GOEP_OP_GET);
        ServerGoepCallback(reinterpret_cast<GoepEvent*>(&header));
    }
    EXPECT_EQ(3, QueuedServerEvents());
    GoepServerEvent down = ServerEvent(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE);
    ServerGoepCallback(reinterpret_cast<GoepEvent*>(&down));
    EXPECT_EQ(1, QueuedServerEvents());
    EXPECT_EQ(1, g_abortFlag.load());
    handled.release = true;
    ASSERT_TRUE(waitForEvent(SYNC_SERVER_ENDED));
    EXPECT_TRUE(WaitUntil([] { return is_done() == 1; }));
    EXPECT_EQ((std::vector<int>{SYNC_SERVER_STARTED, SYNC_SERVER_ENDED}), events());
}

// A phone that connects to the PC's server while a client session runs is dropped once the
// server's worker reads its transport; its put's request, which the library's thread reports
// before that, neither clears nor fills the receive buffer the client's GET is filling.
TEST_F(SyncLibraryTest, APhonesPutBesideAClientSessionLeavesTheClientsObject)
{
    ASSERT_EQ(GOEP_OK, sync_register_client());
    init_profile();
    const struct {
        const char* name;
        uint8_t type;
        uint8_t operation;
    } kCases[] = {
        {"put", GOEP_EV_OBJECT_WANTED, GOEP_OP_PUT},
        {"put asked again", GOEP_EV_OBJECT_WANTED_AGAIN, GOEP_OP_PUT},
        {"delete", GOEP_EV_OBJECT_WANTED, GOEP_OP_DELETE},
    };
    const std::string part = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ShrinkBuffers();
        Ctx().recv_length = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
        ASSERT_EQ(0x20, sync_store_write(nullptr, bytes, uint16_t(part.size())));
        Ctx().session_owner = SIDE_CLIENT;
        GoepServerEvent wanted = ServerEvent(c.type, c.operation);
        ServerGoepCallback(reinterpret_cast<GoepEvent*>(&wanted));
        EXPECT_EQ(part, ReceivedObject());
        // with no client session the phone's request starts on an empty buffer
        Ctx().session_owner = SIDE_NONE;
        ServerGoepCallback(reinterpret_cast<GoepEvent*>(&wanted));
        EXPECT_EQ("", ReceivedObject());
    }
}

TEST_F(SyncLibraryTest, DeinitWithoutTimeEndsAWorkerHeldInTheHandler)
{
#ifdef _WIN32
    // Under Wine the terminated worker can leave the threads library's locks held and the
    // process hangs; the rule is checked in the host build.
    GTEST_SKIP() << "terminating a worker hangs under Wine";
#endif
    init_profile();
    handled.holdOn = SYNC_SERVER_STARTED;
    GoepServerEvent connected = ServerEvent(GOEP_EV_COMPLETE, GOEP_OP_CONNECT);
    ServerGoepCallback(reinterpret_cast<GoepEvent*>(&connected));
    ASSERT_TRUE(WaitUntil([&] { return handled.held.load(); }));
    deinit_profile(0);
    EXPECT_EQ(0, QueuedServerEvents());
    EXPECT_EQ(1, g_abortFlag.load()); // the worker let go still runs under the abort
    // the library comes up again
    handled.holdOn = 0;
    handled.release = true;
    // the ended worker was only let go: it leaves the handler before the fixture goes
    EXPECT_TRUE(WaitUntil([&] { return !handled.held.load(); }));
    init_profile();
    ServerGoepCallback(reinterpret_cast<GoepEvent*>(&connected));
    EXPECT_TRUE(WaitUntil([&] { return events().size() == 2; }));
}

// The stop asks PimLink's abort of the sessions that may run, and gives it back once both
// workers ended: PimLink's other callers (an import, an export) work on.
TEST_F(SyncLibraryTest, StoppedWorkersLeavePimLinkUnaborted)
{
    init_profile();
    deinit_profile(30000);
    EXPECT_EQ(0, g_abortFlag.load());
    EXPECT_EQ(0, Ctx().aborting.load());
}

// A client session through the GOEP code against an OBEX server in this process.
struct Phone : obex::ServerSession::Handler {
    std::vector<uint8_t> opcodes;
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        opcodes.push_back(request.opcode);
        return {};
    }
};

TEST_F(SyncLibraryTest, AClientSessionConnectsAndEndsThroughGoep)
{
    Phone phone;
    std::unique_ptr<obex::Link> farEnd;
    std::unique_ptr<obex::ServerSession> session;
    goep::SetRoute([&](const uint8_t*) -> std::unique_ptr<obex::Link> {
        auto pair = obex::MakeInProcessPair();
        session.reset();
        farEnd = std::move(pair.second);
        session = std::make_unique<obex::ServerSession>(*farEnd, phone);
        return std::move(pair.first);
    });
    init_profile();
    ASSERT_EQ(GOEP_OK, sync_register_client());
    const uint8_t address[6] = {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x01};
    set_remote_addr(address);

    // no store chosen for any type: connected, then disconnected at once
    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(waitForEvent(SYNC_CLIENT_ENDED));
    EXPECT_TRUE(WaitUntil([] { return is_done() == 1; }));
    EXPECT_EQ((std::vector<uint8_t>{obex::OP_CONNECT, obex::OP_DISCONNECT}), phone.opcodes);
    EXPECT_EQ((std::vector<int>{SYNC_CLIENT_ENDED}), events());
    for (int enabled : Ctx().enabled_types)
        EXPECT_EQ(0, enabled);

    // a cancel before the OBEX connect completes becomes an abort request
    g_favourite = 1;
    phone.opcodes.clear();
    {
        std::lock_guard<std::mutex> guard(handled.lock);
        handled.events.clear();
    }
    Ctx().cancel_requested = 1;
    Ctx().session_active = 0;
    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(waitForEvent(SYNC_CLIENT_ENDED));
    std::vector<int> seen = events();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(SYNC_ABORT_REQUESTED, seen.front());
    EXPECT_EQ(SYNC_CLIENT_ENDED, seen.back());
}

// A link that takes nothing: no request can be sent on it.
struct DeadLink : obex::Link {
    void setSinks(DataSink, ClosedSink) override {}
    bool send(const obex::Bytes&) override { return false; }
    void close() override {}
};

TEST_F(SyncLibraryTest, AConnectThatCannotBeSentEndsTheSession)
{
    goep::SetRoute([](const uint8_t*) -> std::unique_ptr<obex::Link> { return std::make_unique<DeadLink>(); });
    init_profile();
    ASSERT_EQ(GOEP_OK, sync_register_client());
    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(waitForEvent(SYNC_CLIENT_ENDED));
    EXPECT_TRUE(WaitUntil([] { return is_done() == 1; }));
    EXPECT_EQ((std::vector<int>{SYNC_CLIENT_ENDED}), events());
}

#ifdef _WIN32
// The handler of a worker sends a message to the thread that shuts the library down: the
// shutdown answers it while it waits, and the worker ends by itself.
TEST_F(SyncLibraryTest, DeinitAnswersAHandlersSentMessage)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    static HWND target;
    static std::atomic<bool> answered, entered;
    target = window;
    answered = entered = false;
    sync_register_ClientHandler([](int, const void*) {
        entered = true;
        SendMessageW(target, WM_NULL, 0, 0);
        answered = true;
    });
    init_profile();
    GoepServerEvent connected = ServerEvent(GOEP_EV_COMPLETE, GOEP_OP_CONNECT);
    ServerGoepCallback(reinterpret_cast<GoepEvent*>(&connected));
    ASSERT_TRUE(WaitUntil([] { return entered.load(); }));
    deinit_profile(30000);
    EXPECT_TRUE(answered.load());
    DestroyWindow(window);
}
#endif

} // namespace

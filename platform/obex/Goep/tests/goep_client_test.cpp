// The GOEP client role against an OBEX server session in this process: event sequences,
// calls made from inside callbacks, transport failures and refused or failed operations.

#include "goep_interface.h"
#include "goep_standin.h"
#include "watched_link.h"

#include "obex/obex_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

const uint8_t kPhone[6] = {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x01};
const uint8_t kTarget[] = {'I', 'R', 'M', 'C', '-', 'S', 'Y', 'N', 'C'};

// The far end: answers each whole request as the test says.
struct Peer : obex::ServerSession::Handler {
    std::vector<obex::ServerSession::Request> requests;
    std::vector<uint8_t> heard; // each whole request's opcode and each ABORT, in order
    uint8_t getAnswer = obex::RSP_SUCCESS;
    uint8_t putAnswer = obex::RSP_SUCCESS;
    obex::Bytes object;
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        requests.push_back(request);
        heard.push_back(request.opcode);
        obex::ServerSession::Reply reply;
        if (request.opcode == obex::OP_PUT)
            reply.code = putAnswer;
        if (request.opcode == obex::OP_CONNECT)
            reply.headers.push_back(obex::Header::ByteSeq(obex::HI_WHO, kTarget, sizeof kTarget));
        if (request.opcode == obex::OP_GET) {
            reply.code = getAnswer;
            reply.body = object;
            reply.headers.push_back(obex::Header::Four(obex::HI_LENGTH, uint32_t(object.size())));
        }
        return reply;
    }
    void onAbort() override { heard.push_back(obex::OP_ABORT); }
};

// One registration with a recording callback and an in-memory object store.
struct Caller {
    GoepClientRecord record{};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events; // "type/operation", "10/op:response", "5:headerId"
    std::function<void(GoepEvent&)> onEvent;
    obex::Bytes received, toSend;
    size_t readAt = 0;
    uint8_t writeAnswer = obex::RSP_SUCCESS;

    static Caller* Of(void* object) { return static_cast<Caller*>(object); }
    static void Callback(GoepEvent* event)
    {
        Caller* self = *reinterpret_cast<Caller**>(static_cast<GoepClientRecord*>(event->record)->reserved);
        std::string text = std::to_string(event->type);
        if (event->type == GOEP_EV_HEADER)
            text += ":" + std::to_string(event->headerId);
        else if (event->operation)
            text += "/" + std::to_string(event->operation);
        if (event->type == GOEP_EV_ABORTED)
            text += ":" + std::to_string(event->response);
        if (self->onEvent)
            self->onEvent(*event);
        std::lock_guard<std::mutex> guard(self->lock);
        self->events.push_back(text);
        self->changed.notify_all();
    }
    static uint8_t Read(void* object, uint8_t* buffer, uint16_t length)
    {
        Caller* self = Of(object);
        if (self->readAt + length > self->toSend.size())
            return obex::RSP_INTERNAL_ERROR;
        std::copy_n(self->toSend.begin() + long(self->readAt), length, buffer);
        self->readAt += length;
        return obex::RSP_SUCCESS;
    }
    static uint8_t Write(void* object, const uint8_t* buffer, uint16_t length)
    {
        Caller* self = Of(object);
        if (self->writeAnswer == obex::RSP_SUCCESS)
            self->received.insert(self->received.end(), buffer, buffer + length);
        return self->writeAnswer;
    }
    static uint32_t Length(void* object) { return uint32_t(Of(object)->toSend.size()); }

    GoepStoreFunctions store{Read, Write, Length};

    Caller()
    {
        record.callback = Callback;
        Caller* self = this;
        std::memcpy(record.reserved, &self, sizeof self);
    }

    // Waits for the event; only a fault lets the generous deadline pass.
    bool waitFor(const std::string& event)
    {
        return waitUntil([&](const std::vector<std::string>& seen) {
            return std::find(seen.begin(), seen.end(), event) != seen.end();
        });
    }
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return done(events); });
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
};

ObexTransportAddress AddressOf(const uint8_t* device)
{
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    std::memcpy(address.address, device, 6);
    return address;
}

class GoepClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        goep::SetRoute([this](const uint8_t* address) -> std::unique_ptr<obex::Link> {
            if (refuse || std::memcmp(address, kPhone, 6) != 0)
                return nullptr;
            auto pair = obex::MakeInProcessPair();
            session.reset(); // the last one, before its link goes
            farEnd = std::move(pair.second);
            session = std::make_unique<obex::ServerSession>(*farEnd, peer, obex::kMinPacket);
            sessionGone = std::make_shared<std::atomic<bool>>(false);
            return std::make_unique<WatchedLink>(std::move(pair.first), sessionGone);
        });
        ASSERT_EQ(GOEP_OK, GOEP_RegisterClient(&caller.record, &caller.store));
    }
    void TearDown() override
    {
        EXPECT_EQ(GOEP_OK, GOEP_DeregisterClient(&caller.record));
        goep::SetRoute(nullptr);
    }

    void connectTransport()
    {
        ObexTransportAddress address = AddressOf(kPhone);
        ASSERT_EQ(GOEP_PENDING, GOEP_TpConnect(&caller.record, &address));
        ASSERT_TRUE(caller.waitFor("11"));
    }

    bool refuse = false;
    std::shared_ptr<std::atomic<bool>> sessionGone; // the client's session on the last link
    Peer peer;
    std::unique_ptr<obex::Link> farEnd;
    std::unique_ptr<obex::ServerSession> session;
    Caller caller;
};

TEST_F(GoepClientTest, ConnectPutGetDisconnectGiveTheirEventsInOrder)
{
    connectTransport();
    uint8_t info[goep::CONN_INFO_SIZE];
    ASSERT_EQ(1, GOEP_GetConnectionInfo(&caller.record, info));
    EXPECT_EQ(0, std::memcmp(info + goep::CONN_INFO_ADDRESS, kPhone, 6));

    GoepTarget target{kTarget, sizeof kTarget};
    ASSERT_EQ(GOEP_PENDING, GOEP_Connect(&caller.record, &target));
    ASSERT_TRUE(caller.waitFor("9/1"));
    ASSERT_FALSE(peer.requests.empty());
    ASSERT_NE(nullptr, obex::Find(peer.requests[0].headers, obex::HI_TARGET));
    EXPECT_EQ(sizeof kTarget, obex::Find(peer.requests[0].headers, obex::HI_TARGET)->value.size());

    // a body larger than one packet of the peer's size, with a queued header
    caller.toSend.assign(700, 'v');
    const uint16_t name[] = {'p', 'b', '.', 'v', 'c', 'f', 0};
    GoepObjectRequest put{name, "text/x-vcard", &caller, 0};
    const uint8_t params[] = {0x11, 0x01, 0x33};
    ASSERT_EQ(1, GOEP_ClientQueueHeader(&caller.record, obex::HI_APP_PARAMS, params, sizeof params));
    ASSERT_EQ(GOEP_PENDING, GOEP_Push(&caller.record, &put));
    ASSERT_TRUE(caller.waitFor("9/3"));
    const auto& stored = peer.requests.back();
    EXPECT_EQ(caller.toSend, stored.body);
    EXPECT_EQ(u"pb.vcf", obex::Find(stored.headers, obex::HI_NAME)->unicodeText());
    EXPECT_EQ(3u, obex::Find(stored.headers, obex::HI_APP_PARAMS)->value.size());

    peer.object.assign(600, 'g');
    GoepObjectRequest get{name, nullptr, &caller, 0};
    ASSERT_EQ(GOEP_PENDING, GOEP_Pull(&caller.record, &get));
    ASSERT_TRUE(caller.waitFor("9/5"));
    EXPECT_EQ(peer.object, caller.received);

    ASSERT_EQ(GOEP_PENDING, GOEP_Disconnect(&caller.record));
    ASSERT_TRUE(caller.waitFor("9/2"));
    ASSERT_EQ(GOEP_OK, GOEP_TpDisconnect(&caller.record));
    ASSERT_TRUE(caller.waitFor("12"));

    std::vector<std::string> all = caller.seen();
    std::vector<std::string> main;
    for (const auto& e : all)
        if (e != "2/3" && e != "2/5") // continues come once per further packet
            main.push_back(e);
    EXPECT_EQ((std::vector<std::string>{"11", "5:74", "9/1", "9/3", "5:195", "9/5", "9/2", "12"}), main);
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), "2/3"));
}

TEST_F(GoepClientTest, ASessionRunsFromInsideTheCallbacks)
{
    GoepTarget target{kTarget, sizeof kTarget};
    const uint16_t name[] = {'x', 0};
    GoepObjectRequest get{name, nullptr, &caller, 0};
    peer.object.assign(1000, 'o');
    std::vector<uint16_t> results;
    std::atomic<bool> lastCallReturned{false};
    caller.onEvent = [&](GoepEvent& event) {
        if (event.type == GOEP_EV_TRANSPORT_UP)
            results.push_back(GOEP_Connect(&caller.record, &target));
        else if (event.type == GOEP_EV_COMPLETE && event.operation == GOEP_OP_CONNECT)
            results.push_back(GOEP_Pull(&caller.record, &get));
        else if (event.type == GOEP_EV_CONTINUE)
            results.push_back(GOEP_ClientContinue(&caller.record));
        else if (event.type == GOEP_EV_COMPLETE && event.operation == GOEP_OP_GET)
            results.push_back(GOEP_Disconnect(&caller.record));
        else if (event.type == GOEP_EV_COMPLETE && event.operation == GOEP_OP_DISCONNECT) {
            results.push_back(GOEP_TpDisconnect(&caller.record));
            lastCallReturned = true;
        }
    };
    connectTransport();
    ASSERT_TRUE(caller.waitFor("12"));
    // event 12 comes from inside the last call: its result is recorded once that call returns
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!lastCallReturned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(lastCallReturned);
    EXPECT_EQ(peer.object, caller.received);
    ASSERT_GE(results.size(), 4u);
    EXPECT_EQ(GOEP_PENDING, results[0]);
    EXPECT_EQ(GOEP_PENDING, results[1]);
    EXPECT_EQ(GOEP_OK, results.back());
}

// The session goes after the callback that let it go has returned into it, and nothing of it
// is heard after the transport's end.
TEST_F(GoepClientTest, ASessionLetGoFromItsOwnCallbackOutlivesThatCall)
{
    struct Case {
        const char* moment;
        uint8_t operation; // started once connected
        bool (*when)(const GoepEvent&);
        bool deregister;   // else the transport is ended
        bool nothingWritten = true;
    } cases[] = {
        {"the disconnect's completion", GOEP_OP_DISCONNECT,
         [](const GoepEvent& e) { return e.type == GOEP_EV_COMPLETE && e.operation == GOEP_OP_DISCONNECT; }, false},
        {"a GET's Length header, its body behind it", GOEP_OP_GET,
         [](const GoepEvent& e) { return e.type == GOEP_EV_HEADER && e.headerId == obex::HI_LENGTH; }, false},
        {"a GET's continue", GOEP_OP_GET, [](const GoepEvent& e) { return e.type == GOEP_EV_CONTINUE; }, false, false},
        {"the disconnect's completion, deregistering", GOEP_OP_DISCONNECT,
         [](const GoepEvent& e) { return e.type == GOEP_EV_COMPLETE && e.operation == GOEP_OP_DISCONNECT; }, true},
    };
    GoepTarget target{kTarget, sizeof kTarget};
    const uint16_t name[] = {'x', 0};
    GoepObjectRequest get{name, nullptr, &caller, 0};
    peer.object.assign(150000, 'o'); // more than one packet
    for (const Case& c : cases) {
        connectTransport();
        ASSERT_EQ(GOEP_PENDING, GOEP_Connect(&caller.record, &target));
        ASSERT_TRUE(caller.waitFor("9/1")) << c.moment;
        {
            std::lock_guard<std::mutex> guard(caller.lock);
            caller.events.clear();
        }
        caller.received.clear();
        int letGo = 0, goneInside = 0;
        caller.onEvent = [&](GoepEvent& event) {
            if (letGo || !c.when(event))
                return;
            ++letGo;
            EXPECT_EQ(GOEP_OK, c.deregister ? GOEP_DeregisterClient(&caller.record) : GOEP_TpDisconnect(&caller.record));
            goneInside += *sessionGone ? 1 : 0;
        };
        ASSERT_EQ(GOEP_PENDING, c.operation == GOEP_OP_GET ? GOEP_Pull(&caller.record, &get) : GOEP_Disconnect(&caller.record));
        ASSERT_TRUE(caller.waitFor(c.deregister ? "9/2" : "12")) << c.moment;
        // calls through the library's thread: what it had to do before is done (a deregistered
        // client goes first, then its session)
        uint8_t info[goep::CONN_INFO_SIZE];
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(0, GOEP_GetConnectionInfo(&caller.record, info)) << c.moment;
        EXPECT_EQ(1, letGo) << c.moment;
        EXPECT_EQ(0, goneInside) << c.moment;
        EXPECT_TRUE(*sessionGone) << c.moment;
        // nothing more of the session is heard: no failure of what it could not send
        std::vector<std::string> seen = caller.seen();
        EXPECT_EQ(c.deregister ? 0 : 1, std::count(seen.begin(), seen.end(), "12")) << c.moment;
        EXPECT_EQ(seen.end(), std::find_if(seen.begin(), seen.end(), [](const std::string& e) { return e[0] == '1' && e[1] == '0'; }))
            << c.moment;
        if (c.nothingWritten)
            EXPECT_TRUE(caller.received.empty()) << c.moment;
        caller.onEvent = nullptr;
        if (c.deregister)
            ASSERT_EQ(GOEP_OK, GOEP_RegisterClient(&caller.record, &caller.store));
    }
}

TEST_F(GoepClientTest, TransportFailuresAreReportedAsEvents)
{
    refuse = true;
    ObexTransportAddress address = AddressOf(kPhone);
    ASSERT_EQ(GOEP_PENDING, GOEP_TpConnect(&caller.record, &address));
    ASSERT_TRUE(caller.waitFor("14"));
    refuse = false;

    // the peer goes away during a GET: the operation ends, then the transport
    connectTransport();
    GoepTarget target{kTarget, sizeof kTarget};
    ASSERT_EQ(GOEP_PENDING, GOEP_Connect(&caller.record, &target));
    ASSERT_TRUE(caller.waitFor("9/1"));
    farEnd->close();
    ASSERT_TRUE(caller.waitFor("12"));
    EXPECT_EQ(GOEP_NOT_CONNECTED, GOEP_Disconnect(&caller.record));
    uint8_t info[goep::CONN_INFO_SIZE];
    EXPECT_EQ(0, GOEP_GetConnectionInfo(&caller.record, info));
}

TEST_F(GoepClientTest, RefusedAndFailedOperationsEndAsAborted)
{
    connectTransport();
    GoepTarget target{kTarget, sizeof kTarget};
    ASSERT_EQ(GOEP_PENDING, GOEP_Connect(&caller.record, &target));
    ASSERT_TRUE(caller.waitFor("9/1"));
    const uint16_t name[] = {'x', 0};
    GoepObjectRequest get{name, nullptr, &caller, 0};

    peer.getAnswer = obex::RSP_NOT_FOUND;
    ASSERT_EQ(GOEP_PENDING, GOEP_Pull(&caller.record, &get));
    ASSERT_TRUE(caller.waitFor("10/5:68"));

    // the store cannot take the body: the GET is aborted, not reported complete
    peer.getAnswer = obex::RSP_SUCCESS;
    peer.object.assign(2000, 'z');
    caller.writeAnswer = obex::RSP_INTERNAL_ERROR;
    ASSERT_EQ(GOEP_PENDING, GOEP_Pull(&caller.record, &get));
    ASSERT_TRUE(caller.waitFor("10/5:80"));
    EXPECT_TRUE(caller.received.empty());

    // a second request while one runs is refused; records that were never registered too
    GoepClientRecord stranger{};
    EXPECT_EQ(GOEP_INVALID, GOEP_Pull(&stranger, &get));
    EXPECT_EQ(GOEP_INVALID, GOEP_RegisterClient(&stranger, &caller.store));
}

// The store fails part way: the abort ends the operation, nothing more of it goes out, and the
// answer to the ABORT is not taken for the next request's, which the caller starts as soon as
// it hears of the end.
TEST_F(GoepClientTest, AStoreFailureEndsTheOperationWithItsAbort)
{
    struct Case {
        const char* what;
        uint8_t operation;
        size_t stored;        // PUT: what the store can give of the 700 bytes it announced
        std::vector<uint8_t> heard; // what the peer hears after the CONNECT
    } cases[] = {
        {"a PUT whose first read fails", GOEP_OP_PUT, 100, {obex::OP_ABORT, obex::OP_GET}},
        {"a PUT whose second read fails", GOEP_OP_PUT, 300, {obex::OP_ABORT, obex::OP_GET}},
        {"a GET whose first write fails", GOEP_OP_GET, 0, {obex::OP_GET, obex::OP_ABORT, obex::OP_GET}},
    };
    connectTransport();
    GoepTarget target{kTarget, sizeof kTarget};
    ASSERT_EQ(GOEP_PENDING, GOEP_Connect(&caller.record, &target));
    ASSERT_TRUE(caller.waitFor("9/1"));
    const uint16_t name[] = {'p', 'i', 'c', '.', 'j', 'p', 'g', 0};
    const uint16_t missing[] = {'n', 'o', 'n', 'e', 0};
    GoepObjectRequest next{missing, nullptr, &caller, 0};
    // a PUT that reached the peer would be answered apart from the GET's answer
    peer.putAnswer = obex::RSP_FORBIDDEN;
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> guard(caller.lock);
            caller.events.clear();
        }
        peer.heard.clear();
        peer.requests.clear();
        peer.getAnswer = obex::RSP_SUCCESS;
        peer.object.assign(2000, 'z');
        caller.toSend.assign(c.stored, 'p');
        caller.readAt = 0;
        caller.writeAnswer = obex::RSP_INTERNAL_ERROR;
        std::vector<uint16_t> nextStarted;
        caller.onEvent = [&](GoepEvent& event) {
            if (event.type != GOEP_EV_ABORTED || event.operation != c.operation || !nextStarted.empty())
                return;
            peer.getAnswer = obex::RSP_NOT_FOUND;
            nextStarted.push_back(GOEP_Pull(&caller.record, &next));
        };
        GoepObjectRequest request{name, "image/jpeg", &caller, 700};
        ASSERT_EQ(GOEP_PENDING, c.operation == GOEP_OP_PUT ? GOEP_Push(&caller.record, &request) : GOEP_Pull(&caller.record, &request))
            << c.what;
        ASSERT_TRUE(caller.waitUntil([](const std::vector<std::string>& seen) {
            return std::count_if(seen.begin(), seen.end(), [](const std::string& e) { return e.rfind("9/", 0) == 0 || e.rfind("10/", 0) == 0; }) >= 2;
        })) << c.what;
        // one more call through the library's thread: a stray answer would have come by now
        uint8_t info[goep::CONN_INFO_SIZE];
        EXPECT_EQ(1, GOEP_GetConnectionInfo(&caller.record, info));
        caller.onEvent = nullptr;

        std::vector<std::string> ends;
        for (const auto& e : caller.seen())
            if (e.rfind("9/", 0) == 0 || e.rfind("10/", 0) == 0)
                ends.push_back(e);
        const std::string first = "10/" + std::to_string(c.operation) + ":" + std::to_string(obex::RSP_INTERNAL_ERROR);
        EXPECT_EQ((std::vector<std::string>{first, "10/5:68"}), ends) << c.what;
        EXPECT_EQ(std::vector<uint16_t>{GOEP_PENDING}, nextStarted) << c.what;
        EXPECT_EQ(c.heard, peer.heard) << c.what;
        EXPECT_TRUE(caller.received.empty()) << c.what;
    }
    caller.writeAnswer = obex::RSP_SUCCESS;
    ASSERT_EQ(GOEP_PENDING, GOEP_Disconnect(&caller.record));
    ASSERT_TRUE(caller.waitFor("9/2"));
}

} // namespace

namespace {

TEST(GoepRoute, PeersNameADeviceByItsAddress)
{
    struct Case {
        const char* rules;
        uint16_t port;
    } cases[] = {
        {"00:1A:7D:DA:71:01=tcp:650", 650},
        {"00:1a:7d:da:71:01=tcp:651", 651},                       // either case
        {"11:22:33:44:55:66=tcp:9;00:1A:7D:DA:71:01=tcp:652", 652}, // not the first rule
        {"00:1A:7D:DA:71:02=tcp:650", 0},                         // another device
        {"00:1A:7D:DA:71:01=folder:C:\\x", 0},                    // not a TCP route
        {"00:1A:7D:DA:71:01=tcp:70000", 0},                       // no such port
        {"=tcp:650;;", 0},
        {"", 0},
    };
    // the address as the stack keeps it: byte 0 the least significant
    const uint8_t phone[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    for (const auto& c : cases)
        EXPECT_EQ(c.port, goep::TcpPortFor(c.rules, phone)) << c.rules;
    EXPECT_EQ(0, goep::TcpPortFor(nullptr, phone));
    EXPECT_EQ(653, goep::TcpPortFor("00:1A:7D:DA:71:01/1123=tcp:653;00:1A:7D:DA:71:01=tcp:650", phone, 0x1123));
    EXPECT_EQ(650, goep::TcpPortFor("00:1A:7D:DA:71:01/1123=tcp:653;00:1A:7D:DA:71:01=tcp:650", phone, 0x1118));
}

} // namespace

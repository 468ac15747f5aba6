/*
 * Checks a server that reports an OBEX request step by step as events and lets its listener accept
 * it, refuse it or leave it waiting. A real client session drives it over an in-process pair with
 * the smallest packets, so bodies are split. Script is the server's listener and keeps the order
 * of the events, while Client records what the other side was told. An answer given from outside
 * an event, through accept or refuse on the server, carries the waiting request on to its end
 * before the call returns.
 */
#include "obex/obex_client.h"
#include "obex/server_events.h"

#include <gtest/gtest.h>

namespace obex {
namespace {

// An object kept in memory: a put appends to `bytes`, a get reads from `at` onward. Reading leaves
// `at` at the end, so an object that is served twice has to be rewound.
struct MemoryObject : ServerObject {
    Bytes bytes;
    size_t at = 0;
    bool write(const uint8_t* d, size_t n) override
    {
        bytes.insert(bytes.end(), d, d + n);
        return true;
    }
    size_t read(uint8_t* buffer, size_t max) override
    {
        size_t n = std::min(max, bytes.size() - at);
        std::copy(bytes.begin() + long(at), bytes.begin() + long(at + n), buffer);
        at += n;
        return n;
    }
};

// A listener that records the events and answers as each test sets it up.
struct Script : ServerEvents::Listener {
    std::vector<int> events;
    Headers headers;
    // A test's own reaction. It runs after the event is recorded and after the response that falls
    // due has been sent; when empty, requests are left to wait for an answer.
    std::function<void(ServerEvents&, uint8_t)> also;
    void onServerEvent(ServerEvents& server, uint8_t event) override
    {
        // Recorded before anything is answered, so that events raised by the answer itself come
        // after this one in the list.
        events.push_back(event);
        if (event == SE_HEADER)
            headers.push_back(server.header());
        if (event == SE_RESPONSE_DUE)
            server.sendResponse();
        if (also)
            also(server, event);
    }
};

struct Client : ClientSession::Listener {
    std::vector<std::pair<uint8_t, uint8_t>> done;
    Bytes received, toSend;
    // Not reset by a new request; a test that sends another body sets it back itself.
    size_t sendAt = 0;
    uint32_t connectionId = 0;
    void onHeader(const Header& h) override
    {
        if (h.id == HI_CONNECTION_ID)
            connectionId = h.number;
    }
    void onBody(const uint8_t* d, size_t n) override { received.insert(received.end(), d, d + n); }
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        size_t n = std::min(max, toSend.size() - sendAt);
        std::copy(toSend.begin() + long(sendAt), toSend.begin() + long(sendAt + n), buffer);
        sendAt += n;
        return n;
    }
    void onDone(uint8_t request, uint8_t response) override { done.emplace_back(request, response); }
};

class ServerEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto links = MakeInProcessPair();
        clientLink = std::move(links.first);
        serverLink = std::move(links.second);
        server = std::make_unique<ServerEvents>(*serverLink, script, kFolderBrowsingUuid, kMinPacket);
        client = std::make_unique<ClientSession>(*clientLink, peer, kMinPacket);
        server->start();
    }
    void Connect()
    {
        ASSERT_TRUE(client->connect({Header::ByteSeq(HI_TARGET, kFolderBrowsingUuid, 16)}));
        ASSERT_EQ(peer.done.back().second, RSP_SUCCESS);
        // Drops the events of the connection, so that a test finds its own request at the front of
        // the list.
        script.events.clear();
    }
    Headers Named(const std::u16string& name) { return {Header::Four(HI_CONNECTION_ID, peer.connectionId), Header::Unicode(HI_NAME, name)}; }

    // The listeners and links are declared before the sessions that refer to them, and so are
    // destroyed after them.
    Script script;
    Client peer;
    std::unique_ptr<Link> clientLink, serverLink;
    std::unique_ptr<ServerEvents> server;
    std::unique_ptr<ClientSession> client;
};

TEST_F(ServerEventsTest, ConnectNeedsTheTarget)
{
    uint8_t other[16] = {1};
    ASSERT_TRUE(client->connect({Header::ByteSeq(HI_TARGET, other, 16)}));
    EXPECT_EQ(peer.done.back().second, RSP_UNAVAILABLE);
    // The event is there although the connect was refused, so SE_CONNECTED does not mean that an
    // OBEX connection was granted.
    EXPECT_EQ(script.events, (std::vector<int>{SE_CONNECTED}));
    Connect();
    EXPECT_NE(peer.connectionId, 0u);
}

TEST_F(ServerEventsTest, PutWaitsForAnAnswerGivenLater)
{
    Connect();
    auto object = std::make_shared<MemoryObject>();
    for (int i = 0; i < 3000; ++i)
        peer.toSend.push_back(uint8_t(i * 13));
    // True although nothing has been answered: the request was sent, and it stays open until
    // accept below.
    ASSERT_TRUE(client->put(Named(u"big.bin"), true));
    // the request waits for the answer; nothing is answered meanwhile
    EXPECT_TRUE(client->isBusy());
    EXPECT_EQ(script.events.back(), SE_OBJECT_REQUEST);
    // The rest of the 3000 bytes is transferred inside this call, which is why the client is no
    // longer busy on the next line.
    server->accept(object);
    EXPECT_FALSE(client->isBusy());
    EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_PUT), uint8_t(RSP_SUCCESS)));
    EXPECT_EQ(object->bytes, peer.toSend);
    std::vector<int> tail(script.events.end() - 3, script.events.end());
    EXPECT_EQ(tail, (std::vector<int>{SE_PRECOMPLETE, SE_RESPONSE_DUE, SE_COMPLETE}));
    EXPECT_EQ(script.events.front(), SE_PUT_START);
}

// A SETPATH gets its path update's event before its answer is due, as a PUT's last packet
// does; refused there, it is answered with the refusal alone.
TEST_F(ServerEventsTest, SetPathHasItsPathUpdateBeforeTheAnswer)
{
    Connect();
    ASSERT_TRUE(client->setPath(0x02, Named(u"sub")));
    EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_SETPATH), uint8_t(RSP_SUCCESS)));
    std::vector<int> tail(script.events.end() - 3, script.events.end());
    EXPECT_EQ(tail, (std::vector<int>{SE_PRECOMPLETE, SE_RESPONSE_DUE, SE_COMPLETE}));
    // Refuses at the path update, the last event at which the answer can still be changed before
    // it is due.
    script.also = [](ServerEvents& server, uint8_t event) {
        if (event == SE_PRECOMPLETE)
            server.refuse(RSP_NOT_FOUND);
    };
    ASSERT_TRUE(client->setPath(0x02, Named(u"missing")));
    EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_SETPATH), uint8_t(RSP_NOT_FOUND)));
    // The two events are next to each other: after the refusal no SE_RESPONSE_DUE comes between
    // them.
    tail.assign(script.events.end() - 2, script.events.end());
    EXPECT_EQ(tail, (std::vector<int>{SE_PRECOMPLETE, SE_ABORTED}));
}

TEST_F(ServerEventsTest, GetStreamsTheAcceptedObject)
{
    Connect();
    auto object = std::make_shared<MemoryObject>();
    for (int i = 0; i < 2000; ++i)
        object->bytes.push_back(uint8_t(i * 7));
    script.also = [&](ServerEvents& s, uint8_t event) {
        if (event == SE_OBJECT_REQUEST) {
            // Added before accept, which may start the response at once; the header has to be in
            // place by then.
            s.addHeader(Header::Four(HI_LENGTH, 2000));
            s.accept(object);
        }
    };
    ASSERT_TRUE(client->get(Named(u"x.bin")));
    EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_GET), uint8_t(RSP_SUCCESS)));
    EXPECT_EQ(peer.received, object->bytes);
    EXPECT_EQ(script.events.back(), SE_COMPLETE);
}

TEST_F(ServerEventsTest, RefusalsAndAborts)
{
    Connect();
    // refused while a header is read: answered with the code, reported as aborted
    script.also = [](ServerEvents& s, uint8_t event) {
        if (event == SE_HEADER && s.header().id == HI_NAME)
            s.refuse(RSP_NOT_FOUND);
    };
    ASSERT_TRUE(client->setPath(2, Named(u"missing")));
    EXPECT_EQ(peer.done.back().second, RSP_NOT_FOUND);
    EXPECT_EQ(script.events.back(), SE_ABORTED);

    // a delete is a PUT without a body, answered once it was carried out
    script.also = nullptr;
    ASSERT_TRUE(client->put(Named(u"gone.txt"), false));
    EXPECT_EQ(script.events.back(), SE_DELETE_REQUEST);
    // A delete moves no data, so it is accepted without an object.
    server->accept(nullptr);
    EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_PUT), uint8_t(RSP_SUCCESS)));

    // the client aborts a PUT that waits for approval; the late answer does nothing
    peer.toSend.assign(500, 'x');
    peer.sendAt = 0;
    ASSERT_TRUE(client->put(Named(u"late.bin"), true));
    ASSERT_TRUE(client->abort());
    EXPECT_EQ(peer.done.back().first, OP_ABORT);
    std::vector<int> tail(script.events.end() - 2, script.events.end());
    EXPECT_EQ(tail, (std::vector<int>{SE_ABORT_START, SE_ABORTED}));
    auto object = std::make_shared<MemoryObject>();
    // The abort has already ended the request, so this answer has nothing to act on and the object
    // stays empty.
    server->accept(object);
    EXPECT_TRUE(object->bytes.empty());

    // refused later, from outside any event
    ASSERT_TRUE(client->put(Named(u"no.bin"), true));
    server->refuse(RSP_UNAUTHORIZED);
    EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_PUT), uint8_t(RSP_UNAUTHORIZED)));
    EXPECT_EQ(script.events.back(), SE_ABORTED);

    clientLink->close();
    EXPECT_EQ(script.events.back(), SE_DISCONNECTED);
}

// A final answer ends the request it answers, at whatever packet and however it comes: the
// next packet starts a new request, which is served.
TEST_F(ServerEventsTest, ARefusedPutEndsThere)
{
    // a store that takes the first packet's body and refuses the next, as a full disk would
    struct FillingObject : MemoryObject {
        // The first call stores its bytes and returns true. From then on `bytes` is not empty, so
        // later calls return false and store nothing.
        bool write(const uint8_t* d, size_t n) override { return bytes.empty() && MemoryObject::write(d, n); }
        // The code the server answers with once write has returned false; it matches the table row
        // for this case.
        uint8_t failure() const override { return RSP_UNAUTHORIZED; }
    };
    // The ways in which a put can end early, each used by one row of the table below.
    enum class Refusal { AtAHeader, LaterFromOutside, ByTheObject, ByAbort };
    const struct { const char* name; Refusal how; uint8_t request, code; } kCases[] = {
        {"a Length over the limit, at the first packet", Refusal::AtAHeader, OP_PUT, RSP_TOO_LARGE},
        {"a late answer to the first packet", Refusal::LaterFromOutside, OP_PUT, RSP_BAD_REQUEST},
        {"the object refuses the second packet", Refusal::ByTheObject, OP_PUT, RSP_UNAUTHORIZED},
        {"the client aborts", Refusal::ByAbort, OP_ABORT, RSP_SUCCESS},
    };
    auto card = std::make_shared<MemoryObject>();
    card->bytes.assign(700, 'c');
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The hook of the previous round refers to that round's locals, which are gone, so it is
        // cleared before Connect raises events.
        script.also = nullptr;
        Connect();
        auto store = std::make_shared<FillingObject>();
        script.also = [&](ServerEvents& s, uint8_t event) {
            if (event == SE_HEADER && s.header().id == HI_LENGTH && c.how == Refusal::AtAHeader)
                s.refuse(c.code);
            if (event == SE_OBJECT_REQUEST && s.opcode() == OP_PUT && c.how == Refusal::ByTheObject)
                s.accept(store);
            if (event == SE_OBJECT_REQUEST && s.opcode() == OP_GET) {
                // The round before read the card to its end; without the rewind this get would
                // send nothing.
                card->at = 0;
                s.accept(card);
            }
        };
        peer.toSend.assign(3000, 'p');
        peer.sendAt = 0;
        Headers announced = Named(u"big.bin");
        // Announces 100 MiB (104857600 bytes) while the body has 3000. In the first case the hook
        // refuses when it sees this header, before an object is asked for.
        announced.push_back(Header::Four(HI_LENGTH, 100u << 20));
        ASSERT_TRUE(client->put(announced, true));
        if (c.how == Refusal::LaterFromOutside)
            server->refuse(c.code);
        if (c.how == Refusal::ByAbort)
            ASSERT_TRUE(client->abort());
        ASSERT_FALSE(client->isBusy());
        EXPECT_EQ(peer.done.back(), std::make_pair(c.request, c.code));
        EXPECT_EQ(script.events.back(), SE_ABORTED);
        // Some of the body is still unsent, so the server cannot have taken the put as complete.
        EXPECT_LT(peer.sendAt, peer.toSend.size()); // the refusal came before the last packet

        peer.received.clear();
        // If the server still took packets for the refused put, this get would fail or bring the
        // wrong bytes.
        ASSERT_TRUE(client->get(Named(u"card.vcf")));
        EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_GET), uint8_t(RSP_SUCCESS)));
        EXPECT_EQ(peer.received, card->bytes);
        // Ends the connection, so that the next round can connect anew over the same link.
        ASSERT_TRUE(client->disconnect({}));
        EXPECT_EQ(peer.done.back(), std::make_pair(uint8_t(OP_DISCONNECT), uint8_t(RSP_SUCCESS)));
    }
}

} // namespace
} // namespace obex

/*
 * Runs OBEX client sessions against server sessions and a folder server over in-process link
 * pairs, with real files in a temporary folder, and checks both the answers the client hears and
 * what is left on disk. A Recorder is the client's listener: it hands out the body of a put and
 * gathers the headers, body and results that come back. The pair delivers within the sending call,
 * so a request that nothing interrupts has been answered when put or get returns and the checks
 * can follow at once. The later tests go below the sessions, to raw packets, to the link pair
 * itself and to the link that posts to a worker.
 */
#include "obex/folder_server.h"
#include "testing/temp_folder.h"
#include "obex/obex_client.h"
#include "obex/obex_reader.h"
#include "obex/posting_link.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#ifdef _WIN32
#include "testing/held_open.h"
#endif

namespace fs = std::filesystem;

namespace obex {
namespace {

// Converts the constants to the pair type that a Recorder stores, so that EXPECT_EQ compares two
// values of one type.
std::pair<uint8_t, uint8_t> Done(uint8_t request, uint8_t response) { return {request, response}; }

// Keeps what a client session reports and feeds it the body of a put. Nothing is cleared between
// requests: `received` and `continues` go on growing, so a test that makes several transfers has
// to allow for what the earlier ones left.
struct Recorder : ClientSession::Listener {
    std::vector<std::pair<uint8_t, uint8_t>> done;
    Headers headers;
    Bytes received;
    Bytes toSend;
    // Index of the next byte of `toSend` to hand out. It must not exceed the size of `toSend`,
    // because the subtraction in readBody is unsigned; a test that sends a second, shorter body
    // has to set it back first.
    size_t sendAt = 0;
    int continues = 0;
    // Stays 0 until the answer to a connect brings an id, which is why Connect checks that it is
    // no longer 0.
    uint32_t connectionId = 0;

    void onHeader(const Header& h) override
    {
        headers.push_back(h);
        if (h.id == HI_CONNECTION_ID)
            connectionId = h.number;
    }
    void onContinue(Headers& next) override
    {
        // Counted from 1 and before a derived listener looks at it, so "the second continue" is
        // the one at which this is 2.
        ++continues;
        next.push_back(Header::Four(HI_CONNECTION_ID, connectionId));
    }
    void onBody(const uint8_t* d, size_t n) override { received.insert(received.end(), d, d + n); }
    // Hands out the next run of `toSend`. With 1000 bytes to send and room for 300, the calls
    // return 300, 300, 300 and 100, and a further call returns 0.
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        size_t n = std::min(max, toSend.size() - sendAt);
        std::copy(toSend.begin() + long(sendAt), toSend.begin() + long(sendAt + n), buffer);
        sendAt += n;
        return n;
    }
    void onDone(uint8_t request, uint8_t response) override { done.emplace_back(request, response); }
};

// A second client on a pair of its own over the same folder, which aborts its request at
// its `abortAt`-th continue.
struct AbortingClient : Recorder {
    // Passing *this as the listener works here because the Recorder base is complete before the
    // members are built.
    AbortingClient(const fs::path& root, int abortAt)
        : links(MakeInProcessPair()), folder(root), server(*links.second, folder, kMinPacket),
          session(*links.first, *this, kMinPacket), abortAt(abortAt)
    {
    }
    void onContinue(Headers& next) override
    {
        Recorder::onContinue(next);
        // Compared for equality, so the count runs past `abortAt` and a later request on the same
        // client is not aborted. The abort is made from inside the session's own callback, while
        // the request is still running.
        if (continues == abortAt)
            (void)session.abort();
    }

    // Members are built in this order whatever the constructor's list says: the links come first
    // because both sessions hold a reference to an end, and the folder comes before the server
    // session that calls it. They are destroyed in the reverse order.
    decltype(MakeInProcessPair()) links;
    FolderServer folder;
    ServerSession server;
    ClientSession session;
    int abortAt;
};

// One server and one client over a temporary folder that is new for each test. The sessions take
// the links, the folder server and the recorder by reference, so the fixture owns them and
// declares them before the sessions.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = std::make_unique<testing_support::TempFolder>("obex-session");
        root = scratch->Path();
        auto links = MakeInProcessPair();
        clientLink = std::move(links.first);
        serverLink = std::move(links.second);
        folder = std::make_unique<FolderServer>(root);
        // the smallest packet OBEX allows, so every object is chunked
        server = std::make_unique<ServerSession>(*serverLink, *folder, kMinPacket);
        client = std::make_unique<ClientSession>(*clientLink, recorder, kMinPacket);
    }
    void TearDown() override
    {
        // The sessions go first, so that a file one of them may still hold is closed before the
        // temporary folder goes. A test may already have reset the client, which makes this reset
        // a no-op.
        client.reset();
        server.reset();
        scratch.reset();
    }
    // Makes the OBEX connection that the other requests rely on. A failed ASSERT leaves this
    // helper and not the test that called it. The connection id arrives through onHeader while
    // connect runs.
    void Connect()
    {
        ASSERT_TRUE(client->connect({Header::ByteSeq(HI_TARGET, kFolderBrowsingUuid, 16)}));
        ASSERT_EQ(recorder.done.back(), Done(OP_CONNECT, RSP_SUCCESS));
        ASSERT_NE(recorder.connectionId, 0u);
    }
    // Reads the connection id at the moment of the call, so the headers have to be built after
    // Connect; built earlier they would carry 0.
    Headers Named(const std::u16string& name) { return {Header::Four(HI_CONNECTION_ID, recorder.connectionId), Header::Unicode(HI_NAME, name)}; }

    std::unique_ptr<testing_support::TempFolder> scratch;

    // The folder the server shows as its root. Tests use it to prepare files and to look at the
    // results without going through OBEX.
    fs::path root;
    Recorder recorder;
    std::unique_ptr<Link> clientLink, serverLink;
    std::unique_ptr<FolderServer> folder;
    std::unique_ptr<ServerSession> server;
    std::unique_ptr<ClientSession> client;
};

TEST_F(SessionTest, PutThenGetChunkedObjectThroughCreatedFolder)
{
    Connect();
    // In the SETPATH flags, 1 backs up a level and 2 forbids creating a missing folder. So 0
    // creates "music" here, and the 3 further down goes up and creates nothing.
    ASSERT_TRUE(client->setPath(0, Named(u"music")));
    EXPECT_EQ(recorder.done.back(), Done(OP_SETPATH, RSP_SUCCESS));
    EXPECT_EQ(folder->currentPath(), L"\\music");

    // Multiples of 7 cut to a byte: 0, 7, 14 and so on to 252, then 3 (259 - 256). Neighbouring
    // bytes differ, so a chunk that is shifted by a few bytes shows in the comparison below.
    for (int i = 0; i < 1000; ++i)
        recorder.toSend.push_back(uint8_t(i * 7));
    ASSERT_TRUE(client->put(Named(u"song.bin"), true));
    EXPECT_EQ(recorder.done.back(), Done(OP_PUT, RSP_SUCCESS));
    // Shows that the object really went in pieces: the listener was asked for the headers of a
    // further packet at least three times.
    EXPECT_GE(recorder.continues, 3);
    EXPECT_EQ(fs::file_size(root / "music" / "song.bin"), 1000u);

    ASSERT_TRUE(client->get(Named(u"song.bin")));
    EXPECT_EQ(recorder.done.back(), Done(OP_GET, RSP_SUCCESS));
    EXPECT_EQ(recorder.received, recorder.toSend);

    // back up one level, then delete the file and the emptied folder
    ASSERT_TRUE(client->setPath(3, {}));
    // The root is the empty path; a folder below it is written with a leading backslash, as
    // "\music" above.
    EXPECT_EQ(folder->currentPath(), L"");
    ASSERT_TRUE(client->setPath(2, Named(u"music")));
    // The false says that the put has no body, and a put without a body deletes what it names.
    ASSERT_TRUE(client->put(Named(u"song.bin"), false));
    EXPECT_EQ(recorder.done.back(), Done(OP_PUT, RSP_SUCCESS));
    // The folder is deleted by name from its parent, so the server has to step out of it first,
    // and the file inside had to go before that.
    ASSERT_TRUE(client->setPath(3, {}));
    ASSERT_TRUE(client->put(Named(u"music"), false));
    EXPECT_EQ(recorder.done.back(), Done(OP_PUT, RSP_SUCCESS));
    EXPECT_FALSE(fs::exists(root / "music"));

    ASSERT_TRUE(client->disconnect({}));
    EXPECT_EQ(recorder.done.back(), Done(OP_DISCONNECT, RSP_SUCCESS));
}

TEST_F(SessionTest, ListingAndRefusals)
{
    // The temporary stream closes at the end of the statement, so the one byte is on disk before
    // the listing reads the size. The ampersand in the name must come out escaped, as the listing
    // is XML.
    std::ofstream(root / "a&b.txt") << "x";
    Connect();
    // An empty name asks for the current folder, here the root.
    Headers listing = Named(u"");
    listing.push_back(Header::Text(HI_TYPE, "x-obex/folder-listing"));
    ASSERT_TRUE(client->get(listing));
    std::string doc(recorder.received.begin(), recorder.received.end());
    EXPECT_NE(doc.find("<file name=\"a&amp;b.txt\" size=\"1\""), std::string::npos);
    // The root has nothing above it to offer, so its listing must not name a parent.
    EXPECT_EQ(doc.find("parent-folder"), std::string::npos);

    // SETPATH requests that must be refused from the root, with the code expected. Since a refusal
    // leaves the server where it was, the rows do not depend on one another.
    const struct { const char* name; uint8_t flags; std::u16string path; uint8_t want; } kSetPaths[] = {
        {"missing, no create", 2, u"nope", RSP_NOT_FOUND},
        {"parent of the root", 3, u"", RSP_NOT_FOUND},
        {"climbing name", 0, u"..", RSP_BAD_REQUEST},
        {"separator", 0, u"a\\b", RSP_BAD_REQUEST},
        {"drive", 0, u"C:", RSP_BAD_REQUEST},
    };
    for (const auto& c : kSetPaths) {
        SCOPED_TRACE(c.name);
        // A true return says that the request went out, not that it was granted; the refusal comes
        // through onDone.
        ASSERT_TRUE(client->setPath(c.flags, Named(c.path)));
        EXPECT_EQ(recorder.done.back().second, c.want);
        EXPECT_EQ(folder->currentPath(), L"");
    }
    ASSERT_TRUE(client->get(Named(u"missing.txt")));
    EXPECT_EQ(recorder.done.back().second, RSP_NOT_FOUND);
    recorder.toSend = {'e', 'v', 'i', 'l'};
    recorder.sendAt = 0;
    // Joined to the root unchecked, this name would land beside the temporary folder, so the check
    // below looks in the parent.
    ASSERT_TRUE(client->put(Named(u"../evil.txt"), true));
    EXPECT_EQ(recorder.done.back().second, RSP_BAD_REQUEST);
    EXPECT_FALSE(fs::exists(root.parent_path() / "evil.txt"));
}

// A SETPATH that backs up and then names a folder it may not enter is refused, and the client
// is still in the folder it was in.
TEST_F(SessionTest, ARefusedSetPathLeavesTheClientWhereItWas)
{
    fs::create_directories(root / "music");
    Connect();
    ASSERT_TRUE(client->setPath(2, Named(u"music")));
    ASSERT_EQ(folder->currentPath(), L"\\music");
    // Flags 3 back up to the root, where "nope" is then looked for and not created. The path must
    // still be "\music" afterwards, and not the root that the first half of the request would have
    // reached.
    ASSERT_TRUE(client->setPath(3, Named(u"nope")));
    EXPECT_EQ(recorder.done.back().second, RSP_NOT_FOUND);
    EXPECT_EQ(folder->currentPath(), L"\\music");
}

#ifdef _WIN32
// A folder another program holds cannot be listed: its listing is refused, never sent as an
// empty folder; once it is free it is listed whole.
TEST_F(SessionTest, AFolderThatCannotBeListedIsRefusedNotEmpty)
{
    fs::create_directories(root / "music");
    std::ofstream(root / "music" / "song.txt") << "x";
    Connect();
    // Names the folder in the request and does not enter it with SETPATH, so one set of headers
    // serves both attempts from the root.
    Headers listing = Named(u"music");
    listing.push_back(Header::Text(HI_TYPE, "x-obex/folder-listing"));
    {
        testing_support::HeldOpen held((root / "music").wstring());
        // Without a folder that is really held, the refusal below would prove nothing.
        ASSERT_TRUE(held.IsHeld());
        ASSERT_TRUE(client->get(listing));
        EXPECT_EQ(recorder.done.back(), Done(OP_GET, RSP_INTERNAL_ERROR));
        EXPECT_TRUE(recorder.received.empty());
    }
    ASSERT_TRUE(client->get(listing));
    EXPECT_EQ(recorder.done.back(), Done(OP_GET, RSP_SUCCESS));
    // The refused attempt added nothing to `received`, so these bytes are the second listing
    // alone.
    const std::string doc(recorder.received.begin(), recorder.received.end());
    EXPECT_NE(doc.find("<file name=\"song.txt\" size=\"1\""), std::string::npos);
}
#endif

TEST_F(SessionTest, AbortEndsARunningGet)
{
    // 5000 bytes need many of the smallest packets, which leaves the transfer unfinished at the
    // second continue.
    std::ofstream(root / "big.bin") << std::string(5000, 'z');
    Connect();
    // a second client, whose listener aborts during the transfer
    AbortingClient aborter(root, 2);
    ClientSession& session = aborter.session;
    ASSERT_TRUE(session.connect({Header::ByteSeq(HI_TARGET, kFolderBrowsingUuid, 16)}));
    ASSERT_TRUE(session.get({Header::Unicode(HI_NAME, u"big.bin")}));
    ASSERT_FALSE(aborter.done.empty());
    // The request that was cut short is reported under the opcode of the abort, not as a finished
    // get.
    EXPECT_EQ(aborter.done.back(), Done(OP_ABORT, RSP_SUCCESS));
    EXPECT_FALSE(session.isBusy());
    EXPECT_LT(aborter.received.size(), 5000u);
    // the session takes the next request
    ASSERT_TRUE(session.get({Header::Unicode(HI_NAME, u"big.bin")}));
    // This second get runs to its end because the count of continues is already past the one that
    // aborts.
    EXPECT_EQ(aborter.done.back(), Done(OP_GET, RSP_SUCCESS));
}

// The old file stays whole until a PUT that replaces it is complete, and nothing else is left.
TEST_F(SessionTest, PutReplacesAFileOnlyWhenComplete)
{
    const std::string old = "the old notes, longer than the new";
    std::ofstream(root / "notes.txt", std::ios::binary) << old;
    // The names in the folder followed by the content of notes.txt. A temporary file left behind
    // would appear as one more element, so a single comparison covers both the content and the
    // leftovers.
    auto stored = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root))
            names.push_back(e.path().filename().string());
        std::string content;
        names.push_back(files::ReadWholeFile(root / "notes.txt", content) ? content : "<missing>");
        return names;
    };
    const std::vector<std::string> before{"notes.txt", old};
    const Bytes object(600, 'n'); // more than one packet

    // a second client that aborts its PUT after the first packet
    AbortingClient aborter(root, 1);
    ClientSession& session = aborter.session;
    aborter.toSend = object;
    ASSERT_TRUE(session.connect({Header::ByteSeq(HI_TARGET, kFolderBrowsingUuid, 16)}));
    // The first packet takes its connection id from here; the packets after it get theirs from
    // onContinue.
    ASSERT_TRUE(session.put({Header::Four(HI_CONNECTION_ID, aborter.connectionId), Header::Unicode(HI_NAME, u"notes.txt")},
                            true));
    EXPECT_EQ(aborter.done.back(), Done(OP_ABORT, RSP_SUCCESS));
    // Whatever the server had written of the new object must be gone by the time the abort is
    // answered, with the old content untouched.
    EXPECT_EQ(stored(), before);

    // the same PUT to its end
    Connect();
    recorder.toSend = object;
    ASSERT_TRUE(client->put(Named(u"notes.txt"), true));
    EXPECT_EQ(recorder.done.back(), Done(OP_PUT, RSP_SUCCESS));
    EXPECT_EQ(stored(), (std::vector<std::string>{"notes.txt", std::string(600, 'n')}));
}

// Files go to and from disk as their packets do: a put's body reaches the folder server as a
// sink, never gathered, and comes back whole; a link that ends inside a put leaves the old file and nothing else; a file
// that shrinks while it is read ends the get with an error rather than short data.
TEST(FolderStreaming, LargeObjectsPartialPutsAndShrinkingFiles)
{
    testing_support::TempFolder scratch("obex-stream");
    const fs::path root = scratch.Path();
    // records whether each put came through a sink with nothing gathered in memory
    struct WatchedFolder : FolderServer {
        using FolderServer::FolderServer;
        ServerSession::Reply onRequest(const ServerSession::Request& request) override
        {
            // A put counts as streamed when the request brings a sink and its gathered body is
            // empty. The base class then does the real work, so the files on disk are written as
            // usual.
            if (request.opcode == OP_PUT)
                streamed.push_back(request.sink != nullptr && request.body.empty());
            return FolderServer::onRequest(request);
        }
        std::vector<bool> streamed;
    };
    // A client and a server of its own over the given folder, with the sessions' default packet
    // size, and a hook that runs at a chosen continue. The server session sits in a unique_ptr so
    // that the hook can destroy it in the middle of a transfer.
    struct Peer : Recorder {
        explicit Peer(const fs::path& root)
            : links(MakeInProcessPair()), folder(root), server(std::make_unique<ServerSession>(*links.second, folder)),
              session(*links.first, *this)
        {
        }
        void onContinue(Headers& next) override
        {
            Recorder::onContinue(next);
            // The base has already raised the count to at least 1, so the default `atContinue` of
            // 0 matches no continue.
            if (continues == atContinue && onNth)
                onNth();
        }
        decltype(MakeInProcessPair()) links;
        WatchedFolder folder;
        std::unique_ptr<ServerSession> server;
        ClientSession session;
        int atContinue = 0;
        std::function<void()> onNth;
    };
    auto connect = [](Peer& peer) {
        ASSERT_TRUE(peer.session.connect({Header::ByteSeq(HI_TARGET, kFolderBrowsingUuid, 16)}));
        ASSERT_EQ(peer.done.back(), Done(OP_CONNECT, RSP_SUCCESS));
    };

    {
        Peer peer(root);
        connect(peer);
        peer.toSend.resize(1000000);
        // Marks one byte in 4099 and leaves the rest zero: byte 4099 is 1, byte 8198 is 2, and the
        // last, byte 996057, is 243. The marks fit in a byte without repeating, so parts that
        // change places are noticed.
        for (size_t i = 0; i < peer.toSend.size(); i += 4099)
            peer.toSend[i] = uint8_t(i / 4099);
        ASSERT_TRUE(peer.session.put({Header::Unicode(HI_NAME, u"big.bin")}, true));
        EXPECT_EQ(peer.done.back(), Done(OP_PUT, RSP_SUCCESS));
        // One element, because the folder server is asked once for the whole put and not once for
        // each packet.
        EXPECT_EQ(peer.folder.streamed, std::vector<bool>{true});
        EXPECT_EQ(fs::file_size(root / "big.bin"), peer.toSend.size());
        ASSERT_TRUE(peer.session.get({Header::Unicode(HI_NAME, u"big.bin")}));
        EXPECT_EQ(peer.done.back(), Done(OP_GET, RSP_SUCCESS));
        EXPECT_TRUE(peer.received == peer.toSend);
    }
    // Removed so that the directory listing after the next part can expect notes.txt alone.
    fs::remove(root / "big.bin");

    std::ofstream(root / "notes.txt", std::ios::binary) << "old";
    {
        Peer peer(root);
        connect(peer);
        // Far more than two packets carry, so the put is still running when the server session
        // goes at the second continue.
        peer.toSend.assign(200000, 'n');
        peer.atContinue = 2;
        peer.onNth = [&] { peer.server.reset(); }; // the link's end, as the service sees it
        (void)peer.session.put({Header::Unicode(HI_NAME, u"notes.txt")}, true);
    }
    // The peer was destroyed with its block, so the folder is read after both sessions have let go
    // of their files.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
    std::string kept;
    ASSERT_TRUE(files::ReadWholeFile(root / "notes.txt", kept));
    EXPECT_EQ(kept, "old");

    std::ofstream(root / "shrinks.bin", std::ios::binary) << std::string(300000, 's');
    {
        Peer peer(root);
        connect(peer);
        peer.atContinue = 1;
        // Cuts the file from 300000 bytes to 1000 while the get is running. A short body that
        // ended in success would look to the client like the whole file, hence the error expected
        // below.
        peer.onNth = [&] { fs::resize_file(root / "shrinks.bin", 1000); };
        ASSERT_TRUE(peer.session.get({Header::Unicode(HI_NAME, u"shrinks.bin")}));
        EXPECT_EQ(peer.done.back(), Done(OP_GET, RSP_INTERNAL_ERROR));
    }
}

TEST_F(SessionTest, WrongTargetRefusedAndClosedLinkReported)
{
    // One byte of 1 and fifteen zeros, a target other than the folder browsing service.
    uint8_t other[16] = {1};
    ASSERT_TRUE(client->connect({Header::ByteSeq(HI_TARGET, other, 16)}));
    EXPECT_EQ(recorder.done.back(), Done(OP_CONNECT, RSP_UNAVAILABLE));
    struct Closed : Recorder {
        bool closed = false;
        void onLinkClosed() override { closed = true; }
    } watcher;
    // Built on the link that the fixture's client was using; the newer session is the one that
    // hears of the close.
    ClientSession second(*clientLink, watcher);
    serverLink->close();
    EXPECT_TRUE(watcher.closed);
    // On a closed link the request is not sent at all, so get returns false, unlike a request that
    // was sent and refused.
    EXPECT_FALSE(second.get({}));
}

// Raw packets against the server session: the codes of the responses, in order.
struct RawPeer {
    std::unique_ptr<Link> link;
    std::vector<uint8_t> codes;
    // Drops the final bit so that the codes compare directly with the RSP_ constants. The
    // callbacks here and in the constructor hold `this`, so a RawPeer has to stay where it was
    // built.
    PacketReader reader{PacketReader::Side::Responses, [this](Packet&& p) { codes.push_back(p.code & ~OP_FINAL); }};
    explicit RawPeer(std::unique_ptr<Link> l) : link(std::move(l))
    {
        link->setSinks([this](const uint8_t* d, size_t n) { reader.feed(d, n); }, nullptr);
    }
    uint8_t Send(uint8_t code, Headers headers, Bytes prefix = {})
    {
        // The reader has to know the request, since the answer to a CONNECT carries extra fields
        // ahead of its headers.
        reader.expectResponseTo(code);
        size_t before = codes.size();
        EXPECT_TRUE(link->send(Encode(Packet{code, std::move(prefix), std::move(headers)})));
        // The answer arrives during send, so a longer list means that there was one. Otherwise 0
        // is returned, and the code of an earlier packet is not taken for this one.
        return codes.size() > before ? codes.back() : 0;
    }
};

TEST_F(SessionTest, GuardsOfTheSession)
{
    client.reset(); // the raw peer takes the client's end
    RawPeer peer(std::move(clientLink));
    // A whole put in one packet: the extra headers first, where OBEX wants a connection id, then
    // the name, then the four bytes of body in an End-of-Body header.
    auto put = [](const std::u16string& name, std::vector<Header> extra = {}) {
        Headers h = std::move(extra);
        h.push_back(Header::Unicode(HI_NAME, name));
        h.push_back(Header::ByteSeq(HI_END_OF_BODY, "data", 4));
        return h;
    };
    // Nothing is connected yet, so both requests are refused whatever they name.
    EXPECT_EQ(peer.Send(OP_PUT | OP_FINAL, put(u"early.txt")), RSP_FORBIDDEN);
    EXPECT_EQ(peer.Send(OP_SETPATH, {Header::Unicode(HI_NAME, u"early")}, {2, 0}), RSP_FORBIDDEN);
    // The prefix of a CONNECT is the version, the flags and the largest packet the sender takes,
    // high byte first: 0x04, 0x00 is 1024.
    EXPECT_EQ(peer.Send(OP_CONNECT, {Header::ByteSeq(HI_TARGET, kFolderBrowsingUuid, 16)}, {kVersion, 0, 0x04, 0x00}),
              RSP_SUCCESS);
    EXPECT_EQ(peer.Send(OP_PUT | OP_FINAL, put(u"stranger.txt", {Header::Four(HI_CONNECTION_ID, 999)})), RSP_UNAVAILABLE);
    // Device names are refused with or without an extension, as is a name that ends in a dot, and
    // on other platforms than Windows too.
    for (const char16_t* device : {u"NUL", u"aux.txt", u"com1.log", u"trailing."})
        EXPECT_EQ(peer.Send(OP_PUT | OP_FINAL, put(device)), RSP_BAD_REQUEST);

    // a request that never ends and whose headers keep growing is refused early
    std::string big(60000, 'h');
    int packets = 0;
    uint8_t answer = RSP_CONTINUE;
    // Sent without the final bit, so the request stays open. The bound of 100 ends the loop if the
    // server keeps answering "continue"; the refusal is expected within three packets, that is by
    // 180000 bytes of headers.
    while (answer == RSP_CONTINUE && packets < 100) {
        answer = peer.Send(OP_PUT, {Header::ByteSeq(HI_HTTP, big.data(), big.size())});
        ++packets;
    }
    EXPECT_EQ(answer, RSP_TOO_LARGE);
    EXPECT_LE(packets, 3);

    // the session still serves the next request; nothing of the refused ones was stored
    EXPECT_EQ(peer.Send(OP_PUT | OP_FINAL, put(u"fine.txt")), RSP_SUCCESS);
    std::vector<std::string> stored;
    for (const auto& e : fs::directory_iterator(root))
        stored.push_back(e.path().filename().string());
    EXPECT_EQ(stored, std::vector<std::string>{"fine.txt"});
}

} // namespace
} // namespace obex

namespace obex {
namespace {

// A sink may let both ends of the pair go while the pair delivers to it; what was queued behind
// that delivery reaches neither.
TEST(InProcessPair, ASinkLetsBothEndsGo)
{
    auto links = MakeInProcessPair();
    std::unique_ptr<Link> a = std::move(links.first), b = std::move(links.second);
    int received = 0;
    a->setSinks([&](const uint8_t*, size_t) { (void)b->send({2}); }, nullptr);
    b->setSinks(
        [&](const uint8_t*, size_t) {
            ++received;
            (void)a->send({3}); // to this sink again, queued behind this delivery
            a.reset();
            b.reset();
        },
        nullptr);
    // The sink destroys `a` while a's own send is still running, so the pair must not touch the
    // link after the sink returns.
    ASSERT_TRUE(a->send({1}));
    // The one delivery is {1}. The {3} was still queued when both ends went, and a count of 2
    // would mean that it was delivered all the same.
    EXPECT_EQ(1, received);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
}

// A link whose sinks the test calls, as a transport's thread would.
struct DrivenLink : Link {
    DataSink data;
    ClosedSink closed;
    void setSinks(DataSink d, ClosedSink c) override
    {
        data = std::move(d);
        closed = std::move(c);
    }
    bool send(const Bytes&) override { return true; }
    void close() override {}
};

TEST(PostingLink, BytesThatComeWhileTheLibraryIsBusyReachItTogetherInOrderBeforeTheEnd)
{
    Worker worker;
    worker.start();
    std::recursive_mutex libraryLock;
    auto inner = std::make_unique<DrivenLink>();
    // Taken before the link's ownership passes on, and valid for as long as `link` holds it.
    DrivenLink& transport = *inner;
    PostingLink link(std::move(inner), worker, libraryLock);
    std::vector<Bytes> heard; // on the worker
    // The end of the link is recorded as an empty entry, so its place after the data can be
    // checked in the same list.
    link.setSinks([&](const uint8_t* d, size_t n) { heard.emplace_back(d, d + n); }, [&] { heard.push_back({}); });
    {
        // Stands for a busy library: the worker cannot deliver while this thread holds the lock,
        // so the frames gather.
        std::lock_guard<std::recursive_mutex> busy(libraryLock);
        for (uint8_t i = 0; i < 4; ++i) {
            const uint8_t frame[2] = {i, uint8_t(i + 10)};
            transport.data(frame, sizeof frame);
        }
        transport.closed();
    }
    worker.stop(); // runs what is queued
    // Frames {0, 10}, {1, 11}, {2, 12} and {3, 13} arrive as one run of eight bytes, then the end.
    // The list is written on the worker, so it may be read here once the worker has stopped.
    EXPECT_EQ(heard, (std::vector<Bytes>{{0, 10, 1, 11, 2, 12, 3, 13}, {}}));
}

} // namespace
} // namespace obex

#include "server_fixture.h"
#include "store_folder.h"

#include "obex/obex_packet.h"
#include "testing/unreadable_name.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace ftp::testing {
namespace {

using namespace obex;

std::map<std::string, std::string> Tree(const fs::path& top)
{
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        std::string bytes = "<folder>";
        if (e.is_regular_file())
            files::ReadWholeFile(e.path(), bytes);
        tree[e.path().lexically_relative(top).u8string()] = bytes;
    }
    return tree;
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Read(const fs::path& path)
{
    std::string bytes;
    return files::ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

std::string Text(const Bytes& body) { return std::string(body.begin(), body.end()); }

class ServerEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = f.top.Path() / "a";
        b = f.top.Path() / "b";
        ASSERT_EQ(f.Share(a, L"A", 0x77), 1);
        ASSERT_EQ(f.Share(b, L"B", 0x01), 2);
        Write(a / "in-a.txt", "alpha");
        fs::create_directories(a / "sub");
        f.Start();
        ASSERT_NE(f.port, 0);
        peer = f.Peer();
        ASSERT_EQ(peer->last.code & ~OP_FINAL, RSP_SUCCESS);
    }

    // A peer inside share A: a new one when the last has gone.
    void ConnectedInA()
    {
        if (!peer) {
            peer = f.Peer();
            ASSERT_EQ(peer->last.code & ~OP_FINAL, RSP_SUCCESS);
        }
        ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    }

    ServerFixture f;
    fs::path a, b;
    std::unique_ptr<RawPeer> peer;
};

TEST_F(ServerEngineTest, BrowsesTheVirtualRootAndTheShares)
{
    // the root lists the shares in handle order, without empty permission letters
    ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
    std::string root = Text(peer->body);
    EXPECT_LT(root.find("<folder name=\"A\""), root.find("<folder name=\"B\""));
    EXPECT_EQ(root.find("user-perm"), std::string::npos);
    EXPECT_EQ(root.find("parent-folder"), std::string::npos);

    EXPECT_EQ(f.SetPath(*peer, 2, u"a"), RSP_NOT_FOUND); // share names match exactly
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
    std::string inA = Text(peer->body);
    EXPECT_NE(inA.find("<parent-folder/>"), std::string::npos);
    EXPECT_NE(inA.find("name=\"in-a.txt\""), std::string::npos);
    EXPECT_NE(inA.find("name=\"sub\""), std::string::npos);

    // a child listing names a folder inside the current one
    ASSERT_EQ(f.Get(*peer, u"sub", true), RSP_SUCCESS);
    EXPECT_NE(Text(peer->body).find("<parent-folder/>"), std::string::npos);
    EXPECT_EQ(f.Get(*peer, u"in-a.txt", true), RSP_NOT_FOUND);

    // a SETPATH named ".." backs up one level, never above the root
    ASSERT_EQ(f.SetPath(*peer, 2, u"sub"), RSP_SUCCESS);
    ASSERT_EQ(f.SetPath(*peer, 2, u".."), RSP_SUCCESS);
    ASSERT_EQ(f.Get(*peer, u"in-a.txt"), RSP_SUCCESS);
    EXPECT_EQ(Text(peer->body), "alpha");
    ASSERT_EQ(f.SetPath(*peer, 3, u""), RSP_SUCCESS);
    ASSERT_EQ(f.SetPath(*peer, 2, u".."), RSP_SUCCESS);
    ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
    EXPECT_NE(Text(peer->body).find("<folder name=\"B\""), std::string::npos);
}

// At the virtual root a child listing names a share and nothing else, and neither a SETPATH
// ".." nor the back-up flag leaves it, however often: a peer never reaches a folder above the
// shares.
TEST_F(ServerEngineTest, NothingLeavesTheVirtualRoot)
{
    Write(f.top.Path() / "outside.txt", "outside");
    ASSERT_EQ(f.Get(*peer, u"A", true), RSP_SUCCESS);
    EXPECT_NE(Text(peer->body).find("name=\"in-a.txt\""), std::string::npos);
    for (const std::u16string name : {u"..", u"..\\a", u"a\\..\\..", u"a", u"C:\\", u"\\"}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_GE(f.Get(*peer, name, true), RSP_BAD_REQUEST);
        EXPECT_EQ(Text(peer->body).find("outside.txt"), std::string::npos);
    }
    // down into A/sub, then up further than that went
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    ASSERT_EQ(f.SetPath(*peer, 2, u"sub"), RSP_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(i % 2 ? f.SetPath(*peer, 2, u"..") : f.SetPath(*peer, 3, u""), RSP_SUCCESS);
    }
    ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
    const std::string root = Text(peer->body);
    EXPECT_NE(root.find("<folder name=\"A\""), std::string::npos);
    EXPECT_EQ(root.find("outside.txt"), std::string::npos);
    EXPECT_GE(f.Get(*peer, u"outside.txt"), RSP_BAD_REQUEST);
    EXPECT_EQ(Read(f.top.Path() / "outside.txt"), "outside");
}

TEST_F(ServerEngineTest, TransfersNeedApprovalAndPermission)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    f.log.Take();
    ASSERT_EQ(f.Put(*peer, u"new.txt", "written"), RSP_SUCCESS);
    EXPECT_EQ(Read(a / "new.txt"), "written");
    auto events = f.log.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "Request(new.txt,0)");
    EXPECT_EQ(events.back(), "Complete(new.txt,0)");

    // refused: the file that was there stays as it was
    f.log.approve = 0;
    EXPECT_EQ(f.Put(*peer, u"new.txt", "other"), RSP_UNAUTHORIZED);
    EXPECT_EQ(Read(a / "new.txt"), "written");
    EXPECT_EQ(f.Delete(*peer, u"new.txt"), RSP_UNAUTHORIZED);
    EXPECT_TRUE(fs::exists(a / "new.txt"));

    // approved later from another thread
    f.log.approve = -1;
    f.log.Take();
    peer->Post(OP_PUT | OP_FINAL, [] {
        Headers h = ServerFixture::Named(u"later.txt");
        h.push_back(Header::ByteSeq(HI_END_OF_BODY, "late", 4));
        return h;
    }());
    std::thread approver([&] {
        // the request waits for its answer however long it takes
        while (f.log.Take().empty())
            std::this_thread::yield();
        f.server->ApproveTransfer(1);
    });
    EXPECT_EQ(peer->Wait(), RSP_SUCCESS);
    approver.join();
    EXPECT_EQ(Read(a / "later.txt"), "late");
    // an answer with no request waiting does nothing
    EXPECT_EQ(f.server->ApproveTransfer(1), S_OK);
    // a deletion approved later: it completes on the answering thread
    Write(a / "gone.txt", "gone");
    f.log.Take();
    peer->Post(OP_PUT | OP_FINAL, ServerFixture::Named(u"gone.txt"));
    ASSERT_TRUE(f.log.WaitFor("Request(gone.txt,2)"));
    std::thread deleter([&] { f.server->ApproveTransfer(1); });
    EXPECT_EQ(peer->Wait(), RSP_SUCCESS);
    deleter.join();
    EXPECT_FALSE(fs::exists(a / "gone.txt"));
    EXPECT_TRUE(f.log.WaitFor("Complete(gone.txt,2)"));

    f.log.approve = 1;
    fs::create_directories(a / "empty");
    EXPECT_EQ(f.Delete(*peer, u"later.txt"), RSP_SUCCESS);
    EXPECT_FALSE(fs::exists(a / "later.txt"));
    EXPECT_EQ(f.Delete(*peer, u"empty"), RSP_SUCCESS);
    Write(a / "a&b.txt", "amp");
    EXPECT_EQ(f.Delete(*peer, u"a&amp;b.txt"), RSP_SUCCESS);
    EXPECT_FALSE(fs::exists(a / "a&b.txt"));
    Write(a / "ro.txt", "ro");
    fs::permissions(a / "ro.txt", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(f.Delete(*peer, u"ro.txt"), RSP_UNAUTHORIZED);
    fs::permissions(a / "ro.txt", fs::perms::owner_write, fs::perm_options::add);

    // a share that may only be read
    ASSERT_EQ(f.SetPath(*peer, 3, u""), RSP_SUCCESS);
    ASSERT_EQ(f.SetPath(*peer, 2, u"B"), RSP_SUCCESS);
    Write(b / "keep.txt", "keep");
    const auto before = Tree(f.top.Path());
    EXPECT_EQ(f.Put(*peer, u"x.txt", "x"), RSP_UNAUTHORIZED);
    EXPECT_EQ(f.Delete(*peer, u"keep.txt"), RSP_UNAUTHORIZED);
    EXPECT_EQ(f.SetPath(*peer, 0, u"made"), RSP_UNAUTHORIZED);
    EXPECT_EQ(Tree(f.top.Path()), before);
    ASSERT_EQ(f.Get(*peer, u"keep.txt"), RSP_SUCCESS);
    EXPECT_EQ(Text(peer->body), "keep");
}

TEST_F(ServerEngineTest, HostileNamesTouchNothing)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    Write(f.top.Path() / "outside.txt", "outside");
    const auto before = Tree(f.top.Path());
    const std::u16string kNames[] = {u"..", u"a\\b", u"a/b", u"C:x", u"x:stream", u"ctl\x01", std::u16string(300, u'n'),
                                     u"NUL", u"aux.txt", u"..\\outside.txt", u"trailing."};
    for (const auto& name : kNames) {
        SCOPED_TRACE(std::string(name.begin(), name.end()).substr(0, 20));
        if (name != u"..")
            EXPECT_GE(f.SetPath(*peer, 0, name), RSP_BAD_REQUEST);
        EXPECT_GE(f.Put(*peer, name, "evil"), RSP_BAD_REQUEST);
        EXPECT_GE(f.Get(*peer, name), RSP_BAD_REQUEST);
        EXPECT_GE(f.Delete(*peer, name), RSP_BAD_REQUEST);
        EXPECT_GE(f.Get(*peer, name, true), RSP_BAD_REQUEST);
    }
    EXPECT_EQ(Tree(f.top.Path()), before);
    // a name is never cut to a shorter one
    EXPECT_EQ(f.Put(*peer, std::u16string(300, u'n'), "x"), RSP_URL_TOO_LARGE);
    // a NAME with a NUL inside
    EXPECT_EQ(f.Put(*peer, std::u16string(u"a\0b.txt", 7), "x"), RSP_BAD_REQUEST);
    // a NAME of an odd byte count is a malformed packet: the link is closed
    Header odd = Header::ByteSeq(HI_NAME, "abc", 3);
    EXPECT_EQ(peer->Send(OP_PUT | OP_FINAL, {odd, Header::ByteSeq(HI_END_OF_BODY, "x", 1)}), 0);
    EXPECT_EQ(Tree(f.top.Path()), before);
    // and the next client is served
    ASSERT_TRUE(f.log.WaitFor("Status(3)"));
    peer = f.Peer();
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    ASSERT_EQ(f.Get(*peer, u"in-a.txt"), RSP_SUCCESS);
}

TEST_F(ServerEngineTest, EarlyRequestsAndTheNextClient)
{
    // only one client at a time: this one goes, the next one is served
    f.log.Take();
    peer.reset();
    ASSERT_TRUE(f.log.WaitFor("Status(3)"));
    auto second = f.Peer(false);
    EXPECT_EQ(f.Put(*second, u"early.txt", "x"), RSP_FORBIDDEN);
    uint8_t other[16] = {1};
    EXPECT_EQ(second->Send(OP_CONNECT, {Header::ByteSeq(HI_TARGET, other, 16)}, {kVersion, 0, 0x20, 0}), RSP_UNAVAILABLE);
    ASSERT_EQ(second->Send(OP_CONNECT, {Header::ByteSeq(HI_TARGET, kFolderBrowsingUuid, 16)}, {kVersion, 0, 0x20, 0}),
              RSP_SUCCESS);
    EXPECT_EQ(second->Send(OP_PUT | OP_FINAL, {Header::Four(HI_CONNECTION_ID, 12345), Header::Unicode(HI_NAME, u"x.txt")}),
              RSP_UNAVAILABLE);
    EXPECT_FALSE(fs::exists(a / "early.txt"));
    EXPECT_FALSE(fs::exists(a / "x.txt"));
}

// Another server object, made and let go while one serves, takes nothing from it.
TEST_F(ServerEngineTest, AnotherServerObjectLeavesTheServingOneWorking)
{
    IBtFxServer* other = nullptr;
    ASSERT_EQ(BtFxServerObject::Create(nullptr, IID_IBtFxServer, reinterpret_cast<void**>(&other)), S_OK);
    other->Release();
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    ASSERT_EQ(f.Get(*peer, u"in-a.txt"), RSP_SUCCESS);
    EXPECT_EQ(Text(peer->body), "alpha");
}

// A device's put whose answer is held up while it carries out its step: the answer's first
// progress report, on the answering thread, waits until `Let` (or its own bound). `Start` runs
// the answer on a thread of its own and says whether it reached that report.
class HeldAnswer {
public:
    HeldAnswer(ServerFixture& f, RawPeer& peer, IBtFxServer* server) : f_(f), server_(server)
    {
        f.log.approve = -1;
        Headers h = ServerFixture::Named(u"held.bin");
        h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
        peer.Post(OP_PUT, std::move(h));
        asked_ = f.log.WaitFor("Request(held.bin,0)");
        f.log.onProgress = [this] {
            if (GetCurrentThreadId() != answerer_)
                return;
            SetEvent(reporting_);
            WaitForSingleObject(release_, 120000);
        };
    }
    ~HeldAnswer()
    {
        Let();
        if (answering_.joinable())
            answering_.join();
        f_.log.onProgress = nullptr;
        CloseHandle(reporting_);
        CloseHandle(release_);
    }
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    bool Start()
    {
        if (!asked_)
            return false;
        answering_ = std::thread([this] {
            answerer_ = GetCurrentThreadId();
            server_->ApproveTransfer(1);
        });
        return WaitForSingleObject(reporting_, 30000) == WAIT_OBJECT_0;
    }
    void Let() { SetEvent(release_); }

private:
    ServerFixture& f_;
    IBtFxServer* server_;
    bool asked_ = false;
    HANDLE reporting_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> answerer_{0};
    std::thread answering_;
};

// An answer held up in its first progress report tells the host with the callback mutex free:
// a library callback meanwhile runs at once instead of waiting out the bound.
TEST_F(ServerEngineTest, ACallbackRunsWhileAnAnswerReportsProgress)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    const HANDLE called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD bound = CBtFxServer::callbackWaitMs;
    CBtFxServer::callbackWaitMs = 120000;
    bool held = false, returned = false;
    {
        HeldAnswer answer(f, *peer, f.server);
        held = answer.Start();
        if (held) {
            // a callback of an event the engine does not handle: it would change nothing once in
            std::thread calling([&] {
                CBtFxServer::ObServerCallback(0xFF);
                SetEvent(called);
            });
            returned = WaitForSingleObject(called, 10000) == WAIT_OBJECT_0;
            answer.Let();
            calling.join();
        }
    }
    CBtFxServer::callbackWaitMs = bound;
    CloseHandle(called);
    ASSERT_TRUE(held) << "the answer made no progress report on its own thread";
    EXPECT_TRUE(returned);
}

// The last reference let go while an answer carries out its step: the release returns at once
// and the object stays until the answer is over, which then lets it go.
TEST_F(ServerEngineTest, AnAnswerHoldsTheServerUntilItIsOver)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    const HANDLE let = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // a final release that waited for the answer would wait past the deadline below
    const DWORD bound = CBtFxServer::callbackWaitMs;
    CBtFxServer::callbackWaitMs = 120000;
    bool held = false, letGo = false;
    {
        IBtFxServer* server = f.server;
        HeldAnswer answer(f, *peer, server);
        held = answer.Start();
        if (held) {
            f.server = nullptr;
            std::thread releasing([&] {
                server->Release();
                SetEvent(let);
            });
            letGo = WaitForSingleObject(let, 60000) == WAIT_OBJECT_0;
            answer.Let();
            releasing.join();
        }
    }
    CBtFxServer::callbackWaitMs = bound;
    CloseHandle(let);
    ASSERT_TRUE(held) << "the answer made no progress report on its own thread";
    EXPECT_TRUE(letGo);
}

TEST_F(ServerEngineTest, AbortedPutLeavesNothingAndALateApprovalDoesNothing)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    f.log.approve = -1;
    Headers h = ServerFixture::Named(u"partial.bin");
    h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
    peer->Post(OP_PUT, std::move(h));
    peer->Post(OP_ABORT, {});
    peer->Wait();
    EXPECT_EQ(peer->Wait(), RSP_SUCCESS);
    EXPECT_EQ(f.server->ApproveTransfer(1), S_OK);
    EXPECT_FALSE(fs::exists(a / "partial.bin"));
    for (const auto& e : fs::directory_iterator(a))
        EXPECT_NE(e.path().filename().u8string().front(), '~'); // no temporary left
}

TEST_F(ServerEngineTest, ALateAnswerAllowsNothingThatCameAfterItsRequest)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    Write(a / "keep.txt", "keep");
    IBtFxServerRequests* requests = nullptr;
    ASSERT_EQ(f.server->QueryInterface(IID_IBtFxServerRequests, reinterpret_cast<void**>(&requests)), S_OK);
    // the front end's road: answers through ApproveTransfer, for the request it asked about
    auto answerAs = [&](long request, long approve) {
        long previous = -1;
        EXPECT_EQ(requests->AnswerFor(request, &previous), S_OK);
        EXPECT_EQ(f.server->ApproveTransfer(approve), S_OK);
        long mine = -1;
        requests->AnswerFor(previous, &mine);
        EXPECT_EQ(mine, request);
    };

    // a PUT whose question stays open while the device aborts it
    f.log.approve = -1;
    Headers h = ServerFixture::Named(u"partial.bin");
    h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
    peer->Post(OP_PUT, std::move(h));
    ASSERT_TRUE(f.log.WaitFor("Request(partial.bin,0)"));
    const long first = f.log.LastRequest();
    peer->Post(OP_ABORT, {});
    peer->Wait();
    ASSERT_EQ(peer->Wait(), RSP_SUCCESS);
    // then asks to delete another file: a question of its own
    peer->Post(OP_PUT | OP_FINAL, ServerFixture::Named(u"keep.txt"));
    ASSERT_TRUE(f.log.WaitFor("Request(keep.txt,2)"));
    const long second = f.log.LastRequest();
    EXPECT_NE(first, 0);
    EXPECT_NE(second, first);

    // the first question's late "Yes", by either road, allows nothing
    answerAs(first, 1);
    EXPECT_EQ(requests->AnswerRequest(first, 1), S_OK);
    EXPECT_EQ(Read(a / "keep.txt"), "keep");
    // the second question's own "No" is what the device hears
    answerAs(second, 0);
    EXPECT_EQ(peer->Wait(), RSP_UNAUTHORIZED);
    EXPECT_EQ(Read(a / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(a / "partial.bin"));
    long waiting = -1;
    EXPECT_EQ(requests->PendingRequest(&waiting), S_OK);
    EXPECT_EQ(waiting, 0);
    requests->Release();
}

TEST_F(ServerEngineTest, AbortedPutOverAFileLeavesItWhole)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    f.log.approve = 1;
    const auto before = Tree(f.top.Path());
    Headers h = ServerFixture::Named(u"in-a.txt");
    h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
    peer->Post(OP_PUT, std::move(h));
    EXPECT_EQ(peer->Wait(), RSP_CONTINUE);
    peer->Post(OP_ABORT, {});
    EXPECT_EQ(peer->Wait(), RSP_SUCCESS);
    EXPECT_EQ(Tree(f.top.Path()), before);
}

// A received file that cannot take its place (a folder holds its name) is refused to the
// device, its completion is marked failed, and the share stays as it was, with no part of the
// file left beside it; the next PUT is stored and done.
TEST_F(ServerEngineTest, APutThatCannotBeStoredIsRefusedAndFailed)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    fs::create_directories(a / "taken");
    Write(a / "taken" / "inside.txt", "inside");
    const auto before = Tree(f.top.Path());
    f.log.Take();
    EXPECT_EQ(f.Put(*peer, u"taken", "new"), RSP_FORBIDDEN);
    EXPECT_TRUE(f.log.WaitFor("Complete(taken," + std::to_string(TXTYPE_PUTFILE | BTFX_SERVER_COMPLETE_FAILED) + ")"));
    EXPECT_EQ(Tree(f.top.Path()), before);

    EXPECT_EQ(f.Put(*peer, u"next.txt", "next"), RSP_SUCCESS);
    EXPECT_TRUE(f.log.WaitFor("Complete(next.txt,0)"));
    EXPECT_EQ(Read(a / "next.txt"), "next");
}

// The next completion the server fires; "<none>" past a deadline only a fault reaches.
std::string NextCompletion(ServerLog& log)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : log.Take())
            if (line.rfind("Complete(", 0) == 0)
                return line;
        Sleep(5);
    }
    return "<none>";
}

std::string Failed(const std::string& name, int type)
{
    return "Complete(" + name + "," + std::to_string(type | BTFX_SERVER_COMPLETE_FAILED) + ")";
}

// Every request that did not do what it asked (the device aborted it, the user said No, a right
// or a name refused it, the file could not be deleted or made) completes as failed, never as
// done; and the share is as it was.
TEST_F(ServerEngineTest, ARequestThatEndedOtherwiseIsCompletedAsFailed)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    fs::create_directories(a / "full");
    Write(a / "full" / "inside.txt", "inside");
    const struct {
        const char* what;
        long approve;
        std::function<uint8_t()> send;
        uint8_t answer;
        std::string completion;
    } rows[] = {
        {"the device aborts a PUT", 1,
         [&] {
             Headers h = ServerFixture::Named(u"in-a.txt");
             h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
             EXPECT_EQ(peer->Send(OP_PUT, std::move(h)), RSP_CONTINUE);
             return peer->Send(OP_ABORT, {});
         },
         RSP_SUCCESS, Failed("in-a.txt", TXTYPE_PUTFILE)},
        {"the user refuses a PUT", 0, [&] { return f.Put(*peer, u"in-a.txt", "other"); }, RSP_UNAUTHORIZED,
         Failed("in-a.txt", TXTYPE_PUTFILE)},
        {"the user refuses a GET", 0, [&] { return f.Get(*peer, u"in-a.txt"); }, RSP_UNAUTHORIZED,
         Failed("in-a.txt", TXTYPE_GETFILE)},
        {"the user refuses a DELETE", 0, [&] { return f.Delete(*peer, u"in-a.txt"); }, RSP_UNAUTHORIZED,
         Failed("in-a.txt", TXTYPE_DELETE)},
        {"a DELETE of nothing", 1, [&] { return f.Delete(*peer, u"missing.txt"); }, RSP_NOT_FOUND,
         Failed("", TXTYPE_DELETE)},
        {"a DELETE of a name that cannot be looked at", 1,
         [&] {
             // there, maybe, but denied or offline: never taken for gone
             testing_support::UnreadableName unreadable(a.wstring(), L"unreadable.txt");
             EXPECT_TRUE(unreadable.Made());
             const uint8_t answer = f.Delete(*peer, u"unreadable.txt");
             EXPECT_TRUE(unreadable.Remove());
             return answer;
         },
         RSP_FORBIDDEN, Failed("", TXTYPE_DELETE)},
        {"a name that is no plain one", 1, [&] { return f.Put(*peer, u"a\\b", "x"); }, RSP_BAD_REQUEST,
         Failed("", TXTYPE_PUTFILE)},
        {"a name too long", 1, [&] { return f.Put(*peer, std::u16string(300, u'n'), "x"); }, RSP_URL_TOO_LARGE,
         Failed("", TXTYPE_PUTFILE)},
        {"an approved DELETE the PC cannot carry out", 1, [&] { return f.Delete(*peer, u"full"); }, RSP_FORBIDDEN,
         Failed("full", TXTYPE_DELETE)},
        {"a PUT whose file cannot be made", 1,
         [&] {
             // the share's folder is away while the PUT comes
             const fs::path away = f.top.Path() / "a-away";
             fs::rename(a, away);
             const uint8_t answer = f.Put(*peer, u"new.txt", "x");
             fs::rename(away, a);
             return answer;
         },
         RSP_FORBIDDEN, Failed("new.txt", TXTYPE_PUTFILE)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto before = Tree(f.top.Path());
        f.log.approve = row.approve;
        f.log.Take();
        EXPECT_EQ(row.send(), row.answer);
        EXPECT_EQ(NextCompletion(f.log), row.completion);
        EXPECT_EQ(Tree(f.top.Path()), before);
    }
    // in a share that may only be read
    ASSERT_EQ(f.SetPath(*peer, 3, u""), RSP_SUCCESS);
    ASSERT_EQ(f.SetPath(*peer, 2, u"B"), RSP_SUCCESS);
    f.log.approve = 1;
    f.log.Take();
    EXPECT_EQ(f.Put(*peer, u"x.txt", "x"), RSP_UNAUTHORIZED);
    EXPECT_EQ(NextCompletion(f.log), Failed("x.txt", TXTYPE_PUTFILE));
    EXPECT_FALSE(fs::exists(b / "x.txt"));
}

// The file an approved DELETE names goes on the PC while the user is asked: the request is done,
// answered Success and completed as done.
TEST_F(ServerEngineTest, AnApprovedDeleteOfAFileGoneMeanwhileIsDone)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    Write(a / "gone.txt", "gone");
    f.log.approve = -1;
    peer->Post(OP_PUT | OP_FINAL, ServerFixture::Named(u"gone.txt"));
    ASSERT_TRUE(f.log.WaitFor("Request(gone.txt,2)"));
    fs::remove(a / "gone.txt");
    EXPECT_EQ(f.server->ApproveTransfer(1), S_OK);
    EXPECT_EQ(peer->Wait(), RSP_SUCCESS);
    EXPECT_EQ(NextCompletion(f.log), "Complete(gone.txt,2)");
}

// A name is fixed when the request is raised: a NAME header in a later packet of the PUT is
// refused, whether the PUT was approved under another name or taken unnamed without asking,
// and nothing in the share changes.
TEST_F(ServerEngineTest, ANameAfterTheRequestIsRefused)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    const struct {
        const char* what;
        std::u16string first; // empty: no NAME in the first packet
        std::string completion;
    } rows[] = {
        {"approved as new.txt", u"new.txt", Failed("new.txt", TXTYPE_PUTFILE)},
        {"taken unnamed", u"", Failed("", TXTYPE_PUTFILE)},
    };
    f.log.approve = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto before = Tree(f.top.Path());
        f.log.Take();
        Headers h = row.first.empty() ? Headers{} : ServerFixture::Named(row.first);
        h.push_back(Header::ByteSeq(HI_BODY, "evil", 4));
        ASSERT_EQ(peer->Send(OP_PUT, std::move(h)), RSP_CONTINUE);
        // the later name is of a file in the share
        Headers later = ServerFixture::Named(u"in-a.txt");
        later.push_back(Header::ByteSeq(HI_END_OF_BODY, "", 0));
        EXPECT_EQ(peer->Send(OP_PUT | OP_FINAL, std::move(later)), RSP_BAD_REQUEST);
        EXPECT_EQ(NextCompletion(f.log), row.completion);
        EXPECT_EQ(Tree(f.top.Path()), before);
    }
}

// A NAME header in a later packet that repeats the name the request was raised with, as a
// device may send in every packet, changes nothing: the GET and the PUT run to their end.
TEST_F(ServerEngineTest, ARepeatOfTheRaisedNameInALaterPacketPasses)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    f.log.approve = 1;
    // more than one response packet holds
    const std::string big(40000, 'g');
    Write(a / "big.bin", big);
    f.log.Take();
    std::string got;
    int continued = 0;
    uint8_t code = peer->Send(OP_GET | OP_FINAL, ServerFixture::Named(u"big.bin"));
    for (;;) {
        for (const auto& header : peer->last.headers)
            if (header.id == HI_BODY || header.id == HI_END_OF_BODY)
                got.append(header.value.begin(), header.value.end());
        if (code != RSP_CONTINUE)
            break;
        ++continued;
        code = peer->Send(OP_GET | OP_FINAL, ServerFixture::Named(u"big.bin"));
    }
    EXPECT_EQ(code, RSP_SUCCESS);
    EXPECT_GT(continued, 0);
    EXPECT_EQ(got, big);
    EXPECT_EQ(NextCompletion(f.log), "Complete(big.bin," + std::to_string(TXTYPE_GETFILE) + ")");

    Headers first = ServerFixture::Named(u"up.txt");
    first.push_back(Header::ByteSeq(HI_BODY, "first,", 6));
    ASSERT_EQ(peer->Send(OP_PUT, std::move(first)), RSP_CONTINUE);
    Headers last = ServerFixture::Named(u"up.txt");
    last.push_back(Header::ByteSeq(HI_END_OF_BODY, "last", 4));
    EXPECT_EQ(peer->Send(OP_PUT | OP_FINAL, std::move(last)), RSP_SUCCESS);
    EXPECT_EQ(NextCompletion(f.log), "Complete(up.txt," + std::to_string(TXTYPE_PUTFILE) + ")");
    EXPECT_EQ(Read(a / "up.txt"), "first,last");
}

// A link that drops, or a DISCONNECT, while a PUT is under way ends it as an abort does: a file
// in the share changes only when a PUT completed and was allowed, a late "Yes" allows nothing,
// and no completion is fired for the cut transfer.
TEST_F(ServerEngineTest, APutCutOffLeavesTheShareAsItWas)
{
    struct Row {
        const char* what;
        std::u16string name;
        long approve;   // -1: the question stays open
        bool dropLink;  // else a polite DISCONNECT
    };
    const Row rows[] = {
        {"drop during the question, over a file", u"in-a.txt", -1, true},
        {"drop during the question, a new file", u"new.bin", -1, true},
        {"drop halfway through the body", u"in-a.txt", 1, true},
        {"disconnect during the question", u"in-a.txt", -1, false},
        {"disconnect halfway through the body", u"new.bin", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(ConnectedInA());
        const auto before = Tree(f.top.Path());
        f.log.Take();
        f.log.approve = row.approve;
        Headers h = ServerFixture::Named(row.name);
        h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
        peer->Post(OP_PUT, std::move(h));
        const std::string asked = "Request(" + std::string(row.name.begin(), row.name.end()) + ",0)";
        ASSERT_TRUE(f.log.WaitFor(asked));
        if (row.approve >= 0) {
            EXPECT_EQ(peer->Wait(), RSP_CONTINUE);
        }
        if (!row.dropLink) {
            // the DISCONNECT's own end, before the device lets the transport go: no file has
            // taken the name (the partial one may still be on its way out)
            peer->Post(OP_DISCONNECT, {});
            peer->Wait();
            auto named = Tree(f.top.Path());
            for (auto it = named.begin(); it != named.end();)
                it = it->first.find('~') != std::string::npos ? named.erase(it) : std::next(it);
            EXPECT_EQ(named, before);
        }
        peer.reset();
        ASSERT_TRUE(f.log.WaitFor("Status(3)"));
        f.log.approve = 1;
        EXPECT_EQ(f.server->ApproveTransfer(1), S_OK);
        EXPECT_EQ(Tree(f.top.Path()), before);
        for (const std::string& line : f.log.Take())
            EXPECT_EQ(line.rfind("Complete(", 0), std::string::npos) << line;
        peer.reset();
    }
}

// The user answers a file question whose request ended (the device cancelled) while the
// library's thread asks whether to create a folder: the answer returns at once and allows
// nothing.
TEST_F(ServerEngineTest, AStaleAnswerDoesNotWaitForAFolderQuestion)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    f.log.approve = -1;
    Headers h = ServerFixture::Named(u"partial.bin");
    h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
    peer->Post(OP_PUT, std::move(h));
    ASSERT_TRUE(f.log.WaitFor("Request(partial.bin,0)"));
    peer->Post(OP_ABORT, {});
    peer->Wait();
    ASSERT_EQ(peer->Wait(), RSP_SUCCESS);

    const HANDLE asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    f.log.onCreateAsked = [&] {
        SetEvent(asked);
        WaitForSingleObject(letGo, 60000);
    };
    const DWORD bound = CBtFxServer::callbackWaitMs;
    CBtFxServer::callbackWaitMs = 120000;
    std::thread setting([&] { f.SetPath(*peer, 0, u"made"); });
    bool answeredAtOnce = false;
    if (WaitForSingleObject(asked, 30000) == WAIT_OBJECT_0) {
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(f.server->ApproveTransfer(1), S_OK);
        // far below the bound the answer would otherwise wait for
        answeredAtOnce = GetTickCount64() - started < 20000;
    }
    SetEvent(letGo);
    setting.join();
    CBtFxServer::callbackWaitMs = bound;
    f.log.onCreateAsked = nullptr;
    CloseHandle(asked);
    CloseHandle(letGo);
    EXPECT_TRUE(answeredAtOnce);
    EXPECT_FALSE(fs::exists(a / "partial.bin"));
}

// The user is asked whether to create a folder while the library tells, on another thread, that
// the link went: the engine hears it at once (the question holds no lock), and the "Yes" that
// comes after belongs to a request that is over and creates nothing.
TEST_F(ServerEngineTest, AFolderQuestionHoldsNoLockAndEndsWithItsRequest)
{
    struct Row {
        const char* what;
        uint8_t meanwhile; // told while the question is open; 0: nothing
    };
    const Row rows[] = {
        {"nothing meanwhile", 0},
        {"the link is lost", OBSE_LINK_LOST},
        {"the transport goes", OBSE_TP_DISCONNECTED},
    };
    const DWORD bound = CBtFxServer::callbackWaitMs;
    // a callback that waited for the question would wait far past the deadline below
    CBtFxServer::callbackWaitMs = 120000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(ConnectedInA());
        const std::string folder = "made-" + std::to_string(row.meanwhile);
        const HANDLE asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE heard = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        f.log.create = 1;
        f.log.onCreateAsked = [&] {
            SetEvent(asked);
            WaitForSingleObject(letGo, 60000);
        };
        uint8_t code = 0;
        std::thread setting([&] { code = f.SetPath(*peer, 0, std::u16string(folder.begin(), folder.end())); });
        const bool wasAsked = WaitForSingleObject(asked, 30000) == WAIT_OBJECT_0;
        bool heardAtOnce = true;
        std::thread telling;
        if (wasAsked && row.meanwhile) {
            telling = std::thread([&] {
                CBtFxServer::ObServerCallback(row.meanwhile);
                SetEvent(heard);
            });
            heardAtOnce = WaitForSingleObject(heard, 10000) == WAIT_OBJECT_0;
        }
        SetEvent(letGo);
        setting.join();
        if (telling.joinable())
            telling.join();
        f.log.onCreateAsked = nullptr;
        CloseHandle(asked);
        CloseHandle(letGo);
        CloseHandle(heard);
        EXPECT_TRUE(wasAsked);
        EXPECT_TRUE(heardAtOnce);
        EXPECT_EQ(fs::exists(a / folder), row.meanwhile == 0);
        EXPECT_EQ(code, row.meanwhile ? RSP_UNAUTHORIZED : RSP_SUCCESS);
        // the next row begins on a connection of its own
        peer.reset();
        ASSERT_TRUE(f.log.WaitFor("Status(3)"));
    }
    CBtFxServer::callbackWaitMs = bound;
}

// Each event reaches the host with the engine's mutex free: a handler that waits for another
// thread needing the engine (here the library's next callback) is not held up by it.
TEST_F(ServerEngineTest, EventsReachTheHostWithTheEngineFree)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    const DWORD bound = CBtFxServer::callbackWaitMs;
    CBtFxServer::callbackWaitMs = 120000;
    std::mutex lock;
    std::map<std::string, bool> ranAtOnce; // by the event's kind: every callback meanwhile ran
    std::vector<std::thread> callers;
    f.log.onEvent = [&](const std::string& line) {
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread calling([done] {
            CBtFxServer::ObServerCallback(0xFF);
            SetEvent(done);
        });
        const bool ran = WaitForSingleObject(done, 10000) == WAIT_OBJECT_0;
        std::lock_guard<std::mutex> guard(lock);
        const std::string kind = line.substr(0, line.find('('));
        ranAtOnce[kind] = ranAtOnce.count(kind) ? ranAtOnce[kind] && ran : ran;
        // joined at the end: one that waits for the mutex gets it once this handler returns
        callers.push_back(std::move(calling));
    };
    f.log.approve = 1;
    EXPECT_EQ(f.Put(*peer, u"told.bin", "body"), RSP_SUCCESS);
    peer.reset();
    EXPECT_TRUE(f.log.WaitFor("Status(3)"));
    peer = f.Peer();
    EXPECT_TRUE(f.log.WaitFor("Status(0)"));
    f.log.onEvent = nullptr;
    for (std::thread& calling : callers)
        calling.join();
    CBtFxServer::callbackWaitMs = bound;
    const std::map<std::string, bool> expected{{"Request", true}, {"Progress", true}, {"Complete", true}, {"Status", true}};
    EXPECT_EQ(ranAtOnce, expected);
    EXPECT_EQ(Read(a / "told.bin"), "body");
}

// The host's handler asks for the requesting device from another thread than the one
// delivering (its apartment's call comes back on a worker), when a later connection's peer is
// the library's already: the answer is the event's peer; outside an event, the library's.
TEST_F(ServerEngineTest, TheAddressAskedInsideAnEventIsItsPeersOnAnyThread)
{
    static std::atomic<uint8_t> libraryPeer;
    libraryPeer = 0x11;
    struct Swapped {
        ObexFileApi* api = const_cast<ObexFileApi*>(BindObexFile());
        decltype(ObexFileApi::ServerGetBdAddr) saved = api->ServerGetBdAddr;
        Swapped()
        {
            api->ServerGetBdAddr = [](void*) -> const uint8_t* {
                thread_local uint8_t address[6];
                std::memset(address, libraryPeer.load(), 6);
                return address;
            };
        }
        ~Swapped() { api->ServerGetBdAddr = saved; }
    } swapped;
    auto ask = [&] {
        std::vector<uint8_t> bytes;
        SAFEARRAY* address = nullptr;
        if (f.server->get_ServerAddress(&address) == S_OK) {
            atl::BytesFromSafeArray(address, bytes);
            SafeArrayDestroy(address);
        }
        return bytes;
    };
    std::vector<uint8_t> inside;
    f.log.onEvent = [&](const std::string& line) {
        if (line != "Request(asked.txt,0)")
            return;
        libraryPeer = 0x22;
        std::thread asking([&] { inside = ask(); });
        asking.join();
    };
    ASSERT_NO_FATAL_FAILURE(ConnectedInA());
    EXPECT_EQ(f.Put(*peer, u"asked.txt", "x"), RSP_SUCCESS);
    f.log.onEvent = nullptr;
    EXPECT_EQ(inside, std::vector<uint8_t>(6, 0x11));
    EXPECT_EQ(ask(), std::vector<uint8_t>(6, 0x22));
}

// The host hears the events in the order the engine raised them, whichever thread raised
// them: an answer held up in delivering its first progress report keeps the library's later
// report and the completion, told meanwhile on another thread, behind it.
TEST_F(ServerEngineTest, EventsReachTheHostInTheOrderRaised)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    const DWORD bound = CBtFxServer::callbackWaitMs;
    CBtFxServer::callbackWaitMs = 120000;
    std::mutex lock;
    std::vector<std::string> heard; // in the order the handlers went on to the host's work
    const HANDLE reporting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> answerer{0};
    bool first = true;
    f.log.onEvent = [&](const std::string& line) {
        if (line.rfind("Progress", 0) == 0 && GetCurrentThreadId() == answerer && first) {
            first = false;
            SetEvent(reporting);
            WaitForSingleObject(release, 60000);
        }
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back(line);
    };
    f.log.approve = -1;
    Headers h = ServerFixture::Named(u"two.bin");
    h.push_back(Header::Four(HI_LENGTH, 8));
    h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
    peer->Post(OP_PUT, std::move(h));
    ASSERT_TRUE(f.log.WaitFor("Request(two.bin,0)"));
    std::thread answering([&] {
        answerer = GetCurrentThreadId();
        f.server->ApproveTransfer(1);
    });
    bool held = WaitForSingleObject(reporting, 30000) == WAIT_OBJECT_0, told = false;
    if (held) {
        // what the library's thread tells next: the second packet's report, then the end
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread telling([&] {
            CBtFxServer::ProgressCallback(nullptr, 8, 8);
            CBtFxServer::ObServerCallback(OBSE_COMPLETE);
            SetEvent(done);
        });
        told = WaitForSingleObject(done, 30000) == WAIT_OBJECT_0;
        SetEvent(release);
        telling.join();
        CloseHandle(done);
    }
    SetEvent(release);
    answering.join();
    f.log.onEvent = nullptr;
    CBtFxServer::callbackWaitMs = bound;
    CloseHandle(reporting);
    CloseHandle(release);
    ASSERT_TRUE(held) << "the answer made no progress report on its own thread";
    EXPECT_TRUE(told);
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> order;
    for (const std::string& line : heard)
        if (line.rfind("Progress", 0) == 0 || line.rfind("Complete", 0) == 0)
            order.push_back(line);
    EXPECT_EQ(order, (std::vector<std::string>{"Progress(4)", "Progress(8)", "Complete(two.bin,0)"}));
}

// The user answers while the library's thread, inside the request's event, holds the
// library's session: the answer waits for the session with the engine free, so the loss of
// the link told meanwhile is heard at once, and the abort after it leaves nothing behind.
TEST_F(ServerEngineTest, AnAnswerWaitsForTheLibraryWithTheEngineFree)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    const DWORD bound = CBtFxServer::callbackWaitMs;
    // a callback that waited for the answer would wait far past the deadline below
    CBtFxServer::callbackWaitMs = 120000;
    IBtFxServerRequests* requests = nullptr;
    ASSERT_EQ(f.server->QueryInterface(IID_IBtFxServerRequests, reinterpret_cast<void**>(&requests)), S_OK);
    std::thread answering;
    std::thread telling;
    bool taken = false, heard = false;
    const HANDLE told = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    f.log.onEvent = [&](const std::string& line) {
        if (line != "Request(held.bin,0)")
            return;
        // on the library's thread, which holds its session until this returns
        answering = std::thread([&] { f.server->ApproveTransfer(1); });
        const ULONGLONG deadline = GetTickCount64() + 30000;
        long waiting = 1;
        while ((requests->PendingRequest(&waiting), waiting != 0) && GetTickCount64() < deadline)
            Sleep(1);
        taken = waiting == 0;
        telling = std::thread([&] {
            CBtFxServer::ObServerCallback(OBSE_LINK_LOST);
            SetEvent(told);
        });
        heard = WaitForSingleObject(told, 10000) == WAIT_OBJECT_0;
    };
    f.log.approve = -1;
    Headers h = ServerFixture::Named(u"held.bin");
    h.push_back(Header::ByteSeq(HI_BODY, "part", 4));
    peer->Post(OP_PUT, std::move(h));
    EXPECT_EQ(peer->Wait(), RSP_CONTINUE);
    peer->Post(OP_ABORT, {});
    EXPECT_EQ(peer->Wait(), RSP_SUCCESS);
    if (answering.joinable())
        answering.join();
    if (telling.joinable())
        telling.join();
    f.log.onEvent = nullptr;
    CBtFxServer::callbackWaitMs = bound;
    CloseHandle(told);
    requests->Release();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(heard);
    EXPECT_FALSE(fs::exists(a / "held.bin"));
    for (const auto& e : fs::directory_iterator(a))
        EXPECT_NE(e.path().filename().u8string().front(), '~'); // no temporary left
    // the engine is back at rest: the next request is served
    f.log.approve = 1;
    EXPECT_EQ(f.Put(*peer, u"next.bin", "next"), RSP_SUCCESS);
    EXPECT_EQ(Read(a / "next.bin"), "next");
}

// Holds the library's calls an answer makes, on the answering thread alone, until let go: the
// point just before the library takes its session for the answer.
struct AnswerHold {
    static inline std::atomic<DWORD> thread{0};
    static inline HANDLE reached = nullptr, release = nullptr;
    static inline decltype(ObexFileApi::ServerAccept) accept = nullptr;
    static inline decltype(ObexFileApi::StoreDelete) remove = nullptr;
    static void Wait()
    {
        if (GetCurrentThreadId() != thread.load())
            return;
        SetEvent(reached);
        WaitForSingleObject(release, 60000);
    }
    AnswerHold()
    {
        reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        auto* api = const_cast<ObexFileApi*>(BindObexFile());
        accept = api->ServerAccept;
        remove = api->StoreDelete;
        api->ServerAccept = [](ObStore store) {
            Wait();
            accept(store);
        };
        api->StoreDelete = [](ObStore* store, int mode) {
            Wait();
            return remove(store, mode);
        };
    }
    // The user's "Yes" on a thread of its own, held on its way to the library; `answered` is
    // set once it returns.
    std::thread Approve(IBtFxServer* server, HANDLE answered)
    {
        return std::thread([server, answered] {
            thread = GetCurrentThreadId();
            server->ApproveTransfer(1);
            SetEvent(answered);
        });
    }
    ~AnswerHold()
    {
        auto* api = const_cast<ObexFileApi*>(BindObexFile());
        api->ServerAccept = accept;
        api->StoreDelete = remove;
        thread = 0;
        CloseHandle(reached);
        CloseHandle(release);
    }
};

// The engine is held past the bound while the library tells an event, or while the user's
// answer to a folder question comes back: the event goes unheard, the folder is not made
// (the SETPATH is refused), and the engine serves the next request. The holder is a callback
// held in setting the store's folder, whose lock the test holds.
TEST_F(ServerEngineTest, WhatFindsTheEngineHeldPastTheBoundIsLeft)
{
    struct Row {
        const char* what;
        bool inQuestion; // the engine is taken while a folder question is open
    };
    const Row rows[] = {
        {"an event told meanwhile", false},
        {"the answer to a folder question", true},
    };
    const DWORD bound = CBtFxServer::callbackWaitMs;
    std::atomic<bool> marked{false};
    f.log.onEvent = [&](const std::string& line) {
        if (line == "Progress(30583)")
            marked = true;
    };
    // whether a callback now finds the engine held past the bound: a report it lets through
    // reaches the host on this thread before it returns, as no other thread delivers meanwhile
    auto engineHeld = [&] {
        const ULONGLONG deadline = GetTickCount64() + 30000;
        while (GetTickCount64() < deadline) {
            marked = false;
            CBtFxServer::ProgressCallback(nullptr, 30583, 30583);
            if (!marked)
                return true;
            Sleep(1);
        }
        return false;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(ConnectedInA());
        f.log.Take();
        CBtFxServer::callbackWaitMs = 300;
        const HANDLE asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        int questions = 0;
        f.log.create = 1;
        f.log.onCreateAsked = [&] {
            // the first is the device's; the held callback asks again once let go: "No"
            if (++questions == 1) {
                SetEvent(asked);
                WaitForSingleObject(letGo, 60000);
            } else {
                f.log.create = 0;
            }
        };
        uint8_t code = 0;
        // an event's request finds the folder already held; a question's is held once asked
        std::unique_ptr<StoreFolderStep> folder;
        if (!row.inQuestion)
            folder = std::make_unique<StoreFolderStep>(BindObexFile(), a.wstring());
        std::thread setting([&] { code = f.SetPath(*peer, row.inQuestion ? 0 : 2, row.inQuestion ? u"made" : u"sub"); });
        bool wasAsked = !row.inQuestion || WaitForSingleObject(asked, 30000) == WAIT_OBJECT_0;
        if (row.inQuestion)
            folder = std::make_unique<StoreFolderStep>(BindObexFile(), a.wstring());
        std::thread held;
        if (row.inQuestion && wasAsked) // the device's NAME told again, held in setting the folder
            held = std::thread([] { CBtFxServer::ObServerCallback(OBSE_HEADER_RX); });
        const bool wasHeld = wasAsked && engineHeld();
        if (wasHeld && !row.inQuestion)
            CBtFxServer::ObServerCallback(OBSE_TP_CONNECTED); // goes unheard
        SetEvent(letGo);
        if (row.inQuestion)
            setting.join(); // the device's answer comes with the engine still held
        folder.reset();
        if (setting.joinable())
            setting.join();
        if (held.joinable())
            held.join();
        f.log.onCreateAsked = nullptr;
        f.log.create = 1;
        CBtFxServer::callbackWaitMs = bound;
        CloseHandle(asked);
        CloseHandle(letGo);
        EXPECT_TRUE(wasAsked);
        EXPECT_TRUE(wasHeld);
        EXPECT_EQ(code, row.inQuestion ? RSP_UNAUTHORIZED : RSP_SUCCESS);
        EXPECT_FALSE(fs::exists(a / "made"));
        for (const std::string& line : f.log.Take())
            EXPECT_NE(line, "Status(0)");
        // the engine was let go: the next request is served
        EXPECT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
        peer.reset();
        ASSERT_TRUE(f.log.WaitFor("Status(3)"));
    }
    f.log.onEvent = nullptr;
}

// A named file fetched at the virtual root comes from the default share; the device is still
// at the root afterwards, whose listing names the shares.
TEST_F(ServerEngineTest, AFetchAtTheVirtualRootStaysThere)
{
    ASSERT_EQ(f.Get(*peer, u"in-a.txt"), RSP_SUCCESS);
    EXPECT_EQ(Text(peer->body), "alpha");
    ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
    const std::string root = Text(peer->body);
    EXPECT_NE(root.find("<folder name=\"A\""), std::string::npos);
    EXPECT_NE(root.find("<folder name=\"B\""), std::string::npos);
    EXPECT_EQ(root.find("in-a.txt"), std::string::npos);
    ASSERT_EQ(f.SetPath(*peer, 2, u"B"), RSP_SUCCESS);
}

// A file named at the virtual root comes from the default share, whose own read bit decides:
// a default share whose files may not be fetched refuses it before anyone is asked (a sink
// that lets everything in, as an "always allow" device's does, never hears of it), and the
// device is still at the root.
TEST(ServerEngineRoot, ANamedGetHonoursTheDefaultSharesReadBit)
{
    ServerFixture f;
    const fs::path closed = f.top.Path() / "closed", open = f.top.Path() / "open";
    ASSERT_EQ(f.Share(closed, L"Closed", 0x06), 1);
    ASSERT_EQ(f.Share(open, L"Open", 0x01), 2);
    Write(closed / "secret.txt", "secret");
    f.log.approve = 1;
    f.Start();
    auto peer = f.Peer();
    f.log.Take();
    EXPECT_EQ(f.Get(*peer, u"secret.txt"), RSP_UNAUTHORIZED);
    EXPECT_EQ(Text(peer->body).find("secret"), std::string::npos);
    for (const std::string& line : f.log.Take())
        EXPECT_NE(line.rfind("Request(", 0), 0u) << line;
    ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
    EXPECT_NE(Text(peer->body).find("<folder name=\"Open\""), std::string::npos);
    ASSERT_EQ(f.SetPath(*peer, 2, u"Open"), RSP_SUCCESS);
}

TEST(ServerEngineSingleShare, TheOneShareIsTheRoot)
{
    ServerFixture f;
    fs::path only = f.top.Path() / "only";
    ASSERT_EQ(f.Share(only, L"Only", 0x77), 1);
    fs::create_directories(only / "deeper");
    f.Start();
    auto peer = f.Peer();
    ASSERT_EQ(f.SetPath(*peer, 2, u"deeper"), RSP_SUCCESS);
    ASSERT_EQ(f.Put(*peer, u"in.txt", "in"), RSP_SUCCESS);
    EXPECT_EQ(Read(only / "deeper" / "in.txt"), "in");
    ASSERT_EQ(f.SetPath(*peer, 3, u""), RSP_SUCCESS);
    ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
    EXPECT_NE(Text(peer->body).find("name=\"deeper\""), std::string::npos);
    // a new folder is created only when the application agrees
    f.log.create = 0;
    EXPECT_EQ(f.SetPath(*peer, 0, u"refused"), RSP_UNAUTHORIZED);
    EXPECT_FALSE(fs::exists(only / "refused"));
    f.log.create = 1;
    EXPECT_EQ(f.SetPath(*peer, 0, u"made"), RSP_SUCCESS);
    EXPECT_TRUE(fs::is_directory(only / "made"));
}

// The user's "Yes" to a DELETE at the top of a single share reaches the library just as the
// device aborts the request, whose end sets the store's folder on the library's thread under
// its session: the device hears both answers, the "Yes" returns, and the file stays, as the
// device was told the request failed.
TEST(ServerEngineSingleShare, AnApprovedDeleteMeetingTheDevicesAbortEndsBoth)
{
    ServerFixture f;
    const fs::path a = f.top.Path() / "only";
    ASSERT_EQ(f.Share(a, L"Only", 0x77), 1);
    Write(a / "gone.txt", "gone");
    f.Start();
    auto peer = f.Peer();
    f.log.approve = -1;
    peer->Post(OP_PUT | OP_FINAL, ServerFixture::Named(u"gone.txt"));
    ASSERT_TRUE(f.log.WaitFor("Request(gone.txt,2)"));
    uint8_t deleteAnswer = 0, abortAnswer = 0;
    {
        AnswerHold hold;
        const HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread answering = hold.Approve(f.server, answered);
        const bool held = WaitForSingleObject(AnswerHold::reached, 30000) == WAIT_OBJECT_0;
        peer->Post(OP_ABORT, {});
        // the DELETE's packet is answered first, then the abort
        deleteAnswer = peer->Wait();
        abortAnswer = peer->Wait();
        SetEvent(AnswerHold::release);
        AwaitOrExit(answered, "the approval and the library's thread wait for each other");
        answering.join();
        CloseHandle(answered);
        EXPECT_TRUE(held);
    }
    EXPECT_EQ(deleteAnswer, RSP_INTERNAL_ERROR);
    EXPECT_EQ(abortAnswer, RSP_SUCCESS);
    EXPECT_EQ(Read(a / "gone.txt"), "gone");
    // the engine serves on: the next DELETE removes it
    f.log.approve = 1;
    EXPECT_EQ(f.Delete(*peer, u"gone.txt"), RSP_SUCCESS);
    EXPECT_FALSE(fs::exists(a / "gone.txt"));
}

// The user's "Yes" to a DELETE is held just before it reaches the library while the device
// aborts that DELETE and asks to delete another file. The late "Yes" names its own request,
// which has ended: neither file goes, and the second question still waits for its own answer.
TEST_F(ServerEngineTest, ALateYesAllowsNotTheNextDelete)
{
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    Write(a / "first.txt", "first");
    Write(a / "keep.txt", "keep");
    f.log.approve = -1;
    peer->Post(OP_PUT | OP_FINAL, ServerFixture::Named(u"first.txt"));
    ASSERT_TRUE(f.log.WaitFor("Request(first.txt,2)"));
    bool held = false, asked = false;
    {
        AnswerHold hold;
        const HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread answering = hold.Approve(f.server, answered);
        held = WaitForSingleObject(AnswerHold::reached, 30000) == WAIT_OBJECT_0;
        peer->Post(OP_ABORT, {});
        EXPECT_EQ(peer->Wait(), RSP_INTERNAL_ERROR);
        EXPECT_EQ(peer->Wait(), RSP_SUCCESS);
        peer->Post(OP_PUT | OP_FINAL, ServerFixture::Named(u"keep.txt"));
        asked = f.log.WaitFor("Request(keep.txt,2)");
        SetEvent(AnswerHold::release);
        AwaitOrExit(answered, "the late approval never returned");
        answering.join();
        CloseHandle(answered);
    }
    EXPECT_TRUE(held);
    ASSERT_TRUE(asked);
    EXPECT_EQ(Read(a / "first.txt"), "first");
    EXPECT_EQ(Read(a / "keep.txt"), "keep");
    IBtFxServerRequests* requests = nullptr;
    ASSERT_EQ(f.server->QueryInterface(IID_IBtFxServerRequests, reinterpret_cast<void**>(&requests)), S_OK);
    long waiting = 0;
    requests->PendingRequest(&waiting);
    requests->Release();
    EXPECT_NE(waiting, 0);
    // its own answer is what the device hears
    EXPECT_EQ(f.server->ApproveTransfer(0), S_OK);
    EXPECT_EQ(peer->Wait(), RSP_UNAUTHORIZED);
    EXPECT_EQ(Read(a / "keep.txt"), "keep");
}

// A SETPATH moves the device only once it is accepted: refused at whichever step (the folder
// it backs up to lacks the name, the name is no plain one or too long, the user will not have
// the folder made, a second NAME), the device is where it was, its listing is that folder's
// and an approved PUT lands there.
TEST_F(ServerEngineTest, ARefusedSetPathLeavesTheDeviceWhereItWas)
{
    Write(a / "sub" / "in-sub.txt", "sub");
    fs::create_directories(a / "sub" / "deeper");
    const struct {
        const char* name;
        bool startInSub; // else in A itself, whose back-up is the virtual root
        uint8_t flags;
        Headers names;
        uint8_t code;
    } kCases[] = {
        {"back up into a missing folder", true, 3, {Header::Unicode(HI_NAME, u"missing")}, RSP_NOT_FOUND},
        {"back up to the root, then a missing share", false, 3, {Header::Unicode(HI_NAME, u"missing")}, RSP_NOT_FOUND},
        {"back up with a device name", true, 3, {Header::Unicode(HI_NAME, u"NUL")}, RSP_BAD_REQUEST},
        {"back up with a name too long", true, 3, {Header::Unicode(HI_NAME, std::u16string(300, u'n'))},
         RSP_URL_TOO_LARGE},
        {"a folder the user will not have made", true, 1, {Header::Unicode(HI_NAME, u"made")}, RSP_UNAUTHORIZED},
        {"a second name after a folder that is there", true, 2,
         {Header::Unicode(HI_NAME, u"deeper"), Header::Unicode(HI_NAME, u"deeper")}, RSP_BAD_REQUEST},
    };
    f.log.create = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(f.SetPath(*peer, 3, u""), RSP_SUCCESS);
        ASSERT_EQ(f.SetPath(*peer, 3, u""), RSP_SUCCESS);
        ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
        if (c.startInSub)
            ASSERT_EQ(f.SetPath(*peer, 2, u"sub"), RSP_SUCCESS);
        const fs::path here = c.startInSub ? a / "sub" : a;
        EXPECT_EQ(peer->Send(OP_SETPATH, c.names, {c.flags, 0}), c.code);
        ASSERT_EQ(f.Get(*peer, u"", true), RSP_SUCCESS);
        const std::string listing = Text(peer->body);
        EXPECT_NE(listing.find(c.startInSub ? "name=\"in-sub.txt\"" : "name=\"in-a.txt\""), std::string::npos);
        EXPECT_NE(listing.find("<parent-folder/>"), std::string::npos);
        ASSERT_EQ(f.Put(*peer, u"after.txt", "here"), RSP_SUCCESS);
        EXPECT_EQ(Read(here / "after.txt"), "here");
        fs::remove(here / "after.txt");
        EXPECT_FALSE(fs::exists(a / "made"));
        EXPECT_FALSE(fs::exists(f.top.Path() / "after.txt"));
    }
}

// A name may come in several NAME headers: the request is named by the parts joined, checked
// whole when it is raised (a device name made of two plain parts is refused before anyone is
// asked, a plain name split after a dot is taken), and a join longer than a name can be is
// refused, never cut.
TEST_F(ServerEngineTest, ANameInSeveralHeadersIsCheckedWhole)
{
    // at the virtual root a PUT goes to the default share: its path there is what is too long
    const std::u16string longest(259 - a.wstring().size(), u'r');
    EXPECT_EQ(f.Put(*peer, longest, "x"), RSP_URL_TOO_LARGE);
    EXPECT_TRUE(Tree(a).count("in-a.txt"));
    EXPECT_EQ(Tree(a).size(), 2u);
    ASSERT_EQ(f.SetPath(*peer, 2, u"A"), RSP_SUCCESS);
    Write(a / "sub" / "deep.txt", "deep");
    const auto twoNames = [](const std::u16string& first, const std::u16string& second) {
        return Headers{Header::Unicode(HI_NAME, first), Header::Unicode(HI_NAME, second)};
    };
    const struct {
        const char* name;
        uint8_t opcode;
        Headers headers;
        uint8_t code;
        const char* asked; // the request the user is asked about, "" for none
        const char* stored; // the file a PUT left in A, "" for none
    } kCases[] = {
        {"put of a device name", OP_PUT, twoNames(u"CO", u"M1"), RSP_BAD_REQUEST, "", ""},
        {"get of a device name", OP_GET, twoNames(u"NU", u"L"), RSP_BAD_REQUEST, "", ""},
        {"put split after a dot", OP_PUT, twoNames(u"split.", u"txt"), RSP_SUCCESS, "Request(split.txt,0)", "split.txt"},
        {"put past 259 units", OP_PUT, twoNames(std::u16string(200, u'x'), std::u16string(100, u'y')),
         RSP_URL_TOO_LARGE, "", ""},
        {"get past 259 units", OP_GET, twoNames(std::u16string(200, u'x'), std::u16string(100, u'y')),
         RSP_URL_TOO_LARGE, "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto before = Tree(a);
        f.log.Take();
        Headers headers = c.headers;
        if (c.opcode == OP_PUT)
            headers.push_back(Header::ByteSeq(HI_END_OF_BODY, "body", 4));
        EXPECT_EQ(peer->Send(c.opcode | OP_FINAL, headers), c.code);
        std::vector<std::string> asked;
        for (const std::string& line : f.log.Take())
            if (line.rfind("Request(", 0) == 0)
                asked.push_back(line);
        EXPECT_EQ(asked, *c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
        if (*c.stored) {
            EXPECT_EQ(Read(a / c.stored), "body");
            fs::remove(a / c.stored);
        }
        EXPECT_EQ(Tree(a), before);
    }
    // a listing of a folder named in two parts is that folder's
    ASSERT_EQ(peer->Send(OP_GET | OP_FINAL, {Header::Text(HI_TYPE, "x-obex/folder-listing"), Header::Unicode(HI_NAME, u"s"),
                                             Header::Unicode(HI_NAME, u"ub")}),
              RSP_SUCCESS);
    const Header* listing = Find(peer->last.headers, HI_END_OF_BODY);
    ASSERT_NE(listing, nullptr);
    EXPECT_NE(Text(listing->value).find("name=\"deep.txt\""), std::string::npos);
}

// A shared folder that cannot be listed is no empty folder: its listing is refused, whether
// asked from the virtual root by the share's name or from inside the share.
TEST_F(ServerEngineTest, AShareThatCannotBeListedIsRefusedNotEmpty)
{
    const fs::path gone = f.top.Path() / "gone";
    ASSERT_EQ(f.Share(gone, L"Gone", 0x77), 3);
    fs::remove_all(gone);
    EXPECT_EQ(f.Get(*peer, u"Gone", true), RSP_NOT_FOUND);
    ASSERT_EQ(f.SetPath(*peer, 2, u"Gone"), RSP_SUCCESS);
    EXPECT_EQ(f.Get(*peer, u"", true), RSP_NOT_FOUND);
    // the shares that are there are listed as ever
    ASSERT_EQ(f.SetPath(*peer, 3, u""), RSP_SUCCESS);
    ASSERT_EQ(f.Get(*peer, u"A", true), RSP_SUCCESS);
    EXPECT_NE(Text(peer->body).find("name=\"in-a.txt\""), std::string::npos);
}

TEST(ServerShares, ComFace)
{
    ServerFixture f;
    long handle = f.Share(f.top.Path() / "s", L"  Music", 1);
    ASSERT_EQ(handle, 1);
    FTShareFolderInfo info{};
    ASSERT_EQ(f.server->GetSharedFolderInfo(handle, &info), S_OK);
    EXPECT_EQ(std::wstring(info.displayName), L"Music");
    SysFreeString(info.directoryPath);
    SysFreeString(info.displayName);
    EXPECT_EQ(f.server->GetSharedFolderInfo(33, &info), E_INVALIDARG);
    atl::Bstr missing(L"C:\\no\\such\\folder"), name(L"x");
    long h = 0;
    EXPECT_EQ(f.server->ShareFolder(missing.Get(), name.Get(), 1, &h), E_INVALIDARG);
    long timeout = 5;
    f.server->put_ConnectionTimeout(9);
    f.server->get_ConnectionTimeout(&timeout);
    EXPECT_EQ(timeout, 0);
    EXPECT_EQ(f.server->AbortTransfer(), E_ACCESSDENIED);
    SAFEARRAY* address = nullptr;
    ASSERT_EQ(f.server->get_ServerAddress(&address), S_OK);
    std::vector<uint8_t> bytes;
    atl::BytesFromSafeArray(address, bytes);
    EXPECT_EQ(bytes.size(), 6u);
    SafeArrayDestroy(address);
    EXPECT_EQ(f.server->StartServer(), S_OK);
    EXPECT_EQ(f.server->StartServer(), S_OK);
}

} // namespace
} // namespace ftp::testing

// The inbox server, driven by a raw OBEX client on the loopback interface.

#include "push_fixture.h"
#include "text_convert.h"
#include "obex/tcp_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using push::testing::PushFixture;
using push::testing::RawClient;
using push::testing::ReadFile;
using push::testing::WriteFile;
using Names = std::vector<std::string>;

enum Answer { ACCEPT, REFUSE, NO_QUESTION };

// Runs a tool of the host system in `folder` (the tests run under Wine, which starts it as it
// is) and waits until `done` holds: Wine tells neither the tool's end nor its exit code.
bool RunHostTool(const wchar_t* tool, std::wstring commandLine, const std::wstring& folder,
                 const std::function<bool()>& done)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(tool, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The error a look at `path` ends with; 0 when it can be looked at.
DWORD LookError(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
}

struct InboxTest : PushFixture, ::testing::Test {
    void SetUp() override
    {
        port = StartServer();
        ASSERT_NE(port, 0);
    }
    // Answers every question inside ObjReceiveRequest.
    void AnswerWith(LONG accept, const std::wstring& name = L"")
    {
        events.onRequest = [this, accept, name](const std::wstring&) {
            atl::Bstr text(name);
            push->GetObject(accept, text.Get());
        };
    }
    std::unique_ptr<RawClient> Connected()
    {
        auto client = std::make_unique<RawClient>(port);
        EXPECT_EQ(client->Connect(), 0xA0);
        return client;
    }
    // Ends the session and waits for the server to see the link go, so that every event of
    // the request has come.
    void Finish(std::unique_ptr<RawClient>& client)
    {
        EXPECT_EQ(client->Send(obex::OP_DISCONNECT, {}), 0xA0);
        client.reset();
    }
    size_t Requests()
    {
        size_t n = 0;
        for (const auto& line : events.Lines())
            n += line.rfind("Request(", 0) == 0;
        return n;
    }
    // A phone's push of one whole object on a thread of its own, which waits at its question;
    // `code` is its answer once it comes.
    static std::thread PushWaiting(RawClient& phone, const std::u16string& name, const std::string& body,
                                   std::atomic<int>& code)
    {
        return std::thread([&phone, name, body, &code] {
            code = phone.Send(obex::OP_PUT | obex::OP_FINAL,
                              {obex::Header::Unicode(obex::HI_NAME, name),
                               obex::Header::ByteSeq(obex::HI_END_OF_BODY, body.data(), body.size())});
        });
    }
    // The user's "Yes" to the push PushWaiting started: it is stored (0xA0), and its session ends.
    void AcceptWaiting(std::thread& sender, std::atomic<int>& code, std::unique_ptr<RawClient>& phone)
    {
        atl::Bstr same(L"");
        EXPECT_EQ(push->GetObject(1, same.Get()), S_OK);
        sender.join();
        EXPECT_EQ(code.load(), 0xA0);
        Finish(phone);
    }
    // This computer exchanges cards with `peer`, which answers with Rick's card: its own card
    // is pushed and Rick's pulled into the inbox.
    void ExchangeCards(push::testing::ScriptedPeer& peer)
    {
        peer.getReply.code = 0x20;
        peer.getReply.headers = {obex::Header::Unicode(obex::HI_NAME, u"rick.vcf")};
        peer.getReply.body.assign(kRicksCard, kRicksCard + sizeof kRicksCard - 1);
        SetPeer(L"tcp:" + std::to_wstring(peer.Port()));
        const std::wstring mine = (root / "mine.vcf").wstring();
        WriteFile(mine, "BEGIN:VCARD\r\nFN:Me\r\nEND:VCARD\r\n");
        SAFEARRAY* address = Address();
        atl::Bstr file(mine);
        ASSERT_EQ(push->DovCardExchange(&address, file.Get()), S_OK);
        ASSERT_TRUE(events.WaitFor("Complete(rick.vcf)"));
    }
    static constexpr char kRicksCard[] = "BEGIN:VCARD\r\nFN:Rick\r\nEND:VCARD\r\n";
    uint16_t port = 0;
};

TEST_F(InboxTest, PushesAreTakenUnderPlainNamesOrRefusedWithNothingLeft)
{
    const struct {
        const char* label;
        std::u16string name;
        std::string body;
        int64_t length; // -2: the body's length
        Answer answer;
        std::wstring answerName;
        uint8_t code;
        Names inbox;
    } kCases[] = {
        {"accepted", u"a.txt", "hello", -2, ACCEPT, L"", 0xA0, {"a.txt"}},
        {"refused", u"a.txt", "hello", -2, REFUSE, L"", 0xC1, {}},
        {"no length header", u"n.txt", "hello", -1, ACCEPT, L"", 0xA0, {"n.txt"}},
        {"cut to its last element", u"..\\x.txt", "x", -2, ACCEPT, L"", 0xA0, {"x.txt"}},
        {"slashes too", u"../../y.txt", "y", -2, ACCEPT, L"", 0xA0, {"y.txt"}},
        {"drive relative", u"C:x", "x", -2, NO_QUESTION, L"", 0xC0, {}},
        {"stream", u"a:s", "x", -2, NO_QUESTION, L"", 0xC0, {}},
        {"control character", u"bell\a.txt", "x", -2, NO_QUESTION, L"", 0xC0, {}},
        {"device", u"NUL", "x", -2, NO_QUESTION, L"", 0xC0, {}},
        {"device with extension", u"com1.txt", "x", -2, NO_QUESTION, L"", 0xC0, {}},
        {"empty name", u"", "x", -2, NO_QUESTION, L"", 0xC0, {}},
        {"300 units", std::u16string(300, u'n'), "x", -2, NO_QUESTION, L"", 0xC0, {}},
        {"declared over the limit", u"big.bin", "x", int64_t(OBEX_PUSH_MAX_OBJECT_BYTES) + 1, NO_QUESTION, L"", 0xCD, {}},
        {"body shorter than declared", u"short.bin", "12345", 10, ACCEPT, L"", 0xC0, {}},
        {"body longer than declared", u"long.bin", "12345", 2, ACCEPT, L"", 0xC0, {}},
        {"the answer's name is appended", u"card", "v", -2, ACCEPT, L".vcf", 0xA0, {"card.vcf"}},
        {"the answer's name is cut too", u"z", "v", -2, ACCEPT, L"..\\..\\.txt", 0xA0, {"z.txt"}},
        {"the answer's name must stay plain", u"z", "v", -2, ACCEPT, L"a:b", 0xC0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        for (const auto& name : Inbox())
            std::filesystem::remove(root / "inbox" / name);
        AnswerWith(c.answer == ACCEPT ? 1 : 0, c.answerName);
        size_t asked = Requests();
        auto client = Connected();
        EXPECT_EQ(client->Put(c.name, c.body, c.length), c.code);
        Finish(client);
        EXPECT_EQ(Requests() - asked, c.answer == NO_QUESTION ? 0u : 1u);
        EXPECT_EQ(Inbox(), c.inbox);
        if (c.inbox.size() == 1) {
            EXPECT_EQ(ReadFile(InboxFile(c.inbox[0])), c.body);
        }
        EXPECT_EQ(Outside(), Names{});
    }
}

// SETPATH moves into a folder of the inbox (made when missing unless the request says not to)
// and back up, and the pushes that follow land there; backing up stops at the inbox, and a
// folder name that is not one plain name is refused without a move.
TEST_F(InboxTest, SetPathMovesIntoFoldersOfTheInboxAndBack)
{
    AnswerWith(1);
    auto client = Connected();
    using obex::Header;
    const obex::Bytes kCreate{0x00, 0x00}, kNoCreate{0x02, 0x00}, kUp{0x03, 0x00};
    auto setPath = [&](const obex::Bytes& flags, const std::u16string* name) {
        obex::Headers headers;
        if (name)
            headers.push_back(Header::Unicode(obex::HI_NAME, *name));
        return client->Send(obex::OP_SETPATH, headers, flags);
    };
    const std::u16string sub = u"sub", deeper = u"deeper", missing = u"missing", empty = u"";
    EXPECT_EQ(setPath(kCreate, &sub), 0xA0);
    EXPECT_EQ(client->Put(u"in-sub.txt", "s"), 0xA0);
    EXPECT_EQ(setPath(kCreate, &deeper), 0xA0);
    EXPECT_EQ(client->Put(u"in-deeper.txt", "d"), 0xA0);
    EXPECT_EQ(setPath(kUp, nullptr), 0xA0);
    EXPECT_EQ(client->Put(u"back-in-sub.txt", "b"), 0xA0);
    EXPECT_EQ(setPath(kUp, nullptr), 0xA0);
    EXPECT_EQ(client->Put(u"top.txt", "t"), 0xA0);
    // not above the inbox
    EXPECT_EQ(setPath(kUp, nullptr), 0xC4);
    EXPECT_EQ(client->Put(u"still-top.txt", "t"), 0xA0);
    // an existing folder without making one; a missing one is not made
    EXPECT_EQ(setPath(kNoCreate, &sub), 0xA0);
    EXPECT_EQ(setPath(kNoCreate, &missing), 0xC4);
    EXPECT_EQ(client->Put(u"sub-again.txt", "a"), 0xA0);
    // hostile folder names: refused, the folder stays
    for (const std::u16string hostile : {u"..", u"..\\x", u"../x", u"a:b", u"C:", u"NUL", u"x\\y", u"."}) {
        SCOPED_TRACE(std::string(hostile.begin(), hostile.end()));
        EXPECT_EQ(setPath(kCreate, &hostile), 0xC0);
    }
    EXPECT_EQ(client->Put(u"after-refusals.txt", "r"), 0xA0);
    // an empty name goes back to the inbox itself
    EXPECT_EQ(setPath(kNoCreate, &empty), 0xA0);
    EXPECT_EQ(client->Put(u"root.txt", "r"), 0xA0);
    Finish(client);
    EXPECT_EQ(Inbox(), (Names{"root.txt", "still-top.txt", "sub", "top.txt"}));
    const auto in = [this](const std::filesystem::path& folder) {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(root / "inbox" / folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(in("sub"), (Names{"after-refusals.txt", "back-in-sub.txt", "deeper", "in-sub.txt", "sub-again.txt"}));
    EXPECT_EQ(in("sub/deeper"), Names{"in-deeper.txt"});
    EXPECT_EQ(Outside(), Names{});
    // only the pushes asked
    EXPECT_EQ(Requests(), 8u);
}

// A delete and a GET of a named object (or of another type) are asked about, each by its mark:
// refused on "No" with nothing done, done on "Yes"; names that are not plain are refused
// without a question, and nothing outside the inbox is reached.
TEST_F(InboxTest, DeletesAndNamedGetsAskTheFrontEnd)
{
    using obex::Header;
    enum Kind { REMOVE, FETCH };
    const struct {
        const char* label;
        Kind kind;
        std::u16string name;
        const char* type;
        Answer answer;
        uint8_t code;
        const char* asked; // the question, "" for none
        Names inbox;
        const char* body;  // what a GET served, "" for nothing
    } kCases[] = {
        {"delete refused", REMOVE, u"keep.txt", nullptr, REFUSE, 0xC1, "keep.txt", {"keep.txt", "other.txt"}, ""},
        {"delete accepted", REMOVE, u"keep.txt", nullptr, ACCEPT, 0xA0, "keep.txt", {"other.txt"}, ""},
        {"delete of a missing object", REMOVE, u"gone.txt", nullptr, ACCEPT, 0xC4, "gone.txt", {"keep.txt", "other.txt"}, ""},
        {"delete cut to its last element", REMOVE, u"..\\outside.txt", nullptr, ACCEPT, 0xC4, "outside.txt",
         {"keep.txt", "other.txt"}, ""},
        {"delete of a device name", REMOVE, u"NUL", nullptr, NO_QUESTION, 0xC0, "", {"keep.txt", "other.txt"}, ""},
        {"named get refused", FETCH, u"keep.txt", nullptr, REFUSE, 0xC1, "keep.txt", {"keep.txt", "other.txt"}, ""},
        {"named get accepted", FETCH, u"keep.txt", nullptr, ACCEPT, 0xA0, "keep.txt", {"keep.txt", "other.txt"}, "keep"},
        {"named get of a missing object", FETCH, u"gone.txt", nullptr, ACCEPT, 0xC4, "gone.txt", {"keep.txt", "other.txt"}, ""},
        {"get of another type refused", FETCH, u"", "x-obex/folder-listing", REFUSE, 0xC1, "x-obex/folder-listing",
         {"keep.txt", "other.txt"}, ""},
        {"get leaving the inbox", FETCH, u"..\\outside.txt", nullptr, NO_QUESTION, 0xC0, "", {"keep.txt", "other.txt"}, ""},
        {"get with a slash", FETCH, u"../outside.txt", nullptr, NO_QUESTION, 0xC0, "", {"keep.txt", "other.txt"}, ""},
        {"get of a stream", FETCH, u"keep.txt:s", nullptr, NO_QUESTION, 0xC0, "", {"keep.txt", "other.txt"}, ""},
        {"get without name or type", FETCH, u"", nullptr, NO_QUESTION, 0xC4, "", {"keep.txt", "other.txt"}, ""},
    };
    WriteFile((root / "outside.txt").wstring(), "outside");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        for (const auto& name : Inbox())
            std::filesystem::remove(root / "inbox" / name);
        WriteFile(InboxFile("keep.txt"), "keep");
        WriteFile(InboxFile("other.txt"), "other");
        std::vector<std::wstring> asked;
        events.onRequest = [&](const std::wstring& name) {
            asked.push_back(name);
            atl::Bstr none(L"");
            push->GetObject(c.answer == ACCEPT ? 1 : 0, none.Get());
        };
        auto client = Connected();
        obex::Headers headers;
        if (!c.name.empty())
            headers.push_back(Header::Unicode(obex::HI_NAME, c.name));
        if (c.type)
            headers.push_back(Header::Text(obex::HI_TYPE, c.type));
        EXPECT_EQ(client->Send((c.kind == REMOVE ? obex::OP_PUT : obex::OP_GET) | obex::OP_FINAL, headers), c.code);
        const obex::Header* body = obex::Find(client->Last().headers, obex::HI_END_OF_BODY);
        EXPECT_EQ(body ? std::string(body->value.begin(), body->value.end()) : std::string(), c.body);
        if (*c.body) {
            const obex::Header* name = obex::Find(client->Last().headers, obex::HI_NAME);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->unicodeText(), c.name);
        }
        Finish(client);
        // the question carries its kind, so that the front end never takes it for a push
        const std::wstring mark = c.kind == REMOVE ? obex::kInboxDeleteMark : obex::kInboxTakeMark;
        EXPECT_EQ(asked, *c.asked ? std::vector<std::wstring>{mark + text::Utf8ToWide(c.asked)} : std::vector<std::wstring>{});
        EXPECT_EQ(Inbox(), c.inbox);
        EXPECT_EQ(ReadFile(InboxFile("other.txt")), "other");
        EXPECT_EQ(ReadFile((root / "outside.txt").wstring()), "outside");
    }
    events.onRequest = nullptr;
    // a delete that went through completes with the object's name, one refused with "Error"
    EXPECT_TRUE(events.WaitFor("Complete(keep.txt)"));
    EXPECT_TRUE(events.WaitFor("Complete(Error)"));
}

// A name in the inbox that cannot be looked at (here a link to itself; on Windows a name the
// user may not read, or a folder on a share gone offline) may still be there: its delete is
// refused as forbidden, never answered "not found", which a phone takes for a delete done.
TEST_F(InboxTest, ADeleteOfANameThatCannotBeLookedAtIsForbidden)
{
    AnswerWith(1);
    const std::wstring loop = InboxFile("loop.txt");
    ASSERT_TRUE(RunHostTool(L"Z:\\bin\\ln", L"ln -s loop.txt loop.txt", inbox, [&] {
        const DWORD error = LookError(loop);
        return error != 0 && error != ERROR_FILE_NOT_FOUND;
    }));
    auto client = Connected();
    EXPECT_EQ(client->Send(obex::OP_PUT | obex::OP_FINAL, {obex::Header::Unicode(obex::HI_NAME, u"loop.txt")}), 0xC3);
    Finish(client);
    EXPECT_TRUE(RunHostTool(L"Z:\\bin\\rm", L"rm loop.txt", inbox,
                            [&] { return LookError(loop) == ERROR_FILE_NOT_FOUND; }));
}

// The default card goes under the name the answer gave it (its own without one); a refusal,
// or an answer's name that is no plain one, serves nothing.
TEST_F(InboxTest, TheDefaultCardIsServedAfterTheAnswer)
{
    WriteFile(InboxFile("mycard.vcf"), "BEGIN:VCARD\r\nEND:VCARD\r\n");
    const struct {
        LONG accept;
        std::wstring answerName;
        uint8_t code;
        std::u16string served;
    } kCases[] = {
        {1, L"", 0xA0, u"mycard.vcf"},
        {0, L"", 0xC1, u""},
        {1, L"Anna Berg.vcf", 0xA0, u"Anna Berg.vcf"},
        {1, L"a:b", 0xC0, u""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(text::WideToUtf8(c.answerName) + std::to_string(c.accept));
        AnswerWith(c.accept, c.answerName);
        auto client = Connected();
        // the type in any case
        uint8_t code = client->Send(obex::OP_GET | obex::OP_FINAL, {obex::Header::Text(obex::HI_TYPE, "text/x-VCARD")});
        EXPECT_EQ(code, c.code);
        const obex::Header* body = obex::Find(client->Last().headers, obex::HI_END_OF_BODY);
        if (!c.served.empty()) {
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(std::string(body->value.begin(), body->value.end()), "BEGIN:VCARD\r\nEND:VCARD\r\n");
            // with its file name and length
            const obex::Header* name = obex::Find(client->Last().headers, obex::HI_NAME);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->unicodeText(), c.served);
            const obex::Header* length = obex::Find(client->Last().headers, obex::HI_LENGTH);
            ASSERT_NE(length, nullptr);
            EXPECT_EQ(length->number, 24u);
        } else {
            EXPECT_EQ(body, nullptr);
        }
        Finish(client);
    }
    EXPECT_TRUE(events.WaitFor("Request(text/x-vCard)", 4));
    EXPECT_TRUE(events.WaitFor("Complete(mycard.vcf)"));
    EXPECT_TRUE(events.WaitFor("Complete(Anna Berg.vcf)"));
    EXPECT_EQ(Inbox(), Names{"mycard.vcf"});
}

TEST_F(InboxTest, AReceivedObjectReplacesAnOlderOneOnlyWhenComplete)
{
    WriteFile(InboxFile("a.txt"), "old");
    AnswerWith(1);
    auto client = Connected();
    // a part, then the abort: the old file stays as it was
    EXPECT_EQ(client->Send(obex::OP_PUT, {obex::Header::Unicode(obex::HI_NAME, u"a.txt"),
                                          obex::Header::Four(obex::HI_LENGTH, 8),
                                          obex::Header::ByteSeq(obex::HI_BODY, "new-", 4)}),
              0x90);
    EXPECT_EQ(client->Send(obex::OP_ABORT, {}), 0xA0);
    EXPECT_EQ(Inbox(), Names{"a.txt"});
    EXPECT_EQ(ReadFile(InboxFile("a.txt")), "old");
    // whole: it takes the name
    EXPECT_EQ(client->Put(u"a.txt", "new-file"), 0xA0);
    Finish(client);
    EXPECT_EQ(Inbox(), Names{"a.txt"});
    EXPECT_EQ(ReadFile(InboxFile("a.txt")), "new-file");
    EXPECT_TRUE(events.WaitFor("Complete(Error)"));
    EXPECT_TRUE(events.WaitFor("Complete(a.txt)"));
    EXPECT_EQ(events.Ends(), (Names{"server failed Error", "server done a.txt"}));
}

// A whole object that cannot take its name (a folder holds it) is an error answer to the
// device and a failed receive, never "received": what was there stays, and no part of the
// object is left beside it.
TEST_F(InboxTest, AnObjectThatCannotBeStoredIsRefusedAndFailed)
{
    std::filesystem::create_directories(root / "inbox" / "taken");
    WriteFile(InboxFile("taken") + L"\\inside.txt", "inside");
    AnswerWith(1);
    auto client = Connected();
    EXPECT_EQ(client->Put(u"taken", "new"), 0xC3);
    Finish(client);
    EXPECT_TRUE(events.WaitFor("Complete(Error)"));
    EXPECT_EQ(events.Ends(), Names{"server failed Error"});
    EXPECT_EQ(Inbox(), Names{"taken"});
    EXPECT_EQ(ReadFile(InboxFile("taken") + L"\\inside.txt"), "inside");
}

// A device may name its object as the object names a failure: it still ends as a receive done.
TEST_F(InboxTest, AnObjectNamedErrorEndsAsDone)
{
    AnswerWith(1);
    auto client = Connected();
    EXPECT_EQ(client->Put(u"Error", "e"), 0xA0);
    Finish(client);
    EXPECT_TRUE(events.WaitFor("Complete(Error)"));
    EXPECT_EQ(events.Ends(), Names{"server done Error"});
    EXPECT_EQ(Inbox(), Names{"Error"});
}

// A sink that throws from an event (here after answering the request) ends that event only:
// the library's thread, and the program, go on and the object is received.
TEST_F(InboxTest, ASinkThatThrowsEndsOnlyThatEvent)
{
    events.onRequest = [this](const std::wstring&) {
        atl::Bstr none(L"");
        push->GetObject(1, none.Get());
        throw std::runtime_error("the sink failed");
    };
    auto client = Connected();
    EXPECT_EQ(client->Put(u"thrown.txt", "t"), 0xA0);
    Finish(client);
    EXPECT_TRUE(events.WaitFor("Complete(thrown.txt)"));
    EXPECT_EQ(Inbox(), Names{"thrown.txt"});
}

TEST_F(InboxTest, ALinkLostDuringABodyLeavesNothing)
{
    AnswerWith(1);
    auto client = Connected();
    EXPECT_EQ(client->Send(obex::OP_PUT, {obex::Header::Unicode(obex::HI_NAME, u"cut.bin"),
                                          obex::Header::ByteSeq(obex::HI_BODY, "part", 4)}),
              0x90);
    client.reset();
    EXPECT_TRUE(events.WaitFor("Complete(Error)"));
    EXPECT_EQ(Inbox(), Names{});
}

TEST_F(InboxTest, TheAnswerWaitEndsWithTheLinkAndALateAnswerDoesNothing)
{
    auto client = Connected();
    std::thread sender([&] {
        client->Send(obex::OP_PUT, {obex::Header::Unicode(obex::HI_NAME, u"wait.bin"),
                                    obex::Header::ByteSeq(obex::HI_BODY, "part", 4)});
    });
    ASSERT_TRUE(events.WaitFor("Request(wait.bin)"));
    client->Close();
    sender.join();
    EXPECT_TRUE(events.WaitFor("Complete(Error)"));
    // the end is the inbox server's, a failure
    EXPECT_EQ(events.Ends(), std::vector<std::string>{"server failed Error"});
    // the late answer is dropped, and says so
    atl::Bstr none(L"");
    EXPECT_EQ(push->GetObject(1, none.Get()), S_FALSE);
    EXPECT_EQ(Inbox(), Names{});
    // the server goes on with the next client
    AnswerWith(1);
    auto next = Connected();
    EXPECT_EQ(next->Put(u"next.txt", "n"), 0xA0);
    Finish(next);
    EXPECT_EQ(Inbox(), Names{"next.txt"});
}

TEST_F(InboxTest, StoppingTheServerEndsTheAnswerWait)
{
    auto client = Connected();
    uint8_t code = 0;
    std::thread sender([&] {
        code = client->Send(obex::OP_PUT, {obex::Header::Unicode(obex::HI_NAME, u"wait.bin"),
                                           obex::Header::ByteSeq(obex::HI_BODY, "part", 4)});
    });
    ASSERT_TRUE(events.WaitFor("Request(wait.bin)"));
    EXPECT_EQ(push->Initialize(1), S_OK);
    sender.join();
    EXPECT_EQ(code, 0xD3);
    EXPECT_EQ(Inbox(), Names{});
}

} // namespace

namespace {

// A device drops its push while the user is still asked, then pushes again: the user's late
// "Yes" to the first push must not let the second one in, which gets its own question.
TEST_F(InboxTest, ALateAnswerAllowsNothingThatCameAfterItsRequest)
{
    auto first = Connected();
    std::thread dropped([&] { first->Send(obex::OP_PUT, {obex::Header::Unicode(obex::HI_NAME, u"first.bin"),
                                                          obex::Header::ByteSeq(obex::HI_BODY, "part", 4)}); });
    ASSERT_TRUE(events.WaitFor("Request(first.bin)"));
    first->Close();
    dropped.join();
    ASSERT_TRUE(events.WaitFor("Complete(Error)"));

    auto second = Connected();
    uint8_t code = 0;
    std::thread pushing([&] { code = second->Put(u"second.txt", "s"); });
    ASSERT_TRUE(events.WaitFor("Request(second.txt)"));
    const std::vector<LONG> numbers = events.Requests();
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_NE(numbers[0], numbers[1]);
    atl::Bstr none(L"");
    EXPECT_EQ(push->AnswerFor(numbers[0]), S_OK);
    EXPECT_EQ(push->GetObject(1, none.Get()), S_FALSE);
    // the second push still waits for its own answer: "No"
    EXPECT_EQ(push->AnswerFor(numbers[1]), S_OK);
    EXPECT_EQ(push->GetObject(0, none.Get()), S_OK);
    pushing.join();
    EXPECT_EQ(code, 0xC1);
    EXPECT_EQ(Inbox(), Names{});
}

// The server's thread, held where a request is about to wait for its answer.
struct StopSeam {
    static inline IObjectPush* push = nullptr;
    static inline HANDLE over = nullptr;
    static void At(bool waitOver)
    {
        if (!waitOver)
            push->Initialize(1); // the stop comes first: nothing waits yet
        else
            SetEvent(over);
    }
};

TEST_F(InboxTest, AStopJustBeforeARequestWaitsEndsThatWait)
{
    StopSeam::push = push;
    StopSeam::over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    push::CObjectPush::AnswerWaitSeam = StopSeam::At;
    auto client = Connected();
    std::thread sender([&] { client->Put(u"late.txt", "l"); });
    // only a wait without a bound reaches the deadline
    const bool ended = WaitForSingleObject(StopSeam::over, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended);
    if (!ended) {
        atl::Bstr none(L"");
        push->GetObject(0, none.Get());
        WaitForSingleObject(StopSeam::over, 60000);
    }
    push::CObjectPush::AnswerWaitSeam = nullptr;
    client->Close();
    sender.join();
    CloseHandle(StopSeam::over);
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(Inbox(), Names{});
}

} // namespace

namespace {

// A phone pushes into a folder of the inbox while this computer exchanges cards with another
// device (its card pushed, the other's pulled): the client's steps work in the inbox itself and
// leave the phone's folder as it was.
TEST_F(InboxTest, ClientStepsLeaveThePhonesFolderAlone)
{
    AnswerWith(1);
    push::testing::ScriptedPeer peer;
    auto phone = Connected();
    const std::u16string sub = u"sub";
    ASSERT_EQ(phone->Send(obex::OP_SETPATH, {obex::Header::Unicode(obex::HI_NAME, sub)}, obex::Bytes{0x00, 0x00}), 0xA0);
    EXPECT_EQ(phone->Put(u"before.txt", "0"), 0xA0);
    ASSERT_NO_FATAL_FAILURE(ExchangeCards(peer));
    EXPECT_EQ(phone->Put(u"after.txt", "a"), 0xA0);
    Finish(phone);
    EXPECT_EQ(ReadFile(InboxFile("sub\\before.txt")), "0");
    EXPECT_EQ(ReadFile(InboxFile("sub\\after.txt")), "a");
    // the pulled card came into the inbox itself
    EXPECT_EQ(ReadFile(InboxFile("rick.vcf")), kRicksCard);
}

// The phone's folder is deleted on this computer before a client step gives the store back:
// the phone is still in that folder, never moved to the inbox behind its back. Its push there
// and a folder made there are refused as not found, nothing lands in the inbox, and once it has
// backed up it is in the inbox and pushes there.
TEST_F(InboxTest, APhonesFolderGoneDuringAClientStepIsRefusedNeverTheInbox)
{
    AnswerWith(1);
    push::testing::ScriptedPeer peer;
    auto phone = Connected();
    ASSERT_EQ(phone->Send(obex::OP_SETPATH, {obex::Header::Unicode(obex::HI_NAME, u"sub")}, obex::Bytes{0x00, 0x00}), 0xA0);
    ASSERT_EQ(phone->Put(u"before.txt", "0"), 0xA0);
    std::filesystem::remove_all(root / "inbox" / "sub");
    ASSERT_NO_FATAL_FAILURE(ExchangeCards(peer));

    EXPECT_EQ(phone->Put(u"after.txt", "a"), 0xC4);
    EXPECT_EQ(phone->Send(obex::OP_SETPATH, {obex::Header::Unicode(obex::HI_NAME, u"made")}, obex::Bytes{0x00, 0x00}), 0xC4);
    EXPECT_EQ(Inbox(), Names{"rick.vcf"});
    ASSERT_EQ(phone->Send(obex::OP_SETPATH, {}, obex::Bytes{0x03, 0x00}), 0xA0); // back up
    EXPECT_EQ(phone->Put(u"after.txt", "a"), 0xA0);
    Finish(phone);
    EXPECT_EQ(Inbox(), (Names{"after.txt", "rick.vcf"}));
}

// The PC pushes a file that has gone while a phone's push waits at its "accept?" question on
// the server's thread: the PC's push ends at once with its own error, and the phone's push still
// waits, is stored on the user's "Yes" and is the only one the inbox hears of.
TEST_F(InboxTest, APushWhoseFileIsGoneLeavesAWaitingPushAlone)
{
    push::testing::ScriptedPeer peer;
    SetPeer(L"tcp:" + std::to_wstring(peer.Port()));
    auto phone = Connected();
    std::atomic<int> code{0};
    std::thread sender = PushWaiting(*phone, u"card.vcf", "card", code);
    ASSERT_TRUE(events.WaitFor("Request(card.vcf)"));
    SAFEARRAY* address = Address();
    atl::Bstr gone((root / "gone.txt").wstring());
    ASSERT_EQ(push->PutObject(&address, gone.Get(), 0), S_OK);
    EXPECT_TRUE(events.WaitFor("Complete(Error)"));
    EXPECT_EQ(events.Ends(), std::vector<std::string>{"client failed Error"});
    EXPECT_EQ(code.load(), 0);
    atl::Bstr same(L"");
    EXPECT_EQ(push->GetObject(1, same.Get()), S_OK);
    sender.join();
    EXPECT_EQ(code.load(), 0xA0);
    Finish(phone);
    EXPECT_EQ(ReadFile(InboxFile("card.vcf")), "card");
}

// The user cancels the PC's push while it still connects to a device that has not answered,
// as a phone's push of the same name waits at its question: the cancel ends the PC's push only,
// and the phone's push is stored on "Yes".
TEST_F(InboxTest, TheClientsCancelNeverAbortsAnIncomingPushOfItsName)
{
    std::mutex silentLock;
    std::vector<std::unique_ptr<obex::Link>> silent;
    auto listener = obex::ListenTcpLoopback(0, [&](std::unique_ptr<obex::Link> link) {
        link->setSinks([](const uint8_t*, size_t) {}, [] {});
        std::lock_guard<std::mutex> guard(silentLock);
        silent.push_back(std::move(link));
    });
    SetPeer(L"tcp:" + std::to_wstring(listener->port()));
    auto phone = Connected();
    std::atomic<int> code{0};
    std::thread sender = PushWaiting(*phone, u"same.txt", "same", code);
    ASSERT_TRUE(events.WaitFor("Request(same.txt)"));
    SAFEARRAY* address = Address();
    atl::Bstr name(L"same.txt");
    ASSERT_EQ(push->PutObject(&address, name.Get(), 0), S_OK);
    EXPECT_EQ(push->AbortTransfer(name.Get()), S_OK);
    AcceptWaiting(sender, code, phone);
    EXPECT_EQ(ReadFile(InboxFile("same.txt")), "same");
    listener.reset();
    std::lock_guard<std::mutex> guard(silentLock);
    for (auto& link : silent)
        link->stop();
}

// The client has no operation whose end is still to be told (none ran yet; a pull of the card
// the user asked for as "Contact.vcf" has ended) while a phone's push of "Contact.vcf" waits at
// its question: the user's Cancel with that name does nothing, and the phone's push is stored.
TEST_F(InboxTest, AClientCancelWithTheClientIdleLeavesAnIncomingPushAlone)
{
    push::testing::ScriptedPeer peer;
    const std::string card = "BEGIN:VCARD\r\nN:Doe;Jane\r\nEND:VCARD\r\n";
    peer.getReply.headers = {obex::Header::Unicode(obex::HI_NAME, u"jane.vcf")};
    peer.getReply.body.assign(card.begin(), card.end());
    SetPeer(L"tcp:" + std::to_wstring(peer.Port()));
    atl::Bstr name(L"Contact.vcf");
    for (const bool pulledFirst : {false, true}) {
        SCOPED_TRACE(pulledFirst ? "after a pull" : "nothing ran");
        if (pulledFirst) {
            SAFEARRAY* address = Address();
            ASSERT_EQ(push->GetvCard(&address, name.Get()), S_OK);
            ASSERT_TRUE(events.WaitFor("Complete(jane.vcf)"));
            ASSERT_TRUE(peer.WaitFor("DISCONNECT"));
        }
        auto phone = Connected();
        std::atomic<int> code{0};
        std::thread sender = PushWaiting(*phone, u"Contact.vcf", pulledFirst ? "second" : "first", code);
        ASSERT_TRUE(events.WaitFor("Request(Contact.vcf)", pulledFirst ? 2 : 1));
        EXPECT_EQ(push->AbortTransfer(name.Get()), S_FALSE);
        AcceptWaiting(sender, code, phone);
        EXPECT_EQ(ReadFile(InboxFile("Contact.vcf")), pulledFirst ? "second" : "first");
    }
    EXPECT_EQ(events.Ends(), (Names{"server done Contact.vcf", "client done jane.vcf", "server done Contact.vcf"}));
}

// A phone names its pushed object in a later packet, after the user was asked about it by its
// first name: another name is refused as a bad request and ends as a failed receive, and neither
// the approved name nor the later one is written (an older file of the later name stays whole);
// a later NAME that repeats the approved one changes nothing.
TEST_F(InboxTest, ANameAfterTheRequestWasRaisedIsRefused)
{
    const struct {
        const char* label;
        std::u16string later;
        uint8_t answer;
        Names ends;
        Names inbox;
    } kCases[] = {
        {"another name", u"other.jpg", 0xC0, {"server failed Error"}, {"other.jpg"}},
        {"the same name again", u"photo.jpg", 0xA0, {"server done photo.jpg"}, {"other.jpg", "photo.jpg"}},
    };
    AnswerWith(1);
    size_t ended = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        WriteFile(InboxFile("other.jpg"), "old");
        auto client = Connected();
        EXPECT_EQ(client->Send(obex::OP_PUT, {obex::Header::Unicode(obex::HI_NAME, u"photo.jpg"),
                                              obex::Header::ByteSeq(obex::HI_BODY, "part1", 5)}),
                  0x90);
        EXPECT_EQ(client->Send(obex::OP_PUT | obex::OP_FINAL, {obex::Header::Unicode(obex::HI_NAME, c.later),
                                                               obex::Header::ByteSeq(obex::HI_END_OF_BODY, "part2", 5)}),
                  c.answer);
        Finish(client);
        ASSERT_TRUE(events.WaitFor("Complete(", ++ended));
        EXPECT_EQ(events.Ends().back(), c.ends[0]);
        EXPECT_EQ(Inbox(), c.inbox);
        EXPECT_EQ(ReadFile(InboxFile("other.jpg")), "old");
    }
    EXPECT_EQ(ReadFile(InboxFile("photo.jpg")), "part1part2");
}


// A SETPATH moves the phone only once it is accepted: one that backs up at its start and is
// then refused (the folder it names is missing, or no plain name) leaves the phone in the folder
// it was in, and the next push lands there.
TEST_F(InboxTest, ARefusedSetPathLeavesThePhoneWhereItWas)
{
    AnswerWith(1);
    const struct {
        const char* label;
        std::u16string folder;
        uint8_t code;
    } kCases[] = {
        {"back up into a missing folder", u"missing", 0xC4},
        {"back up with a device name", u"NUL", 0xC0},
    };
    std::filesystem::create_directories(root / "inbox" / "sub");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto client = Connected();
        ASSERT_EQ(client->Send(obex::OP_SETPATH, {obex::Header::Unicode(obex::HI_NAME, u"sub")}, obex::Bytes{0x02, 0x00}),
                  0xA0);
        EXPECT_EQ(client->Send(obex::OP_SETPATH, {obex::Header::Unicode(obex::HI_NAME, c.folder)}, obex::Bytes{0x03, 0x00}),
                  c.code);
        EXPECT_EQ(client->Put(u"after.txt", "here"), 0xA0);
        Finish(client);
        EXPECT_EQ(ReadFile(InboxFile("sub\\after.txt")), "here");
        EXPECT_EQ(Inbox(), Names{"sub"});
        std::filesystem::remove(root / "inbox" / "sub" / "after.txt");
    }
    EXPECT_EQ(Outside(), Names{});
}

// A GET's name may come in several NAME headers: joined, and checked whole when the request is
// raised; a device name made of two plain parts, or a join longer than a name can be, is
// refused before the front end is asked, and a plain name split after a dot is served.
TEST_F(InboxTest, AGetNameInSeveralHeadersIsCheckedWhole)
{
    WriteFile(InboxFile("keep.txt"), "keep");
    const struct {
        const char* label;
        std::u16string first, second;
        uint8_t code;
        size_t asked;
    } kCases[] = {
        {"a device name", u"NU", u"L", 0xC0, 0},
        {"past 259 units", std::u16string(200, u'x'), std::u16string(100, u'y'), 0xC0, 0},
        {"split after a dot", u"keep.", u"txt", 0xA0, 1},
        {"a 0 inside", u"keep.txt", std::u16string(u"\0x", 2), 0xC0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        std::vector<std::wstring> asked;
        events.onRequest = [&](const std::wstring& name) {
            asked.push_back(name);
            atl::Bstr none(L"");
            push->GetObject(1, none.Get());
        };
        auto client = Connected();
        EXPECT_EQ(client->Send(obex::OP_GET | obex::OP_FINAL, {obex::Header::Unicode(obex::HI_NAME, c.first),
                                                               obex::Header::Unicode(obex::HI_NAME, c.second)}),
                  c.code);
        Finish(client);
        EXPECT_EQ(asked.size(), c.asked);
        if (c.asked)
            EXPECT_EQ(asked[0], obex::kInboxTakeMark + std::wstring(L"keep.txt"));
    }
    events.onRequest = nullptr;
    EXPECT_EQ(Inbox(), Names{"keep.txt"});
}

} // namespace

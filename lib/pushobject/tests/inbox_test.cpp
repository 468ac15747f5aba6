// The inbox server, driven by a raw OBEX client on the loopback interface.

#include "push_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using push::testing::PushFixture;
using push::testing::RawClient;
using push::testing::ReadFile;
using push::testing::WriteFile;
using Names = std::vector<std::string>;

enum Answer { ACCEPT, REFUSE, NO_QUESTION };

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

TEST_F(InboxTest, AnythingButAPushOrTheCardIsForbiddenWithoutAQuestion)
{
    WriteFile(InboxFile("keep.txt"), "keep");
    AnswerWith(1);
    auto client = Connected();
    using obex::Header;
    const struct {
        const char* label;
        uint8_t code;
        obex::Headers headers;
        obex::Bytes prefix;
        uint8_t want;
    } kCases[] = {
        {"named get", obex::OP_GET | obex::OP_FINAL, {Header::Unicode(obex::HI_NAME, u"keep.txt")}, {}, 0xC3},
        {"unnamed get of another type", obex::OP_GET | obex::OP_FINAL, {Header::Text(obex::HI_TYPE, "x-obex/folder-listing")}, {}, 0xC3},
        {"set path into a folder", obex::OP_SETPATH, {Header::Unicode(obex::HI_NAME, u"sub")}, {0x02, 0x00}, 0xC3},
        {"set path up", obex::OP_SETPATH, {}, {0x03, 0x00}, 0xC3},
        {"delete", obex::OP_PUT | obex::OP_FINAL, {Header::Unicode(obex::HI_NAME, u"keep.txt")}, {}, 0xC3},
        {"type over the field", obex::OP_PUT | obex::OP_FINAL,
         {Header::Unicode(obex::HI_NAME, u"t.txt"), Header::Text(obex::HI_TYPE, std::string(40, 't')),
          Header::ByteSeq(obex::HI_END_OF_BODY, "t", 1)},
         {},
         0xC0},
        {"set path to the inbox itself", obex::OP_SETPATH, {Header::Unicode(obex::HI_NAME, u"")}, {0x02, 0x00}, 0xA0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(client->Send(c.code, c.headers, c.prefix), c.want);
    }
    Finish(client);
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(Inbox(), Names{"keep.txt"});
    EXPECT_EQ(ReadFile(InboxFile("keep.txt")), "keep");
}

TEST_F(InboxTest, TheDefaultCardIsServedAfterTheAnswer)
{
    WriteFile(InboxFile("mycard.vcf"), "BEGIN:VCARD\r\nEND:VCARD\r\n");
    for (LONG accept : {1, 0}) {
        SCOPED_TRACE(accept);
        AnswerWith(accept);
        auto client = Connected();
        // the type in any case
        uint8_t code = client->Send(obex::OP_GET | obex::OP_FINAL, {obex::Header::Text(obex::HI_TYPE, "text/x-VCARD")});
        EXPECT_EQ(code, accept ? 0xA0 : 0xC1);
        const obex::Header* body = obex::Find(client->Last().headers, obex::HI_END_OF_BODY);
        if (accept) {
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(std::string(body->value.begin(), body->value.end()), "BEGIN:VCARD\r\nEND:VCARD\r\n");
            // with its file name and length
            const obex::Header* name = obex::Find(client->Last().headers, obex::HI_NAME);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->unicodeText(), u"mycard.vcf");
            const obex::Header* length = obex::Find(client->Last().headers, obex::HI_LENGTH);
            ASSERT_NE(length, nullptr);
            EXPECT_EQ(length->number, 24u);
        }
        Finish(client);
    }
    EXPECT_TRUE(events.WaitFor("Request(text/x-vCard)", 2));
    EXPECT_TRUE(events.WaitFor("Complete(mycard.vcf)"));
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
    atl::Bstr none(L"");
    EXPECT_EQ(push->GetObject(1, none.Get()), S_OK);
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

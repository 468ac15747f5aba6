// The client engine against a scripted OBEX peer on the loopback interface, and the object's
// face before and after Initialize.

#include "push_fixture.h"

#include "text_convert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using push::testing::PushFixture;
using push::testing::ReadFile;
using push::testing::ScriptedPeer;
using push::testing::WriteFile;
using Names = std::vector<std::string>;

std::string Utf8(const std::wstring& text) { return text::WideToUtf8(text); }

TEST(ObjectPush, BeforeInitializeOnlyThePropertyGetsWork)
{
    PushFixture f;
    atl::Bstr text;
    EXPECT_EQ(f.push->get_BTInboxPath(text.Out()), S_OK);
    EXPECT_EQ(text.Text(), L"c:\\btinbox");
    EXPECT_EQ(f.push->get_DefaultvCard(text.Out()), S_OK);
    EXPECT_EQ(text.Text(), L"mycard.vcf");
    atl::Bstr other(L"d:\\x");
    EXPECT_EQ(f.push->put_BTInboxPath(other.Get()), E_FAIL);
    EXPECT_EQ(f.push->put_DefaultvCard(other.Get()), E_FAIL);
    EXPECT_EQ(f.push->get_BTInboxPath(text.Out()), S_OK);
    EXPECT_EQ(text.Text(), L"c:\\btinbox");
    SAFEARRAY* address = f.Address();
    EXPECT_EQ(f.push->PutObject(&address, other.Get(), 0), E_FAIL);
    EXPECT_EQ(f.push->GetvCard(&address, other.Get()), E_FAIL);
    EXPECT_EQ(f.push->GetObject(1, other.Get()), E_FAIL);
    EXPECT_EQ(f.push->AbortTransfer(other.Get()), E_FAIL);
    SAFEARRAY* server = nullptr;
    EXPECT_EQ(f.push->get_ServerAddress(&server), E_FAIL);
}

TEST(ObjectPush, AfterInitialize)
{
    PushFixture f;
    ASSERT_EQ(f.push->Initialize(1), S_OK);
    atl::Bstr inbox(f.inbox);
    EXPECT_EQ(f.push->put_BTInboxPath(inbox.Get()), S_OK);
    SAFEARRAY* server = nullptr;
    ASSERT_EQ(f.push->get_ServerAddress(&server), S_OK);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(atl::BytesFromSafeArray(server, bytes), S_OK);
    EXPECT_EQ(bytes.size(), 6u);
    SafeArrayDestroy(server);
    // fewer than six bytes name no device
    SAFEARRAY* shortAddress = f.Address(5);
    atl::Bstr file(L"C:\\a\\b.txt");
    EXPECT_EQ(f.push->PutObject(&shortAddress, file.Get(), 0), E_INVALIDARG);
    EXPECT_EQ(f.push->GetvCard(&shortAddress, file.Get()), E_INVALIDARG);
    // with no client operation running, a cancel does nothing, whatever its name
    atl::Bstr none(L"nothing");
    EXPECT_EQ(f.push->AbortTransfer(none.Get()), S_FALSE);
    ISupportErrorInfo* errors = nullptr;
    ASSERT_EQ(f.push->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IObjectPush), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    errors->Release();
}

struct PushTest : PushFixture, ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(push->Initialize(1), S_OK);
        atl::Bstr path(inbox);
        ASSERT_EQ(push->put_BTInboxPath(path.Get()), S_OK);
        SetPeer(L"tcp:" + std::to_wstring(peer.Port()));
        source = (root / "b.txt").wstring();
        WriteFile(source, std::string(100000, 'b'));
    }
    ScriptedPeer peer;
    std::wstring source;
};

TEST_F(PushTest, APushSendsTheFileNameAndLengthAndKeepsTheFile)
{
    SAFEARRAY* address = Address();
    atl::Bstr file(source);
    ASSERT_EQ(push->PutObject(&address, file.Get(), 0), S_OK);
    // one client operation at a time
    EXPECT_EQ(push->PutObject(&address, file.Get(), 0), E_ACCESSDENIED);
    EXPECT_EQ(push->GetvCard(&address, file.Get()), E_ACCESSDENIED);
    EXPECT_EQ(push->DovCardExchange(&address, file.Get()), E_ACCESSDENIED);
    ASSERT_TRUE(events.WaitFor("Complete("));
    EXPECT_EQ(events.Lines(), Names{"Complete(" + Utf8(source) + ")"});
    EXPECT_EQ(events.Ends(), Names{"client done " + Utf8(source)});
    EXPECT_TRUE(peer.WaitFor("DISCONNECT"));
    EXPECT_EQ(peer.Requests(), (Names{"CONNECT", "PUT b.txt (100000)", "DISCONNECT"}));
    EXPECT_EQ(peer.lastPutBody, std::string(100000, 'b'));
    EXPECT_GT(events.progress, 0u);
    EXPECT_EQ(ReadFile(source), std::string(100000, 'b'));
}

TEST_F(PushTest, WithoutTheTempFlagThePushedFileSurvivesEveryOutcome)
{
    const struct {
        const char* label;
        LONG tempFile;
        uint8_t putCode;
        std::string complete;
        bool survives;
    } kCases[] = {
        {"pushed", 0, 0x20, "path", true},
        {"refused", 0, 0x43, "Aborted", true},
        {"pushed, temporary", 1, 0x20, "path", false},
        {"refused, temporary", 1, 0x43, "Aborted", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        PushFixture f;
        ASSERT_EQ(f.push->Initialize(1), S_OK);
        f.SetPeer(L"tcp:" + std::to_wstring(peer.Port()));
        peer.putReply.code = c.putCode;
        std::wstring path = (f.root / "pushed.txt").wstring();
        WriteFile(path, "data");
        SAFEARRAY* address = f.Address();
        atl::Bstr file(path);
        ASSERT_EQ(f.push->PutObject(&address, file.Get(), c.tempFile), S_OK);
        ASSERT_TRUE(f.events.WaitFor("Complete("));
        EXPECT_EQ(f.events.Lines(), Names{"Complete(" + (c.complete == "path" ? Utf8(path) : c.complete) + ")"});
        EXPECT_EQ(ReadFile(path), c.survives ? "data" : "<missing>");
    }
}

TEST_F(PushTest, AMissingFileReportsAnError)
{
    SAFEARRAY* address = Address();
    atl::Bstr file((root / "absent.txt").wstring());
    ASSERT_EQ(push->PutObject(&address, file.Get(), 0), S_OK);
    ASSERT_TRUE(events.WaitFor("Complete("));
    EXPECT_EQ(events.Lines(), Names{"Complete(Error)"});
    EXPECT_EQ(events.Ends(), Names{"client failed Error"});
}

TEST_F(PushTest, PulledCardsKeepOnlyPlainNamesAndWholeBodies)
{
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nEND:VCARD\r\n";
    using obex::Header;
    const struct {
        const char* label;
        uint8_t code;
        obex::Headers headers;
        std::string complete; // "*" any generated name
        Names inbox;
    } kCases[] = {
        {"named", 0x20, {Header::Unicode(obex::HI_NAME, u"jane.vcf"), Header::Four(obex::HI_LENGTH, uint32_t(card.size()))}, "jane.vcf", {"jane.vcf"}},
        {"cut to its last element", 0x20, {Header::Unicode(obex::HI_NAME, u"..\\..\\evil.vcf")}, "evil.vcf", {"evil.vcf"}},
        {"drive relative", 0x20, {Header::Unicode(obex::HI_NAME, u"C:x.vcf")}, "Error", {}},
        {"device", 0x20, {Header::Unicode(obex::HI_NAME, u"NUL")}, "Error", {}},
        {"control character", 0x20, {Header::Unicode(obex::HI_NAME, u"a\x01.vcf")}, "Error", {}},
        {"300 units", 0x20, {Header::Unicode(obex::HI_NAME, std::u16string(300, u'c'))}, "Error", {}},
        {"length unlike the body", 0x20, {Header::Unicode(obex::HI_NAME, u"jane.vcf"), Header::Four(obex::HI_LENGTH, 5)}, "Error", {}},
        {"length over the limit", 0x20, {Header::Unicode(obex::HI_NAME, u"jane.vcf"), Header::Four(obex::HI_LENGTH, OBEX_PUSH_MAX_OBJECT_BYTES + 1)}, "Error", {}},
        {"not found", 0x44, {}, "Error", {}},
        {"no name", 0x20, {}, "*", {"*"}},
        // the inbox's path and the name reach 260 units: a name of our own
        {"a name too long for the inbox", 0x20, {Header::Unicode(obex::HI_NAME, std::u16string(250, u'l') + u".vcf")}, "*", {"*"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        PushFixture f;
        ASSERT_EQ(f.push->Initialize(1), S_OK);
        atl::Bstr path(f.inbox);
        ASSERT_EQ(f.push->put_BTInboxPath(path.Get()), S_OK);
        ScriptedPeer phone;
        f.SetPeer(L"tcp:" + std::to_wstring(phone.Port()));
        phone.getReply.code = c.code;
        phone.getReply.headers = c.headers;
        if (c.code == 0x20)
            phone.getReply.body.assign(card.begin(), card.end());
        SAFEARRAY* address = f.Address();
        atl::Bstr ignored(L"ignored");
        ASSERT_EQ(f.push->GetvCard(&address, ignored.Get()), S_OK);
        ASSERT_TRUE(f.events.WaitFor("Complete("));
        Names lines = f.events.Lines();
        ASSERT_EQ(lines.size(), 1u);
        Names inbox = f.Inbox();
        if (c.complete == "*") {
            ASSERT_EQ(inbox.size(), 1u);
            EXPECT_EQ(inbox[0].size(), 38u + 4);
            EXPECT_EQ(inbox[0].substr(38), ".vcf");
            EXPECT_EQ(lines[0], "Complete(" + inbox[0] + ")");
        } else {
            EXPECT_EQ(lines[0], "Complete(" + c.complete + ")");
            EXPECT_EQ(inbox, c.inbox);
        }
        if (inbox.size() == 1) {
            EXPECT_EQ(ReadFile(f.InboxFile(inbox[0])), card);
        }
        EXPECT_EQ(f.Outside(), Names{});
        // the request: the card's type with its 0, and no name
        Names requests = phone.Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1], "GET text/x-vcard/13");
    }
}

TEST_F(PushTest, AnExchangePushesThenPulls)
{
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roe;Rick\r\nEND:VCARD\r\n";
    peer.getReply.headers = {obex::Header::Unicode(obex::HI_NAME, u"rick.vcf")};
    peer.getReply.body.assign(card.begin(), card.end());
    SAFEARRAY* address = Address();
    atl::Bstr file(source);
    ASSERT_EQ(push->DovCardExchange(&address, file.Get()), S_OK);
    ASSERT_TRUE(events.WaitFor("Complete(", 2));
    EXPECT_EQ(events.Lines(), (Names{"Complete(" + Utf8(source) + ")", "Complete(rick.vcf)"}));
    EXPECT_TRUE(peer.WaitFor("DISCONNECT"));
    EXPECT_EQ(peer.Requests(), (Names{"CONNECT", "PUT b.txt (100000)", "GET text/x-vcard/13", "DISCONNECT"}));
    EXPECT_EQ(Inbox(), Names{"rick.vcf"});
    EXPECT_EQ(ReadFile(source), std::string(100000, 'b'));
}

// The pulled card is kept only by its commit: a card the inbox cannot take under its name (a
// folder holds it) ends as a failure, never "received": the folder and what is in it stay, and
// nothing of the card is left.
TEST_F(PushTest, APulledCardThatCannotBeStoredEndsAsAFailure)
{
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nEND:VCARD\r\n";
    std::filesystem::create_directories(root / "inbox" / "jane.vcf");
    WriteFile(InboxFile("jane.vcf") + L"\\inside.txt", "inside");
    peer.getReply.headers = {obex::Header::Unicode(obex::HI_NAME, u"jane.vcf")};
    peer.getReply.body.assign(card.begin(), card.end());
    SAFEARRAY* address = Address();
    atl::Bstr asked(L"Contact.vcf");
    ASSERT_EQ(push->GetvCard(&address, asked.Get()), S_OK);
    ASSERT_TRUE(events.WaitFor("Complete("));
    EXPECT_EQ(events.Ends(), Names{"client failed Error"});
    EXPECT_EQ(Inbox(), Names{"jane.vcf"});
    EXPECT_EQ(ReadFile(InboxFile("jane.vcf") + L"\\inside.txt"), "inside");
}

// The user cancels a card pull while the phone holds its answer: the cancel, named as the pull
// was asked, ends the pull as a failure and keeps nothing of the card, although the pull's
// running name has changed since it was asked.
TEST_F(PushTest, TheCancelOfAPullNamedAsItWasAskedEndsIt)
{
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nEND:VCARD\r\n";
    peer.getReply.headers = {obex::Header::Unicode(obex::HI_NAME, u"jane.vcf")};
    peer.getReply.body.assign(card.begin(), card.end());
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    peer.beforeGetReply = [&] {
        std::unique_lock<std::mutex> guard(lock);
        held = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
    };
    SAFEARRAY* address = Address();
    atl::Bstr asked(L"Exchange.vcf");
    ASSERT_EQ(push->GetvCard(&address, asked.Get()), S_OK);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return held; }));
    }
    EXPECT_EQ(push->AbortTransfer(asked.Get()), S_OK);
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(events.WaitFor("Complete("));
    EXPECT_EQ(events.Ends(), Names{"client failed Error"});
    EXPECT_EQ(Inbox(), Names{});
}

// A peer torn down while its thread answers a request goes only after that answer: its
// connection ends at once (the pull fails), and the request in progress still finds the peer
// and its session.
TEST_F(PushTest, APeerGoesOnlyAfterTheRequestItIsAnswering)
{
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    auto phone = std::make_unique<ScriptedPeer>();
    phone->beforeGetReply = [&] {
        std::unique_lock<std::mutex> guard(lock);
        held = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
    };
    SetPeer(L"tcp:" + std::to_wstring(phone->Port()));
    SAFEARRAY* address = Address();
    atl::Bstr asked(L"Contact.vcf");
    ASSERT_EQ(push->GetvCard(&address, asked.Get()), S_OK);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return held; }));
    }
    std::thread teardown([&] { phone.reset(); });
    // the teardown has ended the connection: the pull hears it while the answer is held
    EXPECT_TRUE(events.WaitFor("Complete("));
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    teardown.join();
    EXPECT_EQ(events.Ends(), Names{"client failed Error"});
    EXPECT_EQ(Inbox(), Names{});
}

// Starts a client operation once the last one has let go of its transport (until then the
// object answers E_ACCESSDENIED), up to a deadline only a fault reaches.
HRESULT StartOnceFree(const std::function<HRESULT()>& start)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HRESULT hr = start();
    while (hr == E_ACCESSDENIED && std::chrono::steady_clock::now() < end) {
        Sleep(10);
        hr = start();
    }
    return hr;
}

// A DISCONNECT the device refuses after the object went through ends nothing more: the push
// was told done, once, and the next one runs.
TEST_F(PushTest, ARefusedDisconnectAfterThePushAddsNoSecondEnd)
{
    peer.disconnectReply.code = 0xD3;
    SAFEARRAY* address = Address();
    atl::Bstr file(source);
    ASSERT_EQ(push->PutObject(&address, file.Get(), 0), S_OK);
    ASSERT_TRUE(events.WaitFor("Complete("));
    ASSERT_TRUE(peer.WaitFor("DISCONNECT"));
    // the client is free once the refused DISCONNECT's transport went
    peer.disconnectReply.code = obex::RSP_SUCCESS;
    ASSERT_EQ(StartOnceFree([&] { return push->PutObject(&address, file.Get(), 0); }), S_OK);
    ASSERT_TRUE(events.WaitFor("Complete(", 2));
    EXPECT_EQ(events.Ends(), (Names{"client done " + Utf8(source), "client done " + Utf8(source)}));
}

TEST_F(PushTest, NoDeviceReportsAnError)
{
    SetPeer(L"tcp:1");
    SAFEARRAY* address = Address();
    atl::Bstr file(source);
    ASSERT_EQ(push->PutObject(&address, file.Get(), 0), S_OK);
    ASSERT_TRUE(events.WaitFor("Complete("));
    EXPECT_EQ(events.Lines(), Names{"Complete(Error)"});
    // the client is free again at once
    SetPeer(L"tcp:" + std::to_wstring(peer.Port()));
    EXPECT_EQ(push->PutObject(&address, file.Get(), 0), S_OK);
    EXPECT_TRUE(events.WaitFor("Complete(", 2));
}

// A link that drops as it comes up, so that its CONNECT cannot be sent, ends each kind of
// operation failed, once: a cancel then finds nothing of it to end, and the next push runs.
TEST_F(PushTest, ALinkThatDropsAsItComesUpEndsTheOperationFailed)
{
    SAFEARRAY* address = Address();
    atl::Bstr file(source);
    const struct {
        const char* what;
        std::function<HRESULT()> start;
    } kStarts[] = {
        {"push", [&] { return push->PutObject(&address, file.Get(), 0); }},
        {"card pull", [&] { return push->GetvCard(&address, file.Get()); }},
        {"card exchange", [&] { return push->DovCardExchange(&address, file.Get()); }},
    };
    Names ends;
    for (const auto& c : kStarts) {
        SCOPED_TRACE(c.what);
        SetPeer(L"dropped");
        // the client lets go of the last dropped link just after its failure is told
        ASSERT_EQ(StartOnceFree(c.start), S_OK);
        ends.push_back("client failed Error");
        ASSERT_TRUE(events.WaitFor("Complete(", ends.size()));
        EXPECT_EQ(push->AbortTransfer(file.Get()), S_FALSE);
        EXPECT_EQ(events.Ends(), ends);
    }
    EXPECT_EQ(peer.Requests(), Names{});
    SetPeer(L"tcp:" + std::to_wstring(peer.Port()));
    ASSERT_EQ(StartOnceFree(kStarts[0].start), S_OK);
    ends.push_back("client done " + Utf8(source));
    ASSERT_TRUE(events.WaitFor("Complete(", ends.size()));
    EXPECT_EQ(events.Ends(), ends);
    EXPECT_EQ(Inbox(), Names{});
}

} // namespace

namespace {

// A transport connect the library refuses at once (here: its client is down) fails that
// operation only; the next one runs.
TEST_F(PushTest, AConnectRefusedAtOnceLeavesTheClientFree)
{
    HMODULE library = GetModuleHandleW(L"ObexPushLib.dll");
    ASSERT_NE(library, nullptr);
    auto clientDeinit = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "OBEX_ClientDeinit")));
    auto clientInit = reinterpret_cast<int (*)(uint32_t, ObClientEventCallback, void*, uint32_t)>(
        reinterpret_cast<void*>(GetProcAddress(library, "OBEX_ClientInit")));
    auto transports = reinterpret_cast<uint32_t (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "OBEX_EnumTransports")));
    ASSERT_TRUE(clientDeinit && clientInit && transports);
    SAFEARRAY* address = Address();
    atl::Bstr file(source);
    clientDeinit();
    EXPECT_EQ(push->PutObject(&address, file.Get(), 0), E_FAIL);
    static uint8_t block[OBEX_CLIENT_BLOCK_SIZE];
    ASSERT_EQ(clientInit(transports(), push::CObjectPush::ObStaticClientCallback, block, sizeof block), 0);
    for (auto start : {&IObjectPush::GetvCard, &IObjectPush::DovCardExchange}) {
        clientDeinit();
        EXPECT_EQ((push->*start)(&address, file.Get()), E_FAIL);
        ASSERT_EQ(clientInit(transports(), push::CObjectPush::ObStaticClientCallback, block, sizeof block), 0);
    }
    EXPECT_EQ(push->PutObject(&address, file.Get(), 0), S_OK);
    ASSERT_TRUE(events.WaitFor("Complete("));
    EXPECT_EQ(events.Lines(), Names{"Complete(" + Utf8(source) + ")"});
}

} // namespace

namespace {

// The library's callbacks reach the object that started it, not one made later that started
// nothing.
TEST_F(PushTest, ALaterObjectThatStartedNothingTakesNoCallbacks)
{
    IObjectPush* later = nullptr;
    ASSERT_EQ(push::ObjectPushObject::Create(nullptr, IID_IObjectPush, reinterpret_cast<void**>(&later)), S_OK);
    SAFEARRAY* address = Address();
    atl::Bstr file(source);
    ASSERT_EQ(push->PutObject(&address, file.Get(), 0), S_OK);
    EXPECT_TRUE(events.WaitFor("Complete("));
    EXPECT_EQ(events.Lines(), Names{"Complete(" + Utf8(source) + ")"});
    later->Release();
}

} // namespace

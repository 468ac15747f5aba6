// Incoming objects: the permission decision and its answer to the object, card requests, and
// the received card's renaming and import.

#include "op_fixture.h"

#include "filetransfer/ft_types.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

namespace optest {

namespace {

using Lines = std::vector<std::string>;

TEST(ObjectPushIncoming, PermissionToReceive)
{
    const std::string get = "369:" + Narrow(OpText(IDS_FT_ASK_GET)) + "|a.txt";
    const std::string del = "369:" + Narrow(OpText(IDS_FT_ASK_DELETE)) + "|a.txt";
    const struct {
        const char* name;
        bool prompt, known, allowedWithoutAsking;
        INT_PTR permission;  // dialog 375
        int box;             // the question for an unknown sender
        INT_PTR access;      // dialog 369, a take's or a delete's
        const wchar_t* object;
        std::string shown;   // what the user saw (its start), "" for nothing
        const char* answer;  // GetObject's arguments
    } kCases[] = {
        {"prompt off", false, true, false, IDCANCEL, IDNO, IDNO, L"a.txt", "", "1,"},
        {"allowed until later", true, true, true, IDCANCEL, IDNO, IDNO, L"a.txt", "", "1,"},
        {"known device, OK", true, true, false, IDOK, IDNO, IDNO, L"a.txt", "375:a.txt", "1,"},
        {"known device, Cancel", true, true, false, IDCANCEL, IDYES, IDYES, L"a.txt", "375:a.txt", "0,"},
        {"unknown device, yes", true, false, false, IDCANCEL, IDYES, IDNO, L"a.txt", "box", "1,"},
        {"unknown device, no", true, false, false, IDOK, IDNO, IDYES, L"a.txt", "box", "0,"},
        // only the exact text asks for our card
        {"text/x-vcard is an object", false, true, false, IDCANCEL, IDNO, IDNO, L"text/x-vcard", "", "1,"},
        // a take or a delete asks its own question, whatever lets a push in unasked
        {"take, prompt off, yes", false, true, true, IDOK, IDYES, IDYES, L"get:a.txt", get, "1,"},
        {"take, prompt off, no", false, true, true, IDOK, IDYES, IDNO, L"get:a.txt", get, "0,"},
        {"take, prompt ran out", true, true, true, IDOK, IDYES, IDCANCEL, L"get:a.txt", get, "0,"},
        {"take, no prompt shown", true, false, false, IDOK, IDYES, -1, L"get:a.txt", get, "0,"},
        {"delete, prompt off, no", false, true, true, IDOK, IDYES, IDNO, L"delete:a.txt", del, "0,"},
        {"delete, unknown device, ran out", true, false, false, IDOK, IDYES, 0, L"delete:a.txt", del, "0,"},
        {"delete, yes for the device", false, true, true, IDOK, IDYES, IDYESTOALL_DEVICE, L"delete:a.txt", del, "1,"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        f.host.settings.prompt = c.prompt;
        f.host.knownDevice = c.known ? &f.phone : nullptr;
        f.host.allowedWithoutAsking = c.allowedWithoutAsking;
        f.host.permissionAnswer = c.permission;
        f.host.boxAnswer = c.box;
        f.host.accessAnswer = c.access;
        World().serverAddress = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
        // the provider was made with the settings of its construction
        CQXPushObjectProvider* provider = nullptr;
        ASSERT_EQ(f.Manager().GetActiveProvider(&provider), S_OK);
        provider->m_bPrompt = c.prompt;
        World().Calls();
        EXPECT_EQ(f.Sink().OnObjReceiveRequest(c.object), S_OK);
        const std::string shown = f.host.shown.empty() ? "" : Narrow(f.host.shown[0]).substr(0, c.shown.size());
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(f.host.shown.size(), 1u);
        EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") GetObject(" + c.answer + ")");
        EXPECT_EQ(f.profile->m_bInGranted, std::string(c.answer) == "1," ? 1 : 0);
        // nothing comes in by a take or a delete
        const bool push = std::wstring(c.object).find(L':') == std::wstring::npos;
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(push ? TRANS_OPSERVER_RECV : TRANS_OPSERVER_SEND));
    }
}

// A request arriving while a push runs in the second slot takes the free first slot and leaves
// the push's slot alone.
TEST(ObjectPushIncoming, RequestTakesTheFreeSlotBesideARunningPush)
{
    const struct { const char* name; const wchar_t* object; uint32_t taken; } kCases[] = {
        {"object", L"a.txt", TRANS_OPSERVER_RECV},
        {"card request", kOpCardRequest, TRANS_OPSERVER_SEND},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        f.host.settings.prompt = false;
        CQXPushObjectProvider* provider = nullptr;
        ASSERT_EQ(f.Manager().GetActiveProvider(&provider), S_OK);
        provider->m_bPrompt = false;
        f.profile->m_dwTransferMode2 = TRANS_OPCLIENT_PUT;
        EXPECT_EQ(f.Sink().OnObjReceiveRequest(c.object), S_OK);
        EXPECT_EQ(f.profile->TransferMode(0), c.taken);
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_OPCLIENT_PUT));
    }
}

// The PC's push of a 6-byte file to the phone, started; another device that pushes meanwhile
// is unknown and gets the plain question, answered `answer`. The file's path, empty when the
// push did not start.
std::wstring PushToThePhone(FrontEnd& f, int answer)
{
    const std::wstring file = f.Inbox() + L"\\large.bin";
    WriteBytes(file, "abcdef");
    f.host.knownDevice = &f.phone;
    f.host.boxAnswer = answer;
    return f.profile->SendFileToDevice(&f.phone, file) == S_OK ? file : std::wstring();
}

// Another device's object is refused while the PC's push to the phone runs: the object ends
// the refused request with a completion that names no object ("Error"). It is the refused
// request's end: the running push goes on, keeps its link and ends once at its own
// completion. Should the push fail as well, each side ends once.
TEST(ObjectPushIncoming, ARefusedRequestBesideARunningPushEndsOnlyItself)
{
    const struct {
        const char* name;
        const wchar_t* object;
        bool pushReported;      // the push reported its first progress before the request
        bool pushFails;         // the push's own failure comes too, before the refusal's end
    } kCases[] = {
        {"push refused, the running push connecting", L"a.jpg", false, false},
        {"push refused, the running push sending", L"a.jpg", true, false},
        {"delete refused", L"delete:a.jpg", true, false},
        {"the push fails as well", L"a.jpg", true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        f.host.accessAnswer = IDNO;
        const std::wstring file = PushToThePhone(f, IDNO);
        ASSERT_FALSE(file.empty());
        if (c.pushReported)
            f.Sink().OnObjectTransferProgressUpdate(file, 0, 6, OP_SIDE_CLIENT);
        f.Posted();
        World().Calls();
        EXPECT_EQ(f.Sink().OnObjReceiveRequest(c.object), S_OK);
        EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") GetObject(0,)");
        if (c.pushFails)
            f.Sink().OnObjectTransferComplete(L"Error", OP_SIDE_CLIENT, true);
        f.Sink().OnObjectTransferComplete(L"Error", OP_SIDE_SERVER, true);
        f.Pump();
        if (c.pushFails) {
            EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(0,0)", "COMPLETE_FAILED(3,1)"}));
            EXPECT_FALSE(f.profile->ClientOpen());
            continue;
        }
        EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(3,1)"}));
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_TRUE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->TransferMode(0) | f.profile->TransferMode(1), uint32_t(TRANS_OPCLIENT_PUT));
        // the push goes on to its own end
        Lines expected;
        if (!c.pushReported) {
            f.Sink().OnObjectTransferProgressUpdate(file, 0, 6, OP_SIDE_CLIENT);
            expected.push_back("PROGRESS_UPDATE(0,key)");
        }
        f.Sink().OnObjectTransferProgressUpdate(file, 6, 6, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
        f.Pump();
        expected.insert(expected.end(), {"PROGRESS_UPDATE(0,key)", "COMPLETE_SUCCESS(0,0)"});
        EXPECT_EQ(f.Posted(), expected);
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_FALSE(f.profile->ClientOpen());
    }
}

// Another phone's push that was let in (or that gave up while the user was asked) ends while
// the PC's own push to the phone runs: the object says it is its server's end, so only the
// receive ends, as a failure unless it came whole (whatever its name); the PC's push keeps its
// link and ends once at its own completion.
TEST(ObjectPushIncoming, AReceiveEndingBesideARunningPushEndsOnlyItself)
{
    const struct {
        const char* name;
        HRESULT answerTaken;    // the object's result for the answer (S_FALSE: dropped)
        const wchar_t* object;  // the incoming object's name
        bool progress;          // the receive reported progress
        bool failed;            // its end, as the object tells it
        Lines posted;
    } kCases[] = {
        {"accepted, then the phone cancels", S_OK, L"b.jpg", true, true,
         {"PROGRESS_UPDATE(3,key)", "COMPLETE_FAILED(3,1)"}},
        {"the phone gave up while asked, then Yes", S_FALSE, L"b.jpg", false, true, {"COMPLETE_FAILED(3,1)"}},
        {"an object named Error, received whole", S_OK, L"Error", true, false,
         {"PROGRESS_UPDATE(3,key)", "COMPLETE_SUCCESS(3,0)"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        const std::wstring file = PushToThePhone(f, IDYES);
        ASSERT_FALSE(file.empty());
        f.Sink().OnObjectTransferProgressUpdate(file, 0, 6, OP_SIDE_CLIENT);
        f.Posted();
        World().results[L"GetObject"] = c.answerTaken;
        EXPECT_EQ(f.Sink().OnObjReceiveRequest(c.object), c.answerTaken);
        World().results.clear();
        // a dropped answer let nothing in
        EXPECT_EQ(f.profile->m_bInGranted, c.answerTaken == S_OK ? 1 : 0);
        if (c.progress)
            f.Sink().OnObjectTransferProgressUpdate(c.object, 0, 4, OP_SIDE_SERVER);
        f.Sink().OnObjectTransferComplete(c.failed ? L"Error" : c.object, OP_SIDE_SERVER, c.failed);
        f.Pump();
        EXPECT_EQ(f.Posted(), c.posted);
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_TRUE(f.profile->ClientOpen());
        // the push's own end, once, and its link stays
        f.Sink().OnObjectTransferProgressUpdate(file, 6, 6, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
        f.Pump();
        EXPECT_EQ(f.Posted(), Lines({"PROGRESS_UPDATE(0,key)", "COMPLETE_SUCCESS(0,0)"}));
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_FALSE(f.profile->ClientOpen());
    }
}

// A refused request whose end never came (the adapter was removed) leaves nothing that decides
// for the object made again: the next push's failure is that push's end.
TEST(ObjectPushIncoming, ARefusalLeftOpenAcrossARestartClaimsNoLaterEnd)
{
    FrontEnd f;
    const std::wstring file = f.Inbox() + L"\\a.txt";
    WriteBytes(file, "abc");
    f.host.boxAnswer = IDNO;
    World().Calls();
    EXPECT_EQ(f.Sink().OnObjReceiveRequest(L"b.jpg"), S_OK);
    EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") GetObject(0,)");
    f.profile->Shutdown();
    EXPECT_EQ(f.Sink().m_bstrInName, L"");
    f.profile->Initialize(HWND(f.frame.Handle()));
    ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    f.Posted();
    f.Sink().OnObjectTransferComplete(L"Error", OP_SIDE_CLIENT, true);
    f.Pump();
    EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(0,0)"}));
    EXPECT_FALSE(f.profile->ClientOpen());
    EXPECT_EQ(f.host.disconnected, std::vector<std::string>({"010203040506"}));
    // commands are taken again
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
}

// The card a card exchange brings is imported under the exchange's own grant: another
// device's push answered meanwhile neither takes nor gives it.
// The address book's store of imported cards, for one test.
struct CardStore {
    CardStore() { SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.Path().wstring().c_str()); }
    ~CardStore() { SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr); }
    size_t Count() const { return FilesIn(cards.Path().wstring()).size(); }
    testing_support::TempFolder cards{"opp-cards"};
};

// Pushes come in without a question (the provider was made with the settings of its
// construction).
void LetPushesIn(FrontEnd& f)
{
    CQXPushObjectProvider* provider = nullptr;
    ASSERT_EQ(f.Manager().GetActiveProvider(&provider), S_OK);
    provider->m_bPrompt = 0;
}

// The adapter goes while a phone's request or transfer runs: the released object tells no
// end of it, so the shutdown ends it as a lost link would (one failed end of the server side)
// and frees its slot; the object push settings are taken again once the adapter is back.
TEST(ObjectPushIncoming, TheShutdownEndsAPhonesRunningRequest)
{
    const struct {
        const char* name;
        const wchar_t* object; // null: no request
        int answer;            // the unknown device's question
        bool progress;         // the receive reported progress
        Lines posted;          // at the shutdown
    } kCases[] = {
        {"accepted, receiving", L"b.jpg", IDYES, true, {"COMPLETE_FAILED(3,1)"}},
        {"accepted, nothing received yet", L"b.jpg", IDYES, false, {"COMPLETE_FAILED(3,1)"}},
        {"refused, its end not yet told", L"b.jpg", IDNO, false, {"COMPLETE_FAILED(3,1)"}},
        {"a take, refused", L"get:a.txt", IDNO, false, {"COMPLETE_FAILED(3,1)"}},
        {"no request", nullptr, IDYES, false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        f.host.boxAnswer = c.answer;
        f.host.accessAnswer = c.answer;
        if (c.object) {
            EXPECT_EQ(f.Sink().OnObjReceiveRequest(c.object), S_OK);
            EXPECT_TRUE(f.profile->ServerBusy());
        }
        if (c.progress)
            f.Sink().OnObjectTransferProgressUpdate(c.object, 0, 4, OP_SIDE_SERVER);
        f.Pump();
        f.Posted();
        f.profile->Shutdown();
        EXPECT_EQ(f.Posted(), c.posted);
        EXPECT_EQ(f.profile->m_bInGranted, 0);
        f.profile->Initialize(HWND(f.frame.Handle()));
        EXPECT_FALSE(f.profile->ServerBusy());
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
        // the next phone's request takes a slot of its own and ends it
        LetPushesIn(f);
        EXPECT_EQ(f.Sink().OnObjReceiveRequest(L"c.jpg"), S_OK);
        f.Sink().OnObjectTransferComplete(L"c.jpg", OP_SIDE_SERVER, false);
        f.Pump();
        EXPECT_FALSE(f.profile->ServerBusy());
        EXPECT_EQ(f.profile->TransferMode(0) | f.profile->TransferMode(1), uint32_t(TRANS_NONE));
    }
}

// A card exchange with the phone, imported into that store without asking.
void StartExchange(FrontEnd& f)
{
    f.host.settings.outlookExpress = true;
    f.host.settings.prompt = false;
    ASSERT_EQ(f.profile->ExchangeVCardWithDevice(&f.phone), S_OK);
}

TEST(ObjectPushIncoming, AnAnswerDuringACardExchangeLeavesItsCardImported)
{
    CardStore store;
    FrontEnd f;
    StartExchange(f);
    // another device pushes meanwhile: refused
    f.host.boxAnswer = IDNO;
    EXPECT_EQ(f.Sink().OnObjReceiveRequest(L"c.jpg"), S_OK);
    f.Sink().OnObjectTransferComplete(L"Error", OP_SIDE_SERVER, true);
    // the phone's card arrives
    WriteBytes(f.Inbox() + L"\\Phone.vcf", FixtureCard("fn.vcf"));
    f.Sink().OnObjectTransferProgressUpdate(L"Phone.vcf", 0, 10, OP_SIDE_CLIENT);
    f.Sink().OnObjectTransferComplete(L"Phone.vcf", OP_SIDE_CLIENT, false);
    f.Pump();
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_FALSE(f.profile->ClientOpen());
}

// Another device's accepted push runs and ends while the exchanged card arrives: each side's
// events keep to their own slot, each ends once, and the card is imported once, under the
// exchange's grant.
TEST(ObjectPushIncoming, AnIncomingPushDuringACardExchangeEndsOnlyItself)
{
    CardStore store;
    FrontEnd f;
    StartExchange(f);
    LetPushesIn(f);
    WriteBytes(f.Inbox() + L"\\Phone.vcf", FixtureCard("fn.vcf"));
    f.Sink().OnObjectTransferProgressUpdate(L"Phone.vcf", 0, 10, OP_SIDE_CLIENT);
    ASSERT_EQ(f.Sink().OnObjReceiveRequest(L"b.jpg"), S_OK);
    WriteBytes(f.Inbox() + L"\\b.jpg", "jpeg");
    f.Posted();
    f.Sink().OnObjectTransferProgressUpdate(L"b.jpg", 0, 4, OP_SIDE_SERVER);
    f.Sink().OnObjectTransferComplete(L"b.jpg", OP_SIDE_SERVER, false);
    EXPECT_TRUE(f.profile->ClientOpen());
    f.Sink().OnObjectTransferComplete(L"Phone.vcf", OP_SIDE_CLIENT, false);
    f.Pump();
    EXPECT_EQ(f.Posted(), Lines({"PROGRESS_UPDATE(3,key)", "COMPLETE_SUCCESS(3,0)", "COMPLETE_SUCCESS(1,0)"}));
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_FALSE(f.profile->ClientOpen());
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
    EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
}

// The exchanged card completes without a report of its own while another phone's card, let in
// meanwhile, is what the progress record shows last: the exchange never imports the other
// side's card as its own.
TEST(ObjectPushIncoming, AnExchangeNeverImportsTheOtherSidesCard)
{
    CardStore store;
    FrontEnd f;
    StartExchange(f);
    LetPushesIn(f);
    ASSERT_EQ(f.Sink().OnObjReceiveRequest(L"other.vcf"), S_OK);
    WriteBytes(f.Inbox() + L"\\other.vcf", FixtureCard("fn.vcf"));
    f.Sink().OnObjectTransferProgressUpdate(L"other.vcf", 0, 10, OP_SIDE_SERVER);
    f.Sink().OnObjectTransferComplete(L"Phone.vcf", OP_SIDE_CLIENT, false);
    f.Pump();
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(f.profile->ClientOpen());
}

// The exchanged card came without a name of its own: the object stored it under one it made,
// and its completion names that file while no progress named any. The card imported is that
// one, never the offered card an earlier request of the phone's left in the inbox.
TEST(ObjectPushIncoming, AnExchangeImportsTheCardItsCompletionNames)
{
    CardStore store;
    FrontEnd f;
    StartExchange(f);
    const std::string offered = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Anna Berg\r\nEND:VCARD\r\n";
    WriteBytes(f.Inbox() + L"\\mycard.vcf", offered);
    const std::wstring stored = L"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}.vcf";
    WriteBytes(f.Inbox() + L"\\" + stored, FixtureCard("fn.vcf"));
    f.Sink().OnObjectTransferProgressUpdate(L"", 0, 10, OP_SIDE_CLIENT);
    f.Sink().OnObjectTransferComplete(stored, OP_SIDE_CLIENT, false);
    f.Pump();
    const std::vector<std::wstring> imported = FilesIn(store.cards.Path().wstring());
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(ReadBytes(store.cards.Path().wstring() + L"\\" + imported[0]).find("Anna Berg"), std::string::npos);
    EXPECT_EQ(ReadBytes(f.Inbox() + L"\\mycard.vcf"), offered);
    EXPECT_FALSE(f.profile->ClientOpen());
}

TEST(ObjectPushIncoming, CardRequestOffersTheChosenCard)
{
    FrontEnd f;
    f.host.settings.outlookExpress = true;
    f.host.contactAnswer = IDOK;
    f.host.contactFile = L"Anna Berg.vcf";
    WriteBytes(f.Inbox() + L"\\Anna Berg.vcf", "BEGIN:VCARD\r\nFN:Anna Berg\r\nEND:VCARD\r\n");
    World().Calls();
    EXPECT_EQ(f.Sink().OnObjReceiveRequest(kOpCardRequest), S_OK);
    EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") GetObject(1,Anna Berg.vcf)");
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_OPSERVER_SEND));
    EXPECT_EQ(ReadBytes(f.Inbox() + L"\\mycard.vcf"), "BEGIN:VCARD\r\nFN:Anna Berg\r\nEND:VCARD\r\n");
    // the card exported for the offer goes once its copy is made: a second request adds no file
    EXPECT_EQ(FilesIn(f.Inbox()), std::vector<std::wstring>({L"mycard.vcf"}));
    WriteBytes(f.Inbox() + L"\\Anna Berg.vcf", "BEGIN:VCARD\r\nFN:Anna Berg\r\nEND:VCARD\r\n");
    EXPECT_EQ(f.Sink().OnObjReceiveRequest(kOpCardRequest), S_OK);
    EXPECT_EQ(FilesIn(f.Inbox()), std::vector<std::wstring>({L"mycard.vcf"}));
    // a cancelled choice refuses
    FrontEnd g;
    g.host.settings.outlookExpress = true;
    World().Calls();
    EXPECT_EQ(g.Sink().OnObjReceiveRequest(kOpCardRequest), S_OK);
    EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(g.Inbox()) + ") GetObject(0,)");
}

// A received card as the object leaves it: accepted, its progress and its completion.
void ReceiveCard(FrontEnd& f, const std::wstring& name, const std::string& bytes)
{
    f.host.settings.prompt = false;
    LetPushesIn(f);
    ASSERT_EQ(f.Sink().OnObjReceiveRequest(name), S_OK);
    WriteBytes(f.Inbox() + L"\\" + name, bytes);
    f.Sink().OnObjectTransferProgressUpdate(name, 0, LONG(bytes.size()), OP_SIDE_SERVER);
    f.Sink().OnObjectTransferComplete(name, OP_SIDE_SERVER, false);
}

TEST(ObjectPushIncoming, ReceivedCardIsRenamedAndImported)
{
    testing_support::TempFolder cards("opp-cards");
    SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.Path().wstring().c_str());
    FrontEnd f;
    f.host.settings.outlookExpress = true;
    f.Posted();
    ReceiveCard(f, L"vcard.vcf", FixtureCard("fn.vcf"));
    EXPECT_EQ(f.Posted(), Lines({"PROGRESS_UPDATE(3,key)", "COMPLETE_SUCCESS(3,0)"}));
    EXPECT_EQ(FilesIn(f.Inbox()), std::vector<std::wstring>({L"John Smith.vcf"}));
    // the bridge took it into its store
    EXPECT_EQ(FilesIn(cards.Path().wstring()), std::vector<std::wstring>({L"John Smith.vcf"}));
    EXPECT_EQ(f.profile->m_bInGranted, 0);
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

TEST(ObjectPushIncoming, ReceivedCardWithoutStoreTakesANumberedName)
{
    FrontEnd f;
    f.host.settings.outlook = f.host.settings.outlookExpress = false;
    for (int i = 0; i < 10; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"\\rcvCard%.4X.vcf", i);
        WriteBytes(f.Inbox() + name, "old");
    }
    ReceiveCard(f, L"mycard.vcf", FixtureCard("no_name.vcf"));
    EXPECT_EQ(ReadBytes(f.Inbox() + L"\\rcvCard000A.vcf"), FixtureCard("no_name.vcf"));
    EXPECT_EQ(ReadBytes(f.Inbox() + L"\\rcvCard0000.vcf"), "old");
    EXPECT_EQ(ReadBytes(f.Inbox() + L"\\mycard.vcf"), "<missing>");
}

TEST(ObjectPushIncoming, ImportQuestion)
{
    const struct { const char* name; bool known; INT_PTR dialog; int box; bool imported; } kCases[] = {
        {"known sender, OK", true, IDOK, IDNO, true},
        {"known sender, Cancel", true, IDCANCEL, IDYES, false},
        {"unknown sender, yes", false, IDCANCEL, IDYES, true},
        {"unknown sender, no", false, IDOK, IDNO, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder cards("opp-cards");
        SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.Path().wstring().c_str());
        FrontEnd f;
        f.host.settings.outlookExpress = true;
        f.host.knownDevice = c.known ? &f.phone : nullptr;
        World().serverAddress = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
        f.host.importAnswer = c.dialog;
        f.host.boxAnswer = c.box;
        ReceiveCard(f, L"vcard.vcf", FixtureCard("fn.vcf"));
        f.host.settings.prompt = true;
        // the question is asked at the completion: run it again with the prompt on
        f.profile->m_bInGranted = 1;
        f.profile->m_dwTransferMode2 = TRANS_OPSERVER_RECV;
        std::filesystem::remove_all(cards.Path());
        std::filesystem::create_directories(cards.Path());
        f.Sink().OnObjectTransferProgressUpdate(L"John Smith.vcf", 0, 10, OP_SIDE_SERVER);
        f.Pump();
        f.profile->Complete(OP_SIDE_SERVER, OP_CODE_SUCCESS, L"John Smith.vcf");
        EXPECT_EQ(FilesIn(cards.Path().wstring()).size(), c.imported ? 1u : 0u);
        EXPECT_NE(f.host.shown.back().find(L"Import into Outlook Express?"), std::wstring::npos);
        SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
    }
}

// A phone's card is asked about while its link is up and completes once the link has gone (the
// server names no peer then), after the PC's exchange with another device began: the card is
// imported under the word of the phone that sent it, and no other side's name or device stands in.
TEST(ObjectPushIncoming, AReceivedCardIsImportedUnderItsSendersWord)
{
    testing_support::TempFolder cards("opp-cards");
    SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.Path().wstring().c_str());
    FrontEnd f;
    f.host.settings.outlookExpress = true;
    f.host.settings.prompt = true;
    f.host.knownDevice = &f.phone;
    f.host.importsWithoutAsking = true;
    LetPushesIn(f);
    World().serverAddress.assign(f.phone.m_address.addr, f.phone.m_address.addr + 6);
    ASSERT_EQ(f.Sink().OnObjReceiveRequest(L"vcard.vcf"), S_OK);
    WriteBytes(f.Inbox() + L"\\vcard.vcf", FixtureCard("fn.vcf"));
    f.Sink().OnObjectTransferProgressUpdate(L"vcard.vcf", 0, 10, OP_SIDE_SERVER);
    World().serverAddress = {0, 0, 0, 0, 0, 0};
    f.Sink().OnObjectTransferComplete(L"vcard.vcf", OP_SIDE_SERVER, false);
    f.Pump();
    EXPECT_EQ(f.host.importWordOf, std::vector<CDevice*>({&f.phone}));
    EXPECT_EQ(f.host.shown, std::vector<std::wstring>());
    EXPECT_EQ(FilesIn(cards.Path().wstring()), std::vector<std::wstring>({L"John Smith.vcf"}));
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

} // namespace

} // namespace optest

namespace optest {

namespace {

// Every line posted for one side only: the server's carry its side (3), the client's never do.
bool AllOfSide(const Lines& posted, bool server)
{
    return std::all_of(posted.begin(), posted.end(),
                       [server](const std::string& line) { return (line.find("(3,") != std::string::npos) == server; });
}

// Each user operation of the front end (a push, a card exchange) beside each operation of a
// phone on the PC (a push received or failed, a push refused, a take of a file), each end of
// one meeting the other running: the end touches nothing of the other side (its slot, record,
// grant, link and messages), and the other side then ends once, as its own.
TEST(ObjectPushBothSides, EachEndLeavesTheOtherSideAsItWas)
{
    enum UserOp { PUSH, EXCHANGE };
    struct PhoneOp {
        const char* name;
        const wchar_t* asked;
        bool accepted;
    };
    const PhoneOp kPhoneOps[] = {
        {"phone pushes", L"b.jpg", true},
        {"phone's push refused", L"b.jpg", false},
        {"phone takes a file", L"get:a.txt", true},
    };
    enum End { DONE, FAILED, CANCELLED };
    const char* kEndNames[] = {"done", "failed", "cancelled"};
    for (UserOp user : {PUSH, EXCHANGE}) {
        for (const PhoneOp& phone : kPhoneOps) {
            for (End end : {DONE, FAILED, CANCELLED}) {
                for (bool phoneEndsFirst : {true, false}) {
                    SCOPED_TRACE(std::string(user == PUSH ? "push" : "exchange") + ", " + phone.name + ", " +
                                 kEndNames[end] + (phoneEndsFirst ? ", the phone's end first" : ", the user's end first"));
                    FrontEnd f;
                    std::wstring file;
                    if (user == PUSH) {
                        file = PushToThePhone(f, IDNO);
                        ASSERT_FALSE(file.empty());
                        f.Sink().OnObjectTransferProgressUpdate(file, 0, 6, OP_SIDE_CLIENT);
                    } else {
                        StartExchange(f);
                        f.Sink().OnObjectTransferProgressUpdate(L"Phone.vcf", 0, 10, OP_SIDE_CLIENT);
                    }
                    WriteBytes(f.Inbox() + L"\\a.txt", "a");
                    f.host.accessAnswer = phone.accepted ? IDYES : IDNO;
                    f.host.boxAnswer = phone.accepted ? IDYES : IDNO;
                    f.Pump();
                    f.Posted();
                    const uint32_t clientMode = f.profile->TransferMode(0) | f.profile->TransferMode(1);
                    const CQXOPFTFile* record = f.profile->CurrentFile();
                    ASSERT_EQ(f.Sink().OnObjReceiveRequest(phone.asked), S_OK);
                    const std::wstring object = phone.asked[0] == L'g' ? L"a.txt" : L"b.jpg";
                    if (phone.accepted)
                        f.Sink().OnObjectTransferProgressUpdate(object, 0, 1, OP_SIDE_SERVER);
                    f.Pump();
                    EXPECT_TRUE(AllOfSide(f.Posted(), true));
                    const int32_t grant = f.profile->m_bInGranted;
                    auto phoneEnds = [&] {
                        if (phone.accepted && end != FAILED)
                            f.Sink().OnObjectTransferComplete(object, OP_SIDE_SERVER, false);
                        else
                            f.Sink().OnObjectTransferComplete(end == CANCELLED ? L"Aborted" : L"Error", OP_SIDE_SERVER, true);
                    };
                    auto userEnds = [&] {
                        if (end == CANCELLED) {
                            World().Calls();
                            f.profile->CancelClientOperation();
                            EXPECT_EQ(Narrow(World().Calls()).find("AbortTransfer(" + (user == PUSH ? Narrow(file) : std::string("")) ), 0u);
                        }
                        if (end == DONE)
                            f.Sink().OnObjectTransferComplete(user == PUSH ? file : L"Phone.vcf", OP_SIDE_CLIENT, false);
                        else
                            f.Sink().OnObjectTransferComplete(end == CANCELLED ? L"Aborted" : L"Error", OP_SIDE_CLIENT, true);
                    };
                    if (phoneEndsFirst) {
                        phoneEnds();
                        f.Pump();
                        const Lines posted = f.Posted();
                        EXPECT_TRUE(AllOfSide(posted, true)) << testing::PrintToString(posted);
                        EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                                                [](const std::string& l) { return l.rfind("COMPLETE_", 0) == 0; }),
                                  1);
                        EXPECT_TRUE(f.profile->ClientOpen());
                        EXPECT_EQ(f.profile->TransferMode(0) | f.profile->TransferMode(1), clientMode);
                        EXPECT_EQ(f.profile->CurrentFile(), record);
                        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
                        userEnds();
                        f.Pump();
                        const Lines last = f.Posted();
                        EXPECT_TRUE(AllOfSide(last, false)) << testing::PrintToString(last);
                        EXPECT_EQ(last.size(), 1u) << testing::PrintToString(last);
                    } else {
                        userEnds();
                        f.Pump();
                        const Lines posted = f.Posted();
                        EXPECT_TRUE(AllOfSide(posted, false)) << testing::PrintToString(posted);
                        EXPECT_EQ(posted.size(), 1u) << testing::PrintToString(posted);
                        EXPECT_FALSE(f.profile->ClientOpen());
                        // the phone's request keeps its slot and its grant
                        EXPECT_EQ(f.profile->m_bInGranted, grant);
                        if (phone.accepted)
                            EXPECT_EQ(f.profile->TransferMode(0) | f.profile->TransferMode(1),
                                      uint32_t(phone.asked[0] == L'g' ? TRANS_OPSERVER_SEND : TRANS_OPSERVER_RECV));
                        phoneEnds();
                        f.Pump();
                        const Lines last = f.Posted();
                        EXPECT_TRUE(AllOfSide(last, true)) << testing::PrintToString(last);
                        EXPECT_EQ(last.size(), 1u) << testing::PrintToString(last);
                    }
                    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
                    EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
                }
            }
        }
    }
}

// A phone's push began before the user's operation, so the user's took the second slot, and
// it ended first. A later request of a phone refused before anyone was asked about it (too
// large, no plain name, no name) ends with a server failure that follows no question: it ends
// nothing of the user's operation (its slot, record, link and messages), which then ends once,
// as its own.
TEST(ObjectPushBothSides, ARefusalNeverAskedAboutLeavesTheUsersLaterOperation)
{
    enum UserOp { PUSH, EXCHANGE };
    const struct {
        const char* name;
        UserOp user;
        bool reported;  // the user's operation reported its first progress before the refusal
    } kCases[] = {
        {"push connecting", PUSH, false},
        {"push sending", PUSH, true},
        {"exchange connecting", EXCHANGE, false},
        {"exchange, its card arriving", EXCHANGE, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        LetPushesIn(f);
        ASSERT_EQ(f.Sink().OnObjReceiveRequest(L"a.jpg"), S_OK);
        f.Sink().OnObjectTransferProgressUpdate(L"a.jpg", 0, 4, OP_SIDE_SERVER);
        f.Pump();
        std::wstring file = L"Phone.vcf";
        if (c.user == PUSH) {
            file = PushToThePhone(f, IDYES);
            ASSERT_FALSE(file.empty());
        } else {
            StartExchange(f);
        }
        ASSERT_EQ(f.profile->TransferMode(1), uint32_t(c.user == PUSH ? TRANS_OPCLIENT_PUT : TRANS_OPCLIENT_EXCHANGE));
        if (c.reported)
            f.Sink().OnObjectTransferProgressUpdate(file, 0, 6, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(L"a.jpg", OP_SIDE_SERVER, false);
        f.Pump();
        f.Posted();
        ASSERT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        const uint32_t clientMode = f.profile->TransferMode(1);
        const CQXOPFTFile* record = f.profile->CurrentFile();

        f.Sink().OnObjectTransferComplete(L"Error", OP_SIDE_SERVER, true);
        f.Pump();
        EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(3,1)"}));
        EXPECT_TRUE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->TransferMode(1), clientMode);
        EXPECT_EQ(f.profile->CurrentFile(), record);
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());

        // the user's operation goes on to its own end, told once
        f.Sink().OnObjectTransferProgressUpdate(file, 6, 6, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
        f.Pump();
        const Lines last = f.Posted();
        EXPECT_TRUE(AllOfSide(last, false)) << testing::PrintToString(last);
        const auto isEnd = [](const std::string& l) { return l.rfind("COMPLETE_", 0) == 0; };
        EXPECT_EQ(std::count_if(last.begin(), last.end(), isEnd), 1) << testing::PrintToString(last);
        EXPECT_FALSE(f.profile->ClientOpen());
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
    }
}

} // namespace

} // namespace optest

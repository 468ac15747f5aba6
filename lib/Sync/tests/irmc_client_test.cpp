// Client sessions of the synchronisation library against the simulated IrMC phone in this
// process: the GOEP code's transport is an in-process pair whose far end feeds the phone.
// The PC's store is a small in-memory store behind the PimLink table.

#include "sync/sync_api.h"

#include "client_session.h"
#include "device_records.h"
#include "fake_pim.h"
#include "goep_standin.h"
#include "pim_api.h"
#include "sync_context.h"

#include "obex/obex_link.h"
#include "obex/obex_server.h"
#include "stack_sim/remote_services.h"
#include "stack_sim/scenario.h"
#include "testing/obex_caller.h"
#include "testing/temp_folder.h"
#include "whole_file.h"
#ifdef _WIN32
#include "testing/stack_service.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace irmc;
using irmc::testing::FakePim;

// The far end of the pair hands the phone its bytes and takes its answers.
class PhoneEnd : public stacksim::RfcommPeer {
public:
    PhoneEnd(std::unique_ptr<obex::Link> link, std::shared_ptr<stacksim::RemoteRfcommService> phone)
        : link_(std::move(link)), phone_(std::move(phone))
    {
        link_->setSinks([this](const uint8_t* data, size_t size) { phone_->Received(*this, data, size); },
                        [this] { phone_->Closed(); });
        phone_->Opened(*this);
    }
    void Send(const uint8_t* data, size_t size) override { (void)link_->send(obex::Bytes(data, data + size)); }
    void Close() override { link_->close(); }

private:
    std::unique_ptr<obex::Link> link_;
    std::shared_ptr<stacksim::RemoteRfcommService> phone_;
};

std::vector<int>* g_events = nullptr;
std::mutex g_lock;
std::condition_variable g_changed;

class IrmcClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "phone" / "pb");
        std::filesystem::create_directories(folder / "pc");
        std::ofstream(folder / "phone" / "pb" / "A1.vcf", std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:One\r\nEND:VCARD\r\n";
        std::string error;
        ASSERT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:00:00:00:00:01\nname = Phone\n"
                                            "service = 0x1104 irmc-phone phone\n",
                                            scenario, error))
            << error;
        scenario.folder = folder.Path().u8string();
        ASSERT_NO_FATAL_FAILURE(SwitchPhoneOn());

        pc.templatePath = (folder / "pc").string();
        irmc::testing::UseFakePim(pc);
        g_events = &events;
        goep::SetRoute([this](const uint8_t*) -> std::unique_ptr<obex::Link> {
            auto pair = obex::MakeInProcessPair();
            end.reset();
            end = std::make_unique<PhoneEnd>(std::move(pair.second), phone);
            return std::move(pair.first);
        });
        sync_register_ClientHandler([](int event, const void*) {
            {
                std::lock_guard<std::mutex> guard(g_lock);
                g_events->push_back(event);
            }
            g_changed.notify_all();
        });
        init_profile();
        ASSERT_EQ(GOEP_OK, sync_register_client());
        set_remote_addr(kAddress);
    }
    void TearDown() override
    {
        deinit_profile(30000);
        sync_unregister_ClientHandler();
        sync_deregister_client();
        goep::SetRoute(nullptr);
        end.reset();
        Ctx().done = 1;
        Ctx().session_active = 0;
        Ctx().session_owner = SIDE_NONE;
    }
    // The phone reads its store folder when it is made.
    void SwitchPhoneOn()
    {
        const stacksim::RemoteServiceKind* kind = stacksim::FindRemoteServiceKind("irmc-phone");
        ASSERT_NE(nullptr, kind);
        phone = kind->make(stacksim::ServiceSite{scenario, scenario.devices[0], scenario.devices[0].hosted[0]});
        ASSERT_NE(nullptr, phone);
    }
    // One session to its end (of the item types given, else of the saved stores); the events
    // it reported.
    std::vector<int> Sync(uint32_t itemTypes = 0)
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            events.clear();
        }
        EXPECT_EQ(1, itemTypes ? sync_client_req_types(itemTypes) : sync_client_req());
        std::unique_lock<std::mutex> guard(g_lock);
        EXPECT_TRUE(g_changed.wait_for(guard, std::chrono::seconds(30), [&] {
            return std::find(events.begin(), events.end(), int(SYNC_CLIENT_ENDED)) != events.end();
        }));
        return events;
    }
    std::string ReadAll(const std::filesystem::path& path)
    {
        std::string bytes;
        (void)files::ReadWholeFile(path, bytes);
        return bytes;
    }
    std::string TableFile() { return (folder / "pc" / "010000000000pbOL.table").string(); }

    // A change its user makes on the phone: a put through the phone's own OBEX service (an
    // empty body deletes), which its change log notes.
    void PhoneEdit(const std::string& name, const std::string& body)
    {
        auto pair = obex::MakeInProcessPair();
        PhoneEnd user(std::move(pair.second), phone);
        testing_support::ObexCaller caller(std::move(pair.first));
        ASSERT_EQ(obex::RSP_SUCCESS, caller.connect({}).code);
        ASSERT_EQ(obex::RSP_SUCCESS, caller.put(name, body, {}, !body.empty()).code) << name;
    }
    // The phone's objects of a folder whose text holds needle; -1 counts every object.
    int PhoneCount(const char* sub, const std::string& needle)
    {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "phone" / sub))
            if (needle.empty() || ReadAll(entry.path()).find(needle) != std::string::npos)
                ++n;
        return n;
    }

    static constexpr uint8_t kAddress[6] = {1, 0, 0, 0, 0, 0};
    testing_support::TempFolder folder{"irmc-client"};
    stacksim::Scenario scenario;
    std::shared_ptr<stacksim::RemoteRfcommService> phone;
    std::unique_ptr<PhoneEnd> end;
    FakePim pc;
    std::vector<int> events;
};

TEST_F(IrmcClientTest, FirstSyncReadsTheWholeStoreThenChangesGoBothWays)
{
    // first sync: change log, device information, information log, change counter, full store
    EXPECT_EQ((std::vector<int>{SYNC_CLIENT_STARTED, 5, 5, 5, 5, 5, SYNC_READING_PIM, SYNC_WRITING_PIM, SYNC_CLIENT_ENDED}),
              Sync());
    ASSERT_EQ(1u, pc.contacts().items.size());
    EXPECT_NE(std::string::npos, pc.contacts().items["pc-1"].find("N:One"));
    std::string table = ReadAll(TableFile());
    table.erase(std::remove(table.begin(), table.end(), '\r'), table.end());
    EXPECT_EQ("uid=pc-1\nluid=A1\n", table);
    EXPECT_EQ(1, pc.contacts().snapshots);
    std::string state = ReadAll(folder / "pc" / "irmc_client");
    ASSERT_EQ(2912u, state.size());
    EXPECT_EQ(std::string("\1\0\0\0\0\0", 6), state.substr(0, 6));
    EXPECT_EQ(std::string("SIMPHONE0001\0", 13), state.substr(80, 13));
    EXPECT_EQ(std::string("SIMULATED\0", 10), state.substr(160, 10));
    EXPECT_EQ(std::string("sim-pb-1\0", 9), state.substr(224, 9));
    EXPECT_NE(0, state[2432]); // the anchor

    // an addition on the PC is put to the phone and its LUID enters the table
    pc.Add(ITEM_CONTACTS, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Two\r\nEND:VCARD\r\n");
    std::vector<int> second = Sync();
    EXPECT_EQ(SYNC_PUSHED_PHONEBOOK, second[second.size() - 2]);
    EXPECT_TRUE(std::filesystem::exists(folder / "phone" / "pb" / "S1.vcf"));
    EXPECT_NE(std::string::npos, ReadAll(folder / "phone" / "pb" / "S1.vcf").find("N:Two"));
    table = ReadAll(TableFile());
    table.erase(std::remove(table.begin(), table.end(), '\r'), table.end());
    EXPECT_EQ("uid=pc-1\nluid=A1\nuid=pc-2\nluid=S1\n", table);
    EXPECT_EQ(2u, pc.contacts().items.size()); // the phone's card was not written twice
    state = ReadAll(folder / "pc" / "irmc_client");
    EXPECT_EQ(1u, bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + 2336)); // the put's counter

    // nothing changed since: the change log alone is read
    EXPECT_EQ((std::vector<int>{SYNC_CLIENT_STARTED, 5, SYNC_READING_PIM, SYNC_WRITING_PIM, SYNC_CLIENT_ENDED}), Sync());
    EXPECT_EQ(2u, pc.contacts().items.size());
}

// The user's Cancel lands after the session ended and before its end was told (the frame still
// shows it running): it finds no session and is neither marked nor told, so the next session
// runs to its end; it is not asked to abort at its connection.
TEST_F(IrmcClientTest, ACancelAfterTheSessionsEndLeavesTheNextSession)
{
    static std::atomic<int> cancelled;
    cancelled = -1;
    sync_register_ClientHandler([](int event, const void*) {
        if (event == SYNC_CLIENT_ENDED && cancelled == -1)
            cancelled = set_cancel_flag();
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_events->push_back(event);
        }
        g_changed.notify_all();
    });
    const std::vector<int> first = Sync();
    EXPECT_EQ(0, cancelled.load());
    EXPECT_EQ(0, std::count(first.begin(), first.end(), int(SYNC_CANCELLED)));
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, sync_client_outcome());

    pc.Add(ITEM_CONTACTS, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Two\r\nEND:VCARD\r\n");
    const std::vector<int> second = Sync();
    EXPECT_EQ(0, std::count(second.begin(), second.end(), int(SYNC_ABORT_REQUESTED)));
    EXPECT_EQ(0, std::count(second.begin(), second.end(), int(SYNC_CANCELLED)));
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, sync_client_outcome());
    EXPECT_EQ(1, PhoneCount("pb", "N:Two"));
}

// A phone that answers from a table of names and notes what was asked.
struct ScriptedPhone : obex::ServerSession::Handler {
    std::map<std::string, std::pair<uint8_t, std::string>> answers;
    std::vector<std::string> asked;
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        obex::ServerSession::Reply reply;
        if (request.opcode == obex::OP_CONNECT)
            return reply;
        if (request.opcode == obex::OP_DISCONNECT) {
            asked.push_back("disconnect");
            return reply;
        }
        const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
        std::u16string wide = name ? name->unicodeText() : std::u16string();
        asked.emplace_back(wide.begin(), wide.end());
        auto it = answers.find(asked.back());
        if (it == answers.end()) {
            reply.code = obex::RSP_NOT_FOUND;
            return reply;
        }
        reply.code = it->second.first;
        reply.body.assign(it->second.second.begin(), it->second.second.end());
        return reply;
    }
};

// The client's connections reach the scripted phone while it lives.
struct ScriptedRoute {
    explicit ScriptedRoute(obex::ServerSession::Handler& script)
    {
        goep::SetRoute([this, &script](const uint8_t*) -> std::unique_ptr<obex::Link> {
            auto pair = obex::MakeInProcessPair();
            session.reset();
            farEnd = std::move(pair.second);
            session = std::make_unique<obex::ServerSession>(*farEnd, script);
            return std::move(pair.first);
        });
    }
    ~ScriptedRoute()
    {
        goep::SetRoute(nullptr);
        session.reset();
    }
    std::unique_ptr<obex::Link> farEnd;
    std::unique_ptr<obex::ServerSession> session;
};

// A request whose connection cannot even be asked for (here: no client registered) ends at once
// and says so; the session is free for the next request.
TEST_F(IrmcClientTest, ARequestThatCannotConnectEndsAndSaysSo)
{
    ASSERT_EQ(GOEP_OK, sync_deregister_client());
    EXPECT_EQ((std::vector<int>{SYNC_CLIENT_ENDED}), Sync());
    EXPECT_TRUE(pc.contacts().items.empty());
    ASSERT_EQ(GOEP_OK, sync_register_client());
    EXPECT_EQ(SYNC_CLIENT_STARTED, Sync().front());
    EXPECT_EQ(1u, pc.contacts().items.size());
}

// A new phone in time-stamp mode with one card; it has no calendar (0x51).
void AnswerAsATimeStampPhone(ScriptedPhone& script)
{
    const std::string head = "SN:TS-PHONE\r\nDID:d1\r\nTotal-Records:1\r\nMaximum-Records:*\r\n";
    script.answers = {
        {"telecom/pb/luid/0.log", {obex::RSP_SUCCESS, head + "*\r\n"}},
        {"telecom/devinfo.txt", {obex::RSP_SUCCESS, "MANU:TS\r\nSN:TS-PHONE\r\n"}},
        {"telecom/pb/info.log", {obex::RSP_SUCCESS, "Total-Records:1\r\nDID:d1\r\nSAT:TS\r\n"}},
        {"telecom/pb.vcf", {obex::RSP_SUCCESS, "BEGIN:VCARD\r\nN:Stamp\r\nX-IRMC-LUID:7\r\nEND:VCARD\r\n"}},
        {"telecom/cal/luid/0.log", {uint8_t(0x51 | 0x80), ""}},
    };
}

TEST_F(IrmcClientTest, TimeStampModeGoesOnWithTheWholeStoreAndNotImplementedSkipsAType)
{
    ScriptedPhone script;
    AnswerAsATimeStampPhone(script);
    ScriptedRoute route(script);
    pc.favourites = ITEM_CONTACTS | ITEM_CALENDAR;

    std::vector<int> seen = Sync();
    EXPECT_EQ((std::vector<std::string>{"telecom/pb/luid/0.log", "telecom/devinfo.txt", "telecom/pb/info.log",
                                        "telecom/pb.vcf", "telecom/cal/luid/0.log", "disconnect"}),
              script.asked);
    EXPECT_EQ((std::vector<int>{SYNC_CLIENT_STARTED, 5, 5, 5, 5, SYNC_READING_PIM, SYNC_WRITING_PIM, SYNC_CLIENT_ENDED}),
              seen);
    ASSERT_EQ(1u, pc.contacts().items.size());
    EXPECT_NE(std::string::npos, pc.contacts().items.begin()->second.find("N:Stamp"));
    std::string state = ReadAll(folder / "pc" / "irmc_client");
    ASSERT_EQ(2912u, state.size());
    EXPECT_EQ(1u, bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + 2240)); // time stamps
    EXPECT_NE(0, state[2432]);                                                            // the phone book's anchor
    EXPECT_EQ(0, state[2432 + 4 * 20]);                                                   // none for the calendar
}

std::string Calendar(const std::string& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}
std::string Note(const std::string& body) { return "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:" + body + "\r\nEND:VNOTE\r\n"; }
std::string Card(const std::string& name) { return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\nEND:VCARD\r\n"; }

TEST_F(IrmcClientTest, CalendarAndNotesChangedOnBothSidesConverge)
{
    std::filesystem::create_directories(folder / "phone" / "cal");
    std::filesystem::create_directories(folder / "phone" / "nt");
    std::ofstream(folder / "phone" / "cal" / "C1.vcs", std::ios::binary) << Calendar("Phone meeting");
    std::ofstream(folder / "phone" / "nt" / "N1.vnt", std::ios::binary) << Note("Phone note");
    SwitchPhoneOn();
    pc.favourites = ITEM_CALENDAR | ITEM_NOTES;
    const std::string pcEvent = pc.Add(ITEM_CALENDAR, Calendar("PC meeting"));
    pc.Add(ITEM_NOTES, Note("PC note"));

    // the first sync: each side gets the other's objects
    Sync();
    const struct {
        uint32_t itemType;
        const char* folder;
        std::vector<std::string> texts;
    } first[] = {{ITEM_CALENDAR, "cal", {"Phone meeting", "PC meeting"}}, {ITEM_NOTES, "nt", {"Phone note", "PC note"}}};
    for (const auto& type : first) {
        EXPECT_EQ(2u, pc.of(type.itemType).items.size()) << type.folder;
        EXPECT_EQ(2, PhoneCount(type.folder, "")) << type.folder;
        for (const std::string& text : type.texts) {
            EXPECT_EQ(1, pc.Count(type.itemType, text)) << text;
            EXPECT_EQ(1, PhoneCount(type.folder, text)) << text;
        }
    }

    // then both sides change: the phone moves its meeting and deletes its note, the PC
    // moves its meeting and adds a note
    PhoneEdit("telecom/cal/luid/C1.vcs", Calendar("Phone meeting moved"));
    PhoneEdit("telecom/nt/luid/N1.vnt", "");
    pc.Modify(ITEM_CALENDAR, pcEvent, Calendar("PC meeting moved"));
    pc.Add(ITEM_NOTES, Note("PC second note"));
    Sync();
    const struct {
        uint32_t itemType;
        const char* folder;
        const char* text;
        int count;
    } second[] = {
        {ITEM_CALENDAR, "cal", "Phone meeting moved", 1}, {ITEM_CALENDAR, "cal", "PC meeting moved", 1},
        {ITEM_CALENDAR, "cal", "", 2},                    {ITEM_NOTES, "nt", "Phone note", 0},
        {ITEM_NOTES, "nt", "PC note", 1},                 {ITEM_NOTES, "nt", "PC second note", 1},
        {ITEM_NOTES, "nt", "", 2},
    };
    for (const auto& c : second) {
        EXPECT_EQ(c.count, c.text[0] ? pc.Count(c.itemType, c.text) : int(pc.of(c.itemType).items.size())) << c.text;
        EXPECT_EQ(c.count, PhoneCount(c.folder, c.text)) << c.text;
    }
}

TEST_F(IrmcClientTest, ConflictListsThatCannotBeAllocatedEndTheSessionWithNothingWritten)
{
    Sync();
    ASSERT_EQ(1u, pc.contacts().items.count("pc-1"));
    PhoneEdit("telecom/pb/luid/A1.vcf", Card("One on the phone"));
    pc.Modify(ITEM_CONTACTS, "pc-1", Card("One on the PC"));

    SetAllocationCheck([](size_t size) { return size >= BUFFER_SIZE; }); // the buffers only
    Sync();
    SetAllocationCheck(nullptr);
    EXPECT_EQ(Card("One on the PC"), pc.contacts().items["pc-1"]);
    EXPECT_EQ(1, PhoneCount("pb", "One on the phone"));

    // the next session resolves it: the PC's change wins on both sides
    Sync();
    EXPECT_EQ(Card("One on the PC"), pc.contacts().items["pc-1"]);
    EXPECT_EQ(1, PhoneCount("pb", "One on the PC"));
    EXPECT_EQ(1, PhoneCount("pb", ""));
}

// A store that cannot keep what it was given (the Windows Calendar store whose file could
// not be replaced) fails the write: the session ends without noting the phone's changes, so
// the next one brings them again.
TEST_F(IrmcClientTest, ChangesTheStoreCouldNotKeepComeAgain)
{
    std::filesystem::create_directories(folder / "phone" / "cal");
    std::ofstream(folder / "phone" / "cal" / "C1.vcs", std::ios::binary) << Calendar("Phone meeting");
    SwitchPhoneOn();
    pc.favourites = ITEM_CALENDAR;
    Sync();
    ASSERT_EQ(1, pc.Count(ITEM_CALENDAR, "Phone meeting"));

    PhoneEdit("telecom/cal/luid/C1.vcs", Calendar("Phone meeting moved"));
    pc.lostWriteBacks = 1;
    Sync();
    EXPECT_EQ(0, pc.lostWriteBacks.load()); // a write was tried and lost
    EXPECT_EQ(0, pc.Count(ITEM_CALENDAR, "moved"));

    Sync();
    EXPECT_EQ(1, pc.Count(ITEM_CALENDAR, "Phone meeting moved"));
    EXPECT_EQ(1u, pc.of(ITEM_CALENDAR).items.size());
    EXPECT_EQ(1, PhoneCount("cal", ""));
}

// A time-stamp phone whose first pass had an item refused has no anchor yet: it is asked for
// its reset log again.
TEST_F(IrmcClientTest, ATimeStampPhoneWithoutAnAnchorIsAskedForItsResetLog)
{
    ScriptedPhone script;
    AnswerAsATimeStampPhone(script);
    ScriptedRoute route(script);
    pc.refusedWrites = 1;
    Sync();
    EXPECT_TRUE(pc.contacts().items.empty());
    script.asked.clear();
    Sync();
    ASSERT_FALSE(script.asked.empty());
    EXPECT_EQ("telecom/pb/luid/19000101T000000Z.log", script.asked.front());
}

#ifndef _WIN32
// The anchor a time-stamp phone is given is the UTC time its pass started, whatever the PC's
// zone: taken in local time and marked UTC, a zone east of Greenwich puts it in the future.
TEST_F(IrmcClientTest, TimeStampAnchorsAreUtc)
{
    ScriptedPhone script;
    AnswerAsATimeStampPhone(script);
    ScriptedRoute route(script);
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "EAST-5", 1);
    tzset();
    const std::string before = UtcTimeStamp();
    Sync();
    const std::string after = UtcTimeStamp();
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    script.asked.clear();
    Sync();
    ASSERT_FALSE(script.asked.empty());
    const std::string asked = script.asked.front();
    const std::string prefix = "telecom/pb/luid/";
    ASSERT_EQ(0u, asked.rfind(prefix, 0)) << asked;
    const std::string stamp = asked.substr(prefix.size(), asked.size() - prefix.size() - 4);
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
}
#endif

// A listing of the PC's changes that fails part way is no list of all of them: the session
// ends with the PC's snapshot where it was, and the next one brings every change.
TEST_F(IrmcClientTest, AListingThatFailsEndsTheSessionAndItsChangesComeNextTime)
{
    Sync();
    pc.Add(ITEM_CONTACTS, Card("Two"));
    pc.Add(ITEM_CONTACTS, Card("Three"));
    pc.failedListings = 1;
    EXPECT_EQ(SYNC_CLIENT_ENDED, Sync().back());
    EXPECT_EQ(0, pc.failedListings.load());
    EXPECT_EQ(1, pc.contacts().snapshots);
    Sync();
    EXPECT_EQ(1, PhoneCount("pb", "N:Two"));
    EXPECT_EQ(1, PhoneCount("pb", "N:Three"));
}

// A listing the store gave and the pass never used (it failed part way, or a cancel stopped it
// as it was taken over) is taken back: what the store noted of it is owed again (a deletion it
// listed was otherwise left out of the next listing and dropped by its time stamp).
TEST_F(IrmcClientTest, AListingThatFailsOrIsCancelledIsTakenBack)
{
    // as the frame answers an abort request: the session is aborted
    sync_register_ClientHandler([](int event, const void*) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_events->push_back(event);
        }
        g_changed.notify_all();
        if (event == SYNC_ABORT_REQUESTED)
            sync_client_abort();
    });
    Sync();
    const std::string phone = pc.engineFolder;
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "failed");
        pc.Add(ITEM_CONTACTS, Card(cancel ? "Three" : "Two"));
        pc.takenBack.clear();
        if (cancel)
            pc.duringListing = [this] {
                pc.duringListing = nullptr;
                set_cancel_flag();
            };
        else
            pc.failedListings = 1;
        Sync();
        EXPECT_EQ(cancel ? SYNC_OUTCOME_CANCELLED : SYNC_OUTCOME_FAILED, sync_client_outcome());
        EXPECT_EQ(std::vector<std::string>{phone}, pc.takenBack);
        EXPECT_EQ(1, pc.contacts().snapshots);
    }
    Sync();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, sync_client_outcome());
    EXPECT_EQ(1, PhoneCount("pb", "N:Two"));
    EXPECT_EQ(1, PhoneCount("pb", "N:Three"));
}

// A pass that finds nothing to send on either side still takes the PC's time stamp as its
// anchor moves: a store's listing that left an item out (it could not read it whole) keeps it
// for the next session only through that time stamp.
TEST_F(IrmcClientTest, APassWithNothingListedStillTakesItsTimeStamp)
{
    Sync();
    ASSERT_EQ(1, pc.contacts().snapshots);
    Sync();
    EXPECT_EQ(2, pc.contacts().snapshots);
}

// The phone's items that the PC does not take (its store refuses one, or its text holds a
// zero, as UTF-16 does) leave the phone's counter where it was, so they come again; the
// others of the pass are written all the same, once.
TEST_F(IrmcClientTest, PhoneItemsThePcDoesNotTakeComeAgainAndTheOthersGoIn)
{
    // two sessions: the phone's counter is past the start of its log, which then lists changes
    Sync();
    PhoneEdit("telecom/pb/luid/.vcf", Card("Before"));
    Sync();
    ASSERT_EQ(2u, pc.contacts().items.size());

    const std::string wide("\0B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D\0\r\0\n", 26);
    PhoneEdit("telecom/pb/luid/.vcf", Card("Refused once"));
    PhoneEdit("telecom/pb/luid/.vcf", wide);
    PhoneEdit("telecom/pb/luid/.vcf", Card("Plain"));
    pc.refusedWrites = 1;
    Sync();
    // the end's count of what was not taken, once
    EXPECT_EQ(2, sync_client_refused());
    EXPECT_EQ(0, sync_client_refused());
    EXPECT_EQ(0, pc.Count(ITEM_CONTACTS, "Refused once"));
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "Plain"));
    EXPECT_EQ(3u, pc.contacts().items.size());
    std::string state = ReadAll(folder / "pc" / "irmc_client");
    const uint32_t counter = bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + 2336);

    Sync();
    EXPECT_EQ(1, sync_client_refused()); // the wide text, again
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "Refused once"));
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "Plain"));
    EXPECT_EQ(4u, pc.contacts().items.size()); // the wide text is never written, nor anything deleted
    state = ReadAll(folder / "pc" / "irmc_client");
    EXPECT_EQ(counter, bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + 2336));
}

// A type the phone answers with nothing keeps the counter it had: its changes are asked for
// again from there, even when a later type of the session completes.
TEST_F(IrmcClientTest, ASkippedTypeKeepsItsCounter)
{
    ScriptedPhone script;
    auto head = [](const char* did) {
        return std::string("SN:S\r\nDID:") + did + "\r\nTotal-Records:1\r\nMaximum-Records:*\r\n";
    };
    const std::pair<uint8_t, std::string> notImplemented{uint8_t(0x51 | 0x80), ""};
    script.answers = {
        {"telecom/pb/luid/0.log", {obex::RSP_SUCCESS, head("d1") + "*\r\n"}},
        {"telecom/devinfo.txt", {obex::RSP_SUCCESS, "MANU:X\r\nSN:S\r\n"}},
        {"telecom/pb/info.log", {obex::RSP_SUCCESS, "Total-Records:1\r\nDID:d1\r\nSAT:CC\r\n"}},
        {"telecom/pb/luid/cc.log", {obex::RSP_SUCCESS, "5\r\n"}},
        {"telecom/pb.vcf", {obex::RSP_SUCCESS, "BEGIN:VCARD\r\nN:One\r\nX-IRMC-LUID:A1\r\nEND:VCARD\r\n"}},
        {"telecom/pb/luid/5.log", {obex::RSP_SUCCESS, head("d1") + "M:6::A2\r\n"}},
        {"telecom/pb/luid/A2.vcf", notImplemented},
        {"telecom/cal/luid/0.log", notImplemented},
    };
    ScriptedRoute route(script);
    pc.favourites = ITEM_CONTACTS | ITEM_CALENDAR;
    Sync();
    ASSERT_EQ(1u, pc.contacts().items.size());

    // the phone book's change is not given; the calendar's pass completes after it
    script.answers["telecom/cal/luid/0.log"] = {obex::RSP_SUCCESS, head("c1") + "*\r\n"};
    script.answers["telecom/cal/info.log"] = {obex::RSP_SUCCESS, "Total-Records:0\r\nDID:c1\r\nSAT:CC\r\n"};
    script.answers["telecom/cal/luid/cc.log"] = {obex::RSP_SUCCESS, "3\r\n"};
    script.answers["telecom/cal.vcs"] = {obex::RSP_SUCCESS, ""};
    Sync();
    ASSERT_NE(script.asked.end(), std::find(script.asked.begin(), script.asked.end(), "telecom/cal.vcs"));

    script.asked.clear();
    Sync();
    ASSERT_FALSE(script.asked.empty());
    EXPECT_EQ("telecom/pb/luid/5.log", script.asked.front());
}

// The LUID table that cannot be saved ends the session before the PC's snapshot or the
// phone's counter moves: nothing of the pass counts as done.
TEST_F(IrmcClientTest, ATableThatCannotBeSavedMovesNothing)
{
    Sync();
    const std::string before = ReadAll(folder / "pc" / "irmc_client");
    PhoneEdit("telecom/pb/luid/.vcf", Card("From the phone"));
    pc.Add(ITEM_CONTACTS, Card("From the PC"));
    // once the table is read, a folder takes its file's place: it cannot be written
    std::string table;
    pc.duringWrite = [&] {
        if (!table.empty())
            return;
        table = ReadAll(TableFile());
        std::filesystem::remove(TableFile());
        std::filesystem::create_directory(TableFile());
    };
    EXPECT_EQ(SYNC_CLIENT_ENDED, Sync().back());
    pc.duringWrite = nullptr;
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(1, pc.contacts().snapshots);
    EXPECT_EQ(before.substr(2240, 2912 - 2240), ReadAll(folder / "pc" / "irmc_client").substr(2240, 2912 - 2240));
    EXPECT_EQ(SYNC_OUTCOME_FAILED, sync_client_outcome());

    // the pass's pairs were kept: once the file can be written, the next session saves them,
    // and neither side's item is doubled
    std::filesystem::remove(TableFile());
    std::ofstream(TableFile(), std::ios::binary) << table;
    Sync();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, sync_client_outcome());
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "From the phone"));
    EXPECT_EQ(1, PhoneCount("pb", "From the PC"));
    EXPECT_NE(std::string::npos, ReadAll(TableFile()).find("uid=pc-"));
}

// A state folder that cannot be written and read back (none given, or one under a file) refuses
// the session before it connects: its record and LUID tables could not be kept.
TEST_F(IrmcClientTest, AStateFolderThatCannotBeWrittenRefusesTheSession)
{
    std::ofstream(folder / "file", std::ios::binary) << "x";
    for (const std::string& path : {std::string(), (folder / "file" / "pc").string()}) {
        SCOPED_TRACE(path);
        pc.templatePath = path;
        EXPECT_EQ((std::vector<int>{SYNC_CLIENT_ENDED}), Sync());
        EXPECT_TRUE(pc.contacts().items.empty());
    }
    EXPECT_FALSE(std::filesystem::exists("irmc_client"));
    pc.templatePath = (folder / "pc").string();
    EXPECT_EQ(SYNC_CLIENT_STARTED, Sync().front());
    EXPECT_EQ(1u, pc.contacts().items.size());
}

// A state folder named with letters of no one code page keeps the session's record and table.
TEST_F(IrmcClientTest, AStateFolderOfAnyNameKeepsTheSessionsFiles)
{
    const std::filesystem::path state = folder / std::filesystem::u8path(u8"pc-\u03a9\u03bc\u03ad\u03b3\u03b1-\u65e5\u672c");
    std::filesystem::create_directories(state);
    pc.templatePath = state.u8string();
    EXPECT_EQ(SYNC_CLIENT_STARTED, Sync().front());
    EXPECT_EQ(1u, pc.contacts().items.size());
    EXPECT_EQ(2912u, ReadAll(state / "irmc_client").size());
    EXPECT_TRUE(std::filesystem::exists(state / "010000000000pbOL.table"));
}

// A session of chosen types takes them, each with Outlook's store, and leaves the saved
// favourite stores as they are: the next plain session syncs what they say.
TEST_F(IrmcClientTest, ASessionOfChosenTypesLeavesTheSavedStores)
{
    std::filesystem::create_directories(folder / "phone" / "cal");
    std::ofstream(folder / "phone" / "cal" / "C1.vcs", std::ios::binary) << Calendar("Phone meeting");
    SwitchPhoneOn();
    pc.favourites = ITEM_CONTACTS;
    EXPECT_EQ(0, sync_client_req_types(0));
    EXPECT_EQ(SYNC_CLIENT_ENDED, Sync(ITEM_CALENDAR).back());
    EXPECT_EQ(1, pc.Count(ITEM_CALENDAR, "Phone meeting"));
    EXPECT_TRUE(pc.contacts().items.empty());
    EXPECT_EQ(uint32_t(ITEM_CONTACTS), pc.favourites.load());

    Sync();
    EXPECT_EQ(1u, pc.contacts().items.size());
    EXPECT_EQ(1u, pc.of(ITEM_CALENDAR).items.size());
}

TEST(ConflictTest, ThePcWinsExceptWhereThePhoneDeletedWhatThePcModified)
{
    auto change = [](char state, const std::string& luid, const std::string& storeId = "") {
        DeviceChange c;
        c.state = state;
        c.luid = luid;
        c.storeId = storeId;
        return c;
    };
    auto luids = [](const std::vector<DeviceChange>& list) {
        std::string out;
        for (const DeviceChange& c : list)
            out += c.state + c.luid + " ";
        return out;
    };
    struct Case {
        std::vector<DeviceChange> device, pc;
        const char* deviceLeft;
        const char* pcLeft;
    } cases[] = {
        {{change('M', "1")}, {change('M', "1")}, "", "M1 "},             // both modified: the PC's goes
        {{change('H', "1")}, {change('M', "1")}, "H1 ", ""},             // the phone deleted what the PC modified
        {{change('H', "1")}, {change('H', "1")}, "", ""},                // both deleted
        {{change('H', "1")}, {change('A', "1")}, "H1 ", ""},             // a paired addition is a modification
        {{change('M', "1")}, {change('A', "1")}, "", "M1 "},             // and wins over the phone's
        {{change('M', "1"), change('M', "2")}, {change('M', "3")}, "M1 M2 ", "M3 "}, // no common LUID
        {{change('M', "1")}, {}, "M1 ", ""},                              // one side empty
    };
    LuidTable table;
    for (Case& c : cases) {
        sync_resolve_conflicts(c.device, c.pc, table);
        EXPECT_EQ(c.deviceLeft, luids(c.device));
        EXPECT_EQ(c.pcLeft, luids(c.pc));
    }
    // the PC's changes learn their LUIDs from the table first
    DeviceChange paired = change('M', "5", "s5");
    table.sync_note_luid_pair(paired);
    std::vector<DeviceChange> device{change('M', "5")}, pc{change('M', "", "s5")};
    sync_resolve_conflicts(device, pc, table);
    EXPECT_TRUE(device.empty());
    ASSERT_EQ(1u, pc.size());
    EXPECT_EQ("5", pc[0].luid);
}

// A phone book phone with a state of its own, for the sessions' model: its objects by LUID,
// its change log and counter, its database id; and the faults a session may meet, put in on
// purpose at a numbered request of the session.
struct ModelPhone : obex::ServerSession::Handler {
    struct Line {
        int counter;
        char state;
        std::string luid;
    };
    std::string sn = "MODEL-PHONE";
    int database = 1;
    int counter = 0;
    int logStart = 0; // the log holds the changes after this counter
    std::map<std::string, std::string> objects;
    std::vector<Line> log;
    int nextLuid = 1;
    // the next session's faults
    int request = 0;        // requests of the session so far (connect and disconnect aside)
    int failAt = -1;        // that request is answered failWith
    uint8_t failWith = obex::RSP_UNAVAILABLE;
    int dropAt = -1;        // at that request the link goes, unanswered
    bool faultMet = false;  // one of the two was reached
    bool putsNotImplemented = false;
    bool ghostsEmpty = false;  // a logged object the phone lacks is answered empty, not 0x44
    bool wideStore = false;    // the whole store comes as UTF-16
    int loseAnswerAt = -1;     // that request is carried out, then the link goes before its answer
    int holdAt = -1;           // that request runs hold() (which ends the link) and goes unanswered
    bool answerHeld = false;   // unless this: the held request is answered once hold() returns
    std::function<void()> hold;
    bool noInfoDid = false;    // the phone's information log names no DID (for good)
    std::vector<std::string> asked;
    std::function<void()> dropLink;

    std::string Did() const { return "db" + std::to_string(database); }
    std::string Head() const
    {
        return "SN:" + sn + "\r\nDID:" + Did() + "\r\nTotal-Records:" + std::to_string(objects.size()) +
               "\r\nMaximum-Records:*\r\n";
    }
    void Note(char state, const std::string& luid) { log.push_back({++counter, state, luid}); }
    // An object written, by its user or a put: the phone keeps its own LUID line only.
    std::string Store(std::string luid, std::string text)
    {
        if (luid.empty())
            luid = "L" + std::to_string(nextLuid++);
        for (size_t at; (at = text.find("X-IRMC-LUID:")) != std::string::npos;)
            text.erase(at, text.find("\r\n", at) + 2 - at);
        objects[luid] = text;
        Note('M', luid);
        return luid;
    }
    bool Erase(const std::string& luid)
    {
        if (!objects.erase(luid))
            return false;
        Note('H', luid);
        return true;
    }
    // Its user puts another database in: every object gone, a new DID, the log begun again.
    void Replace()
    {
        objects.clear();
        log.clear();
        logStart = counter;
        ++database;
    }
    // A change logged for an object the phone no longer has (its deletion was never logged).
    void GhostLine() { Note('M', "ghost" + std::to_string(counter)); }
    // The LUID of the object whose text holds needle; empty when none.
    std::string Find(const std::string& needle) const
    {
        for (const auto& object : objects)
            if (object.second.find(needle) != std::string::npos)
                return object.first;
        return std::string();
    }
    int Count(const std::string& needle) const
    {
        int n = 0;
        for (const auto& object : objects)
            if (object.second.find(needle) != std::string::npos)
                ++n;
        return n;
    }
    void NextSession()
    {
        request = 0;
        failAt = dropAt = holdAt = loseAnswerAt = -1;
        faultMet = putsNotImplemented = ghostsEmpty = wideStore = answerHeld = false;
        asked.clear();
    }

    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& r) override
    {
        const bool lose = request == loseAnswerAt && r.opcode != obex::OP_CONNECT && r.opcode != obex::OP_DISCONNECT;
        obex::ServerSession::Reply reply = Answer(r);
        if (lose) {
            faultMet = true;
            dropLink();
        }
        return reply;
    }
    obex::ServerSession::Reply Answer(const obex::ServerSession::Request& r)
    {
        obex::ServerSession::Reply reply;
        if (r.opcode == obex::OP_CONNECT || r.opcode == obex::OP_DISCONNECT)
            return reply;
        const obex::Header* nameHeader = obex::Find(r.headers, obex::HI_NAME);
        const std::u16string wide = nameHeader ? nameHeader->unicodeText() : std::u16string();
        const std::string name(wide.begin(), wide.end());
        asked.push_back(name);
        const int index = request++;
        if (index == holdAt && hold) {
            faultMet = true;
            hold();
            if (!answerHeld)
                return reply;
        }
        if (index == dropAt) {
            faultMet = true;
            dropLink();
            return reply;
        }
        if (index == failAt) {
            faultMet = true;
            reply.code = uint8_t(failWith | 0x80);
            return reply;
        }
        const std::string prefix = "telecom/pb/luid/";
        auto body = [&reply](const std::string& text) { reply.body.assign(text.begin(), text.end()); };
        auto refuse = [&reply](uint8_t code) { reply.code = uint8_t(code | 0x80); };
        if (r.opcode != obex::OP_GET && (r.opcode & 0x7F) != obex::OP_GET) {
            if (putsNotImplemented)
                return refuse(obex::RSP_NOT_IMPLEMENTED), reply;
            if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 4)
                return refuse(obex::RSP_BAD_REQUEST), reply;
            const std::string luid = name.substr(prefix.size(), name.size() - prefix.size() - 4);
            std::string stored = luid;
            if (!r.hasBody) {
                if (!Erase(luid))
                    return refuse(obex::RSP_NOT_FOUND), reply;
            } else {
                if (!luid.empty() && !objects.count(luid))
                    return refuse(obex::RSP_NOT_FOUND), reply;
                stored = Store(luid, std::string(r.body.begin(), r.body.end()));
            }
            const std::vector<uint8_t> params = ServerPutAnswer(stored, counter);
            reply.headers.push_back(obex::Header::ByteSeq(obex::HI_APP_PARAMS, params.data(), params.size()));
            return reply;
        }
        if (name == "telecom/devinfo.txt") {
            body("MANU:MODEL\r\nSN:" + sn + "\r\n");
        } else if (name == "telecom/pb/info.log") {
            body("Total-Records:" + std::to_string(objects.size()) + (noInfoDid ? std::string() : "\r\nDID:" + Did()) +
                 "\r\nSAT:CC\r\n");
        } else if (name == "telecom/pb/luid/cc.log") {
            body(std::to_string(counter) + "\r\n");
        } else if (name == "telecom/pb.vcf") {
            std::string all;
            for (const auto& object : objects) {
                std::string text = object.second;
                text.insert(text.rfind("END:VCARD"), "X-IRMC-LUID:" + object.first + "\r\n");
                all += text;
            }
            if (wideStore) {
                std::string utf16;
                for (char c : all)
                    utf16 += std::string(1, '\0') + c;
                all = utf16;
            }
            body(all);
        } else if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4 &&
                   name.compare(name.size() - 4, 4, ".log") == 0) {
            const int since = std::atoi(name.substr(prefix.size()).c_str());
            std::string text = Head();
            if (since < logStart) {
                text += "*\r\n";
            } else {
                for (const Line& line : log)
                    if (line.counter > since)
                        text += std::string(1, line.state) + ":" + std::to_string(line.counter) + "::" + line.luid + "\r\n";
            }
            body(text);
        } else if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4) {
            auto object = objects.find(name.substr(prefix.size(), name.size() - prefix.size() - 4));
            if (object != objects.end())
                body(object->second);
            else if (!ghostsEmpty)
                refuse(obex::RSP_NOT_FOUND);
        } else {
            refuse(obex::RSP_NOT_FOUND);
        }
        return reply;
    }
};

// The sessions against the model phone: the client's connections reach it, and a test makes
// edits on both sides as their users would.
class SyncModelTest : public IrmcClientTest {
protected:
    void SetUp() override
    {
        IrmcClientTest::SetUp();
        route = std::make_unique<ScriptedRoute>(model);
        model.dropLink = [this] { route->farEnd->close(); };
    }
    void TearDown() override
    {
        route.reset();
        IrmcClientTest::TearDown();
    }
    // One session; its outcome.
    int Session()
    {
        Sync();
        return sync_client_outcome();
    }
    std::string PcFind(const std::string& needle)
    {
        std::lock_guard<std::recursive_mutex> guard(pc.lock);
        for (const auto& item : pc.contacts().items)
            if (item.second.find(needle) != std::string::npos)
                return item.first;
        return std::string();
    }
    std::string Record() { return ReadAll(folder / "pc" / "irmc_client"); }
    // The phone book's counter and anchor in the saved record (none: 0 and empty).
    uint32_t Counter()
    {
        const std::string record = Record();
        return record.size() < 2912 ? 0 : bytes::ReadLE32(reinterpret_cast<const uint8_t*>(record.data()) + CLIENT_CHANGE_COUNTER);
    }
    std::string AnchorText()
    {
        const std::string record = Record();
        return record.size() < 2912 ? std::string()
                                    : ReadField(reinterpret_cast<const uint8_t*>(record.data()) + CLIENT_ANCHOR, ANCHOR_SIZE);
    }

    // The program starts again: the library's state is read from its files, and the PC store's
    // engine has forgotten what its session listed.
    void Restart()
    {
        TearDown();
        Pass() = ClientPass{};
        {
            std::lock_guard<std::recursive_mutex> guard(pc.lock);
            for (auto& store : pc.stores)
                store.second.listed.clear();
        }
        model.hold = nullptr;
        model.holdAt = -1;
        model.answerHeld = false;
        SetUp();
    }

    // A session during which the program ends: the phone holds the worker's request `at` until
    // the worker's stop is asked for, then its link goes; the library is stopped as the
    // program's end stops it (within its bound), and the program starts again. A session that
    // ends before that request is stopped after its end. Answered: the phone carries the
    // request out and answers it once the stop has begun (the session is aborting), and the
    // stop goes on once the worker has taken that answer.
    void SessionEndedByExit(int at, bool answered = false)
    {
        bool held = false;
        model.holdAt = at;
        model.answerHeld = answered;
        model.hold = [this, &held, answered] {
            {
                std::lock_guard<std::mutex> guard(g_lock);
                held = true;
            }
            g_changed.notify_all();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!(answered ? Ctx().aborting : Ctx().worker_stop[1]) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!answered)
                route->farEnd->close();
        };
        {
            std::lock_guard<std::mutex> guard(g_lock);
            events.clear();
        }
        ASSERT_EQ(1, sync_client_req());
        {
            std::unique_lock<std::mutex> guard(g_lock);
            ASSERT_TRUE(g_changed.wait_for(guard, std::chrono::seconds(30), [&] {
                return held || std::find(events.begin(), events.end(), int(SYNC_CLIENT_ENDED)) != events.end();
            }));
        }
        if (answered) {
            pc.onAbortFlag = [this](int value) {
                std::unique_lock<std::mutex> guard(g_lock);
                if (value == 1)
                    g_changed.wait_for(guard, std::chrono::seconds(30), [&] {
                        return std::find(events.begin(), events.end(), int(SYNC_ABORT_REQUESTED)) != events.end();
                    });
            };
        } else {
            sync_unregister_ClientHandler();
        }
        const auto start = std::chrono::steady_clock::now();
        deinit_profile(30000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
        pc.onAbortFlag = nullptr;
        Restart();
    }

    // A first session of "phone one"; then "pc one" and "pc two" are added on the PC, and the
    // next session's second put is refused (the change log, the first put; the second put).
    void TwoPcItemsAndTheSecondPutRefused()
    {
        model.Store("", Card("phone one"));
        ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        pc.Add(ITEM_CONTACTS, Card("pc one"));
        pc.Add(ITEM_CONTACTS, Card("pc two"));
        model.NextSession();
        model.failAt = 2;
    }

    // A first session of "phone one"; then "pc one" and "pc two" are added on the PC and "phone
    // two" on the phone: the next session reads the change log and the logged object before its
    // two puts.
    void TwoPcItemsBesideANewPhoneItem()
    {
        model.Store("", Card("phone one"));
        ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        pc.Add(ITEM_CONTACTS, Card("pc one"));
        pc.Add(ITEM_CONTACTS, Card("pc two"));
        model.Store("", Card("phone two"));
        model.NextSession();
    }

    // Empty stores and a phone never seen, as at the test's start.
    void StartOver()
    {
        TearDown();
        {
            std::lock_guard<std::recursive_mutex> guard(pc.lock);
            pc.stores.clear();
        }
        model = ModelPhone();
        std::filesystem::remove(TableFile());
        std::filesystem::remove(folder / "pc" / "irmc_client");
        SetUp();
    }

    ModelPhone model;
    std::unique_ptr<ScriptedRoute> route;
};

// A put the phone does not implement (0x51) skips the rest of the type: the pairs of what the
// pass wrote are saved to that type's table all the same, so the next session neither loses
// nor doubles them (they were lost, or written over the next type's table).
TEST_F(SyncModelTest, NotImplementedOnAPutKeepsThePassesPairs)
{
    model.Store("", Card("one v1"));
    ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    model.Store("", Card("two v1"));
    pc.Add(ITEM_CONTACTS, Card("three v1"));
    model.NextSession();
    model.putsNotImplemented = true;
    Session();
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "N:two v1"));
    EXPECT_EQ(0, model.Count("N:three"));
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    for (const char* name : {"N:one v1", "N:two v1", "N:three v1"}) {
        EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
        EXPECT_EQ(1, model.Count(name)) << name;
    }
}

// A phone's item the PC's store refuses keeps the phone's counter, never the PC's anchor: the
// PC's changes that went out are not listed again to win over the phone's later edits.
TEST_F(SyncModelTest, ARefusedItemKeepsTheCounterButMovesTheAnchor)
{
    model.Store("", Card("one v1"));
    Session();
    const uint32_t counter = Counter();
    ASSERT_FALSE(AnchorText().empty());
    // an anchor no pass of today takes
    const std::string anchor = "20000101T000000Z";
    std::string record = Record();
    std::memcpy(&record[CLIENT_ANCHOR], anchor.c_str(), anchor.size() + 1);
    std::ofstream(folder / "pc" / "irmc_client", std::ios::binary) << record;
    model.Store("", Card("two v1"));
    pc.Add(ITEM_CONTACTS, Card("three v1"));
    pc.refusedWrites = 1;
    model.NextSession();
    Session();
    EXPECT_EQ(counter, Counter());
    EXPECT_NE(anchor, AnchorText());
    EXPECT_EQ(1, model.Count("N:three v1"));
    EXPECT_EQ(1, sync_client_refused());
    model.NextSession();
    Session();
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "N:two v1"));
}

// A LUID table or device records that are there but cannot be read refuse the session: taken
// as empty, every object of the phone would come in again, doubled, and be saved over them. A
// table damaged part-way is no more readable than one that cannot be opened: read up to the bad
// line and saved at the pass's end, it would lose every pair after that line for good.
TEST_F(SyncModelTest, FilesThatCannotBeReadRefuseTheSession)
{
    model.Store("", Card("one v1"));
    model.Store("", Card("two v1"));
    Session();
    ASSERT_EQ(2u, pc.contacts().items.size());
    model.Store(model.Find("N:one"), Card("one v2"));
    model.Store(model.Find("N:two"), Card("two v2"));
    // the first pair, a "luid=" line without its "uid=", then the second pair
    const auto damageTable = [](const std::string& table) {
        const size_t second = table.find("\nuid=");
        const std::string lineEnd = table.find("\r\n") == std::string::npos ? "\n" : "\r\n";
        if (second == std::string::npos)
            return std::string();
        return table.substr(0, second + 1) + "luid=L9" + lineEnd + table.substr(second + 1);
    };
    const std::filesystem::path table = TableFile();
    const std::filesystem::path record = folder / "pc" / "irmc_client";
    struct Case {
        const char* name;
        std::filesystem::path file;
        bool damaged; // else a folder takes the file's place
    } cases[] = {{"the table cannot be opened", table, false},
                 {"the records cannot be opened", record, false},
                 {"the table is damaged part-way", table, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kept = ReadAll(c.file);
        std::filesystem::remove(c.file);
        std::string damaged;
        if (c.damaged) {
            damaged = damageTable(kept);
            ASSERT_FALSE(damaged.empty());
            std::ofstream(c.file, std::ios::binary) << damaged;
        } else {
            std::filesystem::create_directory(c.file);
        }
        model.NextSession();
        EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
        EXPECT_EQ(2u, pc.contacts().items.size());
        EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "N:one v1"));
        if (c.damaged)
            EXPECT_EQ(damaged, ReadAll(c.file)); // left as it is, to be mended by hand
        std::filesystem::remove(c.file);
        std::ofstream(c.file, std::ios::binary) << kept;
    }
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ASSERT_EQ(2u, pc.contacts().items.size());
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "N:one v2"));
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "N:two v2"));
}

// A pass that ended after a PC addition was put, before the PC's snapshot moved: the addition
// the phone received is not listed again, and its edit made since goes to its LUID as a
// modification.
TEST_F(SyncModelTest, AnAdditionPutByAnInterruptedPassGoesAgainWithItsLaterEdit)
{
    Session();
    const std::string first = pc.Add(ITEM_CONTACTS, Card("first v1"));
    pc.Add(ITEM_CONTACTS, Card("second v1"));
    model.NextSession();
    model.failAt = 2; // the change log, the first put, then the second put fails
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    ASSERT_TRUE(model.faultMet);
    ASSERT_EQ(1, model.Count("N:first v1"));
    pc.Modify(ITEM_CONTACTS, first, Card("first v2"));
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    EXPECT_EQ(1, model.Count("N:first"));
    EXPECT_EQ(1, model.Count("N:first v2"));
    EXPECT_EQ(1, model.Count("N:second v1"));
}

// A logged object the phone no longer has (answered Not Found, or nothing) drops that one
// change; the others go in, the counter moves and the next session does not stop there. An
// object changed and then deleted is asked for no more: its log says it is gone.
TEST_F(SyncModelTest, ALoggedObjectThePhoneLacksDropsThatChangeAlone)
{
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "not found");
        model.Store("", Card(std::string("kept ") + (empty ? "e" : "n")));
        const std::string gone = model.Store("", Card(std::string("gone ") + (empty ? "e" : "n")));
        model.NextSession();
        Session();
        model.Store(gone, Card("gone changed"));
        model.Erase(gone);
        model.GhostLine();
        model.Store(model.Find("N:kept"), Card(std::string("kept v2 ") + (empty ? "e" : "n")));
        model.NextSession();
        model.ghostsEmpty = empty;
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        EXPECT_EQ(model.asked.end(), std::find(model.asked.begin(), model.asked.end(), "telecom/pb/luid/" + gone + ".vcf"));
        EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, std::string("N:kept v2 ") + (empty ? "e" : "n")));
        EXPECT_EQ(0, pc.Count(ITEM_CONTACTS, "N:gone"));
        EXPECT_EQ(uint32_t(model.counter), Counter());
        model.NextSession();
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        EXPECT_EQ(1u, model.asked.size()); // the change log alone
        pc.contacts();
        std::lock_guard<std::recursive_mutex> guard(pc.lock);
        pc.contacts().items.clear();
        pc.contacts().pending.clear();
        model.objects.clear();
        model.Replace();
        std::filesystem::remove(TableFile());
        std::filesystem::remove(folder / "pc" / "irmc_client");
    }
}

// A phone whose database was replaced (a new DID) has new LUIDs: the old pairs and anchor are
// dropped, so the PC's items go back to it, once each, and no PC item is taken for a new one.
// A reset log of the same database keeps the pairs: nothing is doubled.
TEST_F(SyncModelTest, ANewDatabaseDropsThePairsAResetLogKeepsThem)
{
    model.Store("", Card("one v1"));
    pc.Add(ITEM_CONTACTS, Card("two v1"));
    Session();
    ASSERT_EQ(1, model.Count("N:two v1"));
    model.logStart = model.counter + 1; // the same database, its log begun again
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    EXPECT_EQ(2u, pc.contacts().items.size());
    EXPECT_EQ(2u, model.objects.size());

    model.Replace();
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    for (const char* name : {"N:one v1", "N:two v1"}) {
        EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
        EXPECT_EQ(1, model.Count(name)) << name;
    }
    model.NextSession();
    Session();
    EXPECT_EQ(2u, pc.contacts().items.size());
    EXPECT_EQ(2u, model.objects.size());
}

// A whole store the client cannot read is a failure, never an empty phone: nothing of the
// pass moves, and the next session reads it again.
TEST_F(SyncModelTest, AWholeStoreThatCannotBeReadIsAFailure)
{
    model.Store("", Card("one v1"));
    model.wideStore = true;
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    EXPECT_TRUE(AnchorText().empty());
    EXPECT_TRUE(pc.contacts().items.empty());
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "N:one v1"));
}

// However a session ends, its outcome says it: completed, failed (a refusal, the link gone),
// or cancelled by the user.
TEST_F(SyncModelTest, TheSessionsEndSaysHowItEnded)
{
    model.Store("", Card("one v1"));
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    model.Store("", Card("two v1"));
    for (int road = 0; road < 3; ++road) {
        model.NextSession();
        if (road == 0)
            model.failAt = 1;
        else if (road == 1)
            model.dropAt = 1;
        else
            pc.duringWrite = [] { set_cancel_flag(); };
        EXPECT_EQ(road == 2 ? SYNC_OUTCOME_CANCELLED : SYNC_OUTCOME_FAILED, Session()) << road;
        pc.duringWrite = nullptr;
    }
}

// A pass that ended while it put the PC's changes: what the phone received is not listed again,
// so the phone's later edit of it wins at the next session (it was put again over it). A first
// pass lists the whole PC store (it has no anchor yet): the same holds for it.
TEST_F(SyncModelTest, APassInterruptedDuringItsPutsDoesNotPutAgainWhatThePhoneHas)
{
    for (bool first : {false, true}) {
        SCOPED_TRACE(first ? "a first pass" : "a later pass");
        if (!first) {
            Session();
            model.NextSession();
        }
        pc.Add(ITEM_CONTACTS, Card("first v1"));
        pc.Add(ITEM_CONTACTS, Card("second v1"));
        // the change log (and for a new phone the device information, the information log,
        // the counter and the whole store), the first put; the second put fails
        model.failAt = first ? 6 : 2;
        EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
        ASSERT_TRUE(model.faultMet);
        ASSERT_EQ(1, model.Count("N:first v1"));
        model.Store(model.Find("N:first v1"), Card("first phone v2"));
        model.NextSession();
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        for (const char* name : {"N:first phone v2", "N:second v1"}) {
            EXPECT_EQ(1, model.Count(name)) << name;
            EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
        }
        EXPECT_EQ(2u, model.objects.size());
        EXPECT_EQ(2u, pc.contacts().items.size());
        StartOver(); // the next row meets a phone never seen, with empty stores
    }
}

// Each item the phone received is noted as its put is answered, with no store opened for it
// (a store opened per put started Outlook or read the calendar file whole each time): a pass of
// forty puts opens the store as often as a pass of one.
TEST_F(SyncModelTest, DeliveredMarksOpenNoStorePerItem)
{
    ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    auto opensOfAPassWith = [&](int items) {
        for (int i = 0; i < items; ++i)
            pc.Add(ITEM_CONTACTS, Card("of " + std::to_string(items) + " no " + std::to_string(i)));
        model.NextSession();
        const int opens = pc.opens, delivered = pc.delivered;
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        EXPECT_EQ(items, pc.delivered - delivered);
        return pc.opens - opens;
    };
    const int ofOne = opensOfAPassWith(1);
    EXPECT_EQ(ofOne, opensOfAPassWith(40));
    EXPECT_EQ(41u, model.objects.size());
}

// A PC change put to a LUID the phone no longer holds (Not Found; its deletion never reached
// the PC) is not taken as delivered: the dead pair goes and the item goes to the phone as new,
// and its later edits follow it there.
TEST_F(SyncModelTest, APairedObjectThePhoneNoLongerHoldsGoesAgainAsNew)
{
    const std::string id = pc.Add(ITEM_CONTACTS, Card("x v1"));
    ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ASSERT_EQ(1, model.Count("N:x v1"));
    model.objects.erase(model.Find("N:x v1")); // gone, its deletion not logged
    for (const char* version : {"x v2", "x v3"}) {
        SCOPED_TRACE(version);
        pc.Modify(ITEM_CONTACTS, id, Card(version));
        model.NextSession();
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        EXPECT_EQ(1, model.Count(std::string("N:") + version));
        EXPECT_EQ(1u, model.objects.size());
        EXPECT_EQ(1u, pc.contacts().items.size());
    }
}

// A PC addition the phone stored, whose answer the link lost: the next session finds it on
// the phone as a new object of the same text and pairs the two; neither side adds it again.
TEST_F(SyncModelTest, APutWhoseAnswerWasLostIsNotAddedAgain)
{
    ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    pc.Add(ITEM_CONTACTS, Card("lost v1"));
    model.NextSession();
    model.loseAnswerAt = 1; // the change log, then the put
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    ASSERT_TRUE(model.faultMet);
    ASSERT_EQ(1, model.Count("N:lost v1"));
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    EXPECT_EQ(1u, model.objects.size());
    EXPECT_EQ(1u, pc.contacts().items.size());
    // paired: the PC's next edit reaches that object
    pc.Modify(ITEM_CONTACTS, PcFind("N:lost"), Card("lost v2"));
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    EXPECT_EQ(1, model.Count("N:lost v2"));
    EXPECT_EQ(1u, model.objects.size());
}

// A PC store that cannot be opened is no empty store, and a time stamp that failed is no time
// stamp: the session fails, the anchor stays, and the PC's change goes at the next session.
TEST_F(SyncModelTest, AStoreThatCannotBeOpenedOrStampedMovesNothing)
{
    for (bool stamp : {false, true}) {
        SCOPED_TRACE(stamp ? "a time stamp that failed" : "a store that cannot be opened");
        model.NextSession();
        ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        const std::string anchor = AnchorText();
        const std::string name = stamp ? "stamped" : "opened";
        pc.Add(ITEM_CONTACTS, Card(name));
        model.NextSession();
        if (stamp)
            pc.failedStamps = 1;
        else
            pc.failedOpens = 1;
        EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
        EXPECT_EQ(anchor, AnchorText());
        pc.failedStamps = pc.failedOpens = 0;
        model.NextSession();
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        EXPECT_EQ(1, model.Count("N:" + name));
    }
}

// A phone whose information log names no DID keeps the DID of its change log's head: the next
// session reads its change log (a deletion reaches the PC), not the whole store as a new
// database's.
TEST_F(SyncModelTest, APhoneWithoutADidInItsInformationLogKeepsItsChangeLogs)
{
    model.noInfoDid = true;
    model.Store("", Card("one v1"));
    model.Store("", Card("two v1"));
    ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ASSERT_EQ(2u, pc.contacts().items.size());
    model.Erase(model.Find("N:one"));
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    EXPECT_EQ(model.asked.end(), std::find(model.asked.begin(), model.asked.end(), "telecom/pb.vcf"));
    EXPECT_EQ(0, pc.Count(ITEM_CONTACTS, "N:one"));
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "N:two v1"));
}

// The program ends (Exit) while the worker is busy in a pass (here inside a put, which the
// in-process phone answers on the worker's thread); the link goes after the stop was asked for,
// so its end is still queued when the worker next looks: the worker's stop runs it and saves the
// pass's pairs and what it completed. After a restart, which reads every state from its files,
// nothing is doubled on either side.
// A put the phone stores and answers as the stop begins (its answer, the new LUID and counter
// included, still queued) keeps its pair and delivered mark: the counter moved past it, so the
// phone would never log it again, and the PC would put it a second time.
TEST_F(SyncModelTest, ExitDuringAPassKeepsItsPairs)
{
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "the held put answered" : "the held put unanswered");
        ASSERT_NO_FATAL_FAILURE(TwoPcItemsBesideANewPhoneItem());
        // the change log, the logged object, the first put; the second put waits for the stop
        SessionEndedByExit(3, answered);
        ASSERT_TRUE(model.faultMet);
        EXPECT_EQ(answered ? 1 : 0, model.Count("N:pc two"));
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        for (const char* name : {"N:phone one", "N:phone two", "N:pc one", "N:pc two"}) {
            EXPECT_EQ(1, model.Count(name)) << name;
            EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
        }
        StartOver();
    }
}

// What the phone received is noted delivered only with its pair: a pass whose table cannot be
// written (and whose program then ends, the pairs lost with it) leaves the PC's item listed, so
// the phone's copy, logged as new next time, is paired with it and not written to the PC again.
TEST_F(SyncModelTest, AnItemIsNotedDeliveredOnlyOnceItsPairIsSaved)
{
    model.Store("", Card("phone one"));
    ASSERT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    const std::string table = ReadAll(TableFile());
    ASSERT_FALSE(table.empty());
    pc.Add(ITEM_CONTACTS, Card("pc one"));
    model.NextSession();
    // the change log, then the put: as the phone takes it, a folder takes the table's place
    model.holdAt = 1;
    model.answerHeld = true;
    model.hold = [&] {
        std::filesystem::remove(TableFile());
        std::filesystem::create_directory(TableFile());
    };
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    ASSERT_TRUE(model.faultMet);
    ASSERT_EQ(1, model.Count("N:pc one"));
    Restart();
    std::filesystem::remove(TableFile());
    std::ofstream(TableFile(), std::ios::binary) << table;
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    for (const char* name : {"N:phone one", "N:pc one"}) {
        EXPECT_EQ(1, model.Count(name)) << name;
        EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
    }
}

// What an interrupted pass put to the phone's old database is not on its new one: after the
// database was replaced, it goes again with the rest.
TEST_F(SyncModelTest, WhatAnInterruptedPassDeliveredGoesToANewDatabase)
{
    ASSERT_NO_FATAL_FAILURE(TwoPcItemsAndTheSecondPutRefused());
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    ASSERT_TRUE(model.faultMet);
    ASSERT_EQ(1, model.Count("N:pc one"));
    model.Replace();
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    for (const char* name : {"N:phone one", "N:pc one", "N:pc two"}) {
        EXPECT_EQ(1, model.Count(name)) << name;
        EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
    }
}

// The first pass after the phone's database was replaced may be cut short once it listed (its
// record then holds the new DID), and the program may start again; or the PC's store may fail
// to forget what the old database held, which ends that pass before its record names the new
// DID, so the next pass forgets it then. Either way what an interrupted pass gave the old
// database, put to it or written from it, still goes to the new one.
TEST_F(SyncModelTest, WhatTheOldDatabaseHeldGoesToTheNewOneThoughItsFirstPassIsCutShort)
{
    const struct {
        const char* what;
        int failedForgets;
        bool restart;
    } kRows[] = {
        {"cut short after its listing, then a restart", 0, true},
        {"its store cannot forget the old database", 1, false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(TwoPcItemsBesideANewPhoneItem());
        model.failAt = 3; // the change log, the logged object, the first put; the second put fails
        EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
        ASSERT_TRUE(model.faultMet);
        ASSERT_EQ(1, model.Count("N:pc one"));
        ASSERT_EQ(1, pc.Count(ITEM_CONTACTS, "N:phone two"));
        model.Replace();
        model.NextSession();
        pc.failedForgets = row.failedForgets;
        model.failAt = 4; // the change log, the information log, the counter, the whole store; the first put
        EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
        // a store that cannot forget ends the pass before any put
        EXPECT_EQ(row.failedForgets == 0, model.faultMet);
        EXPECT_EQ(0, pc.failedForgets);
        ASSERT_EQ(0u, model.objects.size());
        if (row.restart)
            Restart();
        model.NextSession();
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        for (const char* name : {"N:phone one", "N:phone two", "N:pc one", "N:pc two"}) {
            EXPECT_EQ(1, model.Count(name)) << name;
            EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
        }
        StartOver();
    }
}

// What the phone received is committed with the pass's pairs: when the table cannot be written
// as the pass ends, or the mark itself cannot, the marks wait and are written at the next try,
// so the item is not put again over the phone's later edit of it.
TEST_F(SyncModelTest, MarksThatCouldNotBeWrittenWaitForTheNextCommit)
{
    for (bool markFails : {false, true}) {
        SCOPED_TRACE(markFails ? "the mark failed" : "the table failed");
        ASSERT_NO_FATAL_FAILURE(TwoPcItemsAndTheSecondPutRefused());
        if (markFails) {
            pc.failedMarks = 1;
        } else {
            // as the phone takes the first put, a folder takes the table's place
            model.holdAt = 1;
            model.answerHeld = true;
            model.hold = [&] {
                std::filesystem::remove(TableFile());
                std::filesystem::create_directory(TableFile());
            };
        }
        EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
        ASSERT_TRUE(model.faultMet);
        ASSERT_EQ(1, model.Count("N:pc one"));
        if (!markFails)
            std::filesystem::remove(TableFile()); // the folder gone: the pairs held are written whole
        model.hold = nullptr;
        // the phone's user edits what it received
        model.Store(model.Find("N:pc one"), Card("pc one edited"));
        model.NextSession();
        EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
        for (const char* name : {"N:pc one edited", "N:pc two", "N:phone one"}) {
            EXPECT_EQ(1, model.Count(name)) << name;
            EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
        }
        EXPECT_EQ(1, model.Count("N:pc one"));
        StartOver();
    }
}

// A pass whose table cannot be written leaves its marks held; the program then runs on.
class HeldMarksTest : public SyncModelTest {
protected:
    // "pc one" put, then the table turned into a folder and the second put refused: the pass
    // ends with its pairs loaded and its mark held.
    void PassWithItsMarksHeld()
    {
        ASSERT_NO_FATAL_FAILURE(TwoPcItemsAndTheSecondPutRefused());
        model.holdAt = 1;
        model.answerHeld = true;
        model.hold = [this] {
            std::filesystem::remove(TableFile());
            std::filesystem::create_directory(TableFile());
        };
        EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
        ASSERT_TRUE(model.faultMet);
        ASSERT_EQ(1, model.Count("N:pc one"));
    }
    // The next session's request `at` removes the folder: the table can be written from then on.
    void TableWritableFrom(int at)
    {
        model.NextSession();
        model.holdAt = at;
        model.answerHeld = true;
        model.hold = [this] { std::filesystem::remove(TableFile()); };
    }
    void ExpectOnBothSides(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            EXPECT_EQ(1, model.Count(name)) << name;
            EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, name)) << name;
        }
    }
};

// Marks held from a pass on the phone's old database never keep their items from the new one:
// the first pass on the new database goes no further while the table cannot be written, and
// once it can, the marks written then are forgotten with the old database, so what the old one
// received goes to the new one though that pass is cut short.
TEST_F(HeldMarksTest, MarksHeldForAReplacedDatabaseAreNotWritten)
{
    PassWithItsMarksHeld();
    model.Replace();
    model.NextSession(); // the table still a folder
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    EXPECT_EQ(0u, model.objects.size());
    // the change log, the information log, the counter, the whole store; the first put fails
    TableWritableFrom(3);
    model.failAt = 4;
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    ASSERT_TRUE(model.faultMet);
    model.hold = nullptr;
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ExpectOnBothSides({"N:phone one", "N:pc one", "N:pc two"});
}

// Marks of two passes of one type are all written, the first pass's before the second lists
// (the table writable from the second's start) and its listing taken back only after them:
// taken back between them, the second were refused and later given up, and the item put again
// over the phone's edit of it.
TEST_F(HeldMarksTest, MarksOfTwoPassesOfOneTypeAreAllWritten)
{
    PassWithItsMarksHeld();
    pc.Add(ITEM_CONTACTS, Card("pc three"));
    TableWritableFrom(0);
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ASSERT_TRUE(model.faultMet);
    model.hold = nullptr;
    model.Store(model.Find("N:pc three"), Card("pc three edited"));
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ExpectOnBothSides({"N:phone one", "N:pc one", "N:pc two", "N:pc three edited"});
}

// A pass whose table still cannot be written while its earlier marks are held lists nothing:
// without those marks the listing would give again what the phone received, and put it over
// the phone's edit of it. Once the table can be written, the edit reaches the PC.
TEST_F(HeldMarksTest, APassWhoseMarksAreStillHeldListsNothing)
{
    PassWithItsMarksHeld();
    model.Store(model.Find("N:pc one"), Card("pc one edited"));
    model.NextSession(); // the table is still a folder throughout
    EXPECT_EQ(SYNC_OUTCOME_FAILED, Session());
    EXPECT_EQ(1, model.Count("N:pc one edited"));
    std::filesystem::remove(TableFile());
    model.hold = nullptr;
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ExpectOnBothSides({"N:phone one", "N:pc one edited", "N:pc two"});
    EXPECT_EQ(0, model.Count("N:pc one\r\n"));
}

// A listing owed back once its pass's held marks are written is taken back from the store it
// came from, though they are written as another phone's pass starts: taken back from that
// phone's store, the first phone's listing stayed, and what it listed and the phone never
// received was taken for sent by its next time stamp.
TEST_F(HeldMarksTest, AListingIsTakenBackFromTheStoreItCameFrom)
{
    PassWithItsMarksHeld();
    const std::string first = pc.engineFolder;
    std::filesystem::remove(TableFile());
    pc.takenBack.clear();
    const uint8_t other[6] = {2, 0, 0, 0, 0, 0};
    set_remote_addr(other);
    model.hold = nullptr;
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    set_remote_addr(kAddress);
    EXPECT_NE(first, pc.engineFolder);
    EXPECT_EQ(std::vector<std::string>{first}, pc.takenBack);
}

// The program ends while a phone's session holds the PC's stores, pairs still loaded and marks
// held from a client pass: the phone's session is ended first, then both are committed together
// (the pairs on file without their marks put the item again over the phone's later edit).
TEST_F(HeldMarksTest, AtTheExitPairsAreCommittedWithTheirMarks)
{
    PassWithItsMarksHeld();
    std::filesystem::remove(TableFile());
    Ctx().session_owner = SIDE_SERVER; // a phone connected, as its transport's arrival claims it
    deinit_profile(30000);
    Restart();
    model.Store(model.Find("N:pc one"), Card("pc one edited"));
    model.NextSession();
    EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session());
    ExpectOnBothSides({"N:phone one", "N:pc one edited", "N:pc two"});
}

// The model: seeded sequences of edits on both sides (either side edits or deletes any item it
// holds), each followed by a session that meets a fault (a refusal or the link gone at any
// request, puts not implemented, an item the PC's store refuses, a logged object the phone
// lacks, a table that cannot be written, a new database, the program's exit in the middle of a
// pass), maybe a restart, more edits, and then a clean session. The phone may name no DID in its
// information log. After each session no item is doubled on either side, and after the clean
// one both sides hold the same items: an item changed on one side since they last agreed as
// that side has it, one changed on both as the conflict rule says (the PC's, unless one side
// deleted it).
TEST_F(SyncModelTest, SeededEditsAndFaultsConverge)
{
    const char* seeds = std::getenv("SYNC_MODEL_SEEDS");
    const int count = seeds ? std::atoi(seeds) : 6;
    const bool trace = std::getenv("SYNC_MODEL_TRACE") != nullptr;
    const char* only = std::getenv("SYNC_MODEL_SEED"); // that seed alone
    for (int seed = only ? std::atoi(only) : 1; seed <= (only ? std::atoi(only) : count); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng{uint32_t(seed)};
        auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
        model.noInfoDid = seed % 2 == 0;
        int nextItem = 1;
        std::map<int, int> nextVersion;
        auto token = [](int item) { return "N:item" + std::to_string(item) + " v"; };
        auto card = [](int item, int version) { return Card("item" + std::to_string(item) + " v" + std::to_string(version)); };
        // each side's items by version, as its store holds them; a doubled item fails
        auto versions = [&](bool phone) {
            std::map<int, int> out;
            std::vector<std::string> texts;
            if (phone) {
                for (const auto& object : model.objects)
                    texts.push_back(object.second);
            } else {
                std::lock_guard<std::recursive_mutex> guard(pc.lock);
                for (const auto& item : pc.contacts().items)
                    texts.push_back(item.second);
            }
            for (const std::string& text : texts) {
                const size_t at = text.find("N:item");
                if (at == std::string::npos)
                    continue;
                const int item = std::atoi(text.c_str() + at + 6);
                const int version = std::atoi(text.c_str() + text.find(" v", at) + 2);
                EXPECT_EQ(0u, out.count(item)) << (phone ? "phone" : "PC") << " doubles item " << item;
                out[item] = version;
            }
            return out;
        };
        // the sides' changes since they last agreed on an item
        std::set<int> dirtyPc, dirtyPhone;
        // after a session: an item both sides hold alike (or neither holds) is settled
        auto settle = [&] {
            const std::map<int, int> onPc = versions(false), onPhone = versions(true);
            for (int item = 1; item < nextItem; ++item) {
                auto a = onPc.find(item), b = onPhone.find(item);
                const int pcVersion = a == onPc.end() ? 0 : a->second;
                const int phoneVersion = b == onPhone.end() ? 0 : b->second;
                if (pcVersion == phoneVersion) {
                    dirtyPc.erase(item);
                    dirtyPhone.erase(item);
                }
            }
        };
        auto edits = [&] {
            for (int n = 1 + pick(3); n > 0; --n) {
                const bool phone = pick(2) == 1;
                std::vector<int> held;
                for (const auto& item : versions(phone))
                    held.push_back(item.first);
                const int op = held.empty() ? 0 : pick(3);
                const int item = op == 0 ? nextItem++ : held[size_t(pick(int(held.size())))];
                (phone ? dirtyPhone : dirtyPc).insert(item);
                if (trace)
                    std::printf("edit: %s op %d item %d\n", phone ? "phone" : "PC", op, item);
                if (op == 2) {
                    if (phone)
                        model.Erase(model.Find(token(item)));
                    else
                        pc.Remove(ITEM_CONTACTS, PcFind(token(item)));
                    continue;
                }
                const int version = ++nextVersion[item];
                if (phone)
                    model.Store(op == 0 ? std::string() : model.Find(token(item)), card(item, version));
                else if (op == 0)
                    pc.Add(ITEM_CONTACTS, card(item, version));
                else
                    pc.Modify(ITEM_CONTACTS, PcFind(token(item)), card(item, version));
            }
        };
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            edits();
            model.NextSession();
            const int fault = pick(9);
            std::string blockedTable;
            switch (fault) {
            case 0:
                model.failAt = pick(8);
                break;
            case 1:
                model.dropAt = pick(8);
                break;
            case 2:
                model.putsNotImplemented = true;
                break;
            case 3:
                pc.refusedWrites = 1;
                break;
            case 4:
                model.GhostLine();
                break;
            case 5:
                // once the table is read, a folder takes its file's place
                pc.duringWrite = [&] {
                    if (!blockedTable.empty() || !std::filesystem::is_regular_file(TableFile()))
                        return;
                    blockedTable = ReadAll(TableFile()) + " ";
                    std::filesystem::remove(TableFile());
                    std::filesystem::create_directory(TableFile());
                };
                break;
            case 6: {
                // the phone's user puts in a new database: what it held is gone, and every item
                // goes back to it as the PC has it
                model.Replace();
                dirtyPhone.clear();
                for (int item = 1; item < nextItem; ++item)
                    dirtyPc.insert(item);
                break;
            }
            default:
                break;
            }
            int outcome = SYNC_OUTCOME_FAILED;
            if (fault == 7) {
                SessionEndedByExit(pick(8));
            } else {
                outcome = Session();
                if ((fault == 0 || fault == 1) && model.faultMet)
                    EXPECT_EQ(SYNC_OUTCOME_FAILED, outcome) << "fault " << fault;
            }
            if (trace)
                std::printf("fault %d: outcome %d, PC %d items, phone %d\n", fault, outcome, int(versions(false).size()),
                            int(versions(true).size()));
            pc.duringWrite = nullptr;
            pc.refusedWrites = 0;
            if (!blockedTable.empty()) {
                std::filesystem::remove(TableFile());
                std::ofstream(TableFile(), std::ios::binary) << blockedTable.substr(0, blockedTable.size() - 1);
            }
            settle();
            // (7: the exit, which restarts; 8: a restart)
            if (fault == 8 || pick(4) == 0)
                Restart();
            // edits after the fault, before the clean session
            if (pick(2))
                edits();
            const std::map<int, int> pcBefore = versions(false), phoneBefore = versions(true);
            model.NextSession();
            EXPECT_EQ(SYNC_OUTCOME_COMPLETED, Session()) << "after fault " << fault;
            const std::map<int, int> onPc = versions(false), onPhone = versions(true);
            for (int item = 1; item < nextItem; ++item) {
                auto at = [item](const std::map<int, int>& side) {
                    auto it = side.find(item);
                    return it == side.end() ? 0 : it->second;
                };
                int want = at(pcBefore);
                if (dirtyPhone.count(item) && !dirtyPc.count(item))
                    want = at(phoneBefore);
                else if (dirtyPhone.count(item) && dirtyPc.count(item) && !at(phoneBefore))
                    want = 0;
                EXPECT_EQ(want, at(onPc)) << "PC, item " << item << " after fault " << fault;
                EXPECT_EQ(want, at(onPhone)) << "phone, item " << item << " after fault " << fault;
            }
            dirtyPc.clear();
            dirtyPhone.clear();
            if (::testing::Test::HasFailure())
                return;
        }
        StartOver(); // the next seed too
    }
}

#ifdef _WIN32
// The default world's phone, served by BtStackService.exe in another process and reached over
// the stack stand-in's RFCOMM channel that its SDP record names.
TEST_F(IrmcClientTest, SyncWithTheDefaultPhoneThroughBtStackService)
{
    const std::filesystem::path world = folder / "world";
    ASSERT_FALSE(testing_support::CopyDefaultWorld(world).empty());
    testing_support::StackServiceProcess service(L"irmc", L"--scenario \"" + (world / "default.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    goep::SetRoute(nullptr);
    const uint8_t phoneAddress[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    set_remote_addr(phoneAddress);

    EXPECT_EQ((std::vector<int>{SYNC_CLIENT_STARTED, 5, 5, 5, 5, 5, SYNC_READING_PIM, SYNC_WRITING_PIM, SYNC_CLIENT_ENDED}),
              Sync());
    EXPECT_EQ(2u, pc.contacts().items.size()); // the phone's two cards
    std::string table = ReadAll(folder / "pc" / "0171da7d1a00pbOL.table");
    table.erase(std::remove(table.begin(), table.end(), '\r'), table.end());
    EXPECT_EQ("uid=pc-1\nluid=P1\nuid=pc-2\nluid=P2\n", table);

    pc.Add(ITEM_CONTACTS, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Added\r\nEND:VCARD\r\n");
    std::vector<int> second = Sync();
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(SYNC_PUSHED_PHONEBOOK, second[second.size() - 2]);
    EXPECT_NE(std::string::npos, ReadAll(world / "phone-irmc" / "pb" / "S1.vcf").find("N:Added"));
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}
#endif

} // namespace

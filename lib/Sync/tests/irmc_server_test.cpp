// The synchronisation library's server answering a phone that synchronises with the PC: the
// phone is an OBEX client on one end of an in-process pair whose other end the GOEP code's
// server serves. The PC's stores are the in-memory fake behind the PimLink table.

#include "sync/sync_api.h"

#include "device_records.h"
#include "fake_pim.h"
#include "goep_standin.h"
#include "irmc_texts.h"
#include "pim_api.h"
#include "server_session.h"
#include "sync_context.h"

#include "memory_store.h"
#include "session_tables.h"
#include "pimlink/pimlink_exports.h"
#include "seams/clock.h"

#include "obex/obex_server.h"
#include "testing/obex_caller.h"
#include "testing/temp_folder.h"
#include "whole_file.h"
#ifdef _WIN32
#include "obex/rfcomm_link.h"
#include "testing/dll_export.h"
#include "testing/stack_service.h"

#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

namespace irmc_server_test {

using namespace irmc;
using irmc::testing::FakePim;
using testing_support::ObexCaller;

const uint8_t kTarget[] = {'I', 'R', 'M', 'C', '-', 'S', 'Y', 'N', 'C'};
const std::string kCard = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:";
std::string Card(const std::string& name) { return kCard + name + "\r\nEND:VCARD\r\n"; }

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<int> g_events;
int g_holdOn = 0;       // the handler holds its worker at this event until released
bool g_release = false;

obex::Bytes Params(const std::string& counter)
{
    obex::Bytes value{0x11, uint8_t(counter.size())};
    value.insert(value.end(), counter.begin(), counter.end());
    return value;
}

class IrmcServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "pc");
        pc.templatePath = (folder / "pc").string();
        irmc::testing::UseFakePim(pc);
        // as a new process: no earlier test's phone is owed an answer
        ServerState().answers_lost.clear();
        ServerState().answer_unconfirmed.reset();
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_events.clear();
        }
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_holdOn = 0;
            g_release = false;
        }
        sync_register_ClientHandler([](int event, const void*) {
            std::unique_lock<std::mutex> guard(g_lock);
            g_events.push_back(event);
            g_changed.notify_all();
            if (event == g_holdOn)
                g_changed.wait_for(guard, std::chrono::seconds(30), [] { return g_release; });
        });
        init_profile();
        ASSERT_EQ(GOEP_OK, sync_register_client()); // the buffers both roles use
        ASSERT_EQ(GOEP_OK, sync_server_resp());
    }
    void TearDown() override
    {
        phone.reset();
        WaitForEvent(SYNC_SERVER_ENDED, sessions);
        sync_deregister_server();
        deinit_profile(30000);
        sync_unregister_ClientHandler();
        sync_deregister_client();
        goep::SetRoute(nullptr);
        Ctx().done = 1;
        Ctx().session_active = 0;
        Ctx().session_owner = SIDE_NONE;
    }

    // The phone opens the PC's channel and connects to IRMC-SYNC.
    void Open()
    {
        auto pair = obex::MakeInProcessPair();
        const uint8_t address[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
        ASSERT_TRUE(goep::ServeLink(&Ctx().server_record, std::move(pair.second), address));
        phone = std::make_unique<ObexCaller>(std::move(pair.first), obex::kMinPacket);
        ASSERT_EQ(obex::RSP_SUCCESS, phone->connect({obex::Header::ByteSeq(obex::HI_TARGET, kTarget, sizeof kTarget)}).code);
        ++sessions;
        ASSERT_TRUE(WaitForEvent(SYNC_SERVER_STARTED, sessions));
    }
    // The phone disconnects OBEX and the transport; the server's session has ended after.
    void Close()
    {
        EXPECT_EQ(obex::RSP_SUCCESS, phone->disconnect().code);
        Lose();
    }
    void Lose()
    {
        phone.reset();
        ASSERT_TRUE(WaitForEvent(SYNC_SERVER_ENDED, sessions));
        // the end is reported before the worker's last steps: done is set after them
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!is_done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(1, is_done());
    }
    static bool WaitForEvent(int event, int times)
    {
        std::unique_lock<std::mutex> guard(g_lock);
        return g_changed.wait_for(guard, std::chrono::seconds(30), [&] {
            return std::count(g_events.begin(), g_events.end(), event) >= times;
        });
    }

    std::string Get(const std::string& name, uint8_t expected = obex::RSP_SUCCESS)
    {
        ObexCaller::Result result = phone->get(name);
        EXPECT_EQ(expected, result.code) << name;
        return result.body;
    }
    // A put's answer: its Application Parameters.
    obex::Bytes Put(const std::string& name, const std::string& body, const std::string& counter,
                    uint8_t expected = obex::RSP_SUCCESS)
    {
        obex::Bytes params = Params(counter);
        ObexCaller::Result result =
            phone->put(name, body, {obex::Header::ByteSeq(obex::HI_APP_PARAMS, params.data(), params.size())}, !body.empty());
        EXPECT_EQ(expected, result.code) << name;
        const obex::Header* answer = obex::Find(result.headers, obex::HI_APP_PARAMS);
        return answer ? answer->value : obex::Bytes();
    }
    static obex::Bytes Answer(const std::string& luid, const std::string& counter)
    {
        obex::Bytes value{0x01, uint8_t(luid.size() + 1)};
        value.insert(value.end(), luid.begin(), luid.end());
        value.insert(value.end(), {0, 0x02, uint8_t(counter.size() + 1)});
        value.insert(value.end(), counter.begin(), counter.end());
        value.push_back(0);
        return value;
    }
    std::string ReadAll(const std::filesystem::path& path)
    {
        std::string bytes;
        (void)files::ReadWholeFile(path, bytes);
        return bytes;
    }
    // The phone book's change counter and anchor in the saved record of the (one) phone.
    std::pair<uint32_t, std::string> SavedPhoneBookState()
    {
        const std::string state = ReadAll(folder / "pc" / "irmc_server");
        if (state.size() < SERVER_DEVICE_SIZE)
            return {0, "no record"};
        const auto* raw = reinterpret_cast<const uint8_t*>(state.data());
        return {bytes::ReadLE32(raw + SERVER_CHANGE_COUNTER), ReadField(raw + SERVER_ANCHOR, ANCHOR_SIZE)};
    }
    // The phone aborts the GET after its first packet.
    void AbortedGet(const std::string& name)
    {
        phone->beforeNextPacket = [](ObexCaller& self) {
            self.beforeNextPacket = nullptr;
            (void)self.abort();
        };
        EXPECT_EQ(0, phone->get(name).code) << name;
    }

    testing_support::TempFolder folder{"irmc-server"};
    FakePim pc;
    std::unique_ptr<ObexCaller> phone;
    int sessions = 0;
};

TEST_F(IrmcServerTest, APhoneReadsThePcStoresAndWritesIntoThem)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    pc.Add(ITEM_CONTACTS, Card("Two"));
    Open();
    const std::string head = "SN:SN01\r\nDID:pbvelt01\r\nTotal-Records:2\r\nMaximum-Records:*\r\n";
    EXPECT_EQ(head + "*\r\n", Get("telecom/pb/luid/0.log"));
    EXPECT_EQ(kCard + "One\r\nX-IRMC-LUID:pc-1\r\nEND:VCARD\r\n" + kCard + "Two\r\nX-IRMC-LUID:pc-2\r\nEND:VCARD\r\n",
              Get("telecom/pb.vcf"));
    EXPECT_EQ(DeviceInfo(), Get("telecom/devinfo.txt"));
    EXPECT_EQ(DeviceInfo(), ReadAll(folder / "pc" / "devinfo.txt")); // in the template folder
    EXPECT_EQ(InfoLog(0, 2), Get("telecom/pb/info.log"));
    EXPECT_EQ("1\r\n", Get("telecom/pb/luid/cc.log")); // a new phone's counter

    // an addition takes the store's id; the phone's counter is taken and counted on
    EXPECT_EQ(Answer("pc-3", "6"), Put("telecom/pb/luid/.vcf", Card("Phone"), "5"));
    EXPECT_EQ(Answer("pc-1", "7"), Put("telecom/pb/luid/pc-1.vcf", Card("One changed"), "6"));
    EXPECT_EQ(Answer("pc-2", "8"), Put("telecom/pb/luid/pc-2.vcf", "", "7")); // empty: deleted
    EXPECT_EQ((std::map<std::string, std::string>{{"pc-1", Card("One changed")}, {"pc-3", Card("Phone")}}),
              pc.contacts().items);

    // names that name no object, or an id that could forge lines, are refused; nothing written
    const int writes = pc.writes;
    Put("telecom/pb/x.vcf", Card("X"), "8", obex::RSP_BAD_REQUEST);
    Put("telecom/pb/luid/pc-1.vcs", Card("X"), "8", obex::RSP_BAD_REQUEST);
    Put("telecom/pb/luid/a\r\nb.vcf", Card("X"), "8", obex::RSP_BAD_REQUEST);
    Put("telecom/pb/luid/pc-9.vcf", Card("X"), "8", obex::RSP_UNAVAILABLE); // the store refuses
    EXPECT_EQ(writes + 1, pc.writes.load());
    // a change-log request without "telecom/" is answered, not left waiting
    Get("pb/luid/3.log", obex::RSP_BAD_REQUEST);
    // an id that no change of this session holds is not found
    Get("telecom/pb/luid/pc-7.vcf", obex::RSP_NOT_FOUND);

    Close();
    std::string state = ReadAll(folder / "pc" / "irmc_server");
    ASSERT_EQ(752u, state.size());
    EXPECT_EQ(8u, bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + SERVER_CHANGE_COUNTER));
    EXPECT_NE(0, state[SERVER_ANCHOR]);
    EXPECT_EQ(1, pc.contacts().snapshots);
}

// A favourite store that cannot be told (its file cannot be read) is a store that cannot be
// opened: the phone is refused, never told the PC holds nothing. The user's own "none" is an
// empty store.
TEST_F(IrmcServerTest, AFavouriteThatCannotBeReadIsRefusedNotEmpty)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    const struct {
        const char* name;
        bool unreadable;
        uint8_t code;
        std::string body;
    } kCases[] = {
        {"telecom/pb/info.log", true, obex::RSP_UNAVAILABLE, ""},
        {"telecom/pb/luid/0.log", true, obex::RSP_UNAVAILABLE, ""},
        {"telecom/pb.vcf", true, obex::RSP_UNAVAILABLE, ""},
        {"telecom/pb/info.log", false, obex::RSP_SUCCESS, InfoLog(0, 0)},
        {"telecom/pb/luid/0.log", false, obex::RSP_SUCCESS, ""},
        {"telecom/pb.vcf", false, obex::RSP_SUCCESS, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (c.unreadable ? ", unreadable" : ", none"));
        pc.favourites = 0;
        pc.unreadableFavourites = c.unreadable ? uint32_t(ITEM_CONTACTS) : 0u;
        Open();
        EXPECT_EQ(c.body, Get(c.name, c.code));
        Close();
    }
    pc.unreadableFavourites = 0;
    EXPECT_EQ(0, pc.contacts().snapshots);
}

TEST_F(IrmcServerTest, LaterSessionsAnswerWithTheChangesAndSwitchTypes)
{
    const std::string first = pc.Add(ITEM_CONTACTS, Card("One"));
    pc.favourites = ITEM_CONTACTS | ITEM_CALENDAR;
    Open();
    Get("telecom/pb/luid/0.log");
    Get("telecom/pb.vcf");
    Close();
    ASSERT_EQ(1, pc.contacts().snapshots);

    pc.Modify(ITEM_CONTACTS, first, Card("One changed"));
    const std::string added = pc.Add(ITEM_CONTACTS, Card("Two"));
    Open();
    // counter mode: each change takes the next counter (the new phone's started at 1)
    EXPECT_EQ("SN:SN01\r\nDID:pbvelt01\r\nTotal-Records:2\r\nMaximum-Records:*\r\nM:2::pc-1\r\nM:3::pc-2\r\n",
              Get("telecom/pb/luid/1.log"));
    EXPECT_EQ(kCard + "Two\r\nX-IRMC-LUID:pc-2\r\nEND:VCARD\r\n", Get("telecom/pb/luid/" + added + ".vcf"));
    Get("telecom/pb/luid/" + first + ".vcf");
    // the calendar's log: the phone book's store, its listing all fetched, takes its time stamp first
    EXPECT_EQ("SN:SN01\r\nDID:calvelt01\r\nTotal-Records:0\r\nMaximum-Records:*\r\n*\r\n", Get("telecom/cal/luid/0.log"));
    EXPECT_EQ(2, pc.contacts().snapshots);
    // notes have no store on the PC: an empty object
    EXPECT_EQ("", Get("telecom/nt/luid/0.log"));
    // time-stamp mode: a stamp with 1900 asks for the reset log
    EXPECT_EQ("SN:SN01\r\nDID:pbvelt01\r\nTotal-Records:2\r\nMaximum-Records:*\r\n*\r\n",
              Get("telecom/pb/luid/19000101T000000Z.log"));
    Close();
    std::string state = ReadAll(folder / "pc" / "irmc_server");
    ASSERT_EQ(752u, state.size());
    EXPECT_EQ(1u, bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + SERVER_TIME_STAMP_MODE));
}

TEST_F(IrmcServerTest, AbortsLoseNothing)
{
    Open();
    // a cancel while the first put is written stops the next one, which the phone repeats
    bool once = true;
    pc.duringWrite = [&] {
        if (once)
            set_cancel_flag();
        once = false;
    };
    EXPECT_EQ(Answer("pc-1", "2"), Put("telecom/pb/luid/.vcf", Card("First"), "1"));
    Put("telecom/pb/luid/.vcf", Card("Second"), "2", obex::RSP_UNAVAILABLE);
    EXPECT_EQ(Answer("pc-2", "3"), Put("telecom/pb/luid/.vcf", Card("Second"), "2"));

    // the phone aborts a GET of the whole store midway (packets of the smallest size)
    for (int i = 0; i < 5; ++i)
        pc.Add(ITEM_CONTACTS, Card(std::string(100, char('a' + i))));
    phone->beforeNextPacket = [](ObexCaller& self) {
        self.beforeNextPacket = nullptr;
        (void)self.abort();
    };
    std::atomic<int> abortFlag{-1};
    pc.onAbortFlag = [&](int value) { abortFlag = value; };
    EXPECT_EQ(0, phone->get("telecom/pb.vcf").code);
    Get("telecom/pb/luid/cc.log"); // the session goes on
    // the abort ended with the GET: nothing of it stops the phone's next requests
    Put("telecom/pb/luid/.vcf", Card("After the abort"), "3");
    EXPECT_EQ(0, abortFlag.load());
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "After the abort"));
    // the user's Cancel outlives the phone's abort that follows it: its next put is refused
    phone->beforeNextPacket = [](ObexCaller& self) {
        self.beforeNextPacket = nullptr;
        set_cancel_flag();
        (void)self.abort();
    };
    EXPECT_EQ(0, phone->get("telecom/pb.vcf").code);
    Put("telecom/pb/luid/.vcf", Card("After the cancel"), "4", obex::RSP_UNAVAILABLE);
    EXPECT_EQ(1, abortFlag.load());
    EXPECT_EQ(0, pc.Count(ITEM_CONTACTS, "After the cancel"));
    pc.onAbortFlag = nullptr;

    // the link goes in the middle of a put: nothing is written, the time stamp stays
    phone->beforeNextPacket = [](ObexCaller& self) { self.closeLink(); };
    const int writes = pc.writes;
    phone->put("telecom/pb/luid/.vcf", Card(std::string(150000, 'z')), {});
    Lose();
    EXPECT_EQ(writes, pc.writes.load());
    EXPECT_EQ(0, pc.contacts().snapshots);

    Open();
    Put("telecom/pb/luid/.vcf", Card("Third"), "3");
    Close();
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "First"));
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "Second"));
    EXPECT_EQ(1, pc.Count(ITEM_CONTACTS, "Third"));
}

// A listing whose items the store could not note as the phone's is not committed: its anchor
// and the store's snapshot stay, and its changes come again; the next listing all noted moves
// them.
TEST_F(IrmcServerTest, AListingWhoseMarksFailedStaysUnsettled)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    Open();
    pc.failedMarks = 1;
    EXPECT_NE(std::string::npos, Get("telecom/pb.vcf").find("One"));
    Close();
    EXPECT_EQ(0, pc.contacts().snapshots);
    EXPECT_EQ("", SavedPhoneBookState().second);
    Open();
    EXPECT_NE(std::string::npos, Get("telecom/pb.vcf").find("One"));
    Close();
    EXPECT_EQ(1, pc.contacts().snapshots);
    EXPECT_NE("", SavedPhoneBookState().second);
}

// Each put names its own object type, whatever the last change log was, and its change counter
// is that type's, taken only when its object was written; its object is every byte received,
// and a text with a zero in it (UTF-16) is refused, never taken for a deletion.
TEST_F(IrmcServerTest, APutIsWrittenAsItsNameAndBodySay)
{
    pc.favourites = ITEM_CONTACTS | ITEM_CALENDAR;
    const std::string card = pc.Add(ITEM_CONTACTS, Card("One"));
    Open();
    Get("telecom/pb/luid/0.log");
    const std::string phoneBookCounter = Get("telecom/pb/luid/cc.log");
    const obex::Bytes answer =
        Put("telecom/cal/luid/.vcs", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", "5");
    std::string luid;
    int counter = 0;
    ASSERT_TRUE(ReadPutAnswer(answer.data(), answer.size(), luid, counter));
    EXPECT_EQ(6, counter);
    EXPECT_EQ(phoneBookCounter, Get("telecom/pb/luid/cc.log"));
    const std::string wide("\0B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D", 22);
    Put("telecom/pb/luid/" + card + ".vcf", wide, "2", obex::RSP_BAD_REQUEST);
    Put("telecom/pb/luid/" + card + ".vcf", Card("One") + std::string(1, '\0') + "tail", "2", obex::RSP_BAD_REQUEST);
    pc.refusedWrites = 1;
    Put("telecom/pb/luid/" + card + ".vcf", Card("One changed"), "2", obex::RSP_UNAVAILABLE);
    // the counters of puts not written are not taken
    EXPECT_EQ(phoneBookCounter, Get("telecom/pb/luid/cc.log"));
    Close();
    EXPECT_EQ(1, pc.Count(ITEM_CALENDAR, "SUMMARY:Meeting"));
    EXPECT_EQ((std::map<std::string, std::string>{{card, Card("One")}}), pc.contacts().items);
}

// A new object the store wrote and whose answer the phone never confirmed (the link went before
// its next request) is the same item when the phone puts it again as new: paired under its LUID,
// not doubled. An answer the phone confirmed, another text or another type is no such item.
TEST_F(IrmcServerTest, ANewObjectWhoseAnswerWasLostIsPairedNotDoubled)
{
    pc.favourites = ITEM_CONTACTS | ITEM_CALENDAR;
    const std::string event = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Lost\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    Open();
    EXPECT_EQ(Answer("pc-1", "2"), Put("telecom/pb/luid/.vcf", Card("Kept"), "1"));
    EXPECT_EQ(Answer("pc-2", "3"), Put("telecom/pb/luid/.vcf", Card("Lost"), "2"));
    Lose(); // the phone asked nothing more: it may never have had pc-2
    Open();
    // again as new, with a LUID line of the phone's own: the item written before
    EXPECT_EQ(Answer("pc-2", "4"), Put("telecom/pb/luid/.vcf", kCard + "Lost\r\nX-IRMC-LUID:77\r\nEND:VCARD\r\n", "3"));
    // the phone had pc-1's answer (it sent pc-2 after it): a new object of its text is new
    EXPECT_EQ(Answer("pc-3", "5"), Put("telecom/pb/luid/.vcf", Card("Kept"), "4"));
    EXPECT_EQ(Answer("pc-4", "1"), Put("telecom/cal/luid/.vcs", event, "0"));
    Lose();
    Open();
    EXPECT_EQ(Answer("pc-4", "2"), Put("telecom/cal/luid/.vcs", event, "1"));
    // paired once: the same object put again after a confirmed answer is a new one
    EXPECT_EQ(Answer("pc-5", "6"), Put("telecom/pb/luid/.vcf", Card("Lost"), "5"));
    Close();
    EXPECT_EQ(1, pc.Count(ITEM_CALENDAR, "SUMMARY:Lost"));
    EXPECT_EQ(2, pc.Count(ITEM_CONTACTS, "Kept"));
    EXPECT_EQ(2, pc.Count(ITEM_CONTACTS, "Lost"));
}

// The PC's changes move past the snapshot only once the phone fetched them: a link lost, or a
// session ended well, after the change log was fetched lists them again.
TEST_F(IrmcServerTest, ChangesListedToAPhoneThatNeverFetchedThemComeAgain)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    Open();
    Get("telecom/pb/luid/0.log");
    Get("telecom/pb.vcf");
    Close();
    ASSERT_EQ(1, pc.contacts().snapshots);

    const std::string added = pc.Add(ITEM_CONTACTS, Card("Two"));
    Open();
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/1.log").find(added));
    Lose();
    EXPECT_EQ(1, pc.contacts().snapshots);

    // nor when the phone ends its session well without fetching them
    Open();
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/1.log").find(added));
    Close();
    EXPECT_EQ(1, pc.contacts().snapshots);

    Open();
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/1.log").find(added));
    Get("telecom/pb/luid/" + added + ".vcf");
    Close();
    EXPECT_EQ(2, pc.contacts().snapshots);

    // fetched, the change is the phone's even when the link goes then
    const std::string third = pc.Add(ITEM_CONTACTS, Card("Three"));
    Open();
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/1.log").find(third));
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/" + third + ".vcf").find("Three"));
    Lose();
    EXPECT_EQ(3, pc.contacts().snapshots);
}

// A change log moves the phone's record (its anchor, its counter) and the store's snapshot only
// once every object it lists was fetched: a log the phone aborts, or one fetched in part when
// the session ends, however it ends, moves none of them, and its changes are all listed again.
TEST_F(IrmcServerTest, AListingNotAllFetchedMovesNothing)
{
    pc.favourites = ITEM_CONTACTS | ITEM_CALENDAR;
    std::vector<std::string> ids;
    for (int i = 0; i < 25; ++i) // a log and objects of several packets each
        ids.push_back(pc.Add(ITEM_CONTACTS, Card(std::string(300, char('a' + i)))));
    enum Ending { LOG_ABORTED, PART_FETCHED, PART_FETCHED_THEN_ABORTED, PART_FETCHED_THEN_ANOTHER_TYPE };
    for (Ending ending : {LOG_ABORTED, PART_FETCHED, PART_FETCHED_THEN_ABORTED, PART_FETCHED_THEN_ANOTHER_TYPE}) {
        SCOPED_TRACE(int(ending));
        Open();
        if (ending == LOG_ABORTED) {
            AbortedGet("telecom/pb/luid/1.log");
        } else {
            Get("telecom/pb/luid/1.log");
            Get("telecom/pb/luid/" + ids[0] + ".vcf");
            if (ending == PART_FETCHED_THEN_ABORTED)
                AbortedGet("telecom/pb/luid/" + ids[1] + ".vcf");
            if (ending == PART_FETCHED_THEN_ANOTHER_TYPE)
                Get("telecom/cal/luid/1.log");
        }
        Close();
        EXPECT_EQ(0, pc.contacts().snapshots);
        // a new phone's counter, no anchor
        EXPECT_EQ(std::make_pair(1u, std::string()), SavedPhoneBookState());
    }

    // all fetched, the listing is the phone's
    Open();
    const std::string log = Get("telecom/pb/luid/1.log");
    for (const std::string& id : ids) {
        EXPECT_NE(std::string::npos, log.find("::" + id + "\r\n")) << id;
        Get("telecom/pb/luid/" + id + ".vcf");
    }
    Close();
    EXPECT_EQ(1, pc.contacts().snapshots);
    const auto saved = SavedPhoneBookState();
    EXPECT_EQ(26u, saved.first);
    EXPECT_FALSE(saved.second.empty());
}

// Seeded sessions that end early in every way (the link lost, an abort, a disconnect part-way
// through the objects), with PC edits between them and the phone's puts, some refused: after
// one clean session the phone holds every PC item once, as the PC last wrote it, and nothing
// the PC deleted.
TEST_F(IrmcServerTest, SessionsThatEndEarlyLoseNoPcChange)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        pc.stores.clear();
        std::filesystem::remove(folder / "pc" / "irmc_server");
        std::mt19937 random(seed);
        auto chance = [&](int percent) { return int(random() % 100) < percent; };
        int names = 0;
        // texts of several packets each, so that a GET can be aborted part-way
        auto card = [&] { return Card(std::to_string(seed) + "-" + std::to_string(++names) + std::string(300, 'x')); };
        std::vector<std::string> editable; // each item the PC modifies or deletes at most once
        for (int i = 0; i < 8; ++i)
            editable.push_back(pc.Add(ITEM_CONTACTS, card()));
        std::map<std::string, std::string> held; // the phone's items by LUID
        auto fetch = [&](const std::string& id) {
            std::string body = Get("telecom/pb/luid/" + id + ".vcf");
            const std::string line = "X-IRMC-LUID:" + id + "\r\n";
            if (body.find(line) != std::string::npos)
                body.erase(body.find(line), line.size());
            held[id] = body;
        };
        // the log's lines in order: deletions applied, the rest to fetch
        auto listed = [&]() {
            std::vector<std::string> toFetch;
            const std::string log = Get("telecom/pb/luid/1.log");
            for (size_t at = log.find("\r\n"); at != std::string::npos && at + 2 < log.size(); at = log.find("\r\n", at + 2)) {
                const std::string line = log.substr(at + 2, log.find("\r\n", at + 2) - at - 2);
                if (line.size() < 2 || line[1] != ':' || line.find("::") == std::string::npos)
                    continue;
                const std::string id = line.substr(line.find("::") + 2);
                if (line[0] == 'H')
                    held.erase(id);
                else
                    toFetch.push_back(id);
            }
            return toFetch;
        };

        Open(); // the first session: the whole store
        Get("telecom/pb.vcf");
        for (const auto& item : pc.contacts().items)
            held[item.first] = item.second;
        Close();
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(round);
            for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
                if (editable.empty() || chance(50)) {
                    pc.Add(ITEM_CONTACTS, card());
                    continue;
                }
                const std::string id = editable[random() % editable.size()];
                editable.erase(std::find(editable.begin(), editable.end(), id));
                if (chance(50))
                    pc.Modify(ITEM_CONTACTS, id, card());
                else
                    pc.Remove(ITEM_CONTACTS, id);
            }
            Open();
            for (const std::string& id : listed()) {
                const int step = int(random() % 10);
                if (step < 6) {
                    fetch(id);
                } else if (step < 7) {
                    AbortedGet("telecom/pb/luid/" + id + ".vcf");
                    break;
                } else {
                    break;
                }
            }
            if (chance(50)) {
                const std::string text = card();
                if (chance(30)) {
                    pc.refusedWrites = 1;
                    Put("telecom/pb/luid/.vcf", text, "1", obex::RSP_UNAVAILABLE);
                } else {
                    std::string luid;
                    int counter = 0;
                    const obex::Bytes answer = Put("telecom/pb/luid/.vcf", text, "1");
                    ASSERT_TRUE(ReadPutAnswer(answer.data(), answer.size(), luid, counter));
                    held[luid] = text;
                }
            }
            if (chance(70))
                Close();
            else
                Lose();
        }
        Open(); // a clean session
        for (const std::string& id : listed())
            fetch(id);
        Close();
        EXPECT_EQ(pc.contacts().items, held);
    }
}

// A put the PC's store refuses (a to-do the calendar cannot keep) is answered 0x53 and leaves
// the listed changes in place: the phone still fetches them, and the listing then counts as
// fetched.
// Device records that are there but cannot be read drop the phone: a session on fresh
// records would send it the whole store as changes. The file is kept, and once it reads again
// the next session works from it.
TEST_F(IrmcServerTest, RecordsThatCannotBeReadDropThePhone)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    Open();
    Get("telecom/pb.vcf");
    Close();
    const std::filesystem::path file = folder / "pc" / "irmc_server";
    const std::string kept = ReadAll(file);
    ASSERT_FALSE(kept.empty());
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);

    auto pair = obex::MakeInProcessPair();
    const uint8_t address[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    ASSERT_TRUE(goep::ServeLink(&Ctx().server_record, std::move(pair.second), address));
    {
        ObexCaller dropped(std::move(pair.first), obex::kMinPacket);
        EXPECT_NE(obex::RSP_SUCCESS, dropped.connect({obex::Header::ByteSeq(obex::HI_TARGET, kTarget, sizeof kTarget)}).code);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ServerState().refused_transport && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(std::filesystem::is_directory(file));

    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << kept;
    Open();
    Close();
    EXPECT_EQ(kept.size(), ReadAll(file).size());
}

TEST_F(IrmcServerTest, ARefusedPutLeavesTheListingToFetch)
{
    pc.favourites = ITEM_CONTACTS | ITEM_CALENDAR;
    const std::string one = pc.Add(ITEM_CONTACTS, Card("One"));
    const std::string two = pc.Add(ITEM_CONTACTS, Card("Two"));
    Open();
    Get("telecom/pb/luid/1.log");
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/" + one + ".vcf").find("N:One"));
    pc.refusedWrites = 1;
    Put("telecom/cal/luid/.vcs", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:Task\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", "3",
        obex::RSP_UNAVAILABLE);
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/" + two + ".vcf").find("N:Two"));
    Close();
    EXPECT_EQ(0, pc.Count(ITEM_CALENDAR, "Task"));
    EXPECT_EQ(1, pc.contacts().snapshots);
    EXPECT_FALSE(SavedPhoneBookState().second.empty());
}

// Only an object of a listing this session holds is answered: another id, a deleted item's, or
// one asked after an abort took the listings back is not found (0x44), never an empty object.
TEST_F(IrmcServerTest, AnObjectNotHeldIsNotFound)
{
    const std::string kept = pc.Add(ITEM_CONTACTS, Card("Kept"));
    const std::string gone = pc.Add(ITEM_CONTACTS, Card("Gone"));
    Open();
    Get("telecom/pb/luid/0.log");
    Get("telecom/pb.vcf");
    Close();
    pc.Modify(ITEM_CONTACTS, kept, Card(std::string(600, 'k')));
    pc.Remove(ITEM_CONTACTS, gone);

    Open();
    EXPECT_NE(std::string::npos, Get("telecom/pb/luid/1.log").find("H:3::" + gone + "\r\n"));
    Get("telecom/pb/luid/" + gone + ".vcf", obex::RSP_NOT_FOUND);
    Get("telecom/pb/luid/pc-99.vcf", obex::RSP_NOT_FOUND);
    AbortedGet("telecom/pb/luid/" + kept + ".vcf");
    Get("telecom/pb/luid/" + kept + ".vcf", obex::RSP_NOT_FOUND);
    Close();
    EXPECT_EQ(1, pc.contacts().snapshots);
}

// A listing the send buffer cannot hold is refused and moves nothing: the phone that then
// ends its session well still gets those changes next time.
TEST_F(IrmcServerTest, AListingThatCannotBeSentMovesNothing)
{
    const std::string big = pc.Add(ITEM_CONTACTS, Card(std::string(BUFFER_SIZE, 'x')));
    Open();
    SetAllocationCheck([](size_t size) { return size <= BUFFER_SIZE; });
    Get("telecom/pb.vcf", obex::RSP_INTERNAL_ERROR);
    SetAllocationCheck(nullptr);
    Close();
    EXPECT_EQ(0, pc.contacts().snapshots);

    Open();
    EXPECT_NE(std::string::npos, Get("telecom/pb.vcf").find(big));
    Close();
    EXPECT_EQ(1, pc.contacts().snapshots);
}

// A phone that offers the client no object type (0x51) and notes what it was asked.
struct NoTypesPhone : obex::ServerSession::Handler {
    std::mutex lock;
    std::vector<std::string> asked;
    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        obex::ServerSession::Reply reply;
        if (request.opcode == obex::OP_CONNECT || request.opcode == obex::OP_DISCONNECT)
            return reply;
        const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
        std::u16string wide = name ? name->unicodeText() : std::u16string();
        std::lock_guard<std::mutex> guard(lock);
        asked.emplace_back(wide.begin(), wide.end());
        reply.code = obex::RSP_NOT_IMPLEMENTED;
        return reply;
    }
};

TEST_F(IrmcServerTest, APhoneThatComesWhileTheClientSyncsIsTheOneDropped)
{
    NoTypesPhone remote;
    std::unique_ptr<obex::Link> farEnd;
    std::unique_ptr<obex::ServerSession> session;
    goep::SetRoute([&](const uint8_t*) -> std::unique_ptr<obex::Link> {
        auto pair = obex::MakeInProcessPair();
        farEnd = std::move(pair.second);
        session = std::make_unique<obex::ServerSession>(*farEnd, remote);
        return std::move(pair.first);
    });
    const uint8_t address[6] = {0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    set_remote_addr(address);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_holdOn = SYNC_CLIENT_STARTED; // the client session waits there
    }
    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(WaitForEvent(SYNC_CLIENT_STARTED, 1));

    // a phone connects to the server meanwhile: its transport is dropped
    auto pair = obex::MakeInProcessPair();
    ASSERT_TRUE(goep::ServeLink(&Ctx().server_record, std::move(pair.second), address));
    ObexCaller other(std::move(pair.first));
    // no answer: the link goes before or while the CONNECT is sent
    EXPECT_EQ(0, other.connect({obex::Header::ByteSeq(obex::HI_TARGET, kTarget, sizeof kTarget)}).code);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ServerState().refused_transport && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(ServerState().refused_transport);

    // the client's session goes on to its end
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_release = true;
    }
    g_changed.notify_all();
    ASSERT_TRUE(WaitForEvent(SYNC_CLIENT_ENDED, 1));
    std::lock_guard<std::mutex> guard(remote.lock);
    EXPECT_EQ(std::vector<std::string>{"telecom/pb/luid/0.log"}, remote.asked);
    std::lock_guard<std::mutex> events(g_lock);
    EXPECT_EQ(0, std::count(g_events.begin(), g_events.end(), int(SYNC_SERVER_STARTED)));
    EXPECT_EQ(0, std::count(g_events.begin(), g_events.end(), int(SYNC_SERVER_ENDED)));
}

// The client's connections lead to a NoTypesPhone; routes counts the connections asked for.
struct NoTypesRoute {
    NoTypesPhone remote;
    std::unique_ptr<obex::Link> farEnd;
    std::unique_ptr<obex::ServerSession> session;
    std::atomic<int> routes{0};
    NoTypesRoute()
    {
        goep::SetRoute([this](const uint8_t*) -> std::unique_ptr<obex::Link> {
            ++routes;
            auto pair = obex::MakeInProcessPair();
            session.reset(); // before the link it serves
            farEnd = std::move(pair.second);
            session = std::make_unique<obex::ServerSession>(*farEnd, remote);
            return std::move(pair.first);
        });
    }
};

// One session at a time: a second request while a PC-started session runs, or while a
// phone's runs, is refused before anything of the running session (its phone's record, its
// PimLink folder) is touched; once the session ended a request is taken again.
TEST_F(IrmcServerTest, OneSessionAtATimeASecondRequestIsRefused)
{
    NoTypesRoute route;
    const uint8_t pcPhone[6] = {0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    set_remote_addr(pcPhone);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_holdOn = SYNC_CLIENT_STARTED;
    }
    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(WaitForEvent(SYNC_CLIENT_STARTED, 1));
    EXPECT_EQ(0, sync_client_req());
    EXPECT_EQ(1, route.routes.load());
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_release = true;
    }
    g_changed.notify_all();
    ASSERT_TRUE(WaitForEvent(SYNC_CLIENT_ENDED, 1));

    Open();
    const std::string phoneFolder = sync_address_text(Ctx().server_device.raw);
    const uint8_t other[6] = {0x03, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    set_remote_addr(other);
    EXPECT_EQ(0, sync_client_req());
    EXPECT_EQ(Answer("pc-1", "2"), Put("telecom/pb/luid/.vcf", Card("Phone"), "1"));
    {
        std::lock_guard<std::recursive_mutex> guard(pc.lock);
        EXPECT_EQ(phoneFolder, pc.engineFolder); // the phone's changes went to its own folder
    }
    EXPECT_EQ(0, is_done());
    Close();
    EXPECT_EQ(1, route.routes.load());
    EXPECT_EQ(Card("Phone"), pc.contacts().items["pc-1"]);
    std::string state = ReadAll(folder / "pc" / "irmc_server");
    ASSERT_EQ(752u, state.size());
    EXPECT_EQ(2u, bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + SERVER_CHANGE_COUNTER));

    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(WaitForEvent(SYNC_CLIENT_ENDED, 2));
    EXPECT_EQ(2, route.routes.load());
}

// The user's Cancel of a client session lands after the session ended and before its end was
// told (the frame still shows it), while a phone's session has started since: named for the
// client's side, it marks, asks and tells nothing, and the client's transport is the one its
// disconnect names, so the phone's session goes on and its puts are written.
TEST_F(IrmcServerTest, ACancelOfAnEndedClientSessionLeavesThePhoneThatFollows)
{
    NoTypesRoute route;
    const uint8_t pcPhone[6] = {0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    set_remote_addr(pcPhone);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_holdOn = SYNC_CLIENT_ENDED; // the frame has not heard of the end yet
    }
    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(WaitForEvent(SYNC_CLIENT_ENDED, 1));
    Open();

    // the frame's Cancel of the session it shows: the transport goes only when it was taken
    if (set_cancel_flag_of(SYNC_SIDE_CLIENT))
        force_disconnect_of(SYNC_SIDE_CLIENT);
    EXPECT_EQ(0, Ctx().cancel_requested.load());
    // the client's transport, ended already, is all a client's disconnect reaches
    force_disconnect_of(SYNC_SIDE_CLIENT);
    EXPECT_EQ(Answer("pc-1", "2"), Put("telecom/pb/luid/.vcf", Card("Phone"), "1"));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_release = true;
    }
    g_changed.notify_all();
    Close();
    EXPECT_EQ(Card("Phone"), pc.contacts().items["pc-1"]);
    std::lock_guard<std::mutex> events(g_lock);
    EXPECT_EQ(0, std::count(g_events.begin(), g_events.end(), int(SYNC_CANCELLED)));
}

// A PC-started session that went over every type leaves the current type past the last one;
// a phone's session starts again at the phone book, whose fields its first requests (which
// name no type) read and write, and nothing is written past the phone's record.
TEST_F(IrmcServerTest, APhoneAfterACompletedPcSessionStaysInsideItsRecord)
{
    NoTypesRoute route;
    const uint8_t pcPhone[6] = {0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    set_remote_addr(pcPhone);
    EXPECT_EQ(1, sync_client_req());
    ASSERT_TRUE(WaitForEvent(SYNC_CLIENT_ENDED, 1));
    EXPECT_EQ(int(OBJECT_TYPES), Ctx().object_type.load());
    // the bytes that follow the phone's record in the library's state
    std::vector<uint8_t> following(sizeof(GoepClientRecord));
    std::memcpy(following.data(), &Ctx().client_record, following.size());

    pc.Add(ITEM_CONTACTS, Card("One"));
    Open();
    EXPECT_EQ(InfoLog(0, 1), Get("telecom/pb/info.log"));
    EXPECT_EQ("1\r\n", Get("telecom/pb/luid/cc.log"));
    EXPECT_EQ(DeviceInfo(), Get("telecom/devinfo.txt"));
    Get("telecom/pb.vcf"); // the store listed: its anchor is written at the disconnect
    Close();
    EXPECT_EQ(0, std::memcmp(following.data(), &Ctx().client_record, following.size()));
    std::string state = ReadAll(folder / "pc" / "irmc_server");
    ASSERT_EQ(752u, state.size());
    EXPECT_NE(0, state[SERVER_ANCHOR]); // the phone book's anchor
}

// The program ends while a phone's session runs, before its link's end is heard: the worker's
// stop ends the session as the link's end would: the store the phone's put wrote takes its time
// stamp, the session is given back and its end is told.
TEST_F(IrmcServerTest, TheWorkersStopEndsARunningSession)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    Open();
    Get("telecom/pb.vcf");
    EXPECT_EQ(Answer("pc-2", "2"), Put("telecom/pb/luid/.vcf", Card("Phone"), "1"));
    deinit_profile(30000);
    EXPECT_EQ(1, pc.contacts().snapshots);
    EXPECT_TRUE(WaitForEvent(SYNC_SERVER_ENDED, sessions));
    EXPECT_EQ(SIDE_NONE, Ctx().session_owner.load());
}

// A session whose end never ran (its worker was ended at the bound) leaves its listing behind:
// the next phone's connection takes it back, so none of its objects is served or counted.
TEST_F(IrmcServerTest, TheNextConnectionTakesBackAPassLeftBehind)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    {
        // as a session that listed pc-1 and was never ended leaves the pass (no session runs)
        ServerPass& left = ServerState();
        DeviceChange change;
        change.state = 'M';
        change.storeId = "pc-1";
        change.text = Card("One");
        left.pc_changes = {change};
        left.unsettled = 1;
        left.listings[0].unfetched = {"pc-1"};
    }
    Open();
    Get("telecom/pb/luid/pc-1.vcf", obex::RSP_NOT_FOUND);
    Close();
    EXPECT_EQ(0u, ServerState().unsettled);
}

// PimLink's engine over an in-memory store as the PC's contacts.
MemoryStore* g_memory = nullptr;
std::string g_engineFolder;
const PimApi kEngine{
    SetAbortFlag,
    [](int value) { return value; },
    [](uint32_t itemType, int) { return itemType == ITEM_CONTACTS ? 0 : 3; },
    [](int, char* buffer) {
        std::snprintf(buffer, 1024, "%s", g_engineFolder.c_str());
        return 1;
    },
    [](const char*) { return 1; },
    [] {},
    [](_clientType, IClient** client) { return *client = reinterpret_cast<IClient*>(0x10), 1; },
    [](IClient*) { return 1; },
    [](IClient*, int, IOutLook** store) { return *store = g_memory, 0; },
    GetModifiedItem,
    SetModifiedItem,
    GetItemCount,
    UpdateTimestamp,
    ClearTheList,
    [] {},
    [] {},
    nullptr,
    MarkItemDelivered,
    TakeBackListing,
    DeliveryNotesOf,
    MarkItemDeliveredIn,
    ForgetDelivered,
    TakeBackListingIn,
};

// The engine's time stamp waits two seconds: they pass at once.
class SkippingClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    std::atomic<uint64_t> now{0};
};

TEST_F(IrmcServerTest, OverPimLinksEngineTheChangesComeFromItsChangeTracking)
{
    SkippingClock clock;
    seams::SetClock(&clock);
    MemoryStore store((folder / "pc" / "contacts.snap").wstring());
    store.Add("A", 40000, Card("Alpha"));
    store.Add("B", 40000, Card("Beta"));
    g_memory = &store;
    g_engineFolder = pc.templatePath;
    SetPimApi(kEngine);

    Open();
    EXPECT_EQ("SN:SN01\r\nDID:pbvelt01\r\nTotal-Records:2\r\nMaximum-Records:*\r\n*\r\n", Get("telecom/pb/luid/0.log"));
    std::string all = Get("telecom/pb.vcf");
    EXPECT_NE(std::string::npos, all.find("N:Alpha\r\nX-IRMC-LUID:A\r\n"));
    EXPECT_NE(std::string::npos, all.find("N:Beta\r\nX-IRMC-LUID:B\r\n"));
    EXPECT_EQ(Answer("new-1", "2"), Put("telecom/pb/luid/.vcf", Card("Phone"), "1"));
    Close(); // the store's snapshot is taken

    // on the PC one card changes and one goes; the phone's own card is not among the changes
    store.Find("A")->text = Card("Alpha changed");
    store.Find("A")->lastModified = 60000;
    store.items.erase(store.items.begin() + 1);
    Open();
    EXPECT_EQ("SN:SN01\r\nDID:pbvelt01\r\nTotal-Records:2\r\nMaximum-Records:*\r\nM:3::A\r\nH:4::B\r\n",
              Get("telecom/pb/luid/2.log"));
    EXPECT_EQ(kCard + "Alpha changed\r\nX-IRMC-LUID:A\r\nEND:VCARD\r\n", Get("telecom/pb/luid/A.vcf"));
    Close();
    seams::SetClock(nullptr);
    g_memory = nullptr;
}

// Two sessions that end with their link lost, the second only putting: what the first listed
// and the phone never fetched is listed again (the second's time stamp took it for sent), what
// it fetched is not, unless edited since; the phone's own put is no PC change.
TEST_F(IrmcServerTest, OverPimLinksEngineInterruptedSessionsLoseNoChange)
{
    SkippingClock clock;
    seams::SetClock(&clock);
    MemoryStore store((folder / "pc" / "contacts.snap").wstring());
    for (const char* id : {"A", "B", "C"})
        store.Add(id, 40000, Card(id));
    g_memory = &store;
    g_engineFolder = pc.templatePath;
    SetPimApi(kEngine);
    Open();
    Get("telecom/pb/luid/0.log");
    Get("telecom/pb.vcf");
    Close();

    for (const char* id : {"A", "B", "C"}) {
        store.Find(id)->text = Card(std::string(id) + " 2");
        store.Find(id)->lastModified = 60000;
    }
    Open();
    const std::string log = Get("telecom/pb/luid/1.log");
    for (const char* id : {"A", "B", "C"})
        EXPECT_NE(std::string::npos, log.find(std::string("::") + id + "\r\n")) << id;
    EXPECT_EQ(kCard + "A 2\r\nX-IRMC-LUID:A\r\nEND:VCARD\r\n", Get("telecom/pb/luid/A.vcf"));
    EXPECT_EQ(kCard + "C 2\r\nX-IRMC-LUID:C\r\nEND:VCARD\r\n", Get("telecom/pb/luid/C.vcf"));
    Lose();

    Open();
    const obex::Bytes answer = Put("telecom/pb/luid/.vcf", Card("Phone"), "5");
    EXPECT_FALSE(answer.empty());
    Lose();

    store.Find("C")->text = Card("C 3");
    store.Find("C")->lastModified = 70000;
    Open();
    const std::string again = Get("telecom/pb/luid/1.log");
    EXPECT_EQ(std::string::npos, again.find("::A\r\n")) << again;
    EXPECT_NE(std::string::npos, again.find("::B\r\n")) << again;
    EXPECT_NE(std::string::npos, again.find("::C\r\n")) << again;
    size_t lines = 0;
    for (size_t at = again.find("::"); at != std::string::npos; at = again.find("::", at + 2))
        ++lines;
    EXPECT_EQ(2u, lines) << again; // nor the phone's own card
    EXPECT_EQ(kCard + "B 2\r\nX-IRMC-LUID:B\r\nEND:VCARD\r\n", Get("telecom/pb/luid/B.vcf"));
    Close();
    seams::SetClock(nullptr);
    g_memory = nullptr;
}

// A change log the server read and never sent (the read stopped by an abort or a cancel after
// it had noted some items) is taken back however the session ends: the time stamp of a session
// that also put does not take the PC's edits that listing read for sent.
TEST_F(IrmcServerTest, OverPimLinksEngineAListingNeverSentIsTakenBack)
{
    const struct {
        const char* name;
        std::function<void()> stop; // runs as the store's second item is read
        bool close;                 // the phone disconnects, else its link is lost
    } kCases[] = {
        {"an abort, the link lost", [] { SetAbortFlag(1); }, false},
        {"an abort, a disconnect", [] { SetAbortFlag(1); }, true},
        {"a cancel, a disconnect", [] { Ctx().cancel_requested = 1; }, true},
    };
    SkippingClock clock;
    seams::SetClock(&clock);
    g_engineFolder = pc.templatePath;
    SetPimApi(kEngine);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ForgetAllSessions();
        std::filesystem::remove_all(folder / "pc");
        std::filesystem::create_directories(folder / "pc");
        MemoryStore store((folder / "pc" / "contacts.snap").wstring());
        for (const char* id : {"A", "B", "C"})
            store.Add(id, 40000, Card(id));
        g_memory = &store;
        Open();
        Get("telecom/pb/luid/0.log");
        Get("telecom/pb.vcf");
        Close();

        for (const char* id : {"A", "B"}) {
            store.Find(id)->text = Card(std::string(id) + " 2");
            store.Find(id)->lastModified = 60000;
        }
        Open();
        EXPECT_FALSE(Put("telecom/pb/luid/.vcf", Card("Phone"), "1").empty());
        store.afterReadItem = [&c](unsigned index) {
            if (index == 1)
                c.stop();
        };
        Get("telecom/pb/luid/1.log", obex::RSP_UNAVAILABLE);
        store.afterReadItem = nullptr;
        SetAbortFlag(0);
        Ctx().cancel_requested = 0;
        if (c.close)
            Close();
        else
            Lose();

        Open();
        const std::string log = Get("telecom/pb/luid/1.log");
        EXPECT_NE(std::string::npos, log.find("::A\r\n")) << log;
        EXPECT_NE(std::string::npos, log.find("::B\r\n")) << log;
        EXPECT_EQ(kCard + "A 2\r\nX-IRMC-LUID:A\r\nEND:VCARD\r\n", Get("telecom/pb/luid/A.vcf"));
        EXPECT_EQ(kCard + "B 2\r\nX-IRMC-LUID:B\r\nEND:VCARD\r\n", Get("telecom/pb/luid/B.vcf"));
        Close();
        g_memory = nullptr;
    }
    seams::SetClock(nullptr);
}

// A listing the phone did not fetch whole is taken back from the store it came from though that
// store cannot be opened as the session ends (a calendar file held by the user's save): the
// next session that only puts does not take what the phone never fetched for sent.
TEST_F(IrmcServerTest, OverPimLinksEngineAListingIsTakenBackThoughItsStoreCannotBeOpened)
{
    SkippingClock clock;
    seams::SetClock(&clock);
    MemoryStore store((folder / "pc" / "contacts.snap").wstring());
    for (const char* id : {"A", "B", "C"})
        store.Add(id, 40000, Card(id));
    g_memory = &store;
    g_engineFolder = pc.templatePath;
    SetPimApi(kEngine);
    Open();
    Get("telecom/pb/luid/0.log");
    Get("telecom/pb.vcf");
    Close();

    for (const char* id : {"A", "B"}) {
        store.Find(id)->text = Card(std::string(id) + " 2");
        store.Find(id)->lastModified = 60000;
    }
    Open();
    Get("telecom/pb/luid/1.log");
    EXPECT_EQ(kCard + "A 2\r\nX-IRMC-LUID:A\r\nEND:VCARD\r\n", Get("telecom/pb/luid/A.vcf"));
    g_memory = nullptr; // no store from here on
    Lose();
    g_memory = &store;

    Open();
    EXPECT_FALSE(Put("telecom/pb/luid/.vcf", Card("Phone"), "3").empty());
    Close();

    Open();
    const std::string log = Get("telecom/pb/luid/1.log");
    EXPECT_EQ(std::string::npos, log.find("::A\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("::B\r\n")) << log;
    EXPECT_EQ(kCard + "B 2\r\nX-IRMC-LUID:B\r\nEND:VCARD\r\n", Get("telecom/pb/luid/B.vcf"));
    Close();
    seams::SetClock(nullptr);
    g_memory = nullptr;
}

#ifdef _WIN32
// In BtStackService.exe: a laptop whose IrMC channel leads back to the PC's own server channel
// (the phone's side of a session is played through it by the test), and a phone that syncs
// with the PC's server as an IrMC client when the PC opens its serial port channel.
const uint8_t kLaptop[6] = {0x05, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
const uint8_t kSyncingPhone[6] = {0x06, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
const char kRelayWorld[] = "[device]\naddress = 00:1A:7D:DA:71:05\nname = Laptop\nclass = 0x3E010C\n"
                           "services = 0x1104\npairing = accept\nservice = 0x1104 relay-to-pc\n"
                           "[device]\naddress = 00:1A:7D:DA:71:06\nname = Phone\nclass = 0x5A020C\n"
                           "services = 0x1101\npairing = accept\nservice = 0x1101 irmc-sync-client phone-store\n";

// The SDP request for the RFCOMM channel of a service class (over OBEX or not).
std::vector<uint8_t> ChannelQuery(uint16_t serviceClass, bool obex)
{
    std::vector<uint8_t> query{0x35, uint8_t(obex ? 0x0C : 0x09), 0x19, uint8_t(serviceClass >> 8), uint8_t(serviceClass),
                               0x19, 0x01, 0x00, 0x19, 0x00, 0x03};
    if (obex)
        query.insert(query.end(), {0x19, 0x00, 0x08});
    query.insert(query.end(), {0x06, 0x3C, 0x35, 0x03, 0x09, 0x00, 0x04});
    return query;
}

using testing_support::Export;

class IrmcServerOverRfcommTest : public IrmcServerTest {
protected:
    void SetUp() override
    {
        std::ofstream(folder / "relay.scenario", std::ios::binary) << kRelayWorld;
        std::filesystem::create_directories(folder / "phone-store" / "pb");
        std::ofstream(folder / "phone-store" / "pb" / "P1.vcf", std::ios::binary) << Card("Phone card");
        service = std::make_unique<testing_support::StackServiceProcess>(
            L"irmc-relay", L"--scenario \"" + (folder / "relay.scenario").wstring() + L"\"");
        ASSERT_TRUE(service->Serving()) << "BtStackService.exe did not serve its pipe";
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", service->Pipe().c_str());
        // the application starts the stack before the server registers: only then is there
        // an RFCOMM server channel
        HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
        ASSERT_NE(core, nullptr);
        auto startup = Export<uint16_t (*)()>(core, "BT_Startup");
        cleanup = Export<uint16_t (*)()>(core, "BT_Cleanup");
        ASSERT_TRUE(startup && cleanup);
        ASSERT_EQ(0, startup());
        started = true;
        IrmcServerTest::SetUp();
    }
    void TearDown() override
    {
        IrmcServerTest::TearDown();
        if (started)
            cleanup();
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
        service.reset();
    }
    // The phone reaches the PC's IrMC server through the laptop's channel of 0x1104.
    void OpenOverRfcomm()
    {
        const std::vector<uint8_t> query = ChannelQuery(0x1104, true);
        std::unique_ptr<obex::Link> link = obex::ConnectRfcommTo(kLaptop, query.data(), query.size());
        ASSERT_NE(link, nullptr);
        phone = std::make_unique<ObexCaller>(std::move(link));
        ASSERT_EQ(obex::RSP_SUCCESS, phone->connect({obex::Header::ByteSeq(obex::HI_TARGET, kTarget, sizeof kTarget)}).code);
        ++sessions;
        ASSERT_TRUE(WaitForEvent(SYNC_SERVER_STARTED, sessions));
    }

    std::unique_ptr<testing_support::StackServiceProcess> service;
    uint16_t (*cleanup)() = nullptr;
    bool started = false;
};

TEST_F(IrmcServerOverRfcommTest, APhoneSynchronisesThroughTheServerChannelAndRecord)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    OpenOverRfcomm();
    EXPECT_EQ(kCard + "One\r\nX-IRMC-LUID:pc-1\r\nEND:VCARD\r\n", Get("telecom/pb.vcf"));
    EXPECT_EQ(Answer("pc-2", "6"), Put("telecom/pb/luid/.vcf", Card("From the phone"), "5"));
    // larger than one RFCOMM frame and one OBEX packet
    const std::string big = kCard + std::string(9000, 'v') + "\r\nEND:VCARD\r\n";
    EXPECT_EQ(Answer("pc-3", "7"), Put("telecom/pb/luid/.vcf", big, "6"));
    EXPECT_EQ(big, pc.contacts().items["pc-3"]);
    EXPECT_EQ(Card("From the phone"), pc.contacts().items["pc-2"]);
    Close();

    // the phone's record is kept under the address the stack gives for the channel
    std::string state = ReadAll(folder / "pc" / "irmc_server");
    ASSERT_EQ(752u, state.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kLaptop), 6), state.substr(0, 6));
    EXPECT_EQ(7u, bytes::ReadLE32(reinterpret_cast<const uint8_t*>(state.data()) + SERVER_CHANGE_COUNTER));

    // the next session finds the record again (a new phone's counter would be 1)
    OpenOverRfcomm();
    EXPECT_EQ("7\r\n", Get("telecom/pb/luid/cc.log"));
    Close();
}
// The phone, asked through its serial port channel, pushes its card and pulls the PC's
// phone book; it reports on that channel when it has disconnected.
TEST_F(IrmcServerOverRfcommTest, APhoneSyncsAsAnIrmcClientWhenAsked)
{
    pc.Add(ITEM_CONTACTS, Card("One"));
    const std::vector<uint8_t> query = ChannelQuery(0x1101, false);
    std::unique_ptr<obex::Link> command = obex::ConnectRfcommTo(kSyncingPhone, query.data(), query.size());
    ASSERT_NE(nullptr, command);
    std::mutex lock;
    std::condition_variable changed;
    std::string report;
    bool closed = false;
    command->setSinks(
        [&](const uint8_t* data, size_t size) {
            std::lock_guard<std::mutex> guard(lock);
            report.append(reinterpret_cast<const char*>(data), size);
        },
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            closed = true;
            changed.notify_all();
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return closed; }));
    }
    command.reset();
    EXPECT_EQ("pushed 1 pulled 2\r\n", report);
    sessions = 1;
    ASSERT_TRUE(WaitForEvent(SYNC_SERVER_ENDED, 1));

    EXPECT_EQ((std::map<std::string, std::string>{{"pc-1", Card("One")}, {"pc-2", Card("Phone card")}}),
              pc.contacts().items);
    // the phone's card took the PC's LUID; both cards are in its store once
    const std::filesystem::path store = folder / "phone-store" / "pb";
    EXPECT_FALSE(std::filesystem::exists(store / "P1.vcf"));
    EXPECT_EQ(Card("One"), ReadAll(store / "pc-1.vcf"));
    EXPECT_EQ(Card("Phone card"), ReadAll(store / "pc-2.vcf"));
    // the server keeps the phone's record under its address
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!is_done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string state = ReadAll(folder / "pc" / "irmc_server");
    ASSERT_EQ(752u, state.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kSyncingPhone), 6), state.substr(0, 6));
}
#endif

} // namespace irmc_server_test

#include "abort_flag.h"
#include "anchor_time.h"
#include "folders/data_folders.h"
#include "folders/time_zone.h"
#include "records/ole_date.h"
#include "item_snap.h"
#include "session_tables.h"
#include "windows_item_abs.h"

#include "memory_store.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include "seams/timezone.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

using namespace changefiles;

namespace {

using Change = std::pair<int, std::string>; // changeType, luid

// 2010-03-25 11:51:06, the anchor text below
const char* const kAnchor = "20100325T115106Z";

double AnchorDate() { return pimengine::ParseAnchorTime(kAnchor); }

// A change as the synchronisation hands it over: its type, its text (NULL for a deletion)
// and the id it names.
PortableItem PeerChange(int type, char* data, const char* luid)
{
    PortableItem out{};
    out.changeType = type;
    out.data = data;
    out.dataLength = data ? uint32_t(strlen(data) + 1) : 0;
    SetItemId(out.luid, luid);
    return out;
}
constexpr double kSecond = 1.0 / 86400;

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session().Clear();
        pimengine::abortFlag = 0;
        store = std::make_unique<MemoryStore>(snapPath);
    }
    void TearDown() override
    {
        pimengine::abortFlag = 0;
        store.reset();
    }

    void WriteSnapshot(const std::vector<ItemSnap>& snaps)
    {
        store.reset();
        pimfile::WriteNewFile(snapPath, EncodeSnapshot(snaps));
        pimfile::WriteNewFile(changefiles::SnapshotBaseMarkPath(snapPath), {'U', 'T', 'C'});
        store = std::make_unique<MemoryStore>(snapPath);
    }
    // The store made again over the same snapshot, holding the same items, as the next session
    // makes it; after a restart the process has forgotten its notes too.
    void ReopenStore(bool restart)
    {
        const std::vector<MemoryItem> items = store->items;
        store.reset();
        if (restart)
            ForgetAllSessions();
        store = std::make_unique<MemoryStore>(snapPath);
        store->items = items;
    }
    // No store, no files, no session tables: as a new process on a new folder.
    void StartAfresh()
    {
        store.reset();
        std::filesystem::remove_all(folder.Native());
        std::filesystem::create_directories(folder.Native());
        ForgetAllSessions();
    }
    void WriteJournal(const std::vector<Change>& records) { pimfile::WriteNewFile(snapPath + L"tmp", Encode(records)); }
    void WriteUnhandled(const std::vector<Change>& records)
    {
        pimfile::WriteNewFile(folder.File(L"outlookcontact.unhandled"), Encode(records));
    }
    static std::vector<uint8_t> Encode(const std::vector<Change>& records)
    {
        std::vector<ItemChangeRecord> out;
        for (const Change& c : records) {
            ItemChangeRecord record{};
            record.changeType = c.first;
            SetItemId(record.itemId, c.second);
            out.push_back(record);
        }
        return EncodeChangeRecords(out);
    }
    std::vector<Change> Journal()
    {
        std::vector<Change> out;
        for (const ItemChangeRecord& r : DecodeChangeRecords(pimfile::ReadWholeFile(snapPath + L"tmp")))
            out.emplace_back(r.changeType, ItemIdOf(r.itemId));
        return out;
    }

    // GetModifiedItem's result and its changes; the texts are released.
    std::vector<Change> Modified(const char* anchor, int flag = 1, int* result = nullptr)
    {
        PortableItemList list;
        const int r = store->GetModifiedItem(anchor, flag, list);
        if (result)
            *result = r;
        std::vector<Change> changes;
        for (const PortableItem& item : list)
            changes.emplace_back(item.changeType, item.luid);
        texts.clear();
        for (const PortableItem& item : list)
            texts.push_back(item.data ? std::string(item.data) + "|" + std::to_string(item.dataLength) : "NULL");
        DiscardItemList(list);
        return changes;
    }

    ScratchFolder folder{"engine"};
    std::wstring snapPath = folder.File(L"outlookcontact.snap");
    std::unique_ptr<MemoryStore> store;
    std::vector<std::string> texts;
};

TEST_F(Engine, AnchorText)
{
    const double date = AnchorDate();
    EXPECT_NEAR(date, 40262 + (11 * 3600 + 51 * 60 + 6) * kSecond, 1e-9);
    EXPECT_NEAR(pimengine::ParseAnchorTime(nullptr), 25569 + (12 * 3600 + 61) * kSecond, 1e-9);
    EXPECT_EQ(pimengine::ParseAnchorTime("20101340T000000Z"), 0.0);
    EXPECT_EQ(pimengine::ParseAnchorTime("nonsense"), 0.0);
}

TEST_F(Engine, DatesBefore1900CountTheirTimeForward)
{
    // -1.25 is 1899-12-29 06:00, -1.75 is 18:00 of the same day
    EXPECT_TRUE(pimengine::IsLaterDate(-1.75, -1.25));
    EXPECT_TRUE(pimengine::IsEarlierDate(-1.25, -1.75));
    EXPECT_TRUE(pimengine::IsEarlierDate(-1.75, 0.5));
}

TEST_F(Engine, FirstSyncReportsEverythingAsAdded)
{
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "Z")});
    store->Add("A", 1);
    store->Add("", 1); // no item
    store->Add("B", 2, "BEGIN:VCARD B");
    int result = -1;
    EXPECT_EQ(Modified(nullptr, 1, &result), (std::vector<Change>{{1, "A"}, {1, "B"}, {2, "Z"}}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(texts[1], "BEGIN:VCARD B|14");
    EXPECT_EQ(texts[2], "NULL");
    EXPECT_EQ(store->liveRecords, 0);
    EXPECT_EQ(store->liveTexts, 0);
    EXPECT_TRUE(Session().added.count("A") && Session().added.count("B"));
    EXPECT_TRUE(Session().deleted.count("Z"));

    // the anchor of the call, 1970-01-01 12:01:01, in the folder's time stamp
    EXPECT_EQ(pimfile::ReadWholeFile(folder.File(L"savedTimeStamp")), EncodeTimeStamp(pimengine::ParseAnchorTime(nullptr)));
    EXPECT_EQ(store->Anchor(), pimengine::ParseAnchorTime(nullptr));
}

TEST_F(Engine, WithoutSnapshotNothingHappens)
{
    store.reset();
    std::filesystem::remove(folder.Native("outlookcontact.snap"));
    store = std::make_unique<MemoryStore>(L"");
    store->Add("A", 1);
    int result = 0;
    EXPECT_TRUE(Modified(kAnchor, 1, &result).empty());
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(store->calls.empty());
    EXPECT_EQ(store->UpdateTimestamp(), 1); // nothing taken: no anchor may move over it
    store->SaveUnhandledItems({});
    EXPECT_TRUE(std::filesystem::is_empty(folder.Native()));
}

TEST_F(Engine, AnchorDecidesWhatIsReported)
{
    const double anchor = AnchorDate();
    WriteSnapshot({MakeItemSnap(1, 1, "old"), MakeItemSnap(1, 1, "newer"), MakeItemSnap(1, 1, "equal")});
    store->Add("old", anchor - kSecond);
    store->Add("newer", anchor + kSecond);
    store->Add("equal", anchor);
    store->Add("fresh", anchor - 10); // not in the snapshot
    EXPECT_EQ(Modified(kAnchor, 1), (std::vector<Change>{{0, "newer"}, {0, "equal"}, {1, "fresh"}}));
    EXPECT_EQ(Modified(kAnchor, 0), (std::vector<Change>{{0, "old"}, {0, "equal"}, {1, "fresh"}}));
}

TEST_F(Engine, EmptySnapshotWithAnchorReportsAllAsAdded)
{
    store->Add("A", 1);
    store->Add("B", AnchorDate() + 1);
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{1, "A"}, {1, "B"}}));
}

TEST_F(Engine, JournalAndUnhandledRecordsBringItemsBack)
{
    const double before = AnchorDate() - 1;
    WriteSnapshot({MakeItemSnap(1, 1, "j0"), MakeItemSnap(1, 1, "j1"), MakeItemSnap(1, 1, "kept"),
                   MakeItemSnap(1, 1, "u0"), MakeItemSnap(1, 1, "quiet"), MakeItemSnap(1, 1, "twice")});
    for (const char* id : {"j0", "j1", "kept", "u0", "quiet", "twice"})
        store->Add(id, before);
    // a later record for the same identifier wins: [delete, add] leaves the add
    WriteJournal({{0, "j0"}, {1, "j1"}, {2, "kept"}, {2, "twice"}, {1, "twice"}, {2, "gone"}});
    WriteUnhandled({{2, "u0"}, {0, "u0"}, {2, "lost"}});
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "j0"}, {1, "j1"}, {0, "u0"}, {1, "twice"},
                                                       {2, "kept"}, {2, "gone"}, {2, "u0"}, {2, "lost"}}));
}

TEST_F(Engine, SnapshotDeletionsAreNotRepeatedFromTheJournal)
{
    WriteSnapshot({MakeItemSnap(1, 1, "Z")});
    WriteJournal({{2, "Z"}});
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{2, "Z"}}));
}

TEST_F(Engine, UnhandledDeletionRepeatsUntilCleared)
{
    WriteUnhandled({{2, "lost"}});
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{2, "lost"}}));
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{2, "lost"}}));
    store->ClearUnhandledItems();
    EXPECT_FALSE(std::filesystem::exists(folder.Native("outlookcontact.unhandled")));
    EXPECT_TRUE(Modified(kAnchor).empty());
}

TEST_F(Engine, AbortFromAnotherThreadStopsTheWalk)
{
    for (const char* id : {"A", "B", "C"})
        store->Add(id, 1);
    store->onReadItem = [](unsigned index) {
        if (index == 1)
            std::thread([] { pimengine::abortFlag = 7; }).join();
    };
    int result = 0;
    Modified(nullptr, 1, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(store->liveRecords, 0);
    EXPECT_EQ(std::count(store->calls.begin(), store->calls.end(), "ReadItem"), 2);
}

// An item that is not read whole (its read answers no id, or another item's: the folder
// changed between the walk and the read) is left out and listed again next time; the rest of
// the folder is listed, and nothing counts it as sent.
TEST_F(Engine, UnreadableItemWaitsForTheNextListing)
{
    const struct {
        const char* name;
        std::function<void(MemoryStore&)> spoil;
        const char* comesBack;
    } kCases[] = {
        {"no id", [](MemoryStore& s) { s.items[1].id = ""; }, "B"},
        // B is then read at the walk's next position; C, never seen, is new
        {"another item", [](MemoryStore& s) { std::swap(s.items[1], s.items[2]); }, "C"},
        // a store whose read hands out its record, then raises (a close that fails)
        {"a read that raises",
         [](MemoryStore& s) {
             s.afterReadItem = [](unsigned index) {
                 if (index == 1)
                     throw std::runtime_error("the item's close failed");
             };
         },
         "B"},
        // read whole, but its text cannot be made (an attachment file gone since the read)
        {"a text that cannot be made",
         [](MemoryStore& s) {
             s.onFormatVObject = [](const std::string& text) {
                 if (text == "BEGIN:VCARD B")
                     throw std::runtime_error("the attachment file is gone");
             };
         },
         "B"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        store = std::make_unique<MemoryStore>(snapPath);
        for (const char* id : {"A", "B", "C"})
            store->Add(id, 1);
        store->onReadItem = [&](unsigned index) {
            if (index == 1)
                c.spoil(*store);
        };
        int result = 1;
        const std::vector<Change> first = Modified(nullptr, 1, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(store->liveRecords, 0);
        EXPECT_EQ(store->liveTexts, 0);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0], Change(1, "A"));
        store->onReadItem = nullptr;
        store->afterReadItem = nullptr;
        store->onFormatVObject = nullptr;
        store->items = {};
        for (const char* id : {"A", "B", "C"})
            store->Add(id, 1);
        store->UpdateTimestamp();
        // the unread item comes back as the change it was, whatever its stamp says
        const std::vector<Change> next = Modified(kAnchor);
        EXPECT_EQ(next, (std::vector<Change>{{1, c.comesBack}}));
    }
}

// A session that touches two stores before either takes its time stamp (a phone that puts a
// contact, then reads its messages): each store's time stamp journals what its own listing
// deferred, and nothing of the other's.
TEST_F(Engine, EachStoreKeepsItsOwnSessionTables)
{
    for (const char* id : {"A", "B"})
        store->Add(id, 1);
    store->onReadItem = [&](unsigned index) {
        if (index == 1)
            store->items[1].id = "";
    };
    ASSERT_EQ(Modified(nullptr), (std::vector<Change>{{1, "A"}}));
    store->onReadItem = nullptr;
    store->items[1].id = "B";

    MemoryStore other(folder.File(L"other.snap"));
    other.Add("X", 1);
    PortableItemList none;
    EXPECT_EQ(other.GetModifiedItem(nullptr, 1, none), 0);
    DiscardItemList(none);
    other.UpdateTimestamp();

    store->UpdateTimestamp();
    EXPECT_EQ(Journal(), (std::vector<Change>{{1, "B"}}));
}

// An item the walk passed by (a user's deletion before it moved the rest up) is looked up by
// its id: still there, it is neither deleted nor dropped from the snapshot.
TEST_F(Engine, ItemPassedByTheWalkIsNotDeleted)
{
    const double anchor = AnchorDate();
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B"), MakeItemSnap(1, 1, "C")});
    store->Add("A", anchor + kSecond);
    store->Add("B", 1);
    store->Add("C", 1);
    store->lookUp = true;
    // the user deletes A once it is read: B moves to position 0, C to 1, and the walk's
    // next position finds C
    store->afterReadItem = [this](unsigned index) {
        if (index == 0)
            store->items.erase(store->items.begin());
    };
    int result = 1;
    const std::vector<Change> changes = Modified(kAnchor, 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(changes, (std::vector<Change>{{0, "A"}}));
    store->afterReadItem = nullptr;
    store->UpdateTimestamp();
    EXPECT_EQ(Journal(), (std::vector<Change>{{2, "A"}}));
    // B is still tracked: a later change to it is listed
    store->Find("B")->lastModified = anchor + 2 * kSecond;
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "B"}, {2, "A"}}));
}

TEST_F(Engine, SetModifiedItemDeletionThenAddition)
{
    store->Add("old", 1);
    PortableItem deletion{};
    deletion.changeType = CHANGE_DELETED;
    SetItemId(deletion.luid, "old");
    char text[] = "BEGIN:VCARD new";
    PortableItem addition{};
    addition.changeType = CHANGE_ADDED;
    addition.data = text;
    addition.dataLength = sizeof text;
    SetItemId(addition.luid, "phone-7");
    PortableItemList list = {deletion, addition};

    EXPECT_EQ(store->SetModifiedItem(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].luid, "new-1");
    EXPECT_EQ(list[0].data, text);
    EXPECT_EQ(store->deleted, std::vector<std::string>{"old"});
    ASSERT_EQ(store->items.size(), 1u);
    EXPECT_EQ(store->items[0].text, "BEGIN:VCARD new");
    EXPECT_TRUE(Session().deleted.count("old"));
    EXPECT_TRUE(Session().added.count("new-1"));
    EXPECT_EQ(store->liveRecords, 0);
}

TEST_F(Engine, SetModifiedItemFailures)
{
    char good[] = "BEGIN:VCARD good";
    char bad[] = "BAD";
    const auto item = PeerChange;
    store->Add("m", 1);

    PortableItemList list = {item(0, good, "m"), item(1, bad, "x"), item(1, good, "y")};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(store->items[0].text, "BEGIN:VCARD good"); // applied before the failure
    EXPECT_EQ(store->items.size(), 1u);                  // nothing after it

    store->failWrites = true;
    list = {item(1, good, "z")};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(store->liveRecords, 0);

    // a deletion the store could not make fails as a write does; one it made is done
    store->failWrites = false;
    store->failDeletes = true;
    store->lookUp = true;
    list = {item(CHANGE_DELETED, nullptr, "m")};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_TRUE(list.empty());
    store->failDeletes = false;
    list = {item(CHANGE_DELETED, nullptr, "m")};
    EXPECT_EQ(store->SetModifiedItem(list), 0);
    EXPECT_TRUE(store->items.empty());

    pimengine::abortFlag = 1;
    list = {item(1, good, "z")};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_EQ(list.size(), 1u);
}

// A deletion of an item already gone (deleted here too, or by a session whose answer was lost)
// is done, not failed: by the store's answer, or by its look-up after a failure; only a store
// that cannot tell fails it.
TEST_F(Engine, DeletionOfAnItemAlreadyGoneIsDone)
{
    const struct {
        const char* what;
        bool answersGone;
        bool lookUp;
        int result;
    } kRows[] = {
        {"answered gone", true, false, 0},
        {"a failure the look-up finds gone", false, true, 0},
        {"a failure the store cannot tell", false, false, 1},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        Session().Clear();
        store->answersGone = row.answersGone;
        store->lookUp = row.lookUp;
        store->Add("B", 1);
        PortableItemList list = {PeerChange(CHANGE_DELETED, nullptr, "gone"), PeerChange(CHANGE_DELETED, nullptr, "B")};
        EXPECT_EQ(store->SetModifiedItem(list), row.result);
        EXPECT_EQ(Session().deleted.count("gone"), row.result == 0 ? 1u : 0u);
        // the deletions after it are made too
        EXPECT_EQ(store->Find("B") == nullptr, row.result == 0);
        store->items.clear();
    }
}

// A peer's edit of an item deleted here is not taken as written: the store answers it gone
// (or its look-up finds it gone) and the edit is kept as a new item, under its new id; the old
// id's deletion is settled, so the next listing sends neither.
TEST_F(Engine, EditOfAnItemDeletedHereIsWrittenAsNew)
{
    const struct {
        const char* what;
        bool answersGone;
        bool lookUp;
    } kRows[] = {
        {"answered gone", true, false},
        {"a failure the look-up finds gone", false, true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "M")});
        store->Add("A", 1); // M was deleted here
        store->answersGone = row.answersGone;
        store->lookUp = row.lookUp;
        char text[] = "BEGIN:VCARD M2";
        PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "M")};
        ASSERT_EQ(store->SetModifiedItem(list), 0);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_STREQ(list[0].luid, "new-1");
        ASSERT_NE(store->Find("new-1"), nullptr);
        EXPECT_EQ(store->Find("new-1")->text, "BEGIN:VCARD M2");
        EXPECT_EQ(store->liveRecords, 0);
        // a listing of the same session (the phone's log read after its put) sends neither
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
        EXPECT_EQ(store->UpdateTimestamp(), 0);
        EXPECT_EQ(Journal(), (std::vector<Change>{}));
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
    }

    // a store that cannot tell: the edit fails and stays to come again
    store->answersGone = false;
    store->lookUp = false;
    char text[] = "BEGIN:VCARD X";
    PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "X")};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_EQ(store->Find("new-2"), nullptr);
}

// A peer's text that holds no item (a vMessage without its message) creates nothing: its edit
// of an item deleted here leaves it gone (done, nothing written; the deletion still goes to the
// peer), and its addition is a failed write.
TEST_F(Engine, ATextHoldingNoItemCreatesNothing)
{
    StartAfresh();
    WriteSnapshot({MakeItemSnap(1, 1, "M")});
    store->answersGone = true;
    char text[] = "EMPTY";
    PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "M")};
    ASSERT_EQ(store->SetModifiedItem(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].luid, "M");
    EXPECT_TRUE(store->items.empty());
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{CHANGE_DELETED, "M"}}));

    list = {PeerChange(CHANGE_ADDED, text, "phone-1")};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_TRUE(store->items.empty());
    EXPECT_EQ(store->liveRecords, 0);
}

// A cancel that comes while the store writes does not undo the write: the item the store
// saved is applied and answers its id, so the next session neither adds it again nor
// misses it; the cancel stops the next item.
TEST_F(Engine, CancelDuringAWriteKeepsTheWrittenItem)
{
    char text[] = "BEGIN:VCARD new";
    const PortableItem addition = PeerChange(CHANGE_ADDED, text, "phone-1");
    store->onWriteItem = [] { pimengine::abortFlag = 1; };
    PortableItemList list = {addition};
    EXPECT_EQ(store->SetModifiedItem(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].luid, "new-1");
    EXPECT_TRUE(Session().added.count("new-1"));
    EXPECT_EQ(store->liveRecords, 0);

    list = {addition};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_EQ(store->items.size(), 1u);
}

// A peer's rewrite changes only what its text carries: the engine reads the item's own record
// and puts the parsed record's carried fields over it, so a field no card holds survives.
TEST_F(Engine, RewriteKeepsWhatTheTextDoesNotCarry)
{
    store->Add("m", 1, "BEGIN:VCARD before");
    store->contact.callbackPhone = L"555 0100";
    store->contact.categories = L"Family";
    store->contact.firstName = L"Ann";
    store->carries = true;
    char text[] = "BEGIN:VCARD after";
    PortableItem change = PeerChange(CHANGE_MODIFIED, text, "m");
    PortableItemList list = {change};
    ASSERT_EQ(store->SetModifiedItem(list), 0);
    EXPECT_EQ(store->items[0].text, "BEGIN:VCARD after");
    EXPECT_EQ(store->lastWritten.callbackPhone, L"555 0100");
    EXPECT_EQ(store->lastWritten.categories, L"Family");
    EXPECT_EQ(store->lastWritten.firstName, L""); // carried: the peer's text has none
    EXPECT_EQ(store->liveRecords, 0);

    // an item that cannot be read by id, not known gone, is a failed write: the parsed record
    // alone would clear what the text lacks; the phone keeps its change
    store->calls.clear();
    SetItemId(change.luid, "unknown");
    list = {change};
    EXPECT_EQ(store->SetModifiedItem(list), 1);
    EXPECT_EQ(std::count(store->calls.begin(), store->calls.end(), "WriteItem"), 0);
    EXPECT_EQ(store->liveRecords, 0);

    // one the look-up finds gone gets the parsed record, written as new
    store->lookUp = true;
    list = {change};
    EXPECT_EQ(store->SetModifiedItem(list), 0);
    EXPECT_EQ(store->lastWritten.callbackPhone, L"");
    EXPECT_EQ(store->liveRecords, 0);
}

// Snapshots of earlier versions hold local stamps (or, from later ones, UTC stamps already):
// compared with the walk's UTC stamps they are converted once, so no item counts as changed,
// and the rewritten snapshot is UTC.
TEST_F(Engine, LocalSnapshotIsConvertedOnce)
{
    struct ZoneGuard {
        explicit ZoneGuard(seams::TimeZone* zone) { seams::SetTimeZone(zone); }
        ~ZoneGuard() { seams::SetTimeZone(nullptr); }
    };
    const double local = AnchorDate(); // 2010-03-25 11:51:06 local
    for (int offsetMinutes : {-300, 60, 540}) {
        SCOPED_TRACE(offsetMinutes);
        seams::FixedTimeZone zone(offsetMinutes);
        ZoneGuard pinned(&zone);
        const double utc = local - offsetMinutes / 1440.0;
        WriteSnapshot({MakeItemSnap(local, local, "A"), MakeItemSnap(local, local, "B"), MakeItemSnap(utc, utc, "C")});
        std::filesystem::remove(folder.Native("outlookcontact.snap.utc"));
        store->items.clear();
        store->Add("A", utc);
        store->Add("B", utc + kSecond); // changed by the user since
        store->Add("C", utc);           // a snapshot already written in UTC
        store->UpdateTimestamp();
        EXPECT_EQ(Journal(), (std::vector<Change>{{0, "B"}}));
        EXPECT_TRUE(std::filesystem::exists(folder.Native("outlookcontact.snap.utc")));
        const std::vector<ItemSnap> rewritten = DecodeSnapshot(store->GetSnapFile().ReadAll());
        ASSERT_EQ(rewritten.size(), 3u);
        EXPECT_NEAR(rewritten[0].lastModified, utc, 1e-9);
        EXPECT_NEAR(rewritten[0].created, utc, 1e-9);
        // converted once: the next time stamp finds nothing changed (B stays journaled until
        // a listing takes it)
        store->UpdateTimestamp();
        EXPECT_EQ(Journal(), (std::vector<Change>{{0, "B"}}));
    }
}

TEST_F(Engine, UpdateTimestampKeepsTheFileLengthAndJournalsOutsideChanges)
{
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B"), MakeItemSnap(1, 1, "C")});
    store->Add("A", 1);
    store->Add("B", 2); // changed by the user
    store->Add("D", 3); // new
    store->UpdateTimestamp();

    const std::vector<uint8_t> snapshot = store->GetSnapFile().ReadAll();
    ASSERT_EQ(snapshot.size(), 3 * 528u);
    std::vector<uint8_t> expected = EncodeSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(2, 2, "B"), MakeItemSnap(3, 3, "D")});
    EXPECT_EQ(snapshot, expected);
    EXPECT_EQ(Journal(), (std::vector<Change>{{0, "B"}, {2, "C"}, {1, "D"}}));
    EXPECT_EQ(pimfile::ReadWholeFile(snapPath + L"tmp"), Encode({{0, "B"}, {2, "C"}, {1, "D"}}));

    // the store lost items: the tail becomes zero bytes, which the next walk skips; C's
    // deletion, which no listing took, stays journaled
    store->items.resize(1);
    store->UpdateTimestamp();
    const std::vector<uint8_t> shrunk = store->GetSnapFile().ReadAll();
    ASSERT_EQ(shrunk.size(), 3 * 528u);
    EXPECT_EQ(std::vector<uint8_t>(shrunk.begin() + 528, shrunk.end()), std::vector<uint8_t>(2 * 528, 0));
    EXPECT_EQ(Modified(kAnchor, 1), (std::vector<Change>{{2, "C"}, {2, "B"}, {2, "D"}}));
}

TEST_F(Engine, UpdateTimestampLeavesOutWhatTheSessionDid)
{
    const double anchor = AnchorDate();
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B"), MakeItemSnap(1, 1, "C")});
    store->Add("A", 1);
    store->Add("B", anchor + kSecond); // reported as modified below
    store->Add("C", 1);
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "B"}}));

    char text[] = "BEGIN:VCARD C2";
    PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "C")};
    ASSERT_EQ(store->SetModifiedItem(list), 0);

    store->items[0].lastModified = anchor + 2 * kSecond; // the user changes A meanwhile
    store->UpdateTimestamp();
    EXPECT_EQ(Journal(), (std::vector<Change>{{0, "A"}}));
    EXPECT_TRUE(Session().added.empty() && Session().modified.empty() && Session().deleted.empty());

    // nothing to record once a listing took A: the journal exists and is empty
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}}));
    store->UpdateTimestamp();
    EXPECT_TRUE(std::filesystem::exists(folder.Native("outlookcontact.snaptmp")));
    EXPECT_EQ(std::filesystem::file_size(folder.Native("outlookcontact.snaptmp")), 0u);
}

// The next listing, from the same anchor (the pass's start), gives no item the pass wrote from
// the phone, which would go back to the phone as the PC's and win over a newer phone edit; an
// item the user edited after it was listed comes again.
TEST_F(Engine, ThePassesOwnWritesAreNoPcChangeNextTime)
{
    const double anchor = AnchorDate();
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B"), MakeItemSnap(1, 1, "C")});
    store->Add("A", 1);
    store->Add("B", anchor + kSecond);
    store->Add("C", 1);
    store->Add("D", anchor + kSecond); // new on the PC
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "B"}, {1, "D"}}));

    store->clock = anchor + 3 * kSecond;
    char text[] = "BEGIN:VCARD C2";
    char added[] = "BEGIN:VCARD E";
    PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "C"), PeerChange(CHANGE_ADDED, added, "")};
    ASSERT_EQ(store->SetModifiedItem(list), 0);
    // the user edits B and D again after they went out
    store->Find("B")->lastModified = anchor + 4 * kSecond;
    store->Find("D")->lastModified = anchor + 4 * kSecond;
    store->UpdateTimestamp();

    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "B"}, {1, "D"}}));
    store->UpdateTimestamp();
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
}

// A pass that wrote a phone's change and ended before its time stamp (the link went while it
// put the PC's changes): the next listing, in this process or after a restart, does not give
// that write back as the PC's change, while the PC's own change it did not put comes again;
// an edit of it by the user afterwards is the PC's, however soon after the write: the write is
// told by the stamp the store answered for it.
TEST_F(Engine, AWriteOfAPassThatEndedEarlyIsNoPcChange)
{
    const double anchor = AnchorDate();
    const double now = double(seams::NowUtcSeconds() + kSecondsFrom1899To1970) / 86400;
    const struct {
        const char* what;
        bool restart;
        double laterStamp; // C's stamp at the next listing
        bool listed;
    } kRows[] = {
        {"the write's stamp", false, now, false},
        {"the write's stamp, after a restart", true, now, false},
        {"an edit a second after the write", false, now + kSecond, true},
        {"an edit a second after the write, after a restart", true, now + kSecond, true},
        {"a later edit", false, now + 10 * kSecond, true},
        {"a later edit, after a restart", true, now + 10 * kSecond, true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "C")});
        store->Add("A", anchor + kSecond);
        store->Add("C", 1);
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}}));
        store->clock = now;
        char text[] = "BEGIN:VCARD C2";
        PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "C")};
        ASSERT_EQ(store->SetModifiedItem(list), 0);

        // no time stamp: the next session lists from the same anchor
        store.reset();
        if (row.restart)
            ForgetAllSessions();
        store = std::make_unique<MemoryStore>(snapPath);
        store->Add("A", anchor + kSecond);
        store->Add("C", row.laterStamp);
        const std::vector<Change> expected =
            row.listed ? std::vector<Change>{{0, "A"}, {0, "C"}} : std::vector<Change>{{0, "A"}};
        EXPECT_EQ(Modified(kAnchor), expected);
        // listed, the item is the listing's: its time stamp journals nothing of the old write
        store->UpdateTimestamp();
        EXPECT_EQ(Journal(), (std::vector<Change>{}));
    }
}

// A note of the session's writes that could not be written (a full disk) is written again as the
// session ends without its time stamp, else before the next listing, which lists nothing while
// it still cannot be: once the program starts again without it, the pass's own write of the
// peer's edit would be listed as the PC's change and go back over the peer's later edit.
TEST_F(Engine, ANoteOfWritesThatCouldNotBeWrittenIsWrittenBeforeTheNextListing)
{
    const double anchor = AnchorDate();
    const std::wstring note = snapPath + L".written";
    enum Step { Write, TakeBack, Listing };
    const struct {
        const char* what;
        Step failsThrough; // the note cannot be written up to that step
    } kRows[] = {
        {"written as the session ends", Write},
        {"written by the next listing", TakeBack},
        {"a listing refused while it cannot be written", Listing},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "C")});
        store->Add("A", anchor + kSecond);
        store->Add("C", 1);
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}}));
        store->clock = anchor + 3 * kSecond;
        Step step = Write;
        pimfile::SetFailingWrites([&](const std::wstring& path) { return path == note && step <= row.failsThrough; });
        char text[] = "BEGIN:VCARD C2";
        PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "C")};
        const int wrote = store->SetModifiedItem(list);
        step = TakeBack;
        store->TakeBackListing(); // the session ends early: no time stamp
        step = Listing;
        int refused = 0;
        const std::vector<Change> next = Modified(kAnchor, 1, &refused);
        pimfile::SetFailingWrites(nullptr);
        EXPECT_EQ(wrote, 0); // the write itself is done
        EXPECT_EQ(refused, row.failsThrough == Listing ? 1 : 0);
        const std::vector<Change> listed = row.failsThrough == Listing ? std::vector<Change>{} : std::vector<Change>{{0, "A"}};
        EXPECT_EQ(next, listed);
        store->TakeBackListing();

        ReopenStore(true);
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}}));
    }
}

// What the peer received (a put answered, a GET completed) is not listed again, in this process
// or after a restart, unless the user edited it since. A session that ends without its time
// stamp takes its listing back: a later time stamp (a session that only wrote) journals what
// the listing reported and nobody received, and nothing of what was received. Noted through
// the store's notes number, with no store made for each, it is the same.
TEST_F(Engine, DeliveredItemsAreNotListedAgainUnlessEditedSince)
{
    const double anchor = AnchorDate();
    const struct {
        const char* what;
        bool restart;
        bool edited; // D, delivered, is edited afterwards
        bool byNotes; // noted through MarkDeliveredIn
    } kRows[] = {
        {"this process", false, false, false},
        {"after a restart", true, false, false},
        {"edited since", false, true, false},
        {"edited since, after a restart", true, true, false},
        {"by notes number", false, false, true},
        {"by notes number, edited since, after a restart", true, true, true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B"), MakeItemSnap(1, 1, "C"), MakeItemSnap(1, 1, "E")});
        double dStamp = anchor + kSecond;
        auto fill = [&] {
            store->items.clear();
            store->Add("A", anchor + kSecond);
            store->Add("B", anchor + kSecond);
            store->Add("D", dStamp); // new; C is gone
            store->Add("E", 1);
        };
        fill();
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}, {0, "B"}, {1, "D"}, {2, "C"}}));
        const int notes = store->DeliveryNotes();
        ASSERT_GT(notes, 0);
        auto mark = [&](const char* id) { return row.byNotes ? MarkDeliveredIn(notes, id) : store->MarkDelivered(id); };
        for (const char* id : {"A", "C", "D"})
            EXPECT_TRUE(mark(id)) << id;
        EXPECT_FALSE(mark("E")); // never listed
        store->TakeBackListing();
        if (row.restart) {
            store.reset();
            ForgetAllSessions();
            store = std::make_unique<MemoryStore>(snapPath);
        }
        if (row.edited)
            dStamp = anchor + 5 * kSecond;
        fill();
        const std::vector<Change> owed =
            row.edited ? std::vector<Change>{{0, "B"}, {1, "D"}} : std::vector<Change>{{0, "B"}};
        EXPECT_EQ(Modified(kAnchor), owed);
        store->TakeBackListing();
        store->UpdateTimestamp();
        EXPECT_EQ(Modified(kAnchor), owed);
        // the time stamp took the marks in: nothing is noted beside the snapshot any more
        EXPECT_FALSE(std::filesystem::exists(folder.Native("outlookcontact.snap.delivered")));
    }
}

// A listing is taken back through its store's notes number while another store is the open
// one, or its own could not be opened: that store's time stamp then journals what the listing
// gave and the peer never received, and the other store's listing stays its own.
TEST_F(Engine, AListingIsTakenBackThroughItsNotesNumber)
{
    const double anchor = AnchorDate();
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B")});
    store->Add("A", anchor + kSecond);
    store->Add("B", anchor + kSecond);
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}, {0, "B"}}));
    const int notes = store->DeliveryNotes();
    EXPECT_TRUE(MarkDeliveredIn(notes, "A"));

    MemoryStore other(folder.File(L"other.snap"));
    other.Add("X", 1);
    PortableItemList list;
    ASSERT_EQ(other.GetModifiedItem(nullptr, 1, list), 0);
    DiscardItemList(list);
    const int otherNotes = other.DeliveryNotes();
    ASSERT_NE(notes, otherNotes);

    EXPECT_TRUE(TakeBackIn(notes));
    EXPECT_FALSE(TakeBackIn(0));
    EXPECT_FALSE(TakeBackIn(otherNotes + 1));
    // the other store's listing is still its own: a time stamp takes X in, journaling nothing
    ASSERT_EQ(other.UpdateTimestamp(), 0);
    EXPECT_TRUE(DecodeChangeRecords(pimfile::ReadWholeFile(folder.File(L"other.snaptmp"))).empty());

    ASSERT_EQ(store->UpdateTimestamp(), 0);
    EXPECT_EQ(Journal(), (std::vector<Change>{{0, "B"}}));
}

// An item the peer received that the snapshot never held (a first session that ended before its
// time stamp): a whole listing gives it unless asked not to; once the user deletes it, its
// deletion is listed, and a time stamp of a session that did not deliver that journals it.
TEST_F(Engine, ADeliveredItemOutsideTheSnapshotIsListedAsDeletedOnceGone)
{
    store->Add("X", 1);
    store->Add("Y", 1);
    EXPECT_EQ(Modified(nullptr), (std::vector<Change>{{1, "X"}, {1, "Y"}}));
    EXPECT_TRUE(store->MarkDelivered("X"));
    char text[] = "BEGIN:VCARD P";
    PortableItemList list = {PeerChange(CHANGE_ADDED, text, "")}; // the peer's, written as new-1
    ASSERT_EQ(store->SetModifiedItem(list), 0);
    store->TakeBackListing();
    // a whole listing is whole, unless its caller asks for what the peer lacks
    EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), (std::vector<Change>{{1, "Y"}}));
    store->TakeBackListing();
    EXPECT_EQ(Modified(nullptr), (std::vector<Change>{{1, "X"}, {1, "Y"}, {1, "new-1"}}));
    store->TakeBackListing();
    store->items.clear();
    EXPECT_EQ(Modified(nullptr), (std::vector<Change>{{2, "X"}}));
    store->TakeBackListing();
    store->UpdateTimestamp();
    EXPECT_EQ(Journal(), (std::vector<Change>{{2, "X"}}));
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{2, "X"}}));
}

// The peer's database replaced: what the old one received, and what it had written into the
// store, is forgotten on file; a whole listing of what the peer lacks then gives it, in this
// process and after a restart (left out, it never reached the new database).
TEST_F(Engine, AReplacedPeerDatabaseForgetsWhatTheOldOneHeld)
{
    store->Add("X", 1);
    store->Add("Y", 1);
    EXPECT_EQ(Modified(nullptr), (std::vector<Change>{{1, "X"}, {1, "Y"}}));
    EXPECT_TRUE(store->MarkDelivered("X"));
    char text[] = "BEGIN:VCARD P";
    PortableItemList list = {PeerChange(CHANGE_ADDED, text, "")}; // the peer's, written as new-1
    ASSERT_EQ(store->SetModifiedItem(list), 0);
    store->TakeBackListing();
    EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), (std::vector<Change>{{1, "Y"}}));
    store->TakeBackListing();

    EXPECT_TRUE(store->ForgetDelivered());
    EXPECT_FALSE(std::filesystem::exists(folder.Native("outlookcontact.snap.delivered")));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("outlookcontact.snap.written")));
    const std::vector<Change> all = {{1, "X"}, {1, "Y"}, {1, "new-1"}};
    EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), all);
    store->TakeBackListing();
    ReopenStore(true);
    EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), all);
}

// A note of the old database's that cannot be removed (a folder in its place, a file another
// program holds open) is no forget: the store answers false, so its caller goes no further on
// the new database, and the next forget that can remove it goes through.
TEST_F(Engine, AForgetThatCannotRemoveANoteFails)
{
    for (const char* note : {"outlookcontact.snap.written", "outlookcontact.snap.delivered"}) {
        SCOPED_TRACE(note);
        StartAfresh();
        store = std::make_unique<MemoryStore>(snapPath);
        store->Add("X", 1);
        store->Add("Y", 1);
        EXPECT_EQ(Modified(nullptr), (std::vector<Change>{{1, "X"}, {1, "Y"}}));
        EXPECT_TRUE(store->MarkDelivered("X"));
        char text[] = "BEGIN:VCARD P";
        PortableItemList list = {PeerChange(CHANGE_ADDED, text, "")}; // the peer's, written as new-1
        ASSERT_EQ(store->SetModifiedItem(list), 0);
        store->TakeBackListing();

        std::filesystem::remove(folder.Native(note));
        std::filesystem::create_directories(folder.Native(note) / "held");
        EXPECT_FALSE(store->ForgetDelivered());
        std::filesystem::remove_all(folder.Native(note));
        EXPECT_TRUE(store->ForgetDelivered());
        EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), (std::vector<Change>{{1, "X"}, {1, "Y"}, {1, "new-1"}}));
    }
}

// A mark whose note cannot be appended (a full disk) answers false and marks nothing, in memory
// or on file: the item is listed again, in this process or after a restart, while a mark that
// was written keeps its item out.
TEST_F(Engine, AMarkThatCannotBeNotedLeavesItsItemListed)
{
    const double anchor = AnchorDate();
    const std::wstring note = snapPath + L".delivered";
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "same process");
        StartAfresh();
        WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B")});
        store->Add("A", anchor + kSecond);
        store->Add("B", anchor + kSecond);
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}, {0, "B"}}));
        pimfile::SetFailingWrites([&note](const std::wstring& path) { return path == note; });
        const bool markedA = store->MarkDelivered("A");
        pimfile::SetFailingWrites(nullptr);
        EXPECT_FALSE(markedA);
        EXPECT_TRUE(store->MarkDelivered("B"));
        store->TakeBackListing();
        if (restart) {
            ReopenStore(true);
        }
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}}));
    }
}

// Clearing the synchronisation history takes with the notes' files what this process kept of
// them, for every store an interrupted session touched: the next first listing of what the peer
// lacks gives every item again, those the session delivered and wrote from the peer among them
// (left out, the peer's copies, paired with nothing, would be written back as new items). After
// a restart it is the same.
TEST_F(Engine, AClearedHistoryForgetsTheNotesKeptInMemory)
{
    struct Unpin {
        ~Unpin() { UnpinAppDataFolder(); }
    } unpin;
    PinAppDataFolder(folder.Path());
    const std::wstring contacts = folder.File(L"Veltora\\client\\dev\\outlookcontact.snap");
    const std::wstring calendar = folder.File(L"Veltora\\client\\dev\\outlookcalendar.snap");
    // as the library makes a store: its device folder first, which a clearing removes
    auto open = [&](const std::wstring& snap) {
        std::filesystem::create_directories(folder.Native("Veltora/client/dev"));
        return std::make_unique<MemoryStore>(snap);
    };
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "in this process");
        ForgetAllSessions();
        // the interrupted session: contacts A and B listed, A received by the peer; the
        // peer's new event written into the calendar; no time stamp
        store = open(contacts);
        store->Add("A", 1);
        store->Add("B", 1);
        EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), (std::vector<Change>{{1, "A"}, {1, "B"}}));
        EXPECT_TRUE(store->MarkDelivered("A"));
        store->TakeBackListing();
        const std::vector<MemoryItem> contactItems = store->items;
        store.reset();
        auto events = open(calendar);
        char text[] = "BEGIN:VCALENDAR W";
        PortableItemList list = {PeerChange(CHANGE_ADDED, text, "")};
        ASSERT_EQ(events->SetModifiedItem(list), 0);
        const std::vector<MemoryItem> eventItems = events->items;
        events.reset();
        if (restart)
            ForgetAllSessions();

        EXPECT_EQ(ClearSyncHistroy(), 1);
        EXPECT_FALSE(std::filesystem::exists(folder.Native("Veltora/client/dev/outlookcontact.snap.delivered")));

        store = open(contacts);
        store->items = contactItems;
        EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), (std::vector<Change>{{1, "A"}, {1, "B"}}));
        store->TakeBackListing();
        store.reset();
        store = open(calendar);
        store->items = eventItems;
        EXPECT_EQ(Modified(nullptr, PIM_LIST_UNDELIVERED), (std::vector<Change>{{1, "new-1"}}));
        store->TakeBackListing();
        store.reset();
        EXPECT_EQ(ClearSyncHistroy(), 1);
    }
}

// A journal that cannot be written leaves the snapshot and the old journal as they were: the
// changes both record are listed again, and the next time stamp records them.
TEST_F(Engine, UpdateTimestampThatCannotWriteTheJournalKeepsEverything)
{
    const std::vector<ItemSnap> before = {MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B"), MakeItemSnap(1, 1, "C")};
    WriteSnapshot(before);
    WriteJournal({{2, "X"}});
    store->Add("A", 1);
    store->Add("B", 2); // changed by the user
    store->Add("D", 3); // new
    const std::wstring journal = snapPath + L"tmp";
    pimfile::SetFailingWrites([&](const std::wstring& path) { return path == journal; });
    EXPECT_EQ(store->UpdateTimestamp(), 1);
    pimfile::SetFailingWrites(nullptr);
    EXPECT_EQ(store->GetSnapFile().ReadAll(), EncodeSnapshot(before));
    EXPECT_EQ(Journal(), (std::vector<Change>{{2, "X"}}));

    EXPECT_EQ(store->UpdateTimestamp(), 0);
    EXPECT_EQ(Journal(), (std::vector<Change>{{2, "X"}, {0, "B"}, {2, "C"}, {1, "D"}}));
}

// A snapshot that cannot be rewritten (a full disk as it grows) is a time stamp not taken: the
// notes of what the session wrote and what the peer received stay, in memory and on file, so
// the next listing does not give the phone's own items back as the PC's.
TEST_F(Engine, UpdateTimestampThatCannotWriteTheSnapshotKeepsTheSessionsNotes)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "same process");
        StartAfresh();
        const double anchor = AnchorDate();
        WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B")});
        store->Add("A", 1);
        store->Add("B", anchor + kSecond); // the PC's change, received by the peer
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "B"}}));
        ASSERT_TRUE(store->MarkDelivered("B"));
        store->clock = anchor + 3 * kSecond;
        char added[] = "BEGIN:VCARD E";
        char edited[] = "BEGIN:VCARD A2";
        PortableItemList list = {PeerChange(CHANGE_ADDED, added, ""), PeerChange(CHANGE_MODIFIED, edited, "A")};
        ASSERT_EQ(store->SetModifiedItem(list), 0);

        pimfile::SetFailingWrites([this](const std::wstring& path) { return path == snapPath; });
        EXPECT_EQ(store->UpdateTimestamp(), 1);
        pimfile::SetFailingWrites(nullptr);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder.Native()) / "outlookcontact.snap.written"));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder.Native()) / "outlookcontact.snap.delivered"));

        ReopenStore(restart);
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
        EXPECT_EQ(store->UpdateTimestamp(), 0);
        EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
    }
}

// A journal that is there but cannot be read is not an empty journal: the listing lists
// nothing (its changes would be lost) and the time stamp keeps the snapshot, told as failed;
// so does a time stamp whose walk cannot see the folder.
TEST_F(Engine, UnreadableJournalStopsTheListingAndTheTimeStamp)
{
    const std::vector<ItemSnap> before = {MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B")};
    WriteSnapshot(before);
    store->Add("A", AnchorDate() + kSecond);
    store->Add("C", 1);
    // a folder in the journal's place reads as nothing on some systems
    std::filesystem::create_directories(folder.Native("outlookcontact.snaptmp"));
    int result = 0;
    EXPECT_EQ(Modified(kAnchor, 1, &result), (std::vector<Change>{}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(store->UpdateTimestamp(), 1);
    EXPECT_EQ(store->GetSnapFile().ReadAll(), EncodeSnapshot(before));
    std::filesystem::remove(folder.Native("outlookcontact.snaptmp"));

    store->unreadableAt = -2;
    EXPECT_EQ(store->UpdateTimestamp(), 1);
    EXPECT_EQ(store->GetSnapFile().ReadAll(), EncodeSnapshot(before));
    store->unreadableAt = -1;
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}, {1, "C"}, {2, "B"}}));
}

// The notes of the session's writes and of what the peer received, there but unreadable, are
// no empty notes: the listing (which would send the writes back as the PC's changes), a write
// (whose note would replace them) and the time stamp fail until they can be read.
TEST_F(Engine, UnreadableNotesStopTheListingWritesAndTheTimeStamp)
{
    for (const char* note : {"outlookcontact.snap.written", "outlookcontact.snap.delivered"}) {
        SCOPED_TRACE(note);
        StartAfresh();
        WriteSnapshot({MakeItemSnap(1, 1, "A")});
        store->Add("A", 1);
        store->Add("C", 2);
        std::filesystem::create_directories(folder.Native(note));
        int result = 0;
        EXPECT_EQ(Modified(kAnchor, 1, &result), (std::vector<Change>{}));
        EXPECT_EQ(result, 1);
        PortableItemList write(1);
        write[0].changeType = CHANGE_MODIFIED;
        SetItemId(write[0].luid, "A");
        std::string text = "BEGIN:VCARD\r\nN:A\r\nEND:VCARD\r\n";
        write[0].data = &text[0];
        write[0].dataLength = uint32_t(text.size() + 1);
        EXPECT_EQ(store->SetModifiedItem(write), 1);
        EXPECT_EQ(store->UpdateTimestamp(), 1);
        std::filesystem::remove(folder.Native(note));
        EXPECT_EQ(Modified(kAnchor, 1, &result), (std::vector<Change>{{1, "C"}}));
        EXPECT_EQ(result, 0);
    }
}

// The journal alone holds a change made after a listing, or one a listing deferred: a time
// stamp of a session that took no listing of it (one that only wrote, or whose listing never
// came) keeps it, so the next listing still sends it; one the session listed, wrote or deleted
// is settled.
TEST_F(Engine, TimeStampKeepsWhatNoListingTook)
{
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "B"), MakeItemSnap(1, 1, "W"), MakeItemSnap(1, 1, "E")});
    for (const char* id : {"A", "B", "W", "E"})
        store->Add(id, 1);
    // edited and deleted here after the last listing, their stamps already in the snapshot
    WriteJournal({{0, "A"}, {2, "D"}, {0, "W"}, {0, "E"}});
    // a session that only writes: the phone's edit of W, its deletion of E
    char text[] = "BEGIN:VCARD W2";
    PortableItemList list = {PeerChange(CHANGE_MODIFIED, text, "W"), PeerChange(CHANGE_DELETED, nullptr, "E")};
    ASSERT_EQ(store->SetModifiedItem(list), 0);
    EXPECT_EQ(store->UpdateTimestamp(), 0);
    EXPECT_EQ(Journal(), (std::vector<Change>{{0, "A"}, {2, "D"}}));

    // the next session lists them, and its time stamp settles them
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "A"}, {2, "D"}}));
    EXPECT_EQ(store->UpdateTimestamp(), 0);
    EXPECT_EQ(Journal(), (std::vector<Change>{}));
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
}

// An item a session added and noted as written, whose time stamp never came (the link went),
// then deleted by the user: no snapshot holds it, yet its deletion goes to the phone, from the
// next listing or from a time stamp that comes before one, in this process or after a restart.
TEST_F(Engine, AWrittenItemDeletedBeforeItsTimeStampIsListedDeleted)
{
    for (const bool restart : {false, true}) {
        for (const bool stampFirst : {false, true}) {
            SCOPED_TRACE(std::string(restart ? "restart" : "same process") + (stampFirst ? ", time stamp first" : ""));
            StartAfresh();
            WriteSnapshot({MakeItemSnap(1, 1, "A")});
            store->Add("A", 1);
            char text[] = "BEGIN:VCARD N";
            PortableItemList list = {PeerChange(CHANGE_ADDED, text, "")};
            ASSERT_EQ(store->SetModifiedItem(list), 0);
            ASSERT_STREQ(list[0].luid, "new-1");

            store.reset();
            if (restart)
                ForgetAllSessions();
            store = std::make_unique<MemoryStore>(snapPath);
            store->Add("A", 1); // new-1 deleted by the user
            if (stampFirst) {
                EXPECT_EQ(store->UpdateTimestamp(), 0);
                EXPECT_EQ(Journal(), (std::vector<Change>{{2, "new-1"}}));
            }
            EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{2, "new-1"}}));
            EXPECT_EQ(store->UpdateTimestamp(), 0);
            EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
        }
    }
}

// A note of an earlier version holds the time of the write: read once the old way, a stamp
// within three seconds after it is the write's; a time stamp then settles it.
TEST_F(Engine, AnEarlierVersionsNoteOfAWriteIsReadByItsTime)
{
    const double written = AnchorDate() + 60 * kSecond;
    WriteSnapshot({MakeItemSnap(1, 1, "A"), MakeItemSnap(1, 1, "C")});
    pimfile::WriteNewFile(snapPath + L".written", EncodeSnapshot({MakeItemSnap(written, written, "C")}));
    store.reset();
    ForgetAllSessions();
    store = std::make_unique<MemoryStore>(snapPath);
    store->Add("A", 1);
    store->Add("C", written + 2 * kSecond);
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{}));
    store->Find("C")->lastModified = written + 5 * kSecond;
    EXPECT_EQ(Modified(kAnchor), (std::vector<Change>{{0, "C"}}));
}

// A change is a stamp that differs from the snapshot's: an earlier one (a clock set back) too.
TEST_F(Engine, UpdateTimestampJournalsAnEarlierStamp)
{
    WriteSnapshot({MakeItemSnap(5, 1, "A"), MakeItemSnap(5, 1, "B")});
    store->Add("A", 5);
    store->Add("B", 3);
    store->UpdateTimestamp();
    EXPECT_EQ(Journal(), (std::vector<Change>{{0, "B"}}));
}

TEST_F(Engine, UnhandledFileBytesAndName)
{
    PortableItem a{};
    a.changeType = CHANGE_MODIFIED;
    SetItemId(a.luid, "one");
    PortableItem b{};
    b.changeType = CHANGE_DELETED;
    SetItemId(b.luid, "two");
    store->SaveUnhandledItems({a, b});
    EXPECT_EQ(pimfile::ReadWholeFile(folder.File(L"outlookcontact.unhandled")), Encode({{0, "one"}, {2, "two"}}));
    store->SaveUnhandledItems({});
    EXPECT_EQ(std::filesystem::file_size(folder.Native("outlookcontact.unhandled")), 0u);

    // every ".snap" of the path is replaced, also in a folder's name
    std::filesystem::create_directories(folder.Native("x.snap.d"));
    MemoryStore odd(folder.File(L"x.snap.d\\wab.snap"));
    EXPECT_EQ(odd.UnhandledPath(), folder.File(L"x.unhandled.d\\wab.unhandled"));
    EXPECT_EQ(odd.JournalPath(), folder.File(L"x.snap.d\\wab.snaptmp"));
}

TEST_F(Engine, ImportAddsOneItem)
{
    char text[] = "BEGIN:VCARD imported";
    PortableItem item{};
    item.data = text;
    EXPECT_EQ(store->ImportVObjectToOffice(&item), 0);
    ASSERT_EQ(store->items.size(), 1u);
    EXPECT_EQ(store->items[0].text, text);
    EXPECT_TRUE(Session().added.empty());

    // no object of the store, or one it did not save: not imported
    char bad[] = "BAD";
    item.data = bad;
    EXPECT_EQ(store->ImportVObjectToOffice(&item), 1);
    store->failWrites = true;
    item.data = text;
    EXPECT_EQ(store->ImportVObjectToOffice(&item), 1);
    EXPECT_EQ(store->items.size(), 1u);
    EXPECT_EQ(store->liveRecords, 0);
}

} // namespace

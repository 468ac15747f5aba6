#include "windows_item_abs.h"

#include "abort_flag.h"
#include "anchor_time.h"
#include "session_tables.h"

#include "btcoreapi/app_debug.h"
#include "folders/data_folders.h"
#include "folders/time_zone.h"
#include "records/ole_date.h"
#include "seams/timezone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

using namespace changefiles;
using namespace pimfile;

namespace pimengine {
std::atomic<int> abortFlag{0};
} // namespace pimengine

using pimengine::IsAbortRequested;

namespace {
struct SessionRegistry {
    std::wstring activeStore;
    SessionTables active;
    std::map<std::wstring, SessionTables> parked;
    // the clearings of the history these tables have seen
    unsigned clearings = 0;
};
SessionRegistry& Sessions()
{
    static SessionRegistry registry;
    return registry;
}
} // namespace

SessionTables& Session() { return Sessions().active; }

void ForgetAllSessions() { Sessions() = SessionRegistry{}; }

// Beside a snapshot: the items a session wrote and the stamp the store answered for each (a
// record's created field 0; earlier versions wrote the time of the write there and in its
// stamp), until a time stamp takes them into the snapshot. A session that ended before its time
// stamp leaves them for the next one, in this process or after a restart.
static std::wstring WrittenPath(const std::wstring& store) { return store + L".written"; }
// Beside a snapshot: the items the peer received, each at the stamp it was listed with, one
// record appended as each arrives, until a time stamp takes them in.
static std::wstring DeliveredPath(const std::wstring& store) { return store + L".delivered"; }

// The notes beside the store's snapshot into fresh tables; a note file that is there but
// cannot be read leaves them marked unreadable (and is read again at the next call).
static void LoadNotes(const std::wstring& store, SessionTables& tables)
{
    std::vector<uint8_t> written, delivered;
    if (!ReadFileIfPresent(WrittenPath(store), written) || !ReadFileIfPresent(DeliveredPath(store), delivered)) {
        AppDebugTraceA("PimLink: the notes beside the snapshot cannot be read\n");
        tables.notesUnreadable = true;
        return;
    }
    tables.notesUnreadable = false;
    for (const ItemSnap& w : DecodeSnapshot(written))
        tables.written[ItemIdOf(w.itemId)] = {w.lastModified, w.created != 0};
    for (const ItemSnap& d : DecodeSnapshot(delivered))
        tables.delivered[ItemIdOf(d.itemId)] = d.lastModified;
}

SessionTables& SessionFor(const std::wstring& store)
{
    SessionRegistry& r = Sessions();
    // the history was cleared since: every store's notes went with their files, and what is
    // kept of them here goes too (the next first listing would leave out what the peer holds
    // no record of any more). Each store reads its notes again from what the clearing left.
    const unsigned clearings = SyncHistoryClearings();
    if (r.clearings != clearings) {
        r = SessionRegistry{};
        r.clearings = clearings;
    }
    if (r.activeStore != store) {
        r.parked[r.activeStore] = std::move(r.active);
        auto found = r.parked.find(store);
        const bool known = found != r.parked.end();
        r.active = known ? std::move(found->second) : SessionTables{};
        if (known)
            r.parked.erase(found);
        else if (!store.empty())
            LoadNotes(store, r.active);
        r.activeStore = store;
    } else if (r.active.notesUnreadable && !store.empty()) {
        r.active = SessionTables{};
        LoadNotes(store, r.active);
    }
    return r.active;
}

char* NewItemText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeItemText(char* text) { delete[] text; }

void DiscardItemList(PortableItemList& list)
{
    for (PortableItem& item : list)
        FreeItemText(item.data);
    list.clear();
}

namespace {

PortableItem MakeItem(int32_t changeType, const std::string& luid)
{
    PortableItem item{};
    item.changeType = changeType;
    SetItemId(item.luid, luid);
    return item;
}

void AppendDeletion(PortableItemList& list, const std::string& id)
{
    list.push_back(MakeItem(CHANGE_DELETED, id));
}

// A stamp an earlier version wrote in local time has lost its milliseconds: within a second it
// is the same. Otherwise any other stamp is a change: a clock set back, or a store's earlier
// stamp, too.
bool SameStamp(double recorded, double local) { return std::fabs(recorded - local) < 0.99 / 86400; }

// An item a session wrote that still has the stamp the store answered after the write. An
// earlier version's note holds the time of the write instead: there a stamp no later than a
// few seconds after it is the write's (a store's own stamp may be earlier: a message's is its
// Date header).
bool WrittenBySession(const SessionTables& session, const std::string& id, double current)
{
    auto found = session.written.find(id);
    if (found == session.written.end())
        return false;
    const SessionTables::Written& written = found->second;
    return written.isWriteTime ? current <= written.stamp + 3.0 / 86400 : current == written.stamp;
}

// The written table onto its note; false, the note owed, when it cannot be written.
bool SaveWritten(const std::wstring& store, SessionTables& session)
{
    if (store.empty())
        return true;
    std::vector<ItemSnap> records;
    records.reserve(session.written.size());
    for (const auto& w : session.written)
        records.push_back(MakeItemSnap(w.second.stamp, w.second.isWriteTime ? w.second.stamp : 0, w.first));
    session.writtenNoteOwed = !WriteNewFile(WrittenPath(store), EncodeSnapshot(records));
    if (session.writtenNoteOwed)
        AppDebugTraceA("PimLink: the items this session wrote could not be noted\n");
    return !session.writtenNoteOwed;
}

// Without its note on file, a program started again would list the session's own writes as the
// PC's changes: an owed note is written again; false while it cannot be.
bool WriteOwedNote(const std::wstring& store, SessionTables& session)
{
    return !session.writtenNoteOwed || SaveWritten(store, session);
}

// The peer received the item as it is now (or its deletion, current kDeliveredGone).
bool DeliveredAt(const SessionTables& session, const std::string& id, double current)
{
    auto delivered = session.delivered.find(id);
    return delivered != session.delivered.end() && delivered->second == current;
}

// The user edited an item after the session listed, delivered or wrote it (and before the
// snapshot moves over it): the edit is journaled, since the snapshot's stamp would otherwise
// hide it from the next listing.
bool EditedSinceListed(const SessionTables& session, const std::string& id, double current)
{
    if (session.written.count(id))
        return !WrittenBySession(session, id, current);
    auto delivered = session.delivered.find(id);
    if (delivered != session.delivered.end())
        return delivered->second != current;
    auto listed = session.listedStamps.find(id);
    return listed != session.listedStamps.end() && listed->second != current;
}

// The session listed, wrote, deleted or delivered the item: a journal record of it is settled.
bool TakenBySession(const SessionTables& session, const std::string& id)
{
    return session.listedStamps.count(id) || session.added.count(id) || session.modified.count(id) ||
           session.written.count(id) || session.deleted.count(id) || session.delivered.count(id);
}

void NoteDeleted(const std::string& id)
{
    Session().added.erase(id);
    Session().deleted.insert(id);
}

} // namespace

WindowsItemAbs::WindowsItemAbs() = default;
WindowsItemAbs::~WindowsItemAbs() = default;

std::wstring WindowsItemAbs::JournalPath()
{
    const std::wstring& snap = GetSnapFile().Path();
    return snap.empty() ? snap : snap + L"tmp";
}

std::wstring WindowsItemAbs::UnhandledPath()
{
    std::wstring path = GetSnapFile().Path();
    static const std::wstring from = L".snap", to = L".unhandled";
    for (size_t at = path.find(from); at != std::wstring::npos; at = path.find(from, at + to.size()))
        path.replace(at, from.size(), to);
    return path;
}

std::wstring WindowsItemAbs::SnapshotBasePath()
{
    const std::wstring& snap = GetSnapFile().Path();
    return snap.empty() ? snap : SnapshotBaseMarkPath(snap);
}

std::wstring WindowsItemAbs::TimeStampPath()
{
    const std::wstring& snap = GetSnapFile().Path();
    return snap.empty() ? snap : FolderOf(snap) + L"savedTimeStamp";
}

int WindowsItemAbs::GetModifiedItem(const char* anchor, int flag, PortableItemList& list)
{
    snapshotIds_.Clear();
    SnapFile& snap = GetSnapFile();
    // notes of writes and deliveries that cannot be read would list them as the PC's changes
    if (!snap.IsOpen() || SessionFor(snap.Path()).notesUnreadable)
        return 1;
    if (!WriteOwedNote(snap.Path(), Session())) {
        AppDebugTraceA("PimLink: the items a session wrote are not noted; nothing is listed\n");
        return 1;
    }

    snapshotIds_.Reserve(size_t(snap.Length() / ITEM_SNAP_BYTES));
    // a UTC snapshot's stamps: an item that still has its stamp is as the last session left
    // it, its own writes included, and is no change of the PC's however late the stamp is
    OrderedTable<double> snapshotStamps;
    const bool utcSnapshot = FileExists(SnapshotBasePath());
    snap.ForEachRecord(ITEM_SNAP_BYTES, [this, utcSnapshot, &snapshotStamps](const uint8_t* record) {
        std::string id = ItemSnapIdAt(record);
        if (id.empty())
            return;
        if (utcSnapshot)
            snapshotStamps.Set(id, ItemSnapModifiedAt(record));
        snapshotIds_.Set(std::move(id), 0);
    });

    // a journal or unhandled file that is there but cannot be read holds changes this listing
    // would lose: it lists nothing
    std::vector<uint8_t> journalBytes, unhandledBytes;
    if (!ReadFileIfPresent(JournalPath(), journalBytes) || !ReadFileIfPresent(UnhandledPath(), unhandledBytes)) {
        AppDebugTraceA("PimLink: the change journal cannot be read; nothing is listed\n");
        return 1;
    }
    OrderedTable<int32_t> journal;
    for (const ItemChangeRecord& record : DecodeChangeRecords(journalBytes))
        journal.Set(ItemIdOf(record.itemId), record.changeType);

    const std::vector<ItemChangeRecord> unhandled = DecodeChangeRecords(unhandledBytes);
    // the first change the unhandled file lists for an item, deletions aside
    OrderedTable<int32_t> unhandledChanges;
    for (const ItemChangeRecord& record : unhandled) {
        std::string id = ItemIdOf(record.itemId);
        if (record.changeType != CHANGE_DELETED && !unhandledChanges.Contains(id))
            unhandledChanges.Set(std::move(id), record.changeType);
    }

    const double anchorDate = pimengine::ParseAnchorTime(anchor);
    anchorTime = anchorDate;
    // a whole listing gives every item, unless its caller asks for what the peer lacks
    const bool leaveOutDelivered = anchor != nullptr || flag == PIM_LIST_UNDELIVERED;
    WriteNewFile(TimeStampPath(), EncodeTimeStamp(anchorDate));

    DiscardItemList(list);

    walkIncomplete_ = false;
    const int count = CountItems();
    // a folder the store cannot see lists nothing, least of all its items as deleted
    if (walkIncomplete_)
        return 1;
    // a first listing reports every item
    if (!anchor && count > 0) {
        list.reserve(size_t(count));
        Session().added.reserve(size_t(count));
    }
    ItemSnap item{};
    if (count != 0)
        item = GetFirstItemSnap();
    size_t snapshotCursor = 0;
    // the walk's items no snapshot holds, where a session's writes may be among them
    std::unordered_set<std::string> walkedUnsnapped;
    for (int i = 0; i < count; ++i, item = GetNextItemSnap()) {
        const std::string id = ItemIdOf(item.itemId);
        int* listed = id.empty() ? nullptr : snapshotIds_.Find(id, snapshotCursor);
        if (listed)
            *listed = 1;
        else if (!id.empty() && (!Session().written.empty() || !Session().delivered.empty()))
            walkedUnsnapped.insert(id);
        if (IsAbortRequested())
            return 1;
        if (id.empty())
            continue;

        int32_t type = listed ? CHANGE_MODIFIED : CHANGE_ADDED;
        bool report;
        if (!anchor) {
            type = CHANGE_ADDED;
            report = true;
        } else {
            report = !listed || item.lastModified == anchorDate ||
                     (flag ? pimengine::IsLaterDate(item.lastModified, anchorDate)
                           : pimengine::IsEarlierDate(item.lastModified, anchorDate));
            const double* kept = listed ? snapshotStamps.Find(id) : nullptr;
            if (kept && *kept == item.lastModified)
                report = false;
            // written by a session whose time stamp was never taken (it ended early): still that
            // write's stamp, it is no change of the PC's either
            if (report && WrittenBySession(Session(), id, item.lastModified))
                report = false;
            const int32_t* journaled = journal.Find(id);
            if (journaled && *journaled != CHANGE_DELETED) {
                type = *journaled;
                report = true;
            }
            const int32_t* pending = report ? nullptr : unhandledChanges.Find(id);
            if (pending) {
                type = *pending;
                report = true;
            }
        }
        // the peer has it as it is: an interrupted session sent it already (or, for a whole
        // listing, wrote it from the peer)
        if (report && leaveOutDelivered &&
            (DeliveredAt(Session(), id, item.lastModified) || (!anchor && WrittenBySession(Session(), id, item.lastModified))))
            report = false;
        if (!report)
            continue;
        if (IsAbortRequested())
            return 1;

        void* record = nullptr;
        std::wstring readId;
        // a read that raises is a failed read, whatever record it handed out first
        try {
            readId = ReadItem(unsigned(i), &record);
        } catch (...) {
            readId.clear();
        }
        // the item read must be the one the walk saw at that position (a folder that changed
        // between the two would otherwise send another item under this id), and read whole:
        // else it waits for the next listing, and the rest of the folder goes on
        const std::string readNarrow = pimengine::NarrowText(readId);
        char readField[ITEM_ID_BYTES];
        SetItemId(readField, readNarrow);
        if (IsAbortRequested()) {
            if (record)
                FreeRecord(record);
            DiscardItemList(list);
            return 1;
        }
        // its text is part of reading it whole: a text that cannot be made (an attachment
        // file gone since the read) leaves the item for the next listing too
        bool isReadWhole = !readId.empty() && ItemIdOf(readField) == id;
        char* text = nullptr;
        if (isReadWhole) {
            try {
                text = FormatVObject(record);
            } catch (...) {
                isReadWhole = false;
            }
        }
        if (!isReadWhole) {
            if (record)
                FreeRecord(record);
            AppDebugTraceA("PimLink: an item could not be read whole; it is listed again next time\n");
            Session().deferred[id] = type;
            continue;
        }
        Session().deferred.erase(id);
        // listed now, whatever an earlier session wrote: this listing's stamp decides
        Session().written.erase(id);
        if (type == CHANGE_ADDED)
            Session().added.insert(id);
        else if (type == CHANGE_MODIFIED)
            Session().modified[id] = item.lastModified;
        Session().listedStamps[id] = item.lastModified;
        Session().listed.insert(id);
        PortableItem change = MakeItem(type, readNarrow);
        if (text) {
            change.data = NewItemText(text);
            change.dataLength = uint32_t(std::strlen(text) + 1);
        }
        list.push_back(change);
        if (text)
            FreeText(text);
        if (record)
            FreeRecord(record);
    }

    std::vector<std::string> unseen;
    for (const auto& entry : snapshotIds_)
        if (entry.second == 0)
            unseen.push_back(entry.first);
    // an item a session wrote whose time stamp never came is in no snapshot: when the walk did
    // not see it either, it was deleted here since; so is one the peer received
    for (const auto& written : Session().written)
        if (!snapshotIds_.Contains(written.first) && !walkedUnsnapped.count(written.first))
            unseen.push_back(written.first);
    for (const auto& delivered : Session().delivered)
        if (delivered.second != kDeliveredGone && !Session().written.count(delivered.first) &&
            !snapshotIds_.Contains(delivered.first) && !walkedUnsnapped.count(delivered.first))
            unseen.push_back(delivered.first);
    std::vector<std::string> gone;
    for (const std::string& id : unseen) {
        if (Session().replaced.count(id))
            continue;
        switch (LookUpItem(id.c_str())) {
        case ItemPresence::Present: continue;
        case ItemPresence::Gone: break;
        case ItemPresence::Unknown:
            // after a walk that passed an unreadable item, an unseen one may be that item
            if (walkIncomplete_) {
                DiscardItemList(list);
                return 1;
            }
            break;
        }
        gone.push_back(id);
    }
    if (IsAbortRequested())
        return 1;
    auto listDeletion = [&list, leaveOutDelivered](const std::string& id) {
        if (leaveOutDelivered && DeliveredAt(Session(), id, kDeliveredGone))
            return;
        AppendDeletion(list, id);
        NoteDeleted(id);
        Session().listed.insert(id);
    };
    for (const std::string& id : gone)
        listDeletion(id);
    for (const auto& entry : journal) {
        if (entry.second == CHANGE_DELETED && !Session().deleted.count(entry.first))
            listDeletion(entry.first);
    }
    for (const ItemChangeRecord& record : unhandled)
        if (record.changeType == CHANGE_DELETED)
            AppendDeletion(list, ItemIdOf(record.itemId));
    return 0;
}

void* WindowsItemAbs::OverStoredRecord(void* parsed, const char* itemId)
{
    void* stored = nullptr;
    std::wstring readId;
    try {
        readId = ReadItemById(itemId, &stored);
    } catch (...) {
        readId.clear();
    }
    char readField[ITEM_ID_BYTES];
    SetItemId(readField, pimengine::NarrowText(readId));
    const bool read = stored && !readId.empty() && std::strcmp(readField, itemId) == 0;
    if (read && CarryParsedOver(parsed, stored)) {
        FreeRecord(parsed);
        return stored;
    }
    if (stored)
        FreeRecord(stored);
    // a store without the rule writes the parsed record; so does one whose item is gone (its
    // write answers it gone and the edit is kept as a new item). Any other item that cannot
    // be read is a failed write: the parsed record alone would clear what the text lacks.
    if (!HasCarryRule() || IsGone(false, itemId))
        return parsed;
    FreeRecord(parsed);
    return nullptr;
}

bool WindowsItemAbs::IsGone(bool answeredGone, const char* itemId)
{
    if (answeredGone)
        return true;
    try {
        return LookUpItem(itemId) == ItemPresence::Gone;
    } catch (...) {
        return false;
    }
}

std::wstring WindowsItemAbs::GuardedWrite(void* record, int& flags, const char* itemId)
{
    flags = 0;
    try {
        return WriteItem(record, &flags, itemId);
    } catch (...) {
        return {};
    }
}

std::wstring WindowsItemAbs::WriteChange(void* record, const PortableItem& change, bool& recreated, bool& leftGone)
{
    recreated = leftGone = false;
    const char* target = change.changeType == CHANGE_ADDED ? nullptr : change.luid;
    if (!target && !HoldsItem(record))
        return {};
    int flags = 0;
    std::wstring written = GuardedWrite(record, flags, target);
    if (!written.empty() || !target || !IsGone(flags == kItemGone, target))
        return written;
    if (!HoldsItem(record)) {
        leftGone = true;
        return {};
    }
    // the peer edited an item deleted here: its edit is kept as a new item, not lost
    written = GuardedWrite(record, flags, nullptr);
    recreated = !written.empty();
    return written;
}

int WindowsItemAbs::SetModifiedItem(PortableItemList& list)
{
    const std::wstring store = GetSnapFile().Path();
    // the note of this write would replace notes that cannot be read: nothing is written
    if (SessionFor(store).notesUnreadable)
        return 1;
    // what was written is noted beside the snapshot on every way out, once
    bool wroteAny = false;
    struct NoteWrites {
        const std::wstring& store;
        bool& wroteAny;
        ~NoteWrites()
        {
            if (wroteAny)
                SaveWritten(store, Session());
        }
    } noteWrites{store, wroteAny};
    PortableItemList applied;
    for (const PortableItem& change : list) {
        if (IsAbortRequested())
            return 1;
        const std::string luid = ItemIdOf(change.luid);
        if (change.changeType == CHANGE_DELETED) {
            // a deletion the store could not make fails like a write: the caller must not
            // take it as done; an item already gone is deleted, as asked
            int deleted = 1;
            try {
                deleted = DeleteItem(change.luid);
            } catch (...) {
            }
            if (deleted != 0 && !IsGone(deleted == kItemGone, change.luid)) {
                list.clear();
                return 1;
            }
            NoteDeleted(luid);
            Session().written.erase(luid);
            continue;
        }
        const double now = pimengine::LocalNowDate();
        void* record = change.data ? ParseVObject(change.data) : nullptr;
        if (!record) {
            list.clear();
            return 1;
        }
        // the abort is asked before the write only: an item the store wrote is applied, so
        // that its id is noted and the next session does not add it again
        if (IsAbortRequested()) {
            FreeRecord(record);
            return 1;
        }
        if (change.changeType == CHANGE_MODIFIED)
            record = OverStoredRecord(record, change.luid);
        if (!record) {
            list.clear();
            return 1;
        }
        bool recreated = false, leftGone = false;
        const std::wstring written = WriteChange(record, change, recreated, leftGone);
        if (leftGone) {
            FreeRecord(record);
            applied.push_back(change);
            continue;
        }
        if (written.empty()) {
            FreeRecord(record);
            list.clear();
            return 1;
        }
        PortableItem kept = change;
        SetItemId(kept.luid, pimengine::NarrowText(written));
        const std::string newId = ItemIdOf(kept.luid);
        if (recreated) {
            // the old id's deletion is no change to send: its item lives on under the new id
            Session().deleted.insert(luid);
            Session().replaced.insert(luid);
            Session().written.erase(luid);
        }
        if (change.changeType == CHANGE_ADDED || recreated)
            Session().added.insert(newId);
        else if (change.changeType == CHANGE_MODIFIED)
            Session().modified[newId] = now;
        // the stamp the store answers for the write tells it from a later edit; one that cannot
        // be read notes nothing, and the item may come again as the PC's
        double stamp = 0;
        bool stamped = false;
        try {
            stamped = ReadItemStamp(kept.luid, stamp);
        } catch (...) {
            stamped = false;
        }
        if (stamped)
            Session().written[newId] = {stamp, false};
        else
            Session().written.erase(newId);
        wroteAny = true;
        applied.push_back(kept);
        FreeRecord(record);
    }
    list.swap(applied);
    return 0;
}

int WindowsItemAbs::GetItemCount() { return CountItems(); }

int WindowsItemAbs::UpdateTimestamp()
{
    SnapFile& snap = GetSnapFile();
    // notes that cannot be read cannot tell the session's own work from the user's
    if (!snap.IsOpen() || SessionFor(snap.Path()).notesUnreadable)
        return 1;
    const std::wstring journalPath = JournalPath();
    const std::wstring basePath = SnapshotBasePath();
    // a snapshot without the mark may be an earlier version's: some wrote local stamps, later
    // ones UTC. A record is taken as local only where it is its item's stamp in local time;
    // any other compares as it stands. The rewritten snapshot is UTC and marked so.
    const bool localBase = !FileExists(basePath);
    // the journal's records stay where no listing of this session took them: a session that
    // only wrote, or whose listing never came, would otherwise lose a change only they hold
    std::vector<uint8_t> oldJournal;
    if (!ReadFileIfPresent(journalPath, oldJournal)) {
        AppDebugTraceA("PimLink: the change journal cannot be read; the snapshot is kept\n");
        return 1;
    }

    struct Stamps {
        double lastModified;
        double created;
    };
    OrderedTable<Stamps> before;
    before.Reserve(size_t(snap.Length() / ITEM_SNAP_BYTES));
    snap.ForEachRecord(ITEM_SNAP_BYTES, [&before](const uint8_t* record) {
        std::string id = ItemSnapIdAt(record);
        if (!id.empty())
            before.Set(std::move(id), Stamps{ItemSnapModifiedAt(record), ItemSnapCreatedAt(record)});
    });
    auto unchanged = [localBase](double recorded, double walked) {
        return recorded == walked || (localBase && SameStamp(recorded, GetLocalTimeFromUTCTime(walked)));
    };

    walkIncomplete_ = false;
    const int count = CountItems();
    // a folder the store cannot see leaves the snapshot and the journal as they were
    if (walkIncomplete_)
        return 1;
    const size_t n = count > 0 ? size_t(count) : 0;
    // the walk's records, held by their fields: a snapshot of 100,000 items is 53 MB as bytes
    struct Walked {
        double lastModified;
        double created;
        std::string id;
    };
    std::vector<Walked> now;
    now.reserve(n);
    OrderedTable<double> after;
    after.Reserve(n);
    ItemSnap item{};
    if (n)
        item = GetFirstItemSnap();
    for (size_t i = 0; i < n; ++i) {
        now.push_back(Walked{item.lastModified, item.created, ItemIdOf(item.itemId)});
        // a zero record stands for no item, in the snapshot and in the journal alike
        if (item.itemId[0])
            after.Set(now.back().id, item.lastModified);
        if (i + 1 < n)
            item = GetNextItemSnap();
    }

    const SessionTables& session = Session();
    std::vector<ItemChangeRecord> journal;
    std::unordered_set<std::string> journaled;
    auto add = [&journal, &journaled](int32_t type, const std::string& id) {
        if (!journaled.insert(id).second)
            return;
        ItemChangeRecord record{};
        record.changeType = type;
        SetItemId(record.itemId, id);
        journal.push_back(record);
    };
    size_t afterCursor = 0, beforeCursor = 0;
    for (const auto& deferred : session.deferred)
        if (after.Find(deferred.first))
            add(deferred.second, deferred.first);
    for (const ItemChangeRecord& record : DecodeChangeRecords(oldJournal)) {
        const std::string id = ItemIdOf(record.itemId);
        const bool present = after.Contains(id);
        if (record.changeType == CHANGE_DELETED
                ? !present && !session.deleted.count(id) && !DeliveredAt(session, id, kDeliveredGone)
                : present && !TakenBySession(session, id))
            add(record.changeType, id);
    }
    for (const auto& old : before) {
        const double* current = after.Find(old.first, afterCursor);
        if (!current) {
            const ItemPresence presence = LookUpItem(old.first.c_str());
            if (presence == ItemPresence::Present) {
                // passed by the walk: its record stays as it was
                now.push_back(Walked{old.second.lastModified, old.second.created, old.first});
                continue;
            }
            // after a walk that passed an unreadable item, an unseen one may be that item
            if (presence == ItemPresence::Unknown && walkIncomplete_)
                return 1;
            if (!session.deleted.count(old.first) && !DeliveredAt(session, old.first, kDeliveredGone))
                add(CHANGE_DELETED, old.first);
        } else if (!unchanged(old.second.lastModified, *current) && !session.modified.count(old.first) &&
                   !WrittenBySession(session, old.first, *current) && !DeliveredAt(session, old.first, *current)) {
            add(CHANGE_MODIFIED, old.first);
        } else if (EditedSinceListed(session, old.first, *current)) {
            add(CHANGE_MODIFIED, old.first);
        }
    }
    for (const auto& fresh : after) {
        if (before.Find(fresh.first, beforeCursor))
            continue;
        if (!session.added.count(fresh.first) && !WrittenBySession(session, fresh.first, fresh.second) &&
            !DeliveredAt(session, fresh.first, fresh.second))
            add(CHANGE_ADDED, fresh.first);
        else if (EditedSinceListed(session, fresh.first, fresh.second))
            add(CHANGE_ADDED, fresh.first);
    }
    // an item a session wrote or the peer received whose time stamp never came is in no
    // snapshot: gone from the store, it was deleted here since
    std::vector<std::string> unsnapped;
    for (const auto& written : session.written)
        unsnapped.push_back(written.first);
    for (const auto& delivered : session.delivered)
        if (delivered.second != kDeliveredGone && !session.written.count(delivered.first))
            unsnapped.push_back(delivered.first);
    for (const std::string& id : unsnapped) {
        if (before.Contains(id) || after.Contains(id) || session.deleted.count(id))
            continue;
        const ItemPresence presence = LookUpItem(id.c_str());
        if (presence == ItemPresence::Present)
            continue;
        if (presence == ItemPresence::Unknown && walkIncomplete_)
            return 1;
        add(CHANGE_DELETED, id);
    }
    // the journal takes its new content whole before the snapshot moves: when it cannot,
    // both stay as they were and the changes they record are listed again
    if (!WriteNewFile(journalPath, EncodeChangeRecords(journal))) {
        AppDebugTraceA("PimLink: the change journal could not be written; the snapshot is kept\n");
        return 1;
    }
    // a snapshot rewrite that fails part way leaves records that differ from the items: they
    // are listed as changed again, never lost. The time stamp is not taken: the notes of what
    // the session wrote and the peer received stay, so its own items never come back as the PC's
    if (!snap.RewriteRecords(now.size(), ITEM_SNAP_BYTES, [&now](size_t i, uint8_t* out) {
            ItemSnapBytes record;
            Encode(MakeItemSnap(now[i].lastModified, now[i].created, now[i].id), record);
            std::memcpy(out, record.raw, ITEM_SNAP_BYTES);
        })) {
        AppDebugTraceA("PimLink: the snapshot could not be written whole; the session's notes are kept\n");
        return 1;
    }
    if (localBase && !WriteNewFile(basePath, {'U', 'T', 'C'}))
        AppDebugTraceA("PimLink: the snapshot's time base could not be noted\n");
    Session().Clear();
    DeleteFileIfPresent(WrittenPath(snap.Path()));
    DeleteFileIfPresent(DeliveredPath(snap.Path()));
    return 0;
}

namespace {

// The snapshot paths DeliveryNotes named, by their number less one: a handful per process.
std::vector<std::wstring>& NotesStores()
{
    static std::vector<std::wstring> stores;
    return stores;
}

bool MarkDeliveredAt(const std::wstring& store, const char* itemId)
{
    SessionTables& session = SessionFor(store);
    if (store.empty() || !itemId)
        return false;
    const std::string id = itemId;
    // what a listing of the session reported, at the stamp it reported: a deletion has none
    double stamp = kDeliveredGone;
    if (!session.listed.count(id))
        return false;
    auto listed = session.listedStamps.find(id);
    if (listed != session.listedStamps.end())
        stamp = listed->second;
    else if (!session.deleted.count(id))
        return false;
    if (!AppendToFile(DeliveredPath(store), EncodeSnapshot({MakeItemSnap(stamp, stamp, id)}))) {
        AppDebugTraceA("PimLink: an item the peer received could not be noted\n");
        return false;
    }
    session.delivered[id] = stamp;
    return true;
}

} // namespace

bool WindowsItemAbs::MarkDelivered(const char* itemId) { return MarkDeliveredAt(GetSnapFile().Path(), itemId); }

int WindowsItemAbs::DeliveryNotes()
{
    const std::wstring& store = GetSnapFile().Path();
    if (store.empty())
        return 0;
    std::vector<std::wstring>& stores = NotesStores();
    auto known = std::find(stores.begin(), stores.end(), store);
    if (known == stores.end())
        known = stores.insert(stores.end(), store);
    return int(known - stores.begin()) + 1;
}

bool MarkDeliveredIn(int notes, const char* itemId)
{
    const std::vector<std::wstring>& stores = NotesStores();
    if (notes < 1 || size_t(notes) > stores.size())
        return false;
    return MarkDeliveredAt(stores[size_t(notes) - 1], itemId);
}

namespace {

// The session ended without its time stamp: its listing is taken back, and an owed note of its
// writes is tried again, so that a program started again finds it (else the next listing tries).
void TakeBackAt(const std::wstring& store)
{
    SessionTables& session = SessionFor(store);
    session.TakeBackListing();
    WriteOwedNote(store, session);
}

} // namespace

void WindowsItemAbs::TakeBackListing() { TakeBackAt(GetSnapFile().Path()); }

bool TakeBackIn(int notes)
{
    const std::vector<std::wstring>& stores = NotesStores();
    if (notes < 1 || size_t(notes) > stores.size())
        return false;
    TakeBackAt(stores[size_t(notes) - 1]);
    return true;
}

bool WindowsItemAbs::ForgetDelivered()
{
    const std::wstring store = GetSnapFile().Path();
    if (store.empty())
        return true;
    SessionTables& session = SessionFor(store);
    DeleteFileIfPresent(WrittenPath(store));
    DeleteFileIfPresent(DeliveredPath(store));
    // gone means nothing left in their place that a later load would read, or refuse (a folder)
    auto gone = [](const std::wstring& path) {
        std::vector<uint8_t> left;
        return ReadFileIfPresent(path, left) && left.empty();
    };
    if (!gone(WrittenPath(store)) || !gone(DeliveredPath(store))) {
        AppDebugTraceA("PimLink: the notes of what the peer received could not be removed\n");
        return false;
    }
    session.written.clear();
    session.writtenNoteOwed = false;
    session.delivered.clear();
    session.notesUnreadable = false;
    return true;
}

void WindowsItemAbs::SaveUnhandledItems(const PortableItemList& list)
{
    const std::wstring path = UnhandledPath();
    if (path.empty())
        return;
    std::vector<ItemChangeRecord> records;
    records.reserve(list.size());
    for (const PortableItem& item : list) {
        ItemChangeRecord record{};
        record.changeType = item.changeType;
        SetItemId(record.itemId, ItemIdOf(item.luid));
        records.push_back(record);
    }
    if (!WriteNewFile(path, EncodeChangeRecords(records)))
        AppDebugTraceA("PimLink: the unhandled items could not be written\n");
}

void WindowsItemAbs::ClearUnhandledItems()
{
    const std::wstring path = UnhandledPath();
    if (!path.empty())
        DeleteFileIfPresent(path);
}

int WindowsItemAbs::ImportVObjectToOffice(const PortableItem* item)
{
    if (!item || !item->data)
        return 1;
    void* record = ParseVObject(item->data);
    if (!record)
        return 1;
    int flags = 0;
    const std::wstring written = GuardedWrite(record, flags, nullptr);
    FreeRecord(record);
    // a store answers the new item's id only when it saved it
    return written.empty() ? 1 : 0;
}

std::wstring WindowsItemAbs::ReadItemById(const char*, void**) { return {}; }
ItemPresence WindowsItemAbs::LookUpItem(const char*) { return ItemPresence::Unknown; }
bool WindowsItemAbs::ReadItemStamp(const char*, double&) { return false; }
bool WindowsItemAbs::CarryParsedOver(const void*, void*) { return false; }
std::wstring WindowsItemAbs::ReadItem(unsigned, void**) { return {}; }
std::wstring WindowsItemAbs::WriteItem(void*, int*, const char*) { return {}; }
int WindowsItemAbs::CountItems() { return 0; }
int WindowsItemAbs::DeleteItem(const char*) { return PIM_E_NOTIMPL; }
void* WindowsItemAbs::ParseVObject(const char*) { return nullptr; }
char* WindowsItemAbs::FormatVObject(void*) { return nullptr; }
ItemSnap WindowsItemAbs::GetFirstItemSnap() { return ItemSnap{}; }
ItemSnap WindowsItemAbs::GetNextItemSnap() { return ItemSnap{}; }
void WindowsItemAbs::FreeRecord(void*) {}
void WindowsItemAbs::FreeText(char*) {}
void WindowsItemAbs::RemoveItemFile(const wchar_t*) {}

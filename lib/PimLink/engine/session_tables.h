#pragma once
// What the current synchronisation itself reported or applied, so that UpdateTimestamp
// leaves it out of the journal. Process-wide: a store object lives for one operation, and
// the tables carry a session from one store object to the next. Any store's UpdateTimestamp
// empties them; the synchronisation library ends every item type with one before it starts
// the next, so they never mix two stores' sessions.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The stamp a delivered deletion is noted with: no item's.
constexpr double kDeliveredGone = -1;

struct SessionTables {
    std::unordered_set<std::string> added;
    std::unordered_map<std::string, double> modified; // only presence is consulted
    std::unordered_set<std::string> deleted;
    // of those, the ids whose item a peer's edit wrote anew under another id: no deletion to list
    std::unordered_set<std::string> replaced;
    // listed but not read whole, so not sent: the change type UpdateTimestamp journals for
    // each, so the next listing gives it again
    std::unordered_map<std::string, int32_t> deferred;
    // the stamp each item had when the session listed it, and the stamp the store answered for
    // each item the session wrote
    std::unordered_map<std::string, double> listedStamps;
    struct Written {
        double stamp;
        // an earlier version's note: the UTC time of the write, not the item's stamp
        bool isWriteTime;
    };
    std::unordered_map<std::string, Written> written;
    // what the listings of the session reported (the listing marks above), and what of it the
    // peer received, at the stamp it was listed with (kDeliveredGone for a deletion): noted
    // beside the snapshot as each item arrives, until a time stamp takes them in
    std::unordered_set<std::string> listed;
    std::unordered_map<std::string, double> delivered;
    // the notes above are on file but could not be read: listings, writes and time stamps
    // fail until they can
    bool notesUnreadable = false;
    // the note of `written` on file lacks what the table holds (it could not be written): it is
    // written again before the next listing, which fails while it cannot be
    bool writtenNoteOwed = false;

    void Clear()
    {
        writtenNoteOwed = false;
        added.clear();
        modified.clear();
        deleted.clear();
        replaced.clear();
        deferred.clear();
        listedStamps.clear();
        written.clear();
        listed.clear();
        delivered.clear();
    }
    // A listing taken back (its session ended without a time stamp): what it reported and no
    // peer received is no longer the session's, so a time stamp journals it again.
    void TakeBackListing()
    {
        for (const std::string& id : listed) {
            added.erase(id);
            modified.erase(id);
            deleted.erase(id);
            listedStamps.erase(id);
        }
        listed.clear();
    }
};

// The tables of the store whose operation ran last; one PIM operation runs at a time.
SessionTables& Session();
// Makes `store`'s tables (named by its snapshot's path) the ones Session() answers. A
// session may touch several stores before any of them takes its time stamp (a phone that puts
// contacts, then reads its messages): each store keeps its own tables until its own
// UpdateTimestamp.
SessionTables& SessionFor(const std::wstring& store);
// Tests: forgets every store's tables, as a new process would start without them.
void ForgetAllSessions();

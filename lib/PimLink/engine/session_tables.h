#pragma once
// What the current synchronisation itself reported or applied, so that UpdateTimestamp
// leaves it out of the journal. Process-wide: a store object lives for one operation, and
// the tables carry a session from one store object to the next. Any store's UpdateTimestamp
// empties them; the synchronisation library ends every item type with one before it starts
// the next, so they never mix two stores' sessions.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct SessionTables {
    std::unordered_set<std::string> added;
    std::unordered_map<std::string, double> modified; // only presence is consulted
    std::unordered_set<std::string> deleted;
    // listed but not read whole, so not sent: the change type UpdateTimestamp journals for
    // each, so the next listing gives it again
    std::unordered_map<std::string, int32_t> deferred;
    // the stamp each item had when the session listed it, and the items the session wrote
    std::unordered_map<std::string, double> listedStamps;
    std::unordered_set<std::string> written;

    void Clear()
    {
        added.clear();
        modified.clear();
        deleted.clear();
        deferred.clear();
        listedStamps.clear();
        written.clear();
    }
};

// The tables of this process; one PIM operation runs at a time.
SessionTables& Session();

#pragma once
// The client's table of one phone, object type and store: which PC store item is which of
// the phone's LUIDs. Its file holds one pair per two lines, "uid=" and "luid=".

#include "irmc_texts.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace irmc {

struct LuidPair {
    std::string uid;  // the PC store's item id
    std::string luid; // the phone's
};

class LuidTable {
public:
    // 1 when the file was read or is missing; 0 when a line is malformed (a "luid=" without
    // its "uid=", or an id that is not a plain single-line id), keeping the pairs read before;
    // -1 when the file is there but cannot be read (nothing read: it is no empty table).
    // Each value is the rest of its line, as the save writes it.
    int sync_load_luid_table(const std::string& path);
    // 1 written, and the table emptied; 0 not written, the pairs kept for another try.
    int sync_save_luid_table(const std::string& path);
    bool sync_has_luid_pair(const DeviceChange& change) const;
    // After a change was applied or pushed: a deletion removes its pair, another change with
    // both ids adds one.
    void sync_note_luid_pair(const DeviceChange& change);
    // The phone's changes take their store ids by LUID; the PC's take their LUIDs by store id.
    void sync_fill_luids(std::vector<DeviceChange>& changes, bool byLuid) const;
    void sync_remove_luid_pair(const DeviceChange& change);

    const std::vector<LuidPair>& pairs() const { return pairs_; }
    void clear();

private:
    void Add(LuidPair pair);
    // The first pair of the luid and the first of the uid again, after a removal.
    void Reindex(const std::string& luid, const std::string& uid);

    std::vector<LuidPair> pairs_;
    // Lookups by id, so a sync of thousands of items does not search the table per item: the
    // first pair's other id by LUID and by store id (where an id stands in two pairs, the first
    // one answers, as a search in file order would), and every pair as "luid\nuid" (the ids
    // of a pair are single-line).
    std::unordered_map<std::string, std::string> uidOfLuid_, luidOfUid_;
    std::unordered_set<std::string> pairKeys_;
};

// The file of a table: folder, address text, the type's short name, the store's name, ".table".
std::string LuidTablePath(const std::string& folder, const std::string& addressText, int type, int store);

} // namespace irmc

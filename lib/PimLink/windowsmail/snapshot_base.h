#pragma once
// The base of a snapshot's stamps. Earlier versions of the address-book and mail stores wrote
// their snapshots with local stamps (the address book) or stamps as the Date headers were
// written (the mail store), and no mark of it; their stamps are now UTC. Such a snapshot is
// converted once, when the store opens it, and a mark file beside it records the base, so the
// first synchronisation after the update finds no item changed that the user did not change.

#include "file_io.h"
#include "item_snap.h"

#include <map>
#include <string>

namespace snapbase {

// The mark beside a snapshot: its path with ".utc" appended.
std::wstring MarkPath(const std::wstring& snapPath);

// True for an open snapshot without the mark that holds records: its stamps may be in the old
// base. An empty one (a new store's) is UTC already and gets the mark here.
bool NeedsConversion(pimfile::SnapFile& snap);

// The store's items as its walk sees them now, by id: each stamp in the old base and in UTC.
struct BothBases {
    double oldModified, utcModified;
    double oldCreated, utcCreated;
};
using ItemsNow = std::map<std::string, BothBases>;

// The conversion by the walk, for a snapshot without the mark: a record's stamp that is the
// item's stamp in the old base (within half a second) becomes the item's UTC stamp; any other
// stamp (the item changed since, or the snapshot was already written in UTC) and any item no
// longer held stay as they are. The mark is left once the snapshot was rewritten whole; after
// a rewrite that failed the next opening converts again, which changes no stamp converted
// already. False when the snapshot was not rewritten whole and marked.
bool ConvertByWalkOnce(pimfile::SnapFile& snap, const ItemsNow& items);

} // namespace snapbase

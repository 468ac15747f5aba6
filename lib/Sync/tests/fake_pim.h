#pragma once
// The PC's PIM stores in the synchronisation tests: one in-memory store per item type behind
// the PimLink table. A store's changes are those made since its last time stamp, less those the
// peer received as they are (marked delivered after a listing); without an anchor every item is
// read as an addition. A deletion of an item the store no longer holds is done, as PimLink's
// engine answers it.

#include "pim_api.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace irmc::testing {

struct FakePim {
    struct Change {
        int32_t changeType;
        std::string id;
        std::string text;
    };
    struct Store {
        std::map<std::string, std::string> items; // by id
        std::vector<Change> pending;               // since the last time stamp
        int snapshots = 0;                         // time stamps taken
        // each item's edits on the PC so far, and that count when a listing reported it
        std::map<std::string, int> versions;
        std::map<std::string, int> listed;
        // what the peer may hold since the last time stamp (received, or written by a session):
        // a whole listing gives its deletion too, as the engine's notes beside its snapshot do
        std::set<std::string> handedOver;
        std::map<std::string, int> deliveredAt; // an item's edits when the peer received or wrote it
    };

    std::recursive_mutex lock;
    std::map<uint32_t, Store> stores; // by PimLink item type
    int nextId = 1;
    std::string templatePath; // UTF-8
    std::atomic<uint32_t> favourites{ITEM_CONTACTS}; // the item types that have a store
    // the item types whose favourite store cannot be told (a file that cannot be read): -1
    std::atomic<uint32_t> unreadableFavourites{0};
    std::function<void()> duringWrite;                // runs inside each write (a test's cancel)
    std::function<void()> duringListing;              // runs inside each listing of changes
    std::function<void(int)> onAbortFlag;             // runs as the abort flag is set or cleared
    std::atomic<int> writes{0};
    std::string engineFolder; // the address text of the last InitPimLinkHandle
    // What each notes number names (the number less one), as the engine's name a store's
    // notes: the engine folder and item type of the store that gave it.
    std::vector<std::pair<std::string, uint32_t>> notes;
    std::vector<std::string> takenBack; // the engine folder of each store whose listing was taken back
    // The next so many clients that wrote lose it at their end, which answers a failure (a
    // store whose write-back failed); the stores are then as the client found them.
    std::atomic<int> lostWriteBacks{0};
    std::map<uint32_t, Store> kept; // the stores as the losing client found them
    // The next so many listings of changes fail (E_FAIL) after their first change.
    std::atomic<int> failedListings{0};
    // The next so many writes are refused (1), the store as it was.
    std::atomic<int> refusedWrites{0};
    // The next so many time stamps fail, the store as it was.
    std::atomic<int> failedStamps{0};
    // The next so many delivered marks fail (their note could not be written).
    std::atomic<int> failedMarks{0};
    // The next so many forgets of what the peer received fail (a note that cannot be removed),
    // the store's marks as they were.
    std::atomic<int> failedForgets{0};
    // The next so many stores opened fail (a store that cannot be opened).
    std::atomic<int> failedOpens{0};
    int delivered = 0; // items marked delivered
    std::atomic<int> opens{0}; // stores opened (QuerryInterfaceHandle)
    bool wroteInClient = false;

    Store& of(uint32_t itemType) { return stores[itemType]; }
    Store& contacts() { return of(ITEM_CONTACTS); }
    // Changes made on the PC: they are among the store's changes until its next time stamp.
    std::string Add(uint32_t itemType, const std::string& text);
    void Modify(uint32_t itemType, const std::string& id, const std::string& text);
    void Remove(uint32_t itemType, const std::string& id);
    // The items whose text holds needle.
    int Count(uint32_t itemType, const std::string& needle);
};

// Installs fake's table as PimLink (the fake must outlive the sessions).
void UseFakePim(FakePim& fake);

} // namespace irmc::testing

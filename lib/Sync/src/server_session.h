#pragma once
// The server's answers to a phone that synchronises with the PC: change logs, information
// logs, the device information, change counters and objects of the PC's stores, and the
// phone's puts and deletes written into them. The store's item ids are the LUIDs it shows.

#include "goep_interface.h"
#include "irmc_texts.h"

#include <atomic>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace irmc {

// What the server session keeps between events; only the server worker touches it (and
// sync_server_resp before any session), except refused_transport, which the tests watch.
struct ServerPass {
    std::string server_template_path;
    int device_index = 0;
    char put_kind = 0;          // 'A', 'M' or 'H'; 0: the put's name could not be read
    std::string put_luid;
    // The phone's change counter of the running put, held until the put's object was written
    // into the store of the type its name says (the header comes before the name is read).
    bool put_counter_held = false;
    int put_counter = 0;
    std::string request_name;
    std::vector<DeviceChange> pc_changes;
    // A listing of a type's changes (a change log or the whole store) that reached the phone:
    // what it moves once every object it listed was fetched.
    struct Listing {
        std::string stamp; // its anchor: the UTC time the changes were read
        int counter = -1;  // the change counter after its lines; -1: it numbers none
        std::unordered_set<std::string> unfetched; // its additions and modifications not fetched yet
        std::vector<std::string> inText; // the store ids its own text delivers (deletions, or all)
        bool unmarked = false; // an item the phone received could not be noted: never committed
    };
    // The running GET's part, taken only when it completes: a listing of staged_type, or the
    // object staged_object of the held listing of staged_type.
    int staged_type = -1;
    bool staged_listing = false;
    Listing staged;
    std::string staged_object;
    Listing listings[6]; // each type's listing the phone holds, while objects of it are unfetched
    // The types whose changes were read for the phone and not all fetched (one bit each): their
    // anchor, counter and snapshot stay, however the session ends.
    unsigned unsettled = 0;
    // Each type's notes numbers of the stores its changes were read from (0: a store that gave
    // none): an unsettled type's listings are taken back there, whatever store is current then.
    std::vector<int> read_notes[6];
    // The types whose store was written or whose listing was all fetched: their snapshot may move.
    unsigned touched = 0;
    std::atomic<bool> refused_transport{false}; // a phone's transport dropped while another session ran
    // A phone's new object the store wrote: the phone has its LUID only once it sends another
    // request (it got the answer); a session that ends first leaves it owed to that phone, so
    // that the same object put again as new is paired with it, not written twice.
    struct WrittenAddition {
        std::string phone; // the phone's address
        int type = -1;
        int store = -1; // the PC's store of the type that wrote it
        std::string storeId;
        std::string text; // without LUID lines
    };
    std::optional<WrittenAddition> answer_unconfirmed; // this session's last put
    std::vector<WrittenAddition> answers_lost;         // of ended sessions, oldest first
};
ServerPass& ServerState();
// A phone's transport came: what a session whose end was never run left of its pass is taken
// back (its listings' stores are owed their changes again, its last put's answer is kept as
// possibly lost); only what moves a store's snapshot at a later end stays.
void ServerStartPass();

// At the transport's connection: the server table loaded, the phone's record selected.
void ServerLoadState();
// The server's events on the worker, after the session life (sync_sessions.cpp).
void ServerOnEvent(GoepEvent& event);

// The change log of the PC's changes: in counter mode each line takes the next counter,
// which stays counted.
std::string ChangeLogOfChanges(int type, int totalRecords, const std::vector<DeviceChange>& changes,
                               bool timeStamps, int& counter);

} // namespace irmc

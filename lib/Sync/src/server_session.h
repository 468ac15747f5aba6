#pragma once
// The server's answers to a phone that synchronises with the PC: change logs, information
// logs, the device information, change counters and objects of the PC's stores, and the
// phone's puts and deletes written into them. The store's item ids are the LUIDs it shows.

#include "goep_interface.h"
#include "irmc_texts.h"

#include <atomic>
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
    // The phone's change counter of the running put, held until the put's name has said its
    // type: the header comes before the name is read.
    bool put_named = false;
    bool put_counter_held = false;
    int put_counter = 0;
    std::string request_name;
    std::vector<DeviceChange> pc_changes;
    // Each type's next anchor: the UTC time its changes were last listed, which becomes its
    // anchor only when the phone ends the session with a completed disconnect.
    std::string pass_stamps[6];
    bool disconnected = false;
    unsigned touched = 0; // the types whose changes were listed or written, one bit each
    // Each type's listed additions and modifications the phone has not fetched yet: its pass
    // is complete, and the store's snapshot may move, once none is left (or at the disconnect).
    std::unordered_set<std::string> unfetched[6];
    std::atomic<bool> refused_transport{false}; // a phone's transport dropped while another session ran
};
ServerPass& ServerState();

// At the transport's connection: the server table loaded, the phone's record selected.
void ServerLoadState();
// The server's events on the worker, after the session life (sync_sessions.cpp).
void ServerOnEvent(GoepEvent& event);

// The change log of the PC's changes: in counter mode each line takes the next counter,
// which stays counted.
std::string ChangeLogOfChanges(int type, int totalRecords, const std::vector<DeviceChange>& changes,
                               bool timeStamps, int& counter);

} // namespace irmc

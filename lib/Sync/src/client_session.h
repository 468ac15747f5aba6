#pragma once
// The client's passes over the enabled object types: what changed on the phone, what changed
// in the PC's stores, both merged, and the new anchor, counter and LUID table recorded.

#include "goep_interface.h"
#include "irmc_texts.h"
#include "luid_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace irmc {

enum PassState : int32_t {
    PASS_CHANGE_LOG = 0,
    PASS_DEVICE_INFO = 1,
    PASS_INFO_LOG = 2,
    PASS_CHANGE_COUNTER = 3,
    PASS_FULL_OBJECT = 4,
    PASS_ONE_OBJECT = 5,
    PASS_PUSH = 6,
};

// What the client session keeps between events; only the client worker touches it (and the
// caller of sync_client_req before the session starts).
struct ClientPass {
    std::string client_template_path;
    int device_index = 0;
    int first_phase = 1;
    int pass_state = PASS_CHANGE_LOG;
    int head_check = 0;
    // The table of the type's pass, loaded from table_path (named when it was loaded, never
    // again from the current type); its pairs stay loaded until written, so a write that failed
    // is tried again at the link's end and by the next pass of the same table.
    int luid_table_loaded = 0;
    std::string table_path;
    std::vector<DeviceChange> device_changes;
    std::vector<DeviceChange> pc_changes;
    size_t pull_cursor = 0; // index into device_changes; its size: none
    size_t push_cursor = 0; // index into pc_changes; its size: none
    LuidTable luid_table;
    // The type's pass: the phone's change counter as the pass leaves it, the phone's items
    // the PC's store refused, and the pass's start in UTC (the next anchor).
    int counter = 0;
    int refused = 0;
    std::string pass_stamp;
    // What the pass did, for the one step that leaves it (however it ends): in_type until it
    // was left; asked once the PC's store was asked for its changes (the store notes what it
    // lists as it reads: a listing that failed or was cancelled is taken back all the same);
    // listed once the PC's changes were read; device_done when every change of the
    // phone was applied or dropped on purpose; pc_done when every listed PC change was put or
    // dropped; touched when anything was written into the PC's store or put to the phone.
    bool in_type = false;
    bool asked = false;
    bool listed = false;
    bool device_done = false;
    bool pc_done = false;
    bool touched = false;
    // The phone's database was replaced (a new DID): its LUIDs name other objects now.
    bool database_replaced = false;
    // The PC's items the phone received in this pass, noted delivered when the pass is left,
    // right after its pairs were saved: a mark without its pair would keep the item out of
    // the next listing while the phone's copy, unpaired, came back to the PC as new.
    std::vector<std::string> delivered;
    // Marks of passes left, each with its type and the notes number of its listing, written by
    // the commit that saves the pairs (SaveLuidTable) and kept for its next try when either
    // fails; takeBack: that listing is taken back, through its notes number, once they are on
    // file (its store refuses marks of ids it no longer lists).
    struct HeldMarks {
        int type = -1;
        int notes = 0;
        std::vector<std::string> ids;
        bool takeBack = false;
    };
    std::vector<HeldMarks> held_marks;
    std::string new_did;
    std::string head_did; // the DID the change log's head gave
    // A type of this session failed (its whole store could not be read): the session goes on
    // with the next type, and does not end as completed.
    bool session_failed = false;
};
ClientPass& Pass();

// sync_client_req's part: the template folder and the phone's record; false when the device
// records are there but cannot be read (the session must not start).
bool ClientLoadState();
// The body of sync_client_abort.
uint16_t ClientAbort();
// A put the phone answered once the session was aborting (the program's end): its pair and
// its delivered mark are kept as any answered put's; nothing more is put.
void ClientNotePushed();
// Client GOEP events on the worker.
void ClientOnEvent(GoepEvent& event);
// Pairs still loaded because their table's write failed: one more try (the worker's stop), with
// the marks held for them; neither while a phone's session holds the PC's stores.
void ClientSaveLoadedPairs();

// The conflict rule: both lists completed from the LUID table, then the PC's change wins
// over the phone's except where the phone deleted what the PC modified. False, nothing
// resolved, when the lists cannot be allocated.
bool sync_resolve_conflicts(std::vector<DeviceChange>& device, std::vector<DeviceChange>& pc, const LuidTable& table);

} // namespace irmc

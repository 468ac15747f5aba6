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
    int luid_table_loaded = 0;
    std::vector<DeviceChange> device_changes;
    std::vector<DeviceChange> pc_changes;
    size_t pull_cursor = 0; // index into device_changes; its size: none
    size_t push_cursor = 0; // index into pc_changes; its size: none
    LuidTable luid_table;
    // The type's pass: the phone's change counter as the pass leaves it, the phone's items
    // the PC's store refused, and the pass's start in UTC (the next anchor). The record takes
    // counter and anchor only when the pass completed with nothing refused.
    int counter = 0;
    int refused = 0;
    std::string pass_stamp;
};
ClientPass& Pass();

// sync_client_req's part: the template folder and the phone's record.
void ClientLoadState();
// The body of sync_client_abort.
uint16_t ClientAbort();
// Client GOEP events on the worker.
void ClientOnEvent(GoepEvent& event);

// The conflict rule: both lists completed from the LUID table, then the PC's change wins
// over the phone's except where the phone deleted what the PC modified. False, nothing
// resolved, when the lists cannot be allocated.
bool sync_resolve_conflicts(std::vector<DeviceChange>& device, std::vector<DeviceChange>& pc, const LuidTable& table);

} // namespace irmc

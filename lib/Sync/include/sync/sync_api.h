#pragma once
// The synchronisation library's exports (plain C, lower-case, bound by name and ordinal) and
// the events its one registered handler receives.

#include <cstdint>

extern "C" {

enum sync_event {
    SYNC_CLIENT_STARTED = 1,
    SYNC_CLIENT_ENDED = 2,
    SYNC_CANCEL_ASKED = 3, // never sent by the library
    SYNC_ABORT_REQUESTED = 4,
    SYNC_PULLED_PHONEBOOK = 5,
    SYNC_PUSHED_PHONEBOOK = 6,
    SYNC_PULLED_CALENDAR = 7,
    SYNC_PUSHED_CALENDAR = 8,
    SYNC_PULLED_INBOX = 9,
    SYNC_PUSHED_INBOX = 10,
    SYNC_PULLED_OUTBOX = 11,
    SYNC_PUSHED_OUTBOX = 12,
    SYNC_PULLED_SENT = 13,
    SYNC_PUSHED_SENT = 14,
    SYNC_PULLED_NOTES = 15,
    SYNC_PUSHED_NOTES = 16,
    SYNC_READING_PIM = 17,
    SYNC_WRITING_PIM = 18,
    SYNC_CANCELLED = 19,
    SYNC_SERVER_STARTED = 20,
    SYNC_SERVER_ENDED = 21,
};

// The two sides of a synchronisation, as set_cancel_flag_of and force_disconnect_of name them:
// the client session asked on the PC, and a phone's session with the PC's server.
enum sync_side {
    SYNC_SIDE_SERVER = 0,
    SYNC_SIDE_CLIENT = 1,
};

// How a client session ended, as sync_client_outcome answers it.
enum sync_outcome {
    SYNC_OUTCOME_COMPLETED = 0, // every enabled type was synchronised
    SYNC_OUTCOME_FAILED = 1,    // it ended early: the link, the phone or the PC's store could not go on
    SYNC_OUTCOME_CANCELLED = 2, // the user's cancel ended it
};

// Called synchronously on the library's workers (and by set_cancel_flag on its caller's
// thread); record is the current device record of the side, beginning with its address.
typedef void (*sync_client_handler)(int event, const void* record);

void set_local_addr();                       // 1; also 6 and 7: nothing
void set_remote_addr(const uint8_t* address); // 2
void set_sync_config();                      // 3
int sync_client_req();                       // 4
uint16_t sync_server_resp();                 // 5
// 6 sync_set_load_path and 7 sync_set_store_path are set_local_addr under other names.
uint16_t sync_register_client();             // 8
uint16_t sync_deregister_client();           // 9
uint16_t sync_deregister_server();           // 10
void sync_clr_cancel_flag();                 // 11
void sync_set_cancel_flag();                 // 12
void sync_register_ClientHandler(sync_client_handler handler); // 13
void sync_unregister_ClientHandler();        // 14
void deinit_profile(int timeout_ms);         // 15
uint16_t force_disconnect();                 // 16
void init_profile();                         // 17
int is_done();                               // 18
int set_cancel_flag();                       // 19
uint16_t sync_client_abort();                // 20
// 21: sync_client_req for one session of the PimLink item types given (ITEM_CONTACTS, ...),
// each with Outlook's store, the saved favourite stores left as they are; 0 types: refused (0).
int sync_client_req_types(uint32_t itemTypes);
// 22: the phone's items the PC's store refused in the last client session (they come again
// next session), taken: a second call answers 0 until another session refuses some.
int sync_client_refused();
// 23: how the last client session ended (sync_outcome); its end (event 2) is reported after
// it is set. A session that is never started (refused, no connection) is a failure.
int sync_client_outcome();
// 24: set_cancel_flag for the session of that side alone (sync_side): 1 when one ran and was
// marked (event 19 told); 0, with nothing marked, asked or told, when that side runs none (the
// session the cancel was for ended, and the other side's may have started since) or the side
// is unknown. A caller that cancels a session it asked for names its side.
int set_cancel_flag_of(int side);
// 25: force_disconnect of that side's transport (sync_side), whichever side ran last; a client
// disconnect never drops a phone. GOEP_INVALID for an unknown side.
uint16_t force_disconnect_of(int side);

} // extern "C"

#pragma once
// The library's single state: both roles share it, so one session (client or server) runs at
// a time. Session flags are atomic: the workers, the GOEP thread and the caller's threads
// read and write them.

#include "goep_interface.h"
#include "sync/sync_api.h"
#include "byte_layout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace irmc {

enum : int32_t { SIDE_SERVER = 0, SIDE_CLIENT = 1, SIDE_NONE = -1 };
enum : int32_t { OBJECT_TYPES = 6 };
enum : size_t { BUFFER_SIZE = 2u << 20, CLIENT_DEVICE_SIZE = 2912, SERVER_DEVICE_SIZE = 752 };

// The service search the client sends for a phone's IrMC synchronisation service (0x1104 over
// RFCOMM and OBEX), asking for its protocol descriptor list.
inline constexpr uint8_t kIrmcServiceQuery[21] = {0x35, 0x0C, 0x19, 0x11, 0x04, 0x19, 0x01, 0x00, 0x19, 0x00, 0x03,
                                                  0x19, 0x00, 0x08, 0x06, 0x3C, 0x35, 0x03, 0x09, 0x00, 0x04};
// Received objects grow the receive buffer by doubling up to this size; beyond it a write is
// refused with Request Entity Too Large, as when memory runs out.
enum : size_t { MAX_RECEIVE = 64u << 20 };

// The cancel a phone's abort asks for: its handler clears it, not a user's Cancel.
constexpr int32_t kCancelByPhone = 2;

struct Context {
    std::atomic<int32_t> side{SIDE_CLIENT};
    std::atomic<int32_t> object_type{0};
    int32_t enabled_types[OBJECT_TYPES] = {};
    std::atomic<int32_t> worker_stop[2] = {{0}, {0}};
    // 1: the user's Cancel, or a stop of the session's own; kCancelByPhone: a phone's abort
    std::atomic<int32_t> cancel_requested{0};
    // A phone's abort set PimLink's abort flag: its handler clears it (a user's Cancel takes it
    // over). What a user's Cancel set, the phone's abort leaves.
    std::atomic<int32_t> pim_abort_by_phone{0};
    std::atomic<int32_t> aborting{0};
    std::atomic<int32_t> session_active{0};
    std::atomic<int32_t> done{1};
    std::atomic<int32_t> last_server_type{-1};
    // The role that holds the one session (SIDE_NONE: none): taken by sync_client_req before
    // its connection is asked for, and by the server at a phone's transport connection; given
    // back at that session's end. A request of the other role meanwhile is refused.
    std::atomic<int32_t> session_owner{SIDE_NONE};
    // Held while the session is taken or given back, and while a cancel (the user's, or a
    // phone's abort) checks that a session runs and marks it, so that no mark outlives the
    // session it was made for. Held across PimLink's abort-flag setter (a plain store), never
    // across a report, a send or a wait.
    std::mutex sessions;
    // The client session's own choice of PimLink item types, each with Outlook (0: the saved
    // favourite stores decide); set when the session is taken, cleared when it is given back.
    std::atomic<uint32_t> session_item_types{0};
    // The phone's items the PC's store refused in the client session (they come again next
    // session): zeroed when a session is asked for, taken by sync_client_refused.
    std::atomic<int32_t> client_refused{0};
    // How the last client session ended (SYNC_OUTCOME_*): failed until its last type was done,
    // cancelled when the user's cancel came first; read by sync_client_outcome.
    std::atomic<int32_t> client_outcome{SYNC_OUTCOME_COMPLETED};

    // the buffers; the GOEP thread moves bytes while a worker may replace them between operations
    std::mutex buffers;
    std::vector<uint8_t> recv_buffer;
    size_t recv_length = 0;
    std::vector<uint8_t> send_buffer;
    size_t send_position = 0;
    size_t send_length = 0;

    uint8_t remote_address[6] = {};
    std::atomic<sync_client_handler> handler{nullptr};

    // the current device record of each side, beginning with the remote address
    bytes::Record<CLIENT_DEVICE_SIZE> client_device{};
    bytes::Record<SERVER_DEVICE_SIZE> server_device{};

    GoepClientRecord client_record{};
    GoepServerRecord server_record{};
};

Context& Ctx();

// The device record of that side (SIDE_CLIENT or SIDE_SERVER), and of the current side.
const void* RecordOf(int32_t side);
const void* CurrentRecord();
// The handler, when one is registered.
void Report(int event, const void* record);

// Tests: whether a receive buffer of this size may be allocated (default: always).
void SetAllocationCheck(std::function<bool(size_t)> mayAllocate);
bool MayAllocate(size_t size);

// The bytes received of the current object, every one of them (a zero is no end).
std::string ReceivedObject();

// Buffers larger than 2 MB go back to 2 MB.
void ShrinkBuffers();

// The object-store table given to GoepLink for both roles.
extern const GoepStoreFunctions kStoreFunctions;
uint8_t sync_store_read(void* handle, uint8_t* destination, uint16_t length);
uint8_t sync_store_write(void* handle, const uint8_t* source, uint16_t length);
uint32_t sync_store_length(void* handle);

} // namespace irmc

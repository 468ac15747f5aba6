#pragma once
// The library's core as its families use it: the context of a start, the request lock,
// the request path and the event processors of CallbackThread.

#include "bt_records.h"
#include "btcoreapi/bt_util.h"
#include "core_thread.h"
#include "btcoreapi/io_event.h"
#include "btcoreapi/stack_device.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Everything one start of the library owns; allocated by the first BT_Startup and freed once
// the last BT_Cleanup and every request that holds it have let it go.
struct BtCoreContext {
    CoreThread thread;
    std::atomic<long> stop{0};
    // the library's own hold (dropped by the last BT_Cleanup) and one per core::ContextHold
    std::atomic<long> holds{1};
    // the last BT_Cleanup took it out of `context`: requests on it fail
    std::atomic<bool> released{false};
    // that clean-up came from a callback on the thread: the thread drops the library's hold
    std::atomic<bool> releasedOnThread{false};
    std::recursive_mutex requestLock;
    ListNode wbtmeList;            // WBTME_ registrations, guarded by the request lock
    uint32_t wbtmeMask = 0;        // OR of their masks
    ListNode* fanoutCursor = nullptr;
    BtCoreRequest* request = nullptr;
    BtCoreRequest* reply = nullptr;
    BtCoreEventRecord* event = nullptr;
    std::unique_ptr<StackDevice> device; // null while closed
    DeviceIo readIo;
    DeviceIo requestIo;
    IoEvent hciDeinit; // auto-reset
};

namespace core {

// Set while the library is started; only a start or a clean-up changes it. Use a ContextHold
// to reach the context from any other thread.
extern std::atomic<BtCoreContext*> context;

// Keeps the current context, if there is one, from being freed while it lives.
class ContextHold {
public:
    ContextHold();
    ~ContextHold();
    ContextHold(const ContextHold&) = delete;
    ContextHold& operator=(const ContextHold&) = delete;
    explicit operator bool() const { return context_ != nullptr; }
    BtCoreContext* operator->() const { return context_; }
    BtCoreContext& operator*() const { return *context_; }

private:
    BtCoreContext* context_;
};
// Drops one hold; the last frees the context.
void DropHold(BtCoreContext* c);

// The context exists and the library is not closed.
bool IsStarted();
// The session of the current start: each start that makes a new context begins the next one.
uint64_t Generation();

// Numbers the stack hands out that their holder gives back later. A holder of an ended session
// (an object that outlived a stack restart) may still give back one of its numbers, which a
// restarted stack may meanwhile have handed to the current session.
enum class IdKind : uint8_t { RfcommUser, ServiceRecord };
// Gets a number with `ask` that no holder of an ended session still has, and notes it as the
// current session's; the ones such a holder has are kept meanwhile and let go with `release`.
BtStatus TakeSessionId(IdKind kind, uint32_t& id, const std::function<BtStatus(uint32_t&)>& ask,
                       const std::function<void(uint32_t)>& release);
// The holder gives a number back; its request is sent, an ended session's too (no holder of the
// current session was given a number an ended one still had). True.
bool GiveBackSessionId(IdKind kind, uint32_t id);
// The number is one an ended session's holder still has.
bool HeldByEndedSession(IdKind kind, uint32_t id);
// Tests only: the holders of ended sessions will never give their numbers back.
void ForgetEndedIds();
// What a give-back of an ended session's number answers, sending nothing: the stack it was
// registered with is gone or numbers afresh. Traced in the older form, status 0.
BtStatus NothingToUndo(const char* name);
// SDPDeleteRecord's request itself, for a record no holder has.
BtStatus DeleteServiceRecord(uint32_t handle);
long StartCount();
// Orders the issue of the event read against the stop of BT_Cleanup.
std::recursive_mutex& DeviceLock();
// Reads event records and hands each to its processor, one at a time.
void CallbackThread(void* context);
// The system's code for the last failure of the calling thread (GetLastError, errno).
unsigned LastSystemError();
// Sends the request buffer of `c` and puts the reply in its place; its request lock is held.
// Fails once the context was released by a last clean-up.
BtStatus SendRequest(BtCoreContext& c);

// Holds the current context and its request lock, with its request buffer cleared and its
// opcode written. A last clean-up may take the context out of `context` meanwhile: it is freed
// only after this scope, and Send fails on it. Without a context the record is a spare one and
// Send fails.
class RequestScope {
public:
    explicit RequestScope(uint32_t opcode);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;
    BtCoreRequest& record() { return hold_ ? *hold_->request : spare_; }
    BtStatus Send() { return hold_ ? SendRequest(*hold_) : BtStatus(BT_STATUS_FAILED); }

private:
    ContextHold hold_;
    BtCoreRequest spare_;
};
// Tests only: called by a request that holds its context but not yet its request lock.
extern void (*beforeRequestLock)();

// Hands the payload of one event class (record offset 4) to its family.
using EventProcessor = void (*)(uint8_t* payload);
void SetEventProcessor(uint8_t eventClass, EventProcessor processor);

// Runs the WBTME_ callbacks of the context for a stack event (payload at record offset 4) with
// its mask; on CallbackThread only. Stops when a callback released the context.
void FanOut(BtCoreContext& c, uint8_t* payload, uint32_t mask);
// Takes the WBTME_ registrations left at the last BT_Cleanup out of the context; each stays
// allocated until its owner unregisters it.
void FreeRegistrations(BtCoreContext& c);
// Frees what the context holds, and the context, once its thread no longer runs in it; called
// for the last hold, or by a start that failed before it published the context.
void FreeContext(BtCoreContext* c);

// Makes the management entity's handler list empty, the first time in the life of the process.
void MeStartup();
void ProcessMeEvent(uint8_t* payload);
// The owner of a handler given to BTME_CreateLink withdraws it (the link is cancelled, or the
// handler is about to be freed): no later event reaches it.
void ForgetLinkHandler(_BtHandler* handler);

void TraceEnter(const char* name);
void TraceExit(const char* name, BtStatus status);
// The older form of some families: "BtCoreApi: ==>NAME" and "BtCoreApi: <==NAME (BtStatus n)".
void TraceEnterOld(const char* name);
void TraceExitOld(const char* name, BtStatus status);

} // namespace core

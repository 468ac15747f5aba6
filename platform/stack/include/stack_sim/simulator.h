#pragma once
// A Bluetooth stack stand-in: it answers request records and sends event records as the
// stack's kernel device does, for any number of openers, with test controls for presence,
// withheld or short replies, scripted and injected events, and a log of every request.
// Request classes are answered by the family registered for them.

#include "stack_sim/world.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace stacksim {

enum : uint32_t { EVERY_OPENER = 0 };

struct LoggedRequest {
    uint32_t opener;
    BtCoreRequest request;
};

class Simulator {
public:
    // Starts with the management-entity, raw stack-event and device-database families.
    explicit Simulator(const Scenario& scenario);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the device for a new opener; 0 while the device is absent.
    uint32_t Open();
    // Fails the opener's pending read and forgets it.
    void Close(uint32_t opener);
    // Answers a request; `reply` is called once (size 0: the device failed it). What the stack
    // does after answering (an inquiry's results and completion) is queued after `reply` has
    // been called: before Submit returns, or on the timer thread (RunFollowUpsOnTimer).
    void Submit(uint32_t opener, const BtCoreRequest& request, Sink reply);
    // Delivers the opener's next event record to `deliver`, now or when one comes; with
    // maxRecords above 1, also the records queued behind it, up to that many, one after another.
    void ReadEvent(uint32_t opener, Sink deliver, size_t maxRecords = 1);
    // Completes the opener's pending read with nothing.
    void Stop(uint32_t opener);

    void RegisterFamily(uint32_t requestClass, std::unique_ptr<RequestFamily> family);

    // Absent: pending reads and withheld replies fail, openers are dropped, Open gives 0.
    void SetPresent(bool present);
    std::vector<LoggedRequest> Requests();
    void ClearRequests();
    // Replies to this opcode are held until ReleaseWithheld.
    void WithholdReplies(uint32_t opcode);
    void ReleaseWithheld();
    // Replies to this opcode are cut to `bytes`.
    void ShortenReplies(uint32_t opcode, size_t bytes);
    // The next `times` requests with this opcode are answered with `status` alone; the
    // stack does nothing else for them.
    void AnswerWithStatus(uint32_t opcode, BtStatus status, unsigned times);
    // Queues a record for the requester after each reply to this opcode.
    void ScriptAfter(uint32_t opcode, const BtCoreEventRecord& record);
    void Inject(const BtCoreEventRecord& record, uint32_t opener = EVERY_OPENER);
    // Runs `change` on the world under the lock, then delivers what it queued.
    void Act(const std::function<void(StackWorld&)>& change);

    unsigned OpenerCount();

    // BtStackService.exe: what follows a reply runs on the timer thread (After 0, in order),
    // so the thread that submitted goes on to the opener's next request meanwhile. Off, it
    // runs before Submit returns (tests in process).
    void RunFollowUpsOnTimer(bool on);

    // Runs `change` on the world (as Act) once `ms` have passed on the clock seam; what is
    // still due when the simulator goes is dropped.
    void After(uint32_t ms, std::function<void(StackWorld&)> change);

private:
    void RunTimers();

    struct Delivery {
        Sink sink;
        std::vector<uint8_t> data;
    };
    struct Withheld {
        Sink sink;
        BtCoreRequest reply;
    };
    void PumpLocked(std::vector<Delivery>& out);
    // Queues the records scripted after replies to `opcode` (ScriptAfter).
    void QueueScriptedLocked(uint32_t opener, uint32_t opcode);
    static void Deliver(std::vector<Delivery>& deliveries);

    std::mutex lock_;
    StackWorld world_;
    std::map<uint32_t, std::unique_ptr<RequestFamily>> families_;
    std::vector<LoggedRequest> log_;
    std::vector<uint32_t> withheldOpcodes_;
    std::vector<Withheld> withheld_;
    std::map<uint32_t, size_t> shortReplies_;
    std::map<uint32_t, std::pair<BtStatus, unsigned>> statusAnswers_;
    std::multimap<uint32_t, BtCoreEventRecord> scripted_;
    bool present_ = true;
    bool followUpsOnTimer_ = false;
    uint32_t nextOpener_ = 1;

    // taken alone, never while waiting for lock_: After runs under lock_
    std::mutex timerLock_;
    std::condition_variable timerChanged_;
    std::multimap<uint64_t, std::function<void(StackWorld&)>> timers_;  // by when they are due
    bool timerStop_ = false;
    std::thread timerThread_;
};

} // namespace stacksim

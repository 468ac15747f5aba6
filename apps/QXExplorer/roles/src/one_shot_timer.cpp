/*
 * Runs a procedure once after a delay, with a thread for each start. Start kills the shot before
 * it, and Kill marks a shot and wakes its thread so that a procedure still waiting is skipped.
 * Stop also joins the threads, except the one it is called on.
 */
#include "roles/one_shot_timer.h"

#include "seams/clock.h"

namespace qxroles {

OneShotTimer::~OneShotTimer() { Stop(); }

void OneShotTimer::Stop()
{
    Kill();
    std::vector<Run> runs = TakeRuns(false);
    JoinAll(runs);
}

// Runs are moved out under the lock and joined without it, because a waiting thread needs lock_ to
// finish.
std::vector<OneShotTimer::Run> OneShotTimer::TakeRuns(bool endedOnly)
{
    std::vector<Run> taken;
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (endedOnly && !it->shot->ended) {
            ++it;
            continue;
        }
        taken.push_back(std::move(*it));
        it = runs_.erase(it);
    }
    return taken;
}

void OneShotTimer::JoinAll(std::vector<Run>& runs)
{
    for (Run& run : runs) {
        if (!run.thread.joinable())
            continue;
        if (run.thread.get_id() == std::this_thread::get_id())
            run.thread.detach();  // the procedure restarts or stops its own timer; its thread ends on return
        else
            run.thread.join();
    }
}

uint32_t OneShotTimer::Start(uint32_t delayMs, std::function<void(uint32_t id)> procedure)
{
    Kill();
    // only threads that are done are joined here: nothing waits on a procedure that may block
    std::vector<Run> ended = TakeRuns(true);
    JoinAll(ended);
    std::lock_guard<std::mutex> guard(lock_);
    // Id 0 is kept free: Kill reads it as any shot and Running returns it for none.
    if (++nextId_ == 0)
        nextId_ = 1;
    auto shot = std::make_shared<Shot>();
    shot->id = nextId_;
    shot_ = shot;
    std::thread thread([this, shot, delayMs, procedure] {
        bool run = false;
        {
            std::unique_lock<std::mutex> held(lock_);
            if (!seams::WaitForCondition(changed_, held, [&] { return shot->killed; }, delayMs))
                shot->fired = true;
            // Decided under the lock, so a later kill cannot stop this procedure.
            run = !shot->killed;
        }
        if (run)
            procedure(shot->id);
        shot->ended = true;
    });
    // The new thread first needs lock_, so its run is listed before the procedure can start.
    runs_.push_back(Run{std::move(thread), shot});
    return shot->id;
}

void OneShotTimer::Kill(uint32_t id)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!shot_ || (id != 0 && shot_->id != id))
        return;
    shot_->killed = true;
    shot_.reset();
    changed_.notify_all();
}

uint32_t OneShotTimer::Running()
{
    std::lock_guard<std::mutex> guard(lock_);
    return shot_ && !shot_->fired ? shot_->id : 0;
}

} // namespace qxroles

#include "roles/one_shot_timer.h"

#include "seams/clock.h"

namespace qxroles {

OneShotTimer::~OneShotTimer() { Stop(); }

void OneShotTimer::Stop()
{
    Kill();
    Join();
}

void OneShotTimer::Join()
{
    std::thread old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old.swap(thread_);
    }
    if (!old.joinable())
        return;
    if (old.get_id() == std::this_thread::get_id())
        old.detach();  // the procedure restarts its own timer; its thread ends on return
    else
        old.join();
}

uint32_t OneShotTimer::Start(uint32_t delayMs, std::function<void(uint32_t id)> procedure)
{
    Kill();
    Join();
    std::lock_guard<std::mutex> guard(lock_);
    if (++nextId_ == 0)
        nextId_ = 1;
    auto shot = std::make_shared<Shot>();
    shot->id = nextId_;
    shot_ = shot;
    thread_ = std::thread([this, shot, delayMs, procedure] {
        {
            std::unique_lock<std::mutex> held(lock_);
            if (!seams::WaitForCondition(changed_, held, [&] { return shot->killed; }, delayMs))
                shot->fired = true;
            if (shot->killed)
                return;
        }
        procedure(shot->id);
    });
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

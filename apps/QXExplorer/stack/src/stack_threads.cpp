/*
 * Runs the stack's background loops and timed waits. A StopSignal is shared between a WorkerThread
 * and its body: Stop raises it, and the body sees it in Requested or in a Sleep cut short. The
 * profile, watchdog and re-enumeration loops take such a signal; the retries around device arrival
 * and removal are bounded by a count instead and run on the caller's thread.
 */
#include "stack/stack_threads.h"

#include "btcoreapi/app_debug.h"
#include "roles/role_log.h"
#include "seams/clock.h"
#include "seams/winver.h"

void StopSignal::Request()
{
    {
        // Set under the lock, or a sleeper between its check and its wait could miss the
        // notification and sleep out its time.
        std::lock_guard<std::mutex> guard(lock_);
        requested_ = true;
    }
    changed_.notify_all();
}

void StopSignal::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    requested_ = false;
}

// True when the full time passed, false when a stop was requested, so it can serve as a loop's
// condition.
bool StopSignal::Sleep(uint32_t ms)
{
    std::unique_lock<std::mutex> held(lock_);
    return !seams::WaitForCondition(changed_, held, [this] { return requested_.load(); }, ms);
}

bool WorkerThread::Start(std::function<void(StopSignal&)> body)
{
    if (running_.load())
        return false;
    // An ended thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the program.
    if (thread_.joinable())
        thread_.join();  // ended already
    stop_.Clear();
    // Set before the thread exists; set afterwards, it could overwrite the false of a body that
    // ended at once.
    running_ = true;
    thread_ = std::thread([this, body = std::move(body)] {
        // nothing leaves the thread's entry: a body that fails has ended its work
        try {
            body(stop_);
        } catch (...) {
            AppDebugTraceA("WorkerThread: the body failed\n");
        }
        running_ = false;
    });
    return true;
}

void WorkerThread::Stop()
{
    stop_.Request();
    // A body that stops its own worker only raises the signal, as a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void RunProfileEnablePasses(ProfileEnableTarget& target, StopSignal& stop)
{
    const seams::WindowsVersion version = seams::GetWindowsVersion();
    const int passes = version.major == 5 && version.minor == 2 ? 240 : 120;
    for (int pass = 0; pass < passes; ++pass) {
        qxroles::RoleLog("[thread]profile_enable_thread loop %d\r\n", pass);
        if (stop.Requested())
            break;
        target.EnableHidHost();
        const unsigned rows = target.RowCount();
        for (unsigned row = 0; row < rows && !stop.Requested(); ++row)
            target.EnableRow(row);
        stop.Sleep(1000);
    }
    stop.Clear();
}

// Puts a state that has been stuck for about 30 s back to idle: 300 looks, 100 ms apart, counted
// anew whenever the state or the attempt number changes.
void CFtpWatchdog::Look()
{
    // a connection that is up is no stuck step: it may idle for as long as the link stays, and
    // resetting it would grey out its commands and leave Disconnect with nothing to end
    const int32_t state = state_.load();
    if (state != 2 && state != 5 && state != 6)
        return;
    const uint32_t attempt = attempt_ ? attempt_() : 0u;
    if (state != lastSeen_ || attempt != lastAttempt_) {
        lastSeen_ = state;
        lastAttempt_ = attempt;
        count_ = 300;
        return;
    }
    if (--count_ > 0)
        return;
    // only a state that is still the one watched goes back to idle
    int32_t expected = state;
    const bool reset = state_.compare_exchange_strong(expected, 1);
    count_ = 300;
    if (reset && state == 2 && endAttempt_)
        endAttempt_(attempt);
}

bool CFtpWatchdog::Start()
{
    return thread_.Start([this](StopSignal& stop) {
        while (stop.Sleep(100))
            Look();
    });
}

void AdapterReenumerationThread(AdapterReenumeration& devices, StopSignal& stop)
{
    qxroles::RoleLog("Resumed from suspend or standby! \n");
    bool reset = false;
    for (int pass = 0; pass < 3; ++pass) {
        if (devices.ReenumerateRoot()) {
            qxroles::RoleLog("Refresh device list Success! \n");
            // Tried on each pass until it succeeds once, so a failed reset gets another chance 10
            // s later while passes remain.
            if (!reset && devices.ResetUSBController()) {
                qxroles::RoleLog("The USB controller which veltora dongle attached to has been resetted! \n");
                reset = true;
            }
        }
        if (!stop.Sleep(10000))
            break;
    }
    qxroles::RoleLog("Refresh device list Finished! \n");
}

// Makes 30 attempts with 29 pauses of 1 s between them, so a lasting failure blocks the caller for
// about 29 s.
bool PostWithRetries(const std::function<bool()>& post, const char* failureTrace,
                     const std::function<uint32_t()>& lastError)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (post())
            return true;
        qxroles::RoleLog(failureTrace, unsigned(lastError()));
        if (attempt + 1 < 30)
            seams::SleepMs(1000);
    }
    return false;
}

// Returns the number of 200 ms waits made: 0 when already enabled, 21 when it gave up after about
// 4.2 s.
int WaitForHandlerUnregister(const std::function<int32_t()>& enabled)
{
    int count = 0;
    while (enabled() == 0) {
        seams::SleepMs(200);
        if (++count >= 21)
            break;
    }
    return count;
}

bool AnnounceDeviceArrival(const AdapterPosts& posts)
{
    qxroles::RoleLog("%s(Line %d)  \n", "CMainFrame::OnDeviceArrival", __LINE__);
    return PostWithRetries(posts.post, "[device] arrival postmessage fail, error code 0x%x\r\n", posts.lastError);
}

bool AnnounceDeviceRemoval(const AdapterPosts& posts)
{
    qxroles::RoleLog("%s(Line %d)  \n", "CMainFrame::OnDeviceRemoved", __LINE__);
    if (posts.syncRunning && posts.syncRunning() && posts.cancelSync)
        posts.cancelSync();
    qxroles::RoleLog("loop out(%d)\n", WaitForHandlerUnregister(posts.unregisterEnabled));
    return PostWithRetries(posts.post, "[device] remove postmessage fail, error code 0x%x\r\n", posts.lastError);
}

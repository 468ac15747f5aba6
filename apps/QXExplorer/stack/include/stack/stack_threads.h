#pragma once
// The main frame's worker threads around the stack: the profile-enable passes after a
// suspend, the file-transfer watchdog, the adapter re-enumeration after a resume, and the
// listener's posts of adapter arrival and removal. Every sleep counts on the clock seam and
// wakes at a stop request; a thread is stopped by asking it and waiting for it, never killed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A stop request that sleeping threads wake on.
class StopSignal {
public:
    void Request();
    void Clear();
    bool Requested() const { return requested_.load(); }
    // Sleeps `ms` on the clock seam; false (at once) when a stop was requested.
    bool Sleep(uint32_t ms);

private:
    std::atomic<bool> requested_{false};
    std::mutex lock_;
    std::condition_variable changed_;
};

// A thread of the frame: started once at a time, stopped by request, always joined.
class WorkerThread {
public:
    ~WorkerThread() { Stop(); }
    // False when one is running already.
    bool Start(std::function<void(StopSignal&)> body);
    // Asks the thread to stop and waits for it.
    void Stop();
    bool Running() const { return running_.load(); }
    // Whether a thread was started and not yet waited for.
    bool Started() const { return thread_.joinable(); }
    StopSignal& Signal() { return stop_; }

private:
    std::thread thread_;
    StopSignal stop_;
    std::atomic<bool> running_{false};
};

// What the profile-enable passes ask of the profile manager.
class ProfileEnableTarget {
public:
    virtual ~ProfileEnableTarget() = default;
    virtual void EnableHidHost() = 0;
    virtual unsigned RowCount() = 0;
    // Creates the row's server when there is none, else enables it as its settings say.
    virtual void EnableRow(unsigned row) = 0;
};

// profile_enable_thread: 240 passes on Windows 5.2, else 120, 1000 ms apart.
void RunProfileEnablePasses(ProfileEnableTarget& target, StopSignal& stop);

class CProfileEnableThread {
public:
    explicit CProfileEnableThread(ProfileEnableTarget& target) : target_(target) {}
    bool Start() { return thread_.Start([this](StopSignal& stop) { RunProfileEnablePasses(target_, stop); }); }
    void Stop() { thread_.Stop(); }
    bool Running() const { return thread_.Running(); }
    bool Started() const { return thread_.Started(); }

private:
    ProfileEnableTarget& target_;
    WorkerThread thread_;
};

// The file-transfer watchdog: a connecting or disconnecting state that has not changed for
// 300 looks (100 ms apart) is put back to idle. A connected state is left alone. A connection
// attempt put back so is ended too (`endAttempt`, on the watchdog's thread, with the number of
// the attempt watched): left running, the phone's late answer would be taken for the next
// connection's. `attempt` reads the number of the attempt in progress; another attempt begun
// between two looks is watched from its own start.
class CFtpWatchdog {
public:
    explicit CFtpWatchdog(std::atomic<int32_t>& state, std::function<void(uint32_t)> endAttempt = {},
                          std::function<uint32_t()> attempt = {})
        : state_(state), endAttempt_(std::move(endAttempt)), attempt_(std::move(attempt))
    {
    }
    // One look at the state.
    void Look();
    bool Start();
    void Stop() { thread_.Stop(); }
    bool Running() const { return thread_.Running(); }
    bool Started() const { return thread_.Started(); }
    int32_t Count() const { return count_; }

private:
    std::atomic<int32_t>& state_;
    std::function<void(uint32_t)> endAttempt_;
    std::function<uint32_t()> attempt_;
    int32_t count_ = 300;
    int32_t lastSeen_ = 1;
    uint32_t lastAttempt_ = 0;
    WorkerThread thread_;
};

// What the re-enumeration needs of the computer's devices.
class AdapterReenumeration {
public:
    virtual ~AdapterReenumeration() = default;
    // Locates the root device node and asks for its re-enumeration; true when both succeed.
    virtual bool ReenumerateRoot() = 0;
    // Resets the USB controller of the adapter; true when it did.
    virtual bool ResetUSBController() = 0;
};

// AdapterReenumerationThread: three passes, one controller reset at most, 10 s after each.
void AdapterReenumerationThread(AdapterReenumeration& devices, StopSignal& stop);

// Posts with the listener's retry rule: at most 30 tries, 1000 ms apart.
bool PostWithRetries(const std::function<bool()>& post, const char* failureTrace,
                     const std::function<uint32_t()>& lastError);

// Waits for the stack's handler unregistration: sleeps 200 ms on the clock seam while `enabled`
// says 0, and stops after the 21st sleep; returns the count of sleeps.
int WaitForHandlerUnregister(const std::function<int32_t()>& enabled);

// The listener thread's side of the adapter's coming and going.
struct AdapterPosts {
    std::function<bool()> syncRunning;
    std::function<void()> cancelSync;           // set_cancel_flag and force_disconnect
    std::function<int32_t()> unregisterEnabled; // BTME_IsGlobalHandlerUnregisterEnabled
    std::function<bool()> post;                 // posts the message to the frame
    std::function<uint32_t()> lastError;
};
// OnDeviceArrival: posts QXWM_APP_DEVICE_READY with retries.
bool AnnounceDeviceArrival(const AdapterPosts& posts);
// OnDeviceRemoved: cancels a running synchronisation, waits for the handler unregistration,
// then posts QXWM_APP_DEVICE_REMOVED with retries.
bool AnnounceDeviceRemoval(const AdapterPosts& posts);

#pragma once
// Audio switching and the A2DP sink's capture of the main frame: whether the
// PC's default devices follow a hands-free, headset or A2DP source link (asking when the
// settings say so), the A2DP source's switch with its retries, and the capture thread that
// plays a phone's A2DP stream on the PC's own speakers.
//
// The A2DP switch's retries (at most 20, 200 ms apart) run from a timer on the clock seam
// that posts the retry, never asleep on the GUI thread. The capture thread waits for the
// start indication (5000 ms) and for the capture lock; both waits also end at a stop
// request, so a thread is always asked to stop and joined, never killed, and the lock still
// keeps a graph run whole.

#include "profiles/profile_events.h"

#include "audio/win_mm.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qxprofiles {

// The capture thread and the lock it shares with the graph's stop.
class CCaptureRunner {
public:
    explicit CCaptureRunner(ProfileHost& host) : host_(host) {}
    ~CCaptureRunner() { Stop(); }
    CCaptureRunner(const CCaptureRunner&) = delete;
    CCaptureRunner& operator=(const CCaptureRunner&) = delete;

    // QXWM_APP_CAPTURE_ARRIVAL: a capture thread still running is asked to stop and joined,
    // then a new one starts.
    void Arrival();
    // QXWM_APP_CAPTURE_STARTIND: sets the start event.
    intptr_t StartIndication();
    // QXWM_APP_CAPTURE_REMOVED and the A2DP sink's end: under the capture lock, stops the
    // graph when it runs.
    intptr_t StopGraph();
    // The AV remote control panel's volume and mute, under the capture lock; false without a
    // graph or when the graph takes no volume.
    bool SetVolume(long volume);
    // Asks the thread to stop and joins it (the tear-down's StopCaptureThread).
    void Stop();
    bool ThreadRunning();
    bool StartEventSet();

private:
    void Run();
    // Takes the capture lock; false when a stop request came first.
    bool Lock(bool stoppable);
    void Unlock();

    ProfileHost& host_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool startEvent_ = false;
    bool held_ = false;
    bool stop_ = false;
    std::thread thread_;
    bool finished_ = true;
};

class CAudioSwitching {
public:
    static constexpr int kSwitchAttempts = 20;
    static constexpr uint32_t kRetryDelayMs = 200;

    explicit CAudioSwitching(ProfileContext& context);
    ~CAudioSwitching();

    // WM_HF_PROFILE_SWITCH_AUDIO_REQUEST (0 gateway, 1 unit, others headset), posted for the link
    // to `requestedFor`.
    intptr_t OnHandsfreeSwitchAudioRequest(uintptr_t wParam, _BD_ADDR requestedFor);
    // WM_PM_SWITCH_AUDIO_REQUEST (type 4 source connected, 6 disconnected; lParam 1 retry).
    intptr_t OnProfileSwitchAudioRequest(uintptr_t type, uintptr_t retry);
    // WM_PM_UNMUTE_AUDIO.
    intptr_t OnProfileUnmuteAudio();
    // Whether an A2DP connection of the service's kind is up (PM_IsServerConnected).
    bool ProfileA2DPConnectHelper(CService* service);
    // Sets the volume of the named endpoint's mixer (its wave-out line, opened and closed for
    // the call) without touching the default devices.
    void SetEndpointVolume(const std::wstring& name, int32_t level);

    CCaptureRunner& Capture() { return capture_; }
    qxaudio::CWinMM& Audio() { return *audio_; }
    int RetriesLeft() const { return retries_.load(); }
    const std::wstring& A2dpAudioDevice() const { return a2dpDevice_; }

private:
    ProfileContext& c_;
    std::unique_ptr<qxaudio::CWinMM> audio_;
    std::wstring a2dpDevice_;
    std::atomic<int> retries_{0};
    qxroles::OneShotTimer retryTimer_;
    CCaptureRunner capture_;
    // A switch question of each kind is asked once at a time (GUI thread): a request arriving
    // while it is open asks nothing more; the open hands-free question's answer goes to the
    // link of the latest request.
    bool askingStereoSwitch_ = false;
    bool askingAudioSwitch_ = false;
    uintptr_t audioSwitchRole_ = 0;
    _BD_ADDR audioSwitchFor_{};
};

} // namespace qxprofiles

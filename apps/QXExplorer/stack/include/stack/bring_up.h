#pragma once
// Bringing the stack up when the adapter arrives and down when it goes: every role and
// profile in a fixed order, one step at a time, on the GUI thread. The roles of this program are
// called directly; the front ends, the frame's windows and settings and the devices of the
// computer go through `BringUpHost`, so the order can be checked call by call.

#include "stack/device_states.h"
#include "stack/stack_threads.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The front ends and outside parts the bring-up and tear-down call, each once at its step.
enum class FrontOp {
    RegisterImagingInitiator,
    EnableImageReceive,
    DisableImageReceive,  // clears the responder window and folder, deregisters its callback
    AbortAndDeregisterImagingInitiator,
    StartObjectPush,      // creates the front end, or re-initialises the one there is
    ShutdownObjectPush,
    EnterFtpIdle,         // true when the file-transfer state machine took FTPUI_IDLE
    ShutdownFileTransfer, // the client profile, and forgets its device
    CancelFileTransfer,   // enters FTPUI_CANCEL
    EndFtpAttempt,        // the watchdog's: the client's attempt numbered `value` ends (from its thread)
    CaptureGraphInitialize,
    CaptureGraphRelease,
    StopCaptureThread,
    InquiryOnStartup,
    StartPeriodicInquiry,
    HandsfreeInitialize,
    HandsfreeUninitialize,       // 0: wait for the role's completion
    HeadsetGatewayInitialize,
    HeadsetGatewayUninitialize,  // 0: wait
    HandsfreeGatewayInitialize,
    HandsfreeGatewayUninitialize,  // 0: wait
    StartPrinting,
    StopPrinting,
    StartSync,
    ShutdownSync,
    HideSyncProgress,
    BindAvrcp,           // unbinds and binds the user channel
    RegisterAvrcpControl,
    UninitializeAvrcp,   // with the user channel's unbinding
    CloseFaxRelays,
    DefaultPrinterCheck, // true when the HCRP server may serve the default printer
    EnableHcrpServer,
    HcrpServerReady,     // the HCRP server-ready flag the enable left
    DisableHcrpServer,
    SetHcrpEnabled,      // value 1 or 0: the flag the USB printer's arrival reads
    EnableHidHost,
};
const char* FrontOpName(FrontOp op);

// The roles whose uninitialisation completes later.
enum class AudioRole { HandsfreeGateway, HeadsetGateway, Handsfree };

// The settings switches the bring-up reads (0 for a page that does not exist).
struct BringUpSwitches {
    bool discoverable = false;
    bool imageReceive = false;
    bool objectPush = false;
    bool folderSharing = false;
    bool inquiryOnStartup = false;
    bool periodicInquiry = false;
    uint32_t periodicMinutes = 0;
    uint32_t groupNetwork = 0;
    uint32_t networkAccessPoint = 0;
    uint32_t scoHfServer = 0;     // the type-13 server's configured value
    uint32_t scoAgServer = 0;     // type 12
    uint32_t avrcpControlServer = 0;  // type 22
};

class BringUpHost : public DeviceStateHost {
public:
    // Whether the local computer offers a service class.
    virtual bool Offers(uint16_t serviceClass) = 0;
    virtual BringUpSwitches Switches() = 0;
    // Builds the local adapter's service list (once per process).
    virtual void BuildLocalServiceList() = 0;
    // The local-device page's one-time initialisation, when there are pages and it has not run.
    virtual void OneTimeInitialization() = 0;
    virtual void MarkAllDevicesDisconnected() = 0;
    virtual intptr_t Front(FrontOp op, uint32_t value = 0) = 0;
    // The number of the file-transfer connection last started, read on the watchdog's thread;
    // 0 where connections are not numbered.
    virtual uint32_t FtpAttempt() { return 0; }
    // Waits up to `ms` for an audio role's uninitialisation; false when it did not complete.
    virtual bool WaitForRole(AudioRole role, uint32_t ms) = 0;
    virtual void OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass) = 0;
    virtual void OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass) = 0;
    virtual bool PostToFrame(regmsg::Id message, uintptr_t wParam, uintptr_t lParam) = 0;
    virtual void PostCommand(uint32_t id) = 0;
    virtual void WriteQxeReady(uint32_t value) = 0;
    virtual void ResetTitle() = 0;
    virtual void NotifyShellStatus(uint32_t code) = 0;
    // A REG_DWORD of the product key; false when it cannot be read.
    virtual bool ReadProductValue(const wchar_t* name, uint32_t& value) = 0;
    // The process-wide HCRP-ready flag (the printer handlers read and write it too).
    virtual std::atomic<uint32_t>& HcrpReadyFlag() = 0;
};

// The file-transfer states the watchdog and the tear-down use.
enum : int32_t {
    FTPUI_NONE = 0,
    FTPUI_IDLE = 1,
    FTPUI_CONNECTING = 2,
    FTPUI_CONNECTED = 3,
    FTPUI_BUSY = 4,
    FTPUI_DISCONNECTING = 5,
    FTPUI_DISCONNECTED = 6,
    FTPUI_CANCEL = 7,
};

class CStackBringUp {
public:
    CStackBringUp(BringUpHost& host, CDeviceStates& states, ProfileEnableTarget& target);
    ~CStackBringUp();

    // A step asked while another runs (from a message served meanwhile, or another thread)
    // answers 0 at once and runs when the running one has ended; when several are asked, the
    // last one asked is the adapter's state then. No lock is held while a step calls out.
    intptr_t OnLocalDeviceReady();
    intptr_t OnLocalDeviceRemoved();
    // Suspend: the profile-enable thread stops and the next bring-up starts it again.
    void StopProfileEnableForSuspend();

    bool StackUp() const { return stackUp_.load(); }
    bool HcrpReady() { return host_.HcrpReadyFlag().load() != 0; }
    uint32_t LastGroupNetwork() const { return lastGroupNetwork_; }
    uint32_t LastNetworkAccessPoint() const { return lastNetworkAccessPoint_; }
    std::atomic<int32_t>& FtpState() { return m_stateFTP; }
    bool FileTransferProfile() const { return fileTransferProfile_; }
    void SetFileTransferProfile(bool exists) { fileTransferProfile_ = exists; }
    bool WatchdogRunning() const { return watchdog_.Running(); }
    bool ProfileEnableRunning() const { return profileEnable_.Running(); }
    bool ProfileEnableRestart() const { return restartProfileEnable_.load(); }
    // Forgets the process-wide reads (tests of a fresh process).
    void ResetProcessValues();
    // Stops every thread it started (the frame's end).
    void StopThreads();

private:
    enum class Step { None, Ready, Removed };
    intptr_t RunStep(Step step);
    intptr_t BringUp();
    intptr_t TearDown();
    void StopProfileEnable();
    void Trace(const char* handler, const char* word);

    BringUpHost& host_;
    CDeviceStates& states_;
    std::mutex stepLock_;  // guards the two below, never held across a call
    bool stepRunning_ = false;
    Step pendingStep_ = Step::None;
    std::mutex profileEnableLock_;  // the profile-enable critical section
    bool serviceListBuilt_ = false;
    bool sppDebugRead_ = false;
    bool sppDebugMode_ = false;
    std::atomic<bool> stackUp_{false};
    uint32_t lastGroupNetwork_ = 0;
    uint32_t lastNetworkAccessPoint_ = 0;
    bool fileTransferProfile_ = false;
    std::atomic<int32_t> m_stateFTP{FTPUI_NONE};
    std::atomic<bool> restartProfileEnable_{false};
    CFtpWatchdog watchdog_;
    CProfileEnableThread profileEnable_;
};

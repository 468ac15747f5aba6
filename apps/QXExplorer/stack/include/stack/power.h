#pragma once
// Suspend, resume and the end of the logon for the main window: suspend leaves the radio
// without scans and every audio and profile link closed; resume re-enumerates the adapter.

#include "stack/stack_threads.h"

#include <cstdint>
#include <string>

// What the power handling needs of the frame and the audio roles.
class PowerHost {
public:
    virtual ~PowerHost() = default;
    virtual bool ReadProductValue(const wchar_t* name, uint32_t& value) = 0;
    virtual void SendHci(uint16_t opcode, uint8_t parameter) = 0;
    // The named event of the firmware hold; created at suspend, closed at resume.
    virtual void CreateHoldEvent() = 0;
    virtual void CloseHoldEvent() = 0;
    virtual void StopProfileEnable() = 0;  // and marks it for restart at the next bring-up
    virtual void StopReenumeration() = 0;
    virtual bool StartReenumeration() = 0;  // false while it still runs
    virtual bool ReenumerationRunning() = 0;
    // The Bluetooth playback device the frame switched to, or empty.
    virtual std::wstring RememberedPlaybackDevice() = 0;
    virtual void UnSetCurrentPlaybackDevice(const std::wstring& name) = 0;
    virtual void UnSetCurrentRecordingDevice(const std::wstring& name) = 0;
    virtual void SetPlaybackDeviceToNoneBt() = 0;
    virtual std::wstring GetCurrentRecordDevice() = 0;
    virtual bool FindPlaybackDevice(const std::wstring& name) = 0;
    virtual void WaitPlaybackDeviceGone(const std::wstring& name) = 0;
    virtual std::wstring ServerResourceName(uint32_t profileType) = 0;
    virtual bool Offers(uint16_t serviceClass) = 0;
    // Each audio role: connected? then disconnect and wait up to 10 s for its event.
    virtual bool HandsfreeConnected() = 0;
    virtual void DisconnectHandsfreeAndWait(uint32_t ms) = 0;
    virtual bool HeadsetGatewayConnected() = 0;
    virtual void DisconnectHeadsetGatewayAndWait(uint32_t ms) = 0;
    virtual bool HandsfreeGatewayConnected() = 0;
    virtual void DisconnectHandsfreeGatewayAndWait(uint32_t ms) = 0;
    virtual void DisconnectProfile(uint32_t profileType, uint32_t second) = 0;
    virtual void DisconnectAvrcp() = 0;
    virtual bool InquiryRunning() = 0;
    virtual void CancelInquiry() = 0;
    virtual void DisconnectAllDevices() = 0;
    virtual void DisableProfile(uint32_t profileType) = 0;
    virtual bool PrebootSwitch() = 0;
    virtual bool SyncRunning() = 0;
    virtual void ClickOutlookPrompt() = 0;
};

// EnableHoldonFW: 1 when it reads non-zero; 0 when 0, missing or unreadable.
uint32_t ReadEnableHoldonFW(PowerHost& host);

class CPowerHandling {
public:
    explicit CPowerHandling(PowerHost& host) : host_(host) {}
    // PBT_APMQUERYSUSPEND: TRUE.
    intptr_t QuerySuspend();
    // PBT_APMSUSPEND: the suspend sequence; TRUE.
    intptr_t Suspend();
    // PBT_APMRESUMESUSPEND and PBT_APMRESUMESTANDBY: TRUE.
    intptr_t Resume();
    // WM_ENDSESSION.
    void EndSession();
    bool Suspending() const { return suspending_; }

private:
    PowerHost& host_;
    bool suspending_ = false;
    bool holdEvent_ = false;
};

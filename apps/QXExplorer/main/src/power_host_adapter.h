#pragma once
// What the power handling asks of the frame: the firmware hold event, the worker threads it
// stops and starts, the frame's default audio devices (its own device switcher and the A2DP
// endpoint it switched to), the three audio roles, the remote control role, the profiles and
// the remote devices' links it drops.

#include "stack/power.h"

#include <windows.h>

class CFrameStack;
namespace qxaudio {
class CWinMM;
}

class PowerHostAdapter : public PowerHost {
public:
    explicit PowerHostAdapter(CFrameStack& stack) : stack_(stack) {}

    bool ReadProductValue(const wchar_t* name, uint32_t& value) override;
    void SendHci(uint16_t opcode, uint8_t parameter) override;
    void CreateHoldEvent() override;
    void CloseHoldEvent() override;
    void StopProfileEnable() override;
    void StopReenumeration() override;
    bool StartReenumeration() override;
    bool ReenumerationRunning() override;
    std::wstring RememberedPlaybackDevice() override;
    void UnSetCurrentPlaybackDevice(const std::wstring& name) override;
    void UnSetCurrentRecordingDevice(const std::wstring& name) override;
    void SetPlaybackDeviceToNoneBt() override;
    std::wstring GetCurrentRecordDevice() override;
    bool FindPlaybackDevice(const std::wstring& name) override;
    void WaitPlaybackDeviceGone(const std::wstring& name) override;
    std::wstring ServerResourceName(uint32_t profileType) override;
    bool Offers(uint16_t serviceClass) override;
    bool HandsfreeConnected() override;
    void DisconnectHandsfreeAndWait(uint32_t ms) override;
    bool HeadsetGatewayConnected() override;
    void DisconnectHeadsetGatewayAndWait(uint32_t ms) override;
    bool HandsfreeGatewayConnected() override;
    void DisconnectHandsfreeGatewayAndWait(uint32_t ms) override;
    void DisconnectProfile(uint32_t profileType, uint32_t wait) override;
    void DisconnectAvrcp() override;
    bool InquiryRunning() override;
    void CancelInquiry() override;
    void DisconnectAllDevices() override;
    void DisableProfile(uint32_t profileType) override;
    bool PrebootSwitch() override;
    bool SyncRunning() override;
    void ClickOutlookPrompt() override;

private:
    // The frame's own device switcher; null before the frame's profile handlers exist.
    qxaudio::CWinMM* Audio();

    CFrameStack& stack_;
    HANDLE holdEvent_ = nullptr;
};

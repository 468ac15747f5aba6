#pragma once
// What the power handling asks of the frame: the firmware hold event, the worker threads it
// stops and starts, the profiles it disconnects. The audio devices and roles have no part here
// yet (each a single call).

#include "stack/power.h"

#include <windows.h>

class CFrameStack;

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
    std::wstring RememberedPlaybackDevice() override { return {}; }
    void UnSetCurrentPlaybackDevice(const std::wstring&) override {}
    void UnSetCurrentRecordingDevice(const std::wstring&) override {}
    void SetPlaybackDeviceToNoneBt() override {}
    std::wstring GetCurrentRecordDevice() override { return {}; }
    bool FindPlaybackDevice(const std::wstring&) override { return false; }
    void WaitPlaybackDeviceGone(const std::wstring&) override {}
    std::wstring ServerResourceName(uint32_t profileType) override;
    bool Offers(uint16_t serviceClass) override;
    bool HandsfreeConnected() override { return false; }
    void DisconnectHandsfreeAndWait(uint32_t) override {}
    bool HeadsetGatewayConnected() override { return false; }
    void DisconnectHeadsetGatewayAndWait(uint32_t) override {}
    bool HandsfreeGatewayConnected() override { return false; }
    void DisconnectHandsfreeGatewayAndWait(uint32_t) override {}
    void DisconnectProfile(uint32_t profileType, uint32_t wait) override;
    void DisconnectAvrcp() override {}
    bool InquiryRunning() override;
    void CancelInquiry() override;
    void DisconnectAllDevices() override {}
    void DisableProfile(uint32_t profileType) override;
    bool PrebootSwitch() override;
    bool SyncRunning() override;
    void ClickOutlookPrompt() override {}

private:
    CFrameStack& stack_;
    HANDLE holdEvent_ = nullptr;
};

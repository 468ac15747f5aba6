#pragma once
// What the printer handlers ask of the frame: the HCRP server's service through the profile
// manager, and the service updates posted to the main window.

#include "hcrp/hcrp_printing.h"

class CFrameStack;

class HcrpFrameAdapter : public qxhcrp::HcrpFrame {
public:
    explicit HcrpFrameAdapter(CFrameStack& stack) : stack_(stack) {}

    int32_t HcrpServerId() override;
    bool ReadConfiguredEnabled(int32_t serviceId, uint32_t& enabled) override;
    void DisableService(int32_t serviceId) override;
    bool EnableService(int32_t serviceId) override;
    // The HCRP server is wanted whenever the default printer allows it.
    uint32_t HcrpServerSetting() override { return 1; }
    // HKCU "SOFTWARE\Veltora\QXE" `HcrpRemovedEnabled` (a DWORD), which every user may write;
    // while it is missing, the same value of HKLM, where an earlier version kept it; missing in
    // both reads as 0.
    uint32_t RemovedSetting() override;
    void KeepRemovedSetting(uint32_t enabled) override;
    void PostServiceUpdate(bool enabled, uint16_t serviceClass) override;

private:
    CFrameStack& stack_;
};

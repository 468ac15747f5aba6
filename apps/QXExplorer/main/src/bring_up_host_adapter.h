#pragma once
// What the stack's bring-up and tear-down ask of the frame: the settings switches, the local
// service list, the front ends of every area (an operation none of them takes is logged and
// answered 0), the frame's posts and title, and the product key.

#include "device_state_host_adapter.h"

class BringUpHostAdapter final : public DeviceStateHostAdapter {
public:
    explicit BringUpHostAdapter(CFrameStack& stack) : DeviceStateHostAdapter(stack) {}

    bool Offers(uint16_t serviceClass) override;
    BringUpSwitches Switches() override;
    void BuildLocalServiceList() override;
    void OneTimeInitialization() override;
    void MarkAllDevicesDisconnected() override;
    intptr_t Front(FrontOp op, uint32_t value) override;
    uint32_t FtpAttempt() override;
    // on the role's uninitialised event, counted on the clock seam
    bool WaitForRole(AudioRole role, uint32_t ms) override;
    void OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass) override;
    void OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass) override;
    bool PostToFrame(regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override;
    void PostCommand(uint32_t id) override;
    void WriteQxeReady(uint32_t value) override;
    void ResetTitle() override;
    void NotifyShellStatus(uint32_t code) override;
    bool ReadProductValue(const wchar_t* name, uint32_t& value) override;
    std::atomic<uint32_t>& HcrpReadyFlag() override;

private:
    // The file-transfer state machine's steps of the bring-up and the tear-down.
    intptr_t FileTransferOp(FrontOp op);
};

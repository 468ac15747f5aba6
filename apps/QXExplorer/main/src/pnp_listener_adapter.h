#pragma once
// The device-notification listener's operations: the stack's adapter arriving or going, and
// USB printers for the printer handlers, the A2DP sink's capture endpoint for the capture
// thread (posted to the frame with the listener's retries).

#include "device/pnp_listener.h"

class CFrameStack;

class PnPListenerAdapter : public CPnPListener {
public:
    explicit PnPListenerAdapter(CFrameStack& stack) : stack_(stack) {}

    void OnDeviceArrival() override;
    void OnDeviceRemoved() override;
    void OnUsbPrintDeviceRemoved(const DeviceBroadcast& broadcast) override;
    void OnUsbPrintDeviceArrival(const DeviceBroadcast& broadcast) override;
    void OnCaptureDeviceRemoval() override;
    void OnCaptureDeviceArrival() override;
    BOOL GetPrebootSwitch() override;

private:
    CFrameStack& stack_;
};

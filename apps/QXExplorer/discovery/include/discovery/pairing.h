#pragma once
// Pairing and trust: the trust command, the stack's PIN request answered through the pairing
// dialog, the secure-simple-pairing prompts, and the outcome as a notification, to the shell
// view and to the voice agent. GUI thread only.

#include "discovery/discovery_host.h"
#include "discovery/remote_devices.h"

#include "stack/device_states.h"

#include <cstdint>

class CQXSecurity;
struct _BtNumericReq;

class CPairing {
public:
    CPairing(CDeviceStates& states, DeviceStateHost& host, DiscoveryHost& frame, CQXSecurity& security,
             CRemoteDevices& devices)
        : states_(states), host_(host), frame_(frame), security_(security), devices_(devices)
    {
    }

    // Command 32818.
    void OnCmdDeviceTrustDevice();

    // The security messages, their payloads already read (null: none came).
    intptr_t OnPinRequest(uintptr_t wParam, const _BD_ADDR* address);
    intptr_t OnPairingComplete(uintptr_t wParam, const _BD_ADDR* address);
    intptr_t OnLinkAuthenticated(uintptr_t wParam, const _BD_ADDR* address);
    intptr_t OnTrustOperationComplete(uintptr_t wParam, const _BD_ADDR* address);
    intptr_t OnNumericRequest(bool confirm, const _BtNumericReq* request);

    // The seven-digit code a keyboard is paired with ("%07d" of 1 to 1000000); empty when the
    // generator failed.
    CString KeyboardCode();
    uint8_t SavedBondingMode() const { return savedBondingMode_; }

private:
    bool IsVoiceTarget(const CDevice* device, CString* passkey = nullptr);
    void ReportToVoiceAgent(bool success);
    void RestoreBondingMode();

    CDeviceStates& states_;
    DeviceStateHost& host_;
    DiscoveryHost& frame_;
    CQXSecurity& security_;
    CRemoteDevices& devices_;
    uint8_t savedBondingMode_ = 0;
};

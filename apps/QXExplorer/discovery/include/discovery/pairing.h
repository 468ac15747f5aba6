#pragma once
// Pairing and trust: the trust command, the stack's PIN request answered through the pairing
// dialog, the secure-simple-pairing prompts, and the outcome as a notification, to the shell
// view and to the voice agent. GUI thread only.

#include "discovery/discovery_host.h"
#include "discovery/remote_devices.h"

#include "stack/device_states.h"

#include "qx_model_holders.h"

#include <cstdint>
#include <set>
#include <string>

class CQXSecurity;
struct _BtNumericReq;

class CPairing : private IQXModelHolder {
public:
    CPairing(CDeviceStates& states, DeviceStateHost& host, DiscoveryHost& frame, CQXSecurity& security,
             CRemoteDevices& devices)
        : states_(states), host_(host), frame_(frame), security_(security), devices_(devices)
    {
        AddModelHolder(this);
    }
    ~CPairing();
    CPairing(const CPairing&) = delete;
    CPairing& operator=(const CPairing&) = delete;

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

    // The bonding mode outside the user's pairings (the security settings'). True when the caller
    // applies it now; while a pairing started here runs, it is kept and put back when the last
    // one ends, and the pairing keeps its own mode until then.
    bool KeepBondingMode(uint8_t mode);
    // The mode put back when the last pairing started here ends.
    uint8_t SavedBondingMode() const { return savedBondingMode_; }

private:
    bool IsVoiceTarget(const CDevice* device, CString* passkey = nullptr);
    void ReportToVoiceAgent(bool success);
    // A pairing of the device starts here: the first of them saves the mode in use. False when
    // one of the device runs already.
    bool BeginTrustOperation(const _BD_ADDR& address);
    // It ends (completed, failed or never started): the last of them puts the saved mode back.
    void EndTrustOperation(const _BD_ADDR& address);
    // A device deleted while its pairing pages, or removed when its link went: no completion
    // will come for it.
    void OnDeviceRemoved(CDevice* device) override;

    CDeviceStates& states_;
    DeviceStateHost& host_;
    DiscoveryHost& frame_;
    CQXSecurity& security_;
    CRemoteDevices& devices_;
    uint8_t savedBondingMode_ = 0;
    // the devices whose pairing started here and has not ended, by address text
    std::set<std::wstring> running_;
};

#pragma once
// The remote devices, the discovery flow and pairing as the main frame runs them, with the
// registered messages and commands they answer. A message's lParam is read only through the
// payload table (ClaimPosted, BorrowSent), so a made-up value from another process reads and
// frees nothing.

#include "discovery/discovery_ids.h"
#include "discovery/device_discovery.h"
#include "discovery/pairing.h"
#include "discovery/remote_devices.h"

#include "registered_messages.h"

#include <cstdint>

class CDiscoveryFlow {
public:
    CDiscoveryFlow(CDeviceStates& states, DeviceStateHost& host, DiscoveryHost& frame, CQXSecurity& security)
        : devices_(states, host, frame, security), discovery_(states, host, frame),
          pairing_(states, host, frame, security, devices_)
    {
    }

    // True when the message is one of the flow's (its result in *result).
    bool HandleMessage(regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result);
    // True when the command is one of the flow's (32815 Properties is the frame's own).
    bool HandleCommand(uint32_t id);

    CRemoteDevices& Devices() { return devices_; }
    CDeviceDiscovery& Discovery() { return discovery_; }
    CPairing& Pairing() { return pairing_; }

private:
    CRemoteDevices devices_;
    CDeviceDiscovery discovery_;
    CPairing pairing_;
};

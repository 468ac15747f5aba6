#pragma once
// The SDP client's application in the main program: starts service discovery of a device and
// turns the client's events into registered messages.

#include "roles/owner_messages.h"

#include "btcoreapi/bt_sdp.h"

class CQXServiceDiscovery {
public:
    explicit CQXServiceDiscovery(qxroles::OwnerWindow owner) : owner_(owner) {}
    virtual ~CQXServiceDiscovery();

    bool SDP_Initialize();
    bool SDP_Query(const _BD_ADDR& address);
    void SDP_UnInitialize();
    static void SdpCallback(const BtSdpQueryEvent* event);

private:
    qxroles::OwnerWindow owner_;
    bool registered_ = false;
};

#pragma once
// What the document asks the profile manager and the audio roles when it refreshes a remote
// service (CQXDocumentModel::UpdateService). The main program installs the roles' answers; a
// program without them (and the tests' default) knows of no connection.

#include "bt_types.h"

class CService;

class IQXLinkState {
public:
    virtual ~IQXLinkState() = default;
    // The local server's peer for the class: its connected addresses (networking classes) or
    // the remote address of its configuration (every other class) includes the address.
    virtual bool ServerPeerMatches(unsigned short serviceClass, const _BD_ADDR& address) = 0;
    // The profile instance of the service is connected.
    virtual bool IsInstanceConnected(const CService& service) = 0;
    // States of the hands-free unit, hands-free gateway and headset gateway roles.
    virtual int HandsfreeUnitState() = 0;
    virtual int HandsfreeGatewayState() = 0;
    virtual int HeadsetGatewayState() = 0;
};

void SetLinkState(IQXLinkState* state);
IQXLinkState* GetLinkState();

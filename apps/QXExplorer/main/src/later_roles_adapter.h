#pragma once
// What the profile manager and the document ask of parts of the main program they cannot
// reach: the window registered for imaging and printing, the AV remote control role's
// connection, the hands-free unit's audio handling, and the profile and audio-role states.

#include "avrcp/manager_host.h"
#include "roles/audio_role_links.h"

class CFrameStack;

class LaterRolesAdapter final : public qxroles::HandsFreeLaterRoles {
public:
    explicit LaterRolesAdapter(CFrameStack& stack);

    qxroles::OwnerWindow GetRegisteredClientWindow() override;
    BtStatus AvrcpConnect(const _BD_ADDR& address) override { return avrcp_.AvrcpConnect(address); }
    BtStatus AvrcpDisconnect(const _BD_ADDR& address) override { return avrcp_.AvrcpDisconnect(address); }

private:
    CFrameStack& stack_;
    qxavrcp::AvrcpLaterRoles avrcp_;
};

class LinkStateAdapter final : public qxroles::AudioRoleLinkStates {
public:
    bool ServerPeerMatches(unsigned short serviceClass, const _BD_ADDR& address) override;
    bool IsInstanceConnected(const CService& service) override;
};

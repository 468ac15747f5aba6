#pragma once
// What the server bring-up needs of the main program, behind one narrow interface: the
// profile-server table, the offered service classes, the string table, the settings switches
// and the HCRP-ready flag of the main frame.

#include "roles/owner_messages.h"

#include "bt_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qxroles {

// A row of the main program's profile-server table.
struct ProfileServerRow {
    _BtProfileType type;
    uint32_t nameId;    // the display name in the string table
    std::wstring name;  // the English name the server is created under
};

class ProfileServerSettings {
public:
    virtual ~ProfileServerSettings() = default;
    virtual std::vector<ProfileServerRow> ServerRows() = 0;
    // Whether this computer offers the service class (the supported-service table).
    virtual bool OffersClass(uint16_t serviceClass) = 0;
    // A string-table text; empty when it cannot be loaded.
    virtual std::wstring LoadText(uint32_t id) = 0;
    // The fax-server page's two switches; false while the page does not exist.
    virtual bool GroupNetworkSwitch() = 0;
    virtual bool NetworkAccessPointSwitch() = 0;
    virtual uint32_t HcrpServerSetting() = 0;
    virtual bool HcrpReady() = 0;
    // The application's main window.
    virtual OwnerWindow MainWindow() = 0;
};

// What the profile manager calls of roles built elsewhere in the main program.
class LaterRoles {
public:
    virtual ~LaterRoles() = default;
    // The window that registered for imaging and printing, or 0.
    virtual OwnerWindow GetRegisteredClientWindow() = 0;
    // The AV remote control role's connection to a device.
    virtual BtStatus AvrcpConnect(const _BD_ADDR& address) = 0;
    virtual BtStatus AvrcpDisconnect(const _BD_ADDR& address) = 0;
    // The hands-free unit role: whether it holds COM initialised for an audio link, and its
    // audio-disconnected and audio-connected handling, run again as its reconnection does.
    virtual bool HandsFreeHoldsAudioCom() = 0;
    virtual void HandsFreeAudioDisconnected() = 0;
    virtual void HandsFreeAudioConnected() = 0;
};
LaterRoles* Roles();
void SetLaterRoles(LaterRoles* roles);

ProfileServerSettings* ServerSettings();
void SetProfileServerSettings(ProfileServerSettings* settings);

} // namespace qxroles

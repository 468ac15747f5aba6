#pragma once
// The role's host in the main program: the profile manager's AV remote control server
// (type 22), the document's device names and the panel's maker, given by the frame.

#include "avrcp/avrcp_profile.h"

#include <functional>

namespace qxavrcp {

class ManagerAvrcpHost : public AvrcpHost {
public:
    using NameLookup = std::function<std::wstring(const _BD_ADDR&)>;
    using PanelMaker = std::function<std::unique_ptr<AvrcpPanelView>()>;
    ManagerAvrcpHost(NameLookup names, PanelMaker panels) : names_(std::move(names)), panels_(std::move(panels)) {}

    bool ControlInstance(_BD_ADDR& currentRemote) override;
    void SetControlInstanceState(uint32_t state) override;
    bool ControlStatus(bool& connected, _BD_ADDR& remote) override;
    std::wstring DeviceName(const _BD_ADDR& address) override { return names_ ? names_(address) : std::wstring(); }
    std::unique_ptr<AvrcpPanelView> CreatePanel() override { return panels_ ? panels_() : nullptr; }

private:
    NameLookup names_;
    PanelMaker panels_;
};

// What the profile manager's connect and disconnect commands of the controller call.
class AvrcpLaterRoles {
public:
    explicit AvrcpLaterRoles(CQXAVRCProfile& profile) : profile_(profile) {}
    BtStatus AvrcpConnect(const _BD_ADDR& address) { return profile_.Connect(address); }
    BtStatus AvrcpDisconnect(const _BD_ADDR& address) { return profile_.Disconnect(address); }

private:
    CQXAVRCProfile& profile_;
};

} // namespace qxavrcp

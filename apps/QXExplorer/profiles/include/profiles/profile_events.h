#pragma once
// The main frame's side of the profile manager: the profile connection events and the service
// commands, the profile and service enabling events, and the device
// and service entries of incoming connections with the A2DP connection question.
// GUI thread only; the registered messages' parameters are already read (profile_flow.h).

#include "profiles/profile_host.h"
#include "profiles/request_dialogs.h"

#include "discovery/device_discovery.h"
#include "discovery/discovery_host.h"
#include "discovery/remote_devices.h"
#include "roles/one_shot_timer.h"
#include "roles/profile_manager.h"
#include "stack/bring_up.h"
#include "stack/device_states.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qxavrcp {
class CQXAVRCProfile;
}

namespace qxprofiles {

class CAudioSwitching;

// What every handler of this area reaches.
struct ProfileContext {
    CDeviceStates& states;
    BringUpHost& host;
    DiscoveryHost& frame;
    ProfileHost& profiles;
    CRemoteDevices& devices;
    CDeviceDiscovery& discovery;
    qxavrcp::CQXAVRCProfile& avrcp;
    RequestDialogs& dialogs;
};

// ServiceClassToPropertyKind (23: no property page).
int ServiceClassToPropertyKind(uint16_t serviceClass);
// The remote service of a document entry as the profile manager keys it.
QXRemoteService RemoteOf(const CService& service);
// The string id the server-name table gives a server's configured (English) name; 0 for none.
uint32_t ServerNameStringId(const std::wstring& name);

class CProfileEvents {
public:
    CProfileEvents(ProfileContext& context, CAudioSwitching& audio) : c_(context), audio_(audio) {}
    ~CProfileEvents();
    CProfileEvents(const CProfileEvents&) = delete;
    CProfileEvents& operator=(const CProfileEvents&) = delete;

    // Profile connection events and service commands.
    // `note`: the instance and the peer the stack's event named; a server with several peers
    // marks that peer's device and service, not whichever the stack or the instance names now.
    intptr_t OnProfileConnected(uintptr_t wParam, const ProfileEventNote& note);
    intptr_t OnProfileDisconnected(uintptr_t wParam, const ProfileEventNote& note);
    // The status body as the event sent it (`size` bytes, never read past).
    intptr_t OnProfileStatus(uint32_t serviceId, const uint8_t* body, size_t size);
    void OnCmdServiceConnect();
    void OnCmdServiceDisconnect();
    // The Disconnect command's steps for that service.
    void DisconnectService(CService& service);
    bool ProfilePANConnectHelper(CService* service);
    void SetNeedDelay(bool delay);

    // Profile and service enabling.
    intptr_t OnInitializeProfileServers(uintptr_t wParam);
    intptr_t OnLocalDeviceConnected();
    intptr_t OnProfileEnabled(uint32_t serviceId);
    intptr_t OnProfileDisabled(uintptr_t wParam, uint32_t serviceId);
    intptr_t OnProfileCreated(uintptr_t wParam);
    intptr_t OnProfileHidDisabled(uint32_t serviceId);
    intptr_t OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass);
    intptr_t OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass);
    intptr_t OnServiceDisplayProperty(uint16_t serviceClass);

    // Incoming connections.
    void AddIncomingConnection(const _BD_ADDR& address, int profileType);
    // 1 when an entry was made or marked.
    int AddConnectedServiceEntry(uint32_t serviceId, CDevice* device);
    // WM_A2DP_PROFILE_CONNECT_REQUEST with the address its payload carried (null: none).
    intptr_t OnA2dpProfileConnectRequest(const _BD_ADDR* address);

    // Whether a remote service's profile connection is up (PM_IsServiceConnected).
    bool IsServiceConnected(CDevice* device, CService* service);

    // The frame's own A2DP connect is in flight (set by the connect command for its device;
    // cleared by that device's connection question, by a failed connect and by a connect the
    // manager refuses at once). Only its device's question is skipped.
    bool OwnA2dpConnect() const { return ownA2dpConnect_.load(); }
    // The A2DP stream-delay flag (word A of the last A2DP status with word B 0).
    bool StreamDelay() const { return streamDelay_; }
    // The A2DP notice timer: killed and started again (3000 ms, one shot).
    void RearmA2dpNotice();
    uint32_t A2dpNoticeTimer() { return noticeTimer_.Running(); }

private:
    void SetServiceEnabled(uintptr_t wParam, uint16_t serviceClass, bool enabled);
    CService* LocalService(uint16_t serviceClass);
    // The local 0x1101 service of a serial-port server's configured name.
    CService* LocalSerialService(const std::wstring& configuredName);
    CString Text(uint32_t id) { return c_.host.Text(id); }
    CString NewServiceName(const BtServiceInstance& instance);
    void Popup(uint32_t stringId, uint32_t ms, const CString& text);

    ProfileContext& c_;
    CAudioSwitching& audio_;
    std::atomic<bool> ownA2dpConnect_{false};
    bool connectOpen_ = false; // a Connect command is between its entry and its end (GUI thread)
    _BD_ADDR ownA2dpAddress_{}; // the device of the own connect (GUI thread)
    bool streamDelay_ = false;
    qxroles::OneShotTimer noticeTimer_;
};

} // namespace qxprofiles

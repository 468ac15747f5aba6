#pragma once
// The main program's view of the stack's profile service instances: a list that mirrors
// them, connection and enabling of a remote device's services, and the stack's
// profile-manager events as registered messages.

#include "roles/owner_messages.h"
#include "roles/profile_servers.h"
#include "roles/ranked_lock.h"

#include "btcoreapi/bt_pmgr.h"
#include "bt_types.h"
#include "qx_bt_service.h"

#include <atomic>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

enum : uint32_t {
    PROFILESTATE_NOSERVICE = 0,
    PROFILESTATE_CREATION = 1,
    PROFILESTATE_DISABLING = 2,
    PROFILESTATE_DISABLED = 3,
    PROFILESTATE_ENABLING = 5,
    PROFILESTATE_ENABLED = 6,
    PROFILESTATE_ENABLING_TO_CONNECT = 7,
    PROFILESTATE_ENABLED_TO_CONNECT = 8,
    PROFILESTATE_CONNECTING = 9,
    PROFILESTATE_CONNECTED = 10,
    PROFILESTATE_DISCONNECT = 11,
};

enum : _BtProfileType { ProfNoService = 23 };

// A remote device's service as the document's service record gives it: its address, its
// 16-bit class, its label, and the word that serial-port and dial-up clients configure.
struct QXRemoteService {
    _BD_ADDR address{};
    uint16_t serviceClass = 0;
    std::wstring label;
    uint32_t word = 0;
};

// The local profile type that serves a remote service class (ProfNoService for none).
_BtProfileType RemoteServiceClassToProfileType(uint16_t serviceClass);

// Whether a server of the type serves several peers at once (the PAN group network and access
// point, the AV remote control target): each event names its peer, and the server is enabled
// again only when its last peer has gone.
bool ServesSeveralPeers(_BtProfileType type);

// What WM_PM_PROFILE_CONNECTED and WM_PM_PROFILE_DISCONNECTED carry (a posted payload): the
// instance, and the peer and its class as the stack's event named them (zero for a connection
// found at start-up).
struct ProfileEventNote {
    uint32_t serviceId;
    _BD_ADDR peer;
    uint16_t peerClass;
};

class CQXProfileManager {
public:
    using Instance = std::shared_ptr<BtServiceInstance>;
    // What an SCO role registers: told 1 when its server is enabled, 0 when disabled.
    using ScoCallback = void (*)(uint32_t enabled);
    enum : uint32_t { kNoId = 0xFFFFFFFFu };

    static CQXProfileManager& Manager();

    int PM_Initialize(qxroles::OwnerWindow owner);
    void PM_UnInitialize();
    void EnumerateServices();
    void PM_Update();
    Instance AddServiceInstance(uint32_t serviceId, uint32_t initialState);

    // Lookups hand out shared references: an instance stays alive while a caller holds it.
    Instance GetServiceInstance(uint32_t serviceId);
    Instance GetServiceInstance(const _BD_ADDR& address, _BtProfileType type, const std::wstring& name);
    Instance PM_GetServiceInstance(uint32_t serviceId) { return GetServiceInstance(serviceId); }
    // The id of the stack's instance of the type (and, when the name is not empty, that
    // name), asked of the stack; kNoId at the first configuration that cannot be read.
    uint32_t PM_GetServerId(_BtProfileType type, const std::wstring& name);
    // The id of the remote service's instance, by key; kNoId without one.
    uint32_t PM_GetServerId(const QXRemoteService& service);
    // The local resource name of an instance's status (the serial port it provides).
    bool PM_GetLocalResourceName(uint32_t serviceId, std::wstring& text);
    bool GetServerResourceName(_BtProfileType type, std::wstring& text);
    bool GetA2dpSourceResourceName(std::wstring& text);
    bool GetServiceConfiguration(uint32_t serviceId, _BtServiceConfig* config);
    // The enabled word of the server's configuration; 0 when it cannot be read.
    uint32_t GetScoHfServerValue();
    uint32_t GetScoAgServerValue();
    uint32_t GetAvrcpControlServerValue();
    bool PM_GetServiceStatus(uint32_t serviceId, BtServiceStatus* status);
    bool IsServiceEnabled(uint32_t serviceId);
    bool PM_IsPmSupportedClass(uint16_t serviceClass) { return RemoteServiceClassToProfileType(serviceClass) != ProfNoService; }
    bool PM_IsProfileConnected(_BtProfileType type);
    // Whether the id's configuration reads and names a server type.
    bool PM_IsServer(uint32_t serviceId);
    bool PM_IsServiceConnected(const QXRemoteService& service);
    bool PM_IsServerConnected(const QXRemoteService& service);
    bool PM_IsInstanceConnected(const QXRemoteService& service);
    // The address is the peer of the local server serving the class: one of its connected
    // addresses (networking classes) or its configuration's remote address (every other class).
    bool PM_ServerPeerMatches(uint16_t serviceClass, const _BD_ADDR& address);
    // Whether the SCO servers have reported a profile connection.
    bool ScoAgConnected() const { return scoAgConnected_ != 0; }
    bool ScoHfConnected() const { return scoHfConnected_ != 0; }

    int PM_Connect(const QXRemoteService& service);
    int PM_Disconnect(const QXRemoteService& service);
    int EnableService(uint32_t serviceId, bool connect);
    int EnableService(const QXRemoteService& service);
    int DisableService(uint32_t serviceId);
    int DisableService(const QXRemoteService& service);
    int PM_Disable(const QXRemoteService& service) { return DisableService(service); }
    void DisableProfile(_BtProfileType type);
    void EnableSPPClient();
    void EnableHidHost();
    // Disconnects every connected instance of the type; with `wait`, waits (at most ten
    // seconds) for each one's connections to go.
    void DisconnectProfile(_BtProfileType type, bool wait);
    int PM_Destroy(uint32_t serviceId);
    int PM_Destroy(const QXRemoteService& service);
    // Writes the configuration and reads the instance again.
    bool SetServiceConfiguration(const QXRemoteService& service, uint32_t serviceId);
    bool SetServiceConfiguration(const _BtServiceConfig& config, uint32_t serviceId);
    // A HID host instance whose disabled event is announced, once; each device's instance is
    // awaited on its own, so a second disable never takes the first one's announcement.
    bool SetAwaitedHidId(uint32_t serviceId);
    // The instance is no longer awaited (its disable was refused).
    void ForgetAwaitedHid(uint32_t serviceId);
    // Registers an SCO role's callback for type 12 or 13 and stores the address in that
    // server's configuration when it differs.
    bool SetScoCallback(ScoCallback callback, _BtProfileType type, const _BD_ADDR& address);
    bool IsProfileDisabled(uint32_t serviceId) const;
    // The user disabled the instance: the program no longer enables it again on its own.
    void ForgetProfileDisabled(uint32_t serviceId);
    // The first listed instance of a server type.
    Instance ServerInstance(_BtProfileType type);
    // Stores the address in the A2DP source server's configuration; false without that server.
    bool SetA2dpSourceAddress(const _BD_ADDR& address);
    // Stores a connected peer's address in the instance (and in the stack's configuration);
    // false without the instance.
    bool StoreConnectedAddress(uint32_t serviceId, const _BD_ADDR& address);

    // The display name of an instance: the string-table text of its English server name, or
    // its own name; false when its configuration cannot be read.
    bool PM_GetRemoteServiceName(uint32_t serviceId, std::wstring& text);
    uint32_t IsServiceAvailable(_BtProfileType type, const std::wstring& displayName);
    int PM_InitializeServers();
    int CreateProfileServer(const qxroles::ProfileServerRow& row);
    // One row of the profile-enable passes after a suspend: creates the server when there is
    // none, else enables it (or, for HCRP, disables it) as the settings say.
    void EnableServerRow(const qxroles::ProfileServerRow& row);
    // The tear-down: no owner window, no monitor; the instance list stays.
    void PM_ReleaseMonitor();

    static void PMClientCallback(uint32_t serviceId, const PmgrEvent* event, void* manager);

    size_t InstanceCount();

private:
    // True once for an awaited HID instance, which is then no longer awaited.
    bool TakeAwaitedHid(uint32_t serviceId);
    CQXProfileManager() = default;
    std::vector<Instance> Snapshot();
    uint32_t ServerValue(_BtProfileType type);
    // sent: the stack's answer to the connect request, when wanted
    int ConnectInstance(const Instance& instance, uint16_t serviceClass, BtStatus* sent = nullptr);
    int ConnectEnabling(const Instance& instance, const QXRemoteService& service);
    void StoreAddress(const Instance& instance, const _BD_ADDR& address);
    // Names the device a one-device server connects; false (told) while it makes another's.
    bool NameConnectPeer(const Instance& server, const _BD_ADDR& address);
    // A connect event whose instance has exactly one connection: that peer's address goes
    // into the stack's configuration and the instance, the event's peer class into the
    // instance.
    void WriteBackConnection(const Instance& instance, const PmgrEvent& event);
    // The server of the type lists the peer: `server` and the disconnect id that names that one
    // connection; a server left with no other peer is marked disconnecting. `listingRead`: false
    // when the server's connections could not be read.
    bool OnePeerOf(_BtProfileType serverType, const _BD_ADDR& peer, Instance& server, uint32_t& disconnectId,
                   bool* listingRead = nullptr);
    void HandleEvent(uint32_t serviceId, const PmgrEvent& event);
    void PostConnectionEvent(regmsg::Id message, uintptr_t wParam, uint32_t serviceId, const PmgrEvent* event);
    // A several-peer server's peers: those the stack lists when the instance is read, then one
    // more at each connect event and one less at each end; true while any is left.
    void SeedPeers(uint32_t serviceId, const BtServiceStatus& status);
    void AddPeer(uint32_t serviceId, const _BD_ADDR& peer);
    bool DropPeer(uint32_t serviceId, const _BD_ADDR& peer);
    // The server counts no peer but `peer`.
    bool OnlyPeerCounted(uint32_t serviceId, const _BD_ADDR& peer);
    void ForgetPeers(uint32_t serviceId);
    void TellOtherRoles(const BtServiceInstance& instance, bool enabled);

    qxroles::OwnerWindow owner_ = 0;
    // instance states: held across a stack call and the state its answer gives, and by the
    // events that move states, so that an event arriving before its call's answer is not
    // overwritten by that answer
    qxroles::RankedMutex stateLock_{1, "profile manager state lock"};
    // the add lock is always taken before the list lock
    qxroles::RankedMutex addLock_{2, "profile manager add lock"};
    qxroles::RankedMutex listLock_{3, "profile manager list lock"};
    std::vector<Instance> instances_;
    std::mutex serverLock_;  // the server mutex: one server lookup at a time
    std::mutex gateLock_;  // the connect gate: connect and disconnect events one at a time
    std::atomic<uint32_t> scoAgConnected_{0};
    std::atomic<uint32_t> scoHfConnected_{0};
    std::mutex peersLock_;  // a leaf: nothing is called while it is held
    std::map<uint32_t, std::vector<_BD_ADDR>> peers_;  // several-peer servers' peers, by service id
    std::mutex awaitedHidLock_;
    std::set<uint32_t> awaitedHidIds_;  // under awaitedHidLock_
    std::atomic<ScoCallback> scoHfCallback_{nullptr};
    std::atomic<ScoCallback> scoAgCallback_{nullptr};
    uint8_t profileDisabled_[32] = {};  // ids 0 to 255
};

/*
 * Keeps a picture of the stack's profile services: an instance with a state for each, and the
 * peers connected to it. Callers enable, connect and disconnect through the manager; what the
 * stack answers as pending is finished by events, which HandleEvent turns into state changes and
 * messages to the owner window. stateLock_ orders state changes against calls in flight, listLock_
 * covers the instance list, addLock_ the replacement of an entry and peersLock_ the peer table.
 * PM_Initialize must run first, as it sets the window, reads the services and then registers for
 * events.
 */
#include "roles/profile_manager.h"

#include "roles/event_forwards.h"
#include "roles/generic_access.h"
#include "roles/role_log.h"
#include "qx_service.h"
#include "seams/clock.h"
#include "roles/hint_box.h"
#include "text_convert.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

// the connect status of a connection the remote device opened, and of one found at start-up
enum : uint32_t { kRemoteOpened = 27, kEnumeratedConnection = kRemoteOpened };
// Added to the status of a disconnect message to tell a failed attempt from the end of a real
// connection. Both lie above the 16-bit status, so the sum keeps the two apart: status 5 on a
// connected service gives 65541.
enum : uint32_t { kConnectingFlag = 131072, kConnectedFlag = 65536 };

struct ClassType {
    uint16_t serviceClass;
    _BtProfileType type;
};
// Several service classes may share one profile type: 0x1115, 0x1116 and 0x1117 all give 8. Code
// that must tell those apart has to look at the service class and not at the type.
const ClassType kRemoteClassTypes[] = {
    {0x1101, 2},  {0x1103, 3},  {0x1104, 17}, {0x1107, 17}, {0x1108, 13}, {0x110A, 5},
    {0x110B, 4},  {0x110C, 6},  {0x110E, 22}, {0x1111, 16}, {0x1115, 8},  {0x1116, 8},
    {0x1117, 8},  {0x111E, 13}, {0x111F, 12}, {0x1124, 0},  {0x1126, 11}, {0x1127, 11},
};

bool ReadConfiguration(uint32_t id, _BtServiceConfig& config)
{
    // Cleared first, so that no values of an earlier read are left in a configuration that is used
    // again.
    config.clear();
    return PMGR_GetConfiguration(id, &config) == BT_STATUS_SUCCESS;
}

// The lParam here is the plain service id and not a payload key, unlike the messages of
// PostConnectionEvent, so the receiver has nothing to claim.
void Post(qxroles::OwnerWindow owner, regmsg::Id message, uintptr_t wParam, uint32_t id)
{
    qxroles::PostValueToOwner(owner, message, wParam, id);
}

} // namespace

// DropPeer asks this to decide whether a server stays connected after one of its peers has gone.
bool ServesSeveralPeers(_BtProfileType type)
{
    return type == ProfGroupNetwork || type == ProfNetworkAccessPoint || type == ProfAvrcpTarget;
}

_BtProfileType RemoteServiceClassToProfileType(uint16_t serviceClass)
{
    for (const ClassType& row : kRemoteClassTypes)
        if (row.serviceClass == serviceClass)
            return row.type;
    return ProfNoService;
}

CQXProfileManager& CQXProfileManager::Manager()
{
    static CQXProfileManager manager;
    return manager;
}

int CQXProfileManager::PM_Initialize(qxroles::OwnerWindow owner)
{
    // The window is set before the services are read, because EnumerateServices announces
    // connected ones and PostConnectionEvent drops its message when there is no window.
    owner_ = owner;
    EnumerateServices();
    // The two SCO servers keep their connection in a flag of their own, which later events update.
    // A connection that exists already sends no new event, so the starting value is read from the
    // stack.
    for (const _BtProfileType type : {ProfScoAG, ProfScoHF}) {
        uint32_t connected = 0;
        BtServiceStatus status;
        if (Instance server = ServerInstance(type))
            connected = PM_GetServiceStatus(server->serviceId, &status) && status.u8(BtServiceStatus::kConnections) != 0;
        (type == ProfScoAG ? scoAgConnected_ : scoHfConnected_) = connected;
    }
    {
        std::lock_guard<std::mutex> guard(awaitedHidLock_);
        awaitedHidIds_.clear();
    }
    // Registered last, when the instance list and the SCO flags are filled: an event whose id is
    // not in the list finds no instance and changes no state.
    const BtStatus status = PMGR_RegisterMonitor(&CQXProfileManager::PMClientCallback, this);
    qxroles::RoleLog("PMGR_RegisterMonitor (Call Status %s) \n", qxroles::StatusName(status).c_str());
    return status == BT_STATUS_SUCCESS ? 1 : 0;
}

// Notes that the next disabled event of this HID service is to be announced with its own message.
// The event takes the id out again, so one call gives at most one announcement. False means that
// the id was already awaited.
bool CQXProfileManager::SetAwaitedHidId(uint32_t serviceId)
{
    std::lock_guard<std::mutex> guard(awaitedHidLock_);
    return awaitedHidIds_.insert(serviceId).second;
}

void CQXProfileManager::ForgetAwaitedHid(uint32_t serviceId) { TakeAwaitedHid(serviceId); }

bool CQXProfileManager::TakeAwaitedHid(uint32_t serviceId)
{
    std::lock_guard<std::mutex> guard(awaitedHidLock_);
    return awaitedHidIds_.erase(serviceId) != 0;
}

void CQXProfileManager::PM_UnInitialize()
{
    // Events are switched off before the tables are emptied, since a connect event would enter its
    // peer again.
    PMGR_UnregisterMonitor();
    {
        std::lock_guard<qxroles::RankedMutex> list(listLock_);
        instances_.clear();
    }
    std::lock_guard<std::mutex> guard(peersLock_);
    peers_.clear();
}

void CQXProfileManager::EnumerateServices()
{
    const uint32_t count = PMGR_GetNumServices();
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t id = 0;
        if (PMGR_GetServiceByIndex(&id, index) != BT_STATUS_SUCCESS)
            continue;
        Instance instance = AddServiceInstance(id, PROFILESTATE_CREATION);
        // A connection found while reading the services is announced with the status of one the
        // remote device opened. There is no event to take a peer from, so the note carries a zero
        // address and class, and the receiver has to go by the service id.
        if (instance && instance->state == PROFILESTATE_CONNECTED)
            PostConnectionEvent(regmsg::Id::WM_PM_PROFILE_CONNECTED, kEnumeratedConnection, id, nullptr);
    }
}

// Rebuilds the list from the stack. Instances that callers still hold live on but are no longer
// the listed ones, and passing states such as connecting are replaced by what the stack reports.
// Services that are connected are announced to the owner again.
void CQXProfileManager::PM_Update()
{
    {
        std::lock_guard<qxroles::RankedMutex> list(listLock_);
        instances_.clear();
    }
    EnumerateServices();
}

CQXProfileManager::Instance CQXProfileManager::AddServiceInstance(uint32_t id, uint32_t initialState)
{
    // Replacing an entry takes several steps, with listLock_ let go during the stack calls.
    // Without this outer lock two threads that refresh the same id could both remove the old entry
    // and both add a new one.
    std::lock_guard<qxroles::RankedMutex> add(addLock_);
    {
        std::lock_guard<qxroles::RankedMutex> list(listLock_);
        // The old entry goes before the configuration is read, so a service whose configuration
        // cannot be read ends up unlisted instead of listed with old values.
        instances_.erase(std::remove_if(instances_.begin(), instances_.end(),
                                        [&](const Instance& i) { return i->serviceId == id; }),
                         instances_.end());
    }
    auto instance = std::make_shared<BtServiceInstance>();
    if (!ReadConfiguration(id, instance->config))
        return nullptr;
    qxroles::RoleLog("Service Config %d: ", int(id));
    qxroles::RoleLog("Type(%u), Address(%s), Enabled(%d) \n", unsigned(instance->Type()),
                     text::WideToUtf8(qxroles::AddressText(instance->Address())).c_str(),
                     int(instance->config.u32(_BtServiceConfig::kEnabled)));
    instance->serviceId = id;
    instance->state = initialState;
    // The state follows the stack: the enabled word gives enabled or disabled, and a connection
    // counted in the status then overrides that with connected.
    instance->state = instance->config.u32(_BtServiceConfig::kEnabled) ? PROFILESTATE_ENABLED : PROFILESTATE_DISABLED;
    BtServiceStatus status;
    if (PM_GetServiceStatus(id, &status) && status.u8(BtServiceStatus::kConnections) != 0)
        instance->state = PROFILESTATE_CONNECTED;
    else
        status.clear();
    // Replaces the peers noted for this id. An unreadable status was cleared above, so it leaves
    // an empty list and not the peers of an earlier reading.
    SeedPeers(id, status);
    std::lock_guard<qxroles::RankedMutex> list(listLock_);
    instances_.push_back(instance);
    return instance;
}

// Copies the shared pointers, so callers can walk the list and call the stack without holding
// listLock_. An instance removed meanwhile stays alive as long as a caller holds it, and changes
// to its state are seen by all holders.
std::vector<CQXProfileManager::Instance> CQXProfileManager::Snapshot()
{
    std::lock_guard<qxroles::RankedMutex> list(listLock_);
    return instances_;
}

CQXProfileManager::Instance CQXProfileManager::GetServiceInstance(uint32_t id)
{
    for (const Instance& i : Snapshot())
        if (i->serviceId == id)
            return i;
    return nullptr;
}

CQXProfileManager::Instance CQXProfileManager::GetServiceInstance(const _BD_ADDR& address, _BtProfileType type,
                                                                  const std::wstring& name)
{
    for (const Instance& i : Snapshot()) {
        if (i->Type() != type || std::memcmp(i->Address().addr, address.addr, 6) != 0)
            continue;
        // The name tells several services of one type on the same device apart; an empty name
        // accepts the first that matches.
        if (name.empty() || name == i->Name())
            return i;
    }
    return nullptr;
}

size_t CQXProfileManager::InstanceCount() { return Snapshot().size(); }

bool CQXProfileManager::PM_GetServiceStatus(uint32_t id, BtServiceStatus* status)
{
    // A failed call leaves no data of an earlier one behind, as the same status object may be used
    // for several services.
    status->clear();
    return PMGR_ServiceGetStatus(id, status) == BT_STATUS_SUCCESS;
}

// A service counts as enabled when the stack can give its status; the enabled word of its
// configuration is not looked at. ConnectEnabling uses the answer to choose between connecting at
// once and enabling first.
bool CQXProfileManager::IsServiceEnabled(uint32_t id)
{
    BtServiceStatus status;
    if (!PM_GetServiceStatus(id, &status))
        return false;
    qxroles::RoleLog("Enabled\n");
    return true;
}

bool CQXProfileManager::PM_IsProfileConnected(_BtProfileType type)
{
    for (const Instance& i : Snapshot())
        if (i->Type() == type && i->state == PROFILESTATE_CONNECTED)
            return true;
    return false;
}

int CQXProfileManager::ConnectInstance(const Instance& instance, uint16_t serviceClass, BtStatus* sent)
{
    // Held over the stack call and the state change together. The connect event needs the same
    // lock, so it cannot set connected first and then be overwritten with connecting here.
    // HandleEvent calls this with the lock already held, so the lock must let its own thread in
    // again.
    std::lock_guard<qxroles::RankedMutex> state(stateLock_);
    // The peer class goes into the configuration before the call, because the connect parameters
    // are passed from that same configuration.
    instance->config.setU16(_BtServiceConfig::kPeerClass, serviceClass);
    const BtStatus status =
        PMGR_ServiceConnect(instance->serviceId, instance->config.at(_BtServiceConfig::kConnectParms));
    if (sent)
        *sent = status;
    qxroles::RoleLog("PMGR_ServiceConnect (Call Status %s) \n", qxroles::StatusName(status).c_str());
    if (status == BT_STATUS_SUCCESS) {
        instance->state = PROFILESTATE_CONNECTED;
        return 1;
    }
    if (status == BT_STATUS_PENDING) {
        // Pending also returns 1: the request was accepted, and the connect event settles the
        // state later. A caller that needs to know which it was passes sent.
        instance->state = PROFILESTATE_CONNECTING;
        return 1;
    }
    return 0;
}

// The wish to connect is kept in the state itself. Enabling to connect makes the enabled event
// start the connection, whereas enabled to connect means the stack was done at once and the caller
// has to connect, as ConnectEnabling does.
int CQXProfileManager::EnableService(uint32_t id, bool connect)
{
    std::lock_guard<qxroles::RankedMutex> state(stateLock_);
    Instance instance = GetServiceInstance(id);
    if (!instance)
        return 0;
    const BtStatus status = PMGR_ServiceEnable(id);
    qxroles::RoleLog("PMGR_ServiceEnable (Call Status %s) \n", qxroles::StatusName(status).c_str());
    if (status == BT_STATUS_SUCCESS)
        instance->state = connect ? PROFILESTATE_ENABLED_TO_CONNECT : PROFILESTATE_ENABLED;
    else if (status == BT_STATUS_PENDING)
        instance->state = connect ? PROFILESTATE_ENABLING_TO_CONNECT : PROFILESTATE_ENABLING;
    else
        return 0;
    return 1;
}

int CQXProfileManager::EnableService(const QXRemoteService& service)
{
    Instance instance =
        GetServiceInstance(service.address, RemoteServiceClassToProfileType(service.serviceClass), service.label);
    return instance ? EnableService(instance->serviceId, true) : 0;
}

int CQXProfileManager::DisableService(uint32_t id)
{
    std::lock_guard<qxroles::RankedMutex> state(stateLock_);
    Instance instance = GetServiceInstance(id);
    if (!instance)
        return 0;
    const BtStatus status = PMGR_ServiceDisable(id);
    qxroles::RoleLog("PMGR_ServiceDisable (Call Status %s) \n", qxroles::StatusName(status).c_str());
    if (status == BT_STATUS_SUCCESS)
        instance->state = PROFILESTATE_DISABLED;
    else if (status == BT_STATUS_PENDING)
        instance->state = PROFILESTATE_DISABLING;
    else
        return 0;
    return 1;
}

int CQXProfileManager::DisableService(const QXRemoteService& service)
{
    const uint32_t id = PM_GetServerId(service);
    return id == kNoId ? 0 : DisableService(id);
}

void CQXProfileManager::DisableProfile(_BtProfileType type)
{
    for (const Instance& i : Snapshot()) {
        _BtServiceConfig config;
        // The enabled word is read from the stack, since the instance's own copy may be older, and
        // services that are already disabled are passed over without a mark.
        if (i->Type() != type || !ReadConfiguration(i->serviceId, config) || config.u32(_BtServiceConfig::kEnabled) != 1)
            continue;
        std::lock_guard<qxroles::RankedMutex> state(stateLock_);
        const BtStatus status = PMGR_ServiceDisable(i->serviceId);
        qxroles::RoleLog("DisableProfile (Call Status %s) \n", qxroles::StatusName(status).c_str());
        if (status == BT_STATUS_SUCCESS)
            i->state = PROFILESTATE_DISABLED;
        else if (status == BT_STATUS_PENDING)
            i->state = PROFILESTATE_DISABLING;
        if (i->serviceId < 256)
            profileDisabled_[i->serviceId / 8] |= uint8_t(1 << (i->serviceId % 8));
    }
}

bool CQXProfileManager::IsProfileDisabled(uint32_t id) const
{
    return id < 256 && (profileDisabled_[id / 8] >> (id % 8) & 1);
}

void CQXProfileManager::ForgetProfileDisabled(uint32_t id)
{
    if (id < 256)
        profileDisabled_[id / 8] &= uint8_t(~(1 << (id % 8)));
}

// Turns serial, dial-up and fax clients back on where DisableProfile marked them. A client that is
// disabled without such a mark was switched off in another way and stays off. The marks are not
// cleared here; ForgetProfileDisabled does that.
void CQXProfileManager::EnableSPPClient()
{
    for (const Instance& i : Snapshot()) {
        const _BtProfileType type = i->Type();
        if (type != ProfSppClient && type != ProfDunClient && type != ProfFaxClient)
            continue;
        _BtServiceConfig config;
        if (ReadConfiguration(i->serviceId, config) && config.u32(_BtServiceConfig::kEnabled) == 0 &&
            IsProfileDisabled(i->serviceId))
            PMGR_ServiceEnable(i->serviceId);
    }
}

int CQXProfileManager::PM_Destroy(uint32_t id)
{
    Instance instance = GetServiceInstance(id);
    if (!instance) {
        qxroles::RoleLog("%s FAiled to retrieve Service Instance (%d)\n", "CQXProfileManager::PM_Destroy", int(id));
        return 0;
    }
    qxroles::RoleLog("%s Service ID(%d) \n", "CQXProfileManager::PM_Destroy", int(id));
    const BtStatus status = PMGR_ServiceDestroy(id);
    qxroles::RoleLog("%s PMGR_ServiceDestroy Status(%d) \n", "CQXProfileManager::PM_Destroy", int(status));
    // The instance and its peers are forgotten only when the stack reports success; after any
    // other status the service stays listed.
    if (status == BT_STATUS_SUCCESS) {
        {
            std::lock_guard<qxroles::RankedMutex> list(listLock_);
            instances_.erase(std::remove(instances_.begin(), instances_.end(), instance), instances_.end());
        }
        ForgetPeers(id);
    }
    return 1;
}

int CQXProfileManager::PM_Destroy(const QXRemoteService& service)
{
    const uint32_t id = PM_GetServerId(service);
    if (id == kNoId) {
        qxroles::RoleLog("%s FAiled to retrieve Service Instance (%d)\n", "CQXProfileManager::PM_Destroy", -1);
        return 0;
    }
    return PM_Destroy(id);
}

void CQXProfileManager::EnableHidHost()
{
    for (const Instance& i : Snapshot())
        if (i->Type() == ProfHidHost)
            PMGR_ServiceEnable(i->serviceId);
}

// Disconnects every connected instance of one type. With wait set, it then blocks the calling
// thread until the stack counts no connection for that instance or the polls run out.
void CQXProfileManager::DisconnectProfile(_BtProfileType type, bool wait)
{
    enum : uint32_t { kPolls = 10, kPollMs = 1000 };
    for (const Instance& i : Snapshot()) {
        if (i->Type() != type || i->state != PROFILESTATE_CONNECTED)
            continue;
        {
            std::lock_guard<qxroles::RankedMutex> state(stateLock_);
            // Set before the call, so that the disconnect event finds this state and reports the
            // end of a real connection.
            i->state = PROFILESTATE_DISCONNECT;
            const BtStatus status = PMGR_ServiceDisconnect(i->serviceId);
            qxroles::RoleLog("DisconnectAllHidHost (Call Status %s) \n", qxroles::StatusName(status).c_str());
            if (status == BT_STATUS_SUCCESS) {
                ForgetPeers(i->serviceId);
                i->state = PROFILESTATE_ENABLED;
            }
        }
        // Polling runs with the state lock let go, so the disconnect event can be handled
        // meanwhile. Ten looks with nine sleeps of 1000 ms between them give at most about 9
        // seconds of sleep for each instance. A status that cannot be read counts as still
        // connected.
        for (uint32_t poll = 0; wait && poll < kPolls; ++poll) {
            BtServiceStatus status;
            if (PM_GetServiceStatus(i->serviceId, &status) && status.u8(BtServiceStatus::kConnections) == 0)
                break;
            if (poll + 1 < kPolls)
                seams::SleepMs(kPollMs);
        }
    }
}

// Asks the stack by index and not the instance list, so it also finds a service that is not listed
// yet. The first service of the type wins, and an empty name matches any.
uint32_t CQXProfileManager::PM_GetServerId(_BtProfileType type, const std::wstring& name)
{
    const uint32_t count = PMGR_GetNumServices();
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t id = 0;
        if (PMGR_GetServiceByIndex(&id, index) != BT_STATUS_SUCCESS)
            continue;
        _BtServiceConfig config;
        if (!ReadConfiguration(id, config))
            return kNoId;
        if (config.u32(_BtServiceConfig::kType) == type && (name.empty() || ServiceConfigName(config) == name))
            return id;
    }
    return kNoId;
}

uint32_t CQXProfileManager::PM_GetServerId(const QXRemoteService& service)
{
    Instance instance =
        GetServiceInstance(service.address, RemoteServiceClassToProfileType(service.serviceClass), service.label);
    return instance ? instance->serviceId : kNoId;
}

bool CQXProfileManager::PM_GetLocalResourceName(uint32_t id, std::wstring& text)
{
    BtServiceStatus status;
    if (!PM_GetServiceStatus(id, &status))
        return false;
    text.clear();
    // The name ends at a zero unit or at the end of the field, so one that fills the field
    // completely needs no terminator. On an unreadable status the caller's text stays as it was.
    for (size_t at = 0; at + 2 <= BtServiceStatus::kResourceNameBytes; at += 2) {
        const uint16_t unit = status.u16(BtServiceStatus::kResourceName + at);
        if (unit == 0)
            break;
        text.push_back(wchar_t(unit));
    }
    return true;
}

bool CQXProfileManager::GetServerResourceName(_BtProfileType type, std::wstring& text)
{
    return PM_GetLocalResourceName(PM_GetServerId(type, std::wstring()), text);
}

bool CQXProfileManager::GetA2dpSourceResourceName(std::wstring& text)
{
    return GetServerResourceName(ProfA2dpSrc, text);
}

bool CQXProfileManager::GetServiceConfiguration(uint32_t id, _BtServiceConfig* config)
{
    if (!ReadConfiguration(id, *config))
        return false;
    _BD_ADDR address;
    std::memcpy(address.addr, config->at(_BtServiceConfig::kRemoteAddress), 6);
    qxroles::RoleLog("Type(%u), Address(%s), Enabled(%d) \n", unsigned(config->u32(_BtServiceConfig::kType)),
                     text::WideToUtf8(qxroles::AddressText(address)).c_str(),
                     int(config->u32(_BtServiceConfig::kEnabled)));
    return true;
}

// Zero stands both for a server that is disabled and for one that does not exist or cannot be
// read.
uint32_t CQXProfileManager::ServerValue(_BtProfileType type)
{
    _BtServiceConfig config;
    const uint32_t id = PM_GetServerId(type, std::wstring());
    return id != kNoId && ReadConfiguration(id, config) ? config.u32(_BtServiceConfig::kEnabled) : 0;
}

uint32_t CQXProfileManager::GetScoHfServerValue() { return ServerValue(ProfScoHF); }
uint32_t CQXProfileManager::GetScoAgServerValue() { return ServerValue(ProfScoAG); }
uint32_t CQXProfileManager::GetAvrcpControlServerValue() { return ServerValue(ProfAvrcpControl); }

namespace {

// Types that are looked up by type alone, as a service of this computer. Other types are looked up
// by the remote device's address and the service name.
bool IsServerType(_BtProfileType type)
{
    static const _BtProfileType servers[] = {1, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 22};
    return std::count(std::begin(servers), std::end(servers), type) != 0;
}

// Whether one of the status's connections is to that address under that class (0: any class).
bool StatusHasConnection(const BtServiceStatus& status, const _BD_ADDR& address, uint16_t serviceClass)
{
    // The count comes from the stack and is capped at the size of the list, so that a larger
    // number cannot lead the loop past the end of the status.
    const unsigned n = std::min<unsigned>(status.u8(BtServiceStatus::kConnections), BtServiceStatus::kMaxConnections);
    for (unsigned i = 0; i < n; ++i) {
        const size_t entry = BtServiceStatus::kConnectionList + i * BtServiceStatus::kConnectionSize;
        if (std::memcmp(status.at(entry + BtServiceStatus::kConnectionAddress), address.addr, 6) == 0 &&
            (serviceClass == 0 || status.u16(entry + BtServiceStatus::kConnectionClass) == serviceClass))
            return true;
    }
    return false;
}

} // namespace

bool CQXProfileManager::StoreConnectedAddress(uint32_t serviceId, const _BD_ADDR& address)
{
    Instance instance = GetServiceInstance(serviceId);
    if (!instance)
        return false;
    StoreAddress(instance, address);
    return true;
}

bool CQXProfileManager::PM_IsServer(uint32_t id)
{
    static const _BtProfileType servers[] = {1, 4, 5, 6, 12, 13, 14, 15, 22};
    _BtServiceConfig config;
    return ReadConfiguration(id, config) &&
           std::count(std::begin(servers), std::end(servers), config.u32(_BtServiceConfig::kType)) != 0;
}

// Asks the stack and not the stored state. The connection has to match both the device's address
// and the service class, so a server that is busy with another device does not count as connected
// for this one.
bool CQXProfileManager::PM_IsServiceConnected(const QXRemoteService& service)
{
    const _BtProfileType type = RemoteServiceClassToProfileType(service.serviceClass);
    const uint32_t id = IsServerType(type) ? PM_GetServerId(type, std::wstring()) : PM_GetServerId(service);
    BtServiceStatus status;
    return id != kNoId && PM_GetServiceStatus(id, &status) &&
           StatusHasConnection(status, service.address, service.serviceClass);
}

// Tells whether the matching server has any connection at all: the address in the service is not
// compared, in contrast to PM_IsServiceConnected.
bool CQXProfileManager::PM_IsServerConnected(const QXRemoteService& service)
{
    static const int asked[] = {1, 4, 5, 6, 9, 10, 12, 13, 14, 15, 22};
    if (!std::count(std::begin(asked), std::end(asked), ServiceClassToProfileType(service.serviceClass)))
        return false;
    BtServiceStatus status;
    const uint32_t id = PM_GetServerId(RemoteServiceClassToProfileType(service.serviceClass), std::wstring());
    // a status that cannot be read counts as connected
    return !PM_GetServiceStatus(id, &status) || status.u8(BtServiceStatus::kConnections) != 0;
}

bool CQXProfileManager::PM_ServerPeerMatches(uint16_t serviceClass, const _BD_ADDR& address)
{
    // the gateway server answers for headsets and hands-free units, the unit server for gateways
    _BtProfileType type = RemoteServiceClassToProfileType(serviceClass);
    if (serviceClass == 0x1108 || serviceClass == 0x111E)
        type = ProfScoAG;
    else if (serviceClass == 0x111F)
        type = ProfScoHF;
    const uint32_t id = PM_GetServerId(type, std::wstring());
    if (id == kNoId)
        return false;
    // These three network classes are checked against the list of connections, under any class.
    // The other classes are compared with the one remote address in the server's configuration,
    // which StoreAddress and WriteBackConnection keep up to date.
    if (serviceClass >= 0x1115 && serviceClass <= 0x1117) {
        BtServiceStatus status;
        return PM_GetServiceStatus(id, &status) && StatusHasConnection(status, address, 0);
    }
    _BtServiceConfig config;
    return GetServiceConfiguration(id, &config) &&
           std::memcmp(config.at(_BtServiceConfig::kRemoteAddress), address.addr, 6) == 0;
}

// Goes by the stored instance states and makes no stack call of its own. HID services are found by
// device and name, server types by type alone, and other types give false because no instance is
// chosen for them.
bool CQXProfileManager::PM_IsInstanceConnected(const QXRemoteService& service)
{
    const _BtProfileType type = RemoteServiceClassToProfileType(service.serviceClass);
    Instance instance;
    if (type == ProfHidHost) {
        instance = GetServiceInstance(service.address, type, service.label);
    } else if (IsServerType(type)) {
        instance = ServerInstance(type);
        if (instance && type == ProfPanUser) {
            // a PAN user connected to a peer's group network or access point is answered by
            // that server of this computer
            const uint16_t peer = instance->config.u16(_BtServiceConfig::kPeerClass);
            if (peer == 0x1116)
                instance = ServerInstance(ProfNetworkAccessPoint);
            else if (peer == 0x1117)
                instance = ServerInstance(ProfGroupNetwork);
        }
    }
    return instance && instance->state == PROFILESTATE_CONNECTED;
}

bool CQXProfileManager::SetScoCallback(ScoCallback callback, _BtProfileType type, const _BD_ADDR& address)
{
    if (type != ProfScoAG && type != ProfScoHF)
        return false;
    (type == ProfScoAG ? scoAgCallback_ : scoHfCallback_) = callback;
    Instance server = ServerInstance(type);
    if (!server)
        return false;
    StoreAddress(server, address);
    return true;
}

bool CQXProfileManager::SetServiceConfiguration(const QXRemoteService& service, uint32_t id)
{
    const _BtProfileType type = RemoteServiceClassToProfileType(service.serviceClass);
    _BtServiceConfig config;
    config.clear();
    config.setU32(_BtServiceConfig::kType, type);
    std::memcpy(config.at(_BtServiceConfig::kRemoteAddress), service.address.addr, 6);
    std::string name = text::WideToUtf8(service.label);
    // The length is counted in UTF-8 bytes, and one byte is left over: the record was cleared, so
    // that byte ends the name with a zero.
    name.resize(std::min<size_t>(name.size(), _BtServiceConfig::kServiceNameSize - 1));
    std::memcpy(config.at(_BtServiceConfig::kServiceName), name.data(), name.size());
    if (type == ProfHidHost || type == ProfFaxClient)
        config.setU32(20, 1);
    else if (type == ProfSppClient || type == ProfDunClient)
        config.setU32(20, service.word);
    if (type == ProfHcrpClient || type == ProfHcrpServer)
        config.setU32(84, 1);
    return SetServiceConfiguration(config, id);
}

bool CQXProfileManager::SetServiceConfiguration(const _BtServiceConfig& config, uint32_t id)
{
    if (PMGR_SetConfiguration(id, &config) != BT_STATUS_SUCCESS)
        return false;
    // Rereads the service after the write, so the listed instance carries the configuration and
    // state the stack now has. PM_Connect relies on this to find a service it has just created.
    return AddServiceInstance(id, PROFILESTATE_DISABLED) != nullptr;
}

CQXProfileManager::Instance CQXProfileManager::ServerInstance(_BtProfileType type)
{
    for (const Instance& i : Snapshot())
        if (i->Type() == type)
            return i;
    return nullptr;
}

void CQXProfileManager::StoreAddress(const Instance& instance, const _BD_ADDR& address)
{
    // An unchanged address returns early and spares the stack a needless rewrite of its
    // configuration.
    if (std::memcmp(instance->Address().addr, address.addr, 6) == 0)
        return;
    instance->SetAddress(address);
    // only the address changes: the instance's copy may be older than the stack's
    // configuration (its enabled word)
    _BtServiceConfig config;
    if (!ReadConfiguration(instance->serviceId, config))
        return;
    std::memcpy(config.at(_BtServiceConfig::kRemoteAddress), address.addr, 6);
    PMGR_SetConfiguration(instance->serviceId, &config);
}

void CQXProfileManager::WriteBackConnection(const Instance& instance, const PmgrEvent& event)
{
    BtServiceStatus status;
    _BtServiceConfig config;
    // The configuration has room for one remote address, so it is written back only while exactly
    // one connection exists. With two peers connected, the address from before stays.
    if (!PM_GetServiceStatus(instance->serviceId, &status) || status.u8(BtServiceStatus::kConnections) != 1 ||
        !ReadConfiguration(instance->serviceId, config))
        return;
    _BD_ADDR address;
    std::memcpy(address.addr, status.at(BtServiceStatus::kConnectionList + BtServiceStatus::kConnectionAddress), 6);
    std::memcpy(config.at(_BtServiceConfig::kRemoteAddress), address.addr, 6);
    // The peer class goes into the instance's copy only; the record written to the stack gets just
    // the new address.
    instance->config.setU16(_BtServiceConfig::kPeerClass, event.u16(PmgrEvent::kPeerClass));
    PMGR_SetConfiguration(instance->serviceId, &config);
    // the instance's address is its configuration's: the PAN servers' peer lookups and the
    // frame's read it there
    instance->SetAddress(address);
}

bool CQXProfileManager::SetA2dpSourceAddress(const _BD_ADDR& address)
{
    Instance source = ServerInstance(ProfA2dpSrc);
    if (!source)
        return false;
    StoreAddress(source, address);
    return true;
}

namespace {

// A refused connect's reason in a "Hint" box over the program's window.
void ShowConnectHint(uint32_t textId, const wchar_t* text)
{
    qxroles::LaterRoles* roles = qxroles::Roles();
    qxroles::ShowHintBox(roles ? roles->GetRegisteredClientWindow() : 0, textId, text);
}

// A server that connects one device at a time (the PAN user, the stereo source): a connect it
// has been asked to make (its enable or its connect still pending) is another device's while
// its address is another's.
bool MakesAnotherPeersConnect(const BtServiceInstance& server, const _BD_ADDR& address)
{
    // Read once, so that the three comparisons below look at the same state even if another thread
    // changes it meanwhile.
    const uint32_t state = server.state;
    const bool connecting = state == PROFILESTATE_ENABLING_TO_CONNECT || state == PROFILESTATE_ENABLED_TO_CONNECT ||
                            state == PROFILESTATE_CONNECTING;
    return connecting && std::memcmp(server.Address().addr, address.addr, 6) != 0;
}

} // namespace

// Its address is the device the server connects once enabled: another device's connect under
// way keeps it, and this one is refused in words (told once the state lock is let go).
bool CQXProfileManager::NameConnectPeer(const Instance& server, const _BD_ADDR& address)
{
    bool refused = false;
    {
        // The test and the new address share one hold of the lock. Otherwise two connects for
        // different devices could both pass the test, and the later address would replace the one
        // already being connected.
        std::lock_guard<qxroles::RankedMutex> state(stateLock_);
        refused = MakesAnotherPeersConnect(*server, address);
        if (!refused)
            StoreAddress(server, address);
    }
    if (refused) {
        qxroles::RoleLog("%s the server is connecting another device \n", "CQXProfileManager::PM_Connect");
        ShowConnectHint(0, L"A connection with another device is being made, please wait a moment.");
    }
    return !refused;
}

namespace {

// Looks for the address alone, whatever service class the connection has, with the count capped at
// the size of the list.
bool StatusHasPeer(const BtServiceStatus& status, const _BD_ADDR& address)
{
    const unsigned n = std::min<unsigned>(status.u8(BtServiceStatus::kConnections), BtServiceStatus::kMaxConnections);
    for (unsigned i = 0; i < n; ++i)
        if (std::memcmp(status.at(BtServiceStatus::kConnectionList + i * BtServiceStatus::kConnectionSize +
                                  BtServiceStatus::kConnectionAddress),
                        address.addr, 6) == 0)
            return true;
    return false;
}

} // namespace

// Connects an instance, enabling it first when it is not: an enable that is pending connects
// on its enabled event, one done at once connects now.
int CQXProfileManager::ConnectEnabling(const Instance& instance, const QXRemoteService& service)
{
    if (IsServiceEnabled(instance->serviceId))
        return ConnectInstance(instance, service.serviceClass);
    // Saved for a pending enable: the enabled event arrives without the requested service and
    // reads the class back from the instance's configuration.
    instance->config.setU16(_BtServiceConfig::kPeerClass, service.serviceClass);
    if (!EnableService(instance->serviceId, true)) {
        qxroles::RoleLog("%s Instance is invalid  \n", "CQXProfileManager::PM_Connect");
        return 0;
    }
    if (instance->state == PROFILESTATE_ENABLED_TO_CONNECT)
        return ConnectInstance(instance, service.serviceClass);
    return 0;
}

// Chooses a route by type: remote control goes through its role, stereo audio and networking
// through this computer's own servers, and the rest through an instance for the remote device,
// which is created if needed. A result of 1 means connected or pending. A 0 is not always a
// failure, as a pending enable and a newly created service give it too.
int CQXProfileManager::PM_Connect(const QXRemoteService& service)
{
    const _BtProfileType type = RemoteServiceClassToProfileType(service.serviceClass);
    if (type == ProfA2dpSnk)
        return 0;
    if (service.serviceClass == 0x110E) {
        Instance target = ServerInstance(ProfAvrcpTarget);
        BtServiceStatus status;
        // While the target counts one connection, an outgoing remote control connect is rejected.
        if (target && PM_GetServiceStatus(target->serviceId, &status) && status.u8(BtServiceStatus::kConnections) == 1) {
            qxroles::RoleLog("%s: AVRCP Target is connected, so reject the out-going!\n", "CQXProfileManager::PM_Connect");
            return 0;
        }
        Instance control = ServerInstance(ProfAvrcpControl);
        qxroles::LaterRoles* roles = qxroles::Roles();
        if (!control || !roles) {
            qxroles::RoleLog("%s Instance is invalid  \n", "CQXProfileManager::PM_Connect");
            return 0;
        }
        // the device is named before the connect, whose events may come before its answer; a
        // connect the role refuses leaves the device it serves named
        const _BD_ADDR served = control->Address();
        StoreAddress(control, service.address);
        // Held over the role's call and the state that follows from it, so that an event from
        // another thread cannot change the state in between.
        std::lock_guard<qxroles::RankedMutex> state(stateLock_);
        const BtStatus result = roles->AvrcpConnect(service.address);
        if (result == BT_STATUS_SUCCESS)
            control->state = PROFILESTATE_CONNECTED;
        else if (result == BT_STATUS_PENDING)
            control->state = PROFILESTATE_CONNECTING;
        else
            StoreAddress(control, served);
        return result == BT_STATUS_SUCCESS || result == BT_STATUS_PENDING ? 1 : 0;
    }
    if (type == ProfA2dpSrc) {
        Instance sink = ServerInstance(ProfA2dpSnk);
        BtServiceStatus status;
        // The device already streams to this computer's sink, and a second stereo link in the
        // opposite direction between the same two devices is refused with a hint.
        if (sink && PM_GetServiceStatus(sink->serviceId, &status) && StatusHasPeer(status, service.address)) {
            ShowConnectHint(61278, L"Only one Stereo Audio connection can be create between two same devices.");
            return 0;
        }
        Instance source = ServerInstance(ProfA2dpSrc);
        if (!source || !NameConnectPeer(source, service.address))
            return 0;
        return ConnectEnabling(source, service);
    }
    // All network classes go through the one PAN user server of this computer. The requested class
    // still reaches the stack, because ConnectEnabling puts it into the configuration as the peer
    // class.
    if (type >= ProfPanUser && type <= ProfNetworkAccessPoint) {
        Instance pan = ServerInstance(ProfPanUser);
        if (!pan)
            return 0;
        if (!NameConnectPeer(pan, service.address))
            return 0;
        return ConnectEnabling(pan, service);
    }
    if (Instance instance = GetServiceInstance(service.address, type, service.label))
        return ConnectEnabling(instance, service);
    if (type == ProfNoService) {
        qxroles::RoleLog("%s (Invalid Service Requested %d)  \n", "CQXProfileManager::PM_Connect", int(type));
        return 0;
    }
    uint32_t id = kNoId;
    // A new service needs its configuration before it can connect, and writing the configuration
    // also puts it in the instance list, where the lookup below expects it.
    if (PMGR_ServiceCreate(&id, type, 1) != BT_STATUS_SUCCESS || !SetServiceConfiguration(service, id))
        return 0;
    Instance created = GetServiceInstance(id);
    if (!created)
        return 0;
    ConnectEnabling(created, service);
    return 0;
}

// Finds one peer in the server's connection list and builds the id that disconnects that
// connection alone. The server and the id are set only when it returns true. listingRead separates
// the two kinds of false: it becomes false only when the server exists but its status cannot be
// read.
bool CQXProfileManager::OnePeerOf(_BtProfileType serverType, const _BD_ADDR& peer, Instance& server,
                                  uint32_t& disconnectId, bool* listingRead)
{
    Instance found = ServerInstance(serverType);
    BtServiceStatus status;
    const bool read = found && PM_GetServiceStatus(found->serviceId, &status);
    if (listingRead)
        *listingRead = !found || read;
    if (!read)
        return false;
    const unsigned n = std::min<unsigned>(status.u8(BtServiceStatus::kConnections), BtServiceStatus::kMaxConnections);
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* listed = status.at(BtServiceStatus::kConnectionList + i * BtServiceStatus::kConnectionSize);
        if (std::memcmp(listed, peer.addr, 6) != 0)
            continue;
        server = found;
        // The low part names the service and the shifted selector names one of its connections;
        // without a selector the disconnect applies to the whole service.
        disconnectId = found->serviceId | (uint32_t(PmgrConnectionSelector(listed, i)) << PMGR_SELECTOR_SHIFT);
        // With other peers left the server goes on being connected, so only the last connection
        // moves its state to disconnect.
        if (n <= 1)
            server->state = PROFILESTATE_DISCONNECT;
        return true;
    }
    return false;
}

// Ends the connection of one device. For servers with several peers it names just that connection,
// and it gives up rather than cut off others. For the rest the whole service is disconnected. The
// state lock is held throughout, apart from the hint box, which waits for the user and must not
// block event handling.
int CQXProfileManager::PM_Disconnect(const QXRemoteService& service)
{
    const _BtProfileType type = RemoteServiceClassToProfileType(service.serviceClass);
    std::unique_lock<qxroles::RankedMutex> state(stateLock_);
    if (type == ProfA2dpSrc) {
        // the remote control of the same device goes first, and only that device's
        Instance target;
        uint32_t targetId = 0;
        if (OnePeerOf(ProfAvrcpTarget, service.address, target, targetId))
            PMGR_ServiceDisconnect(targetId);
    }
    if (service.serviceClass == 0x110E) {
        qxroles::LaterRoles* roles = qxroles::Roles();
        const BtStatus status = roles ? roles->AvrcpDisconnect(service.address) : BtStatus(BT_STATUS_FAILED);
        return status == BT_STATUS_SUCCESS || status == BT_STATUS_PENDING ? 1 : 0;
    }
    // For these types the label is ignored and the device's address is enough to find the
    // instance.
    const bool anyName = (type >= 4 && type <= 6) || (type >= 8 && type <= 10) || type == 22;
    Instance instance;
    uint32_t disconnectId = 0;
    // a peer of a server with several (a PAN peer of the group network or the access point, a
    // controller of the remote control target): that connection only
    std::vector<_BtProfileType> servers;
    if (service.serviceClass == 0x1115)
        servers = {ProfGroupNetwork, ProfNetworkAccessPoint};
    else if (type == ProfAvrcpTarget)
        servers = {ProfAvrcpTarget};
    bool onePeer = false;
    bool listingRead = true;
    // Stops at the first server that lists the device, so that a later one cannot overwrite the id
    // already found.
    for (_BtProfileType serverType : servers)
        if (!onePeer)
            onePeer = OnePeerOf(serverType, service.address, instance, disconnectId, &listingRead);
    if (!onePeer && type == ProfAvrcpTarget) {
        Instance target = ServerInstance(ProfAvrcpTarget);
        if (listingRead || !target) {
            // not among the target's controllers: the others' connections stay
            qxroles::RoleLog("%s the remote control target serves no such device \n", "CQXProfileManager::PM_Disconnect");
            return 0;
        }
        // Disconnecting the whole service would cut off every controller, so it is done only when
        // the manager's own peer table names nobody else. A table without an entry passes this
        // test too.
        if (!OnlyPeerCounted(target->serviceId, service.address)) {
            // the controllers cannot be listed and another is counted: its connection stays
            state.unlock();
            qxroles::LaterRoles* roles = qxroles::Roles();
            qxroles::ShowHintBox(roles ? roles->GetRegisteredClientWindow() : 0, 0,
                                 L"The AV remote control could not be disconnected: the connections of the remote "
                                 L"control target cannot be read.");
            return 0;
        }
        // the controllers cannot be listed and this one is the only one counted: the whole service
        instance = target;
        disconnectId = target->serviceId;
        target->state = PROFILESTATE_DISCONNECT;
    }
    if (!instance) {
        instance = GetServiceInstance(service.address, type, anyName ? std::wstring() : service.label);
        // the PAN user server serves one peer: it is this device's only while connected to it
        if (!instance && type == ProfPanUser && PM_ServerPeerMatches(service.serviceClass, service.address))
            instance = ServerInstance(ProfPanUser);
        if (!instance) {
            qxroles::RoleLog("%s No Service ID For this device service %s \n", "CQXProfileManager::PM_Disconnect",
                             text::WideToUtf8(service.label).c_str());
            return 0;
        }
        disconnectId = instance->serviceId;
        // Set before the call, so that the disconnect event, which can come later, is reported as
        // the end of a connection.
        instance->state = PROFILESTATE_DISCONNECT;
    }
    const BtStatus status = PMGR_ServiceDisconnect(disconnectId);
    qxroles::RoleLog("PMGR_ServiceDisconnect (Call Status %s) \n", qxroles::StatusName(status).c_str());
    // Success means the work is finished, so the peers and the state are settled here. For a
    // pending answer the disconnect event does the same later.
    if (status == BT_STATUS_SUCCESS) {
        // done at once: only the peers the disconnect named are gone
        bool othersLeft = false;
        if (onePeer)
            othersLeft = DropPeer(instance->serviceId, service.address);
        else
            ForgetPeers(instance->serviceId);
        instance->state = othersLeft ? PROFILESTATE_CONNECTED : PROFILESTATE_ENABLED;
        return 1;
    }
    return status == BT_STATUS_PENDING ? 1 : 0;
}

// The stack knows only a plain function, so the manager registered in PM_Initialize comes back as
// the context pointer.
void CQXProfileManager::PMClientCallback(uint32_t id, const PmgrEvent* event, void* manager)
{
    if (!manager || !event) {
        qxroles::RoleLog("%s EXIT (No Context)\n", "CQXProfileManager::PMClientCallback");
        return;
    }
    static_cast<CQXProfileManager*>(manager)->HandleEvent(id, *event);
}

// What the SCO roles and the hands-free unit hear of an enabled or disabled instance; runs
// before the state lock is taken, so that those roles may call the manager back.
void CQXProfileManager::TellOtherRoles(const BtServiceInstance& instance, bool enabled)
{
    const _BtProfileType type = instance.Type();
    if (type == ProfScoHF || type == ProfScoAG) {
        // The callback is loaded once, so the pointer tested is the pointer called, even if
        // SetScoCallback replaces it at the same moment.
        if (ScoCallback callback = (type == ProfScoHF ? scoHfCallback_ : scoAgCallback_).load())
            callback(enabled ? 1 : 0);
    } else if (enabled && (type == ProfA2dpSrc || type == ProfA2dpSnk)) {
        qxroles::LaterRoles* roles = qxroles::Roles();
        // When a stereo service becomes enabled while the hands-free unit holds the audio, the
        // unit is made to let go and take it up again, in that order.
        if (roles && roles->HandsFreeHoldsAudioCom()) {
            roles->HandsFreeAudioDisconnected();
            roles->HandsFreeAudioConnected();
        }
    }
}

// Turns a stack event into a state change and messages to the owner. What happens depends on the
// state set by the earlier call, so each call has to record its state before its event is handled;
// the shared state lock sees to that.
void CQXProfileManager::HandleEvent(uint32_t id, const PmgrEvent& event)
{
    const uint8_t code = event.u8(PmgrEvent::kCode);
    const uint16_t status = event.u16(PmgrEvent::kStatus);
    qxroles::RoleLog("%s(Event(%u), Status(%s)) \n", "CQXProfileManager::PMClientCallback", unsigned(code),
                     qxroles::StatusName(status).c_str());
    Instance instance = GetServiceInstance(id);
    if (instance && (code == PMGREVENT_PROFILE_ENABLED || code == PMGREVENT_PROFILE_DISABLED))
        TellOtherRoles(*instance, code == PMGREVENT_PROFILE_ENABLED);
    // state changes wait for a call in flight; the status event only sends, and holds nothing
    std::unique_lock<qxroles::RankedMutex> state(stateLock_, std::defer_lock);
    if (code >= PMGREVENT_PROFILE_ENABLED && code <= PMGREVENT_PROFILE_DISCONNECT)
        state.lock();
    switch (code) {
    case PMGREVENT_PROFILE_ENABLED:
        if (!instance)
            break;
        if (instance->Type() == ProfScoHF || instance->Type() == ProfScoAG)
            qxroles::PostToOwner(owner_, regmsg::Id::WM_PM_PROFILE_CREATED, instance->Type(), nullptr);
        if (instance->state == PROFILESTATE_ENABLING) {
            instance->state = PROFILESTATE_ENABLED;
            static const _BtProfileType announcing[] = {1, 4, 5, 6, 9, 10, 12, 13, 14, 15, 22};
            if (std::count(std::begin(announcing), std::end(announcing), instance->Type()))
                Post(owner_, regmsg::Id::WM_PM_PROFILE_ENABLED, (uintptr_t(instance->Type()) << 16) | status, id);
        } else if (instance->state == PROFILESTATE_ENABLING_TO_CONNECT) {
            BtStatus sent = BT_STATUS_SUCCESS;
            // Carries out the connect that was put off until the service was enabled, using the
            // peer class ConnectEnabling saved. A refusal is only logged, since nobody is waiting
            // for the result.
            if (!ConnectInstance(instance, instance->config.u16(_BtServiceConfig::kPeerClass), &sent))
                qxroles::RoleLog("%s Failed Event(%s) \n", "CQXProfileManager::PMClientCallback",
                                 qxroles::StatusName(sent).c_str());
        } else if (instance->state != PROFILESTATE_ENABLED) {
            qxroles::RoleLog("ENABLED - STATE Unhandled(%u)\n", unsigned(instance->state));
        }
        Post(owner_, regmsg::Id::WM_PM_PROFILE_ENABLED, 0, id);
        break;
    case PMGREVENT_PROFILE_DISABLED:
        if (!instance)
            break;
        if (instance->Type() == ProfHidHost && TakeAwaitedHid(id))
            Post(owner_, regmsg::Id::WM_PM_PROFILE_HID_DISABLED, 0, id);
        // A disabled event that arrives while an enable is under way leads to a new disable
        // request, and the wParam of 1 tells the owner of this case.
        if (instance->state == PROFILESTATE_ENABLING || instance->state == PROFILESTATE_ENABLING_TO_CONNECT) {
            DisableService(id);
            Post(owner_, regmsg::Id::WM_PM_PROFILE_DISABLED, 1, id);
        } else {
            instance->state = PROFILESTATE_DISABLED;
            Post(owner_, regmsg::Id::WM_PM_PROFILE_DISABLED, 0, id);
        }
        break;
    case PMGREVENT_PROFILE_CONNECT_CNF: {
        std::lock_guard<std::mutex> gate(gateLock_);
        if (!instance)
            break;
        // The SCO servers record a flag and nothing more: no peers, no state and no message to the
        // owner.
        if (instance->Type() == ProfScoAG || instance->Type() == ProfScoHF) {
            (instance->Type() == ProfScoAG ? scoAgConnected_ : scoHfConnected_) = 1;
            break;
        }
        WriteBackConnection(instance, event);
        _BD_ADDR peer;
        std::memcpy(peer.addr, event.at(PmgrEvent::kAddress), 6);
        // A connection the remote device opened reports its own status instead of success, and its
        // peer has to be counted as well.
        if (status == BT_STATUS_SUCCESS || status == kRemoteOpened)
            AddPeer(id, peer);
        instance->state = PROFILESTATE_CONNECTED;
        if (instance->Type() == ProfA2dpSnk) {
            // The removed message is posted ahead of the arrival one; a disconnect of the sink
            // posts the removed message alone.
            qxroles::PostToOwner(owner_, regmsg::Id::QXWM_APP_CAPTURE_REMOVED, 0, nullptr);
            qxroles::PostToOwner(owner_, regmsg::Id::QXWM_APP_CAPTURE_ARRIVAL, 0, nullptr);
        }
        PostConnectionEvent(regmsg::Id::WM_PM_PROFILE_CONNECTED, status, id, &event);
        break;
    }
    case PMGREVENT_PROFILE_DISCONNECT: {
        std::lock_guard<std::mutex> gate(gateLock_);
        if (!instance)
            break;
        if (instance->Type() == ProfScoAG || instance->Type() == ProfScoHF) {
            (instance->Type() == ProfScoAG ? scoAgConnected_ : scoHfConnected_) = 0;
            break;
        }
        if (instance->Type() == ProfA2dpSnk)
            qxroles::PostToOwner(owner_, regmsg::Id::QXWM_APP_CAPTURE_REMOVED, 0, nullptr);
        uint32_t flag = 0;
        // The flag must be worked out before the state is rewritten. A status of 0 is reported as
        // 131072 after a failed attempt and as 65536 after a real connection. In other states,
        // such as enabled after a disconnect that was done at once, the flag stays 0 and no
        // message is posted.
        if (instance->state == PROFILESTATE_CONNECTING)
            flag = kConnectingFlag;
        else if (instance->state == PROFILESTATE_CONNECTED || instance->state == PROFILESTATE_DISCONNECT)
            flag = kConnectedFlag;
        _BD_ADDR peer;
        std::memcpy(peer.addr, event.at(PmgrEvent::kAddress), 6);
        // a server with several peers stays connected while any other is left
        const bool othersLeft = DropPeer(id, peer);
        if (flag) {
            instance->state = othersLeft ? PROFILESTATE_CONNECTED : PROFILESTATE_ENABLED;
            PostConnectionEvent(regmsg::Id::WM_PM_PROFILE_DISCONNECTED, status + flag, id, &event);
        }
        break;
    }
    case PMGREVENT_PROFILE_STATUS: {
        const uint8_t* body = event.at(PmgrEvent::kBody);
        if (instance && instance->Type() == ProfA2dpSnk) {
            // the stream-start indication: stream word A 0 and B 1
            const uint32_t a = bytes::ReadLE32(body + BtServiceStatus::kStreamA);
            const uint32_t b = bytes::ReadLE32(body + BtServiceStatus::kStreamB);
            if (a == 0 && b == 1) {
                qxroles::PostToOwner(owner_, regmsg::Id::QXWM_APP_CAPTURE_STARTIND, 0, nullptr);
                break;
            }
        }
        // Sent and not posted, because the body belongs to the event and is passed without a copy.
        // The call returns once the window has handled it, and the receiver must copy what it
        // wants to keep.
        qxroles::SendToOwner(owner_, regmsg::Id::WM_PM_PROFILE_STATUS, id, body, PmgrEvent::size() - PmgrEvent::kBody);
        break;
    }
    case PMGREVENT_PRINT_DATA:
        if (event.u32(PmgrEvent::kBody) == 0)
            qxroles::PrintHcrpServerData();
        break;
    case PMGREVENT_PLAYER_EVENT:
        qxroles::RelayPlayerEvent(event.at(PmgrEvent::kBody));
        break;
    default:
        qxroles::RoleLog("%s Event Not Handled (%d) \n", "CQXProfileManager::PMClientCallback", int(code));
        break;
    }
}

void CQXProfileManager::PostConnectionEvent(regmsg::Id message, uintptr_t wParam, uint32_t serviceId,
                                            const PmgrEvent* event)
{
    // without a window the note would never be claimed
    if (!owner_)
        return;
    // Starts with a zero address and class, which remain when there is no event to read them from.
    ProfileEventNote note{serviceId, {}, 0};
    if (event) {
        std::memcpy(note.peer.addr, event->at(PmgrEvent::kAddress), 6);
        note.peerClass = event->u16(PmgrEvent::kPeerClass);
    }
    // The note passes to the payload table, and the receiver gets its key in lParam and must claim
    // it there.
    qxroles::PostToOwner(owner_, message, wParam, std::make_unique<qxroles::Posted<ProfileEventNote>>(note));
}

// Replaces the whole peer list of the service with the connections in the status; a cleared status
// gives an empty list.
void CQXProfileManager::SeedPeers(uint32_t serviceId, const BtServiceStatus& status)
{
    std::vector<_BD_ADDR> peers;
    const unsigned n = std::min<unsigned>(status.u8(BtServiceStatus::kConnections), BtServiceStatus::kMaxConnections);
    for (unsigned i = 0; i < n; ++i) {
        _BD_ADDR peer;
        std::memcpy(peer.addr,
                    status.at(BtServiceStatus::kConnectionList + i * BtServiceStatus::kConnectionSize +
                              BtServiceStatus::kConnectionAddress),
                    6);
        peers.push_back(peer);
    }
    std::lock_guard<std::mutex> guard(peersLock_);
    peers_[serviceId] = std::move(peers);
}

void CQXProfileManager::AddPeer(uint32_t serviceId, const _BD_ADDR& peer)
{
    std::lock_guard<std::mutex> guard(peersLock_);
    std::vector<_BD_ADDR>& peers = peers_[serviceId];
    const bool known = std::any_of(peers.begin(), peers.end(),
                                   [&](const _BD_ADDR& p) { return std::memcmp(p.addr, peer.addr, 6) == 0; });
    // A peer is listed once even if its connect is reported again, so that a single disconnect
    // removes it.
    if (!known)
        peers.push_back(peer);
}

bool CQXProfileManager::DropPeer(uint32_t serviceId, const _BD_ADDR& peer)
{
    // Looked up before peersLock_ is taken, so that the list lock is not acquired inside it.
    const Instance instance = GetServiceInstance(serviceId);
    std::lock_guard<std::mutex> guard(peersLock_);
    auto found = peers_.find(serviceId);
    if (found == peers_.end())
        return false;
    std::vector<_BD_ADDR>& peers = found->second;
    peers.erase(std::remove_if(peers.begin(), peers.end(),
                               [&](const _BD_ADDR& p) { return std::memcmp(p.addr, peer.addr, 6) == 0; }),
                peers.end());
    // True only for a type that serves several peers and still has one. For any other type the end
    // of one connection ends the service's connection, whatever addresses the table still holds.
    return instance && ServesSeveralPeers(instance->Type()) && !peers.empty();
}

bool CQXProfileManager::OnlyPeerCounted(uint32_t serviceId, const _BD_ADDR& peer)
{
    std::lock_guard<std::mutex> guard(peersLock_);
    auto found = peers_.find(serviceId);
    // An empty or absent list also gives true: no other peer is known, and PM_Disconnect may then
    // end the whole service.
    return found == peers_.end() ||
           std::all_of(found->second.begin(), found->second.end(),
                       [&](const _BD_ADDR& p) { return std::memcmp(p.addr, peer.addr, 6) == 0; });
}

void CQXProfileManager::ForgetPeers(uint32_t serviceId)
{
    std::lock_guard<std::mutex> guard(peersLock_);
    peers_.erase(serviceId);
}

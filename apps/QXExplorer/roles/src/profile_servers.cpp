/*
 * Brings up the local Bluetooth profile servers in the settings' row table and tells the main
 * window which service classes are on or off. PM_InitializeServers walks the whole table and
 * EnableServerRow handles one row. Both skip rows that are not offered, look for an existing
 * service by type and display name, and call CreateProfileServer when there is none. That lookup
 * and the creation share one hold of serverLock_, so two callers cannot both find a server missing
 * and create it twice. SetProfileServerSettings must come first: without settings both entry
 * points do nothing.
 */
#include "roles/profile_manager.h"

#include "roles/role_log.h"
#include "text_convert.h"

#include <cstring>

namespace qxroles {
namespace {
ProfileServerSettings* serverSettings = nullptr;
LaterRoles* laterRoles = nullptr;
}
LaterRoles* Roles() { return laterRoles; }
void SetLaterRoles(LaterRoles* roles) { laterRoles = roles; }
ProfileServerSettings* ServerSettings() { return serverSettings; }
void SetProfileServerSettings(ProfileServerSettings* settings) { serverSettings = settings; }
} // namespace qxroles

namespace {

// A type with no case here counts as not offered, so its row is skipped even when it lies within 1
// to 22. Type 12 needs just one of its two classes.
bool Offered(qxroles::ProfileServerSettings& env, _BtProfileType type)
{
    switch (type) {
    case 1: return env.OffersClass(0x1101);
    case 4: return env.OffersClass(0x110A);
    case 5: return env.OffersClass(0x110B);
    case 6: return env.OffersClass(0x110C);
    case 8: return env.OffersClass(0x1115);
    case 9: return env.OffersClass(0x1117);
    case 10: return env.OffersClass(0x1116);
    case 12: return env.OffersClass(0x111F) || env.OffersClass(0x1112);
    case 13: return env.OffersClass(0x111E);
    case 14: return env.OffersClass(0x1126);
    case 15: return env.OffersClass(0x1111);
    case 22: return env.OffersClass(0x110E);
    default: return false;
    }
}

// The classes a server of the type is reported under.
std::vector<uint16_t> ReportedClasses(_BtProfileType type, bool bringUp)
{
    // bringUp is false for a server that was just created and true for one that already existed.
    // It matters only for types 12 and 13.
    switch (type) {
    case 1: return {0x1101};
    case 4: return {0x110A};
    case 5: return {0x110B};
    case 6: case 14: case 15: case 22: return {uint16_t(ProfileTypeToServiceClass(type, true))};
    // These three types are reported as one group: a server of type 8 posts 0x1115, 0x1116 and
    // 0x1117, although Offered tested 0x1115 alone.
    case 8: case 9: case 10: return {0x1115, 0x1116, 0x1117};
    case 12: if (bringUp) return {0x111F, 0x1112}; break;
    case 13: if (bringUp) return {0x111E}; break;
    default: break;
    }
    // Types 12 and 13 also get here when bringUp is false. The empty list makes Report post
    // nothing for them.
    qxroles::RoleLog("Unknown profile %d is connected!\n", int(type));
    return {};
}

// Posts one message per class, with the class as the value, so an empty list is silent.
void Report(qxroles::ProfileServerSettings& env, bool enabled, const std::vector<uint16_t>& classes)
{
    for (uint16_t c : classes)
        qxroles::PostValueToOwner(
            env.MainWindow(), enabled ? regmsg::Id::WM_PM_SERVICE_ENABLED : regmsg::Id::WM_PM_SERVICE_DISABLED, 0, c);
}

// A group-network or network-access-point server whose switch is off.
bool SwitchedOff(qxroles::ProfileServerSettings& env, _BtProfileType type)
{
    return (type == ProfGroupNetwork && !env.GroupNetworkSwitch()) ||
           (type == ProfNetworkAccessPoint && !env.NetworkAccessPointSwitch());
}

} // namespace

bool CQXProfileManager::PM_GetRemoteServiceName(uint32_t id, std::wstring& text)
{
    _BtServiceConfig config;
    config.clear();
    // On failure the caller's text is left as it was.
    if (PMGR_GetConfiguration(id, &config) != BT_STATUS_SUCCESS)
        return false;
    // The length is bounded by the field size, so a name that fills the field without a
    // terminating zero is not read past its end.
    const char* raw = reinterpret_cast<const char*>(config.at(_BtServiceConfig::kServiceName));
    text = text::Utf8ToWide(std::string_view(raw, strnlen(raw, _BtServiceConfig::kServiceNameSize)));
    // the display-name map is the server table's English names and string ids
    if (qxroles::ProfileServerSettings* env = qxroles::ServerSettings())
        for (const qxroles::ProfileServerRow& row : env->ServerRows())
            if (row.name == text) {
                // A stored name that equals a row's English name is replaced by the localised
                // string. This is why IsServiceAvailable must be given the LoadText result and not
                // row.name. Names that match no row stay as stored.
                text = env->LoadText(row.nameId);
                break;
            }
    return true;
}

uint32_t CQXProfileManager::IsServiceAvailable(_BtProfileType type, const std::wstring& displayName)
{
    // Both callers in this file already hold serverLock_, so the order is serverLock_ first, then
    // addLock_. Taking them the other way round could deadlock, and RankedMutex would not notice,
    // because serverLock_ is a plain mutex.
    std::lock_guard<qxroles::RankedMutex> add(addLock_);
    for (const Instance& i : Snapshot()) {
        std::wstring name;
        // Type alone is not enough, since several rows may share one type under different names.
        // The first match wins, and a service whose name cannot be read is passed over.
        if (i->Type() == type && PM_GetRemoteServiceName(i->serviceId, name) && name == displayName)
            return i->serviceId;
    }
    return kNoId;
}

// Runs with serverLock_ held by the caller and uses the settings without a null check, which both
// callers have made. The result is 1 on failure as well, so it does not tell whether a server now
// exists.
int CQXProfileManager::CreateProfileServer(const qxroles::ProfileServerRow& row)
{
    qxroles::ProfileServerSettings& env = *qxroles::ServerSettings();
    if (row.type == ProfNoService) {
        qxroles::RoleLog("%s (Invalid Service Requested %d)  \n", "CQXProfileManager::CreateProfileServer", int(row.type));
        return 1;
    }
    uint32_t id = kNoId;
    BtStatus status = PMGR_ServiceCreate(&id, row.type, 1);
    if (status != BT_STATUS_SUCCESS) {
        qxroles::RoleLog("PMGR_ServiceCreate Exit (Call Status %s) \n", qxroles::StatusName(status).c_str());
        return 1;
    }
    _BtServiceConfig config;
    config.clear();
    config.setU32(_BtServiceConfig::kType, row.type);
    std::string name = text::WideToUtf8(row.name);
    // Cut to one byte less than the field, so that the copy never reaches the field's last byte.
    name.resize(std::min<size_t>(name.size(), _BtServiceConfig::kServiceNameSize - 1));
    std::memcpy(config.at(_BtServiceConfig::kServiceName), name.data(), name.size());
    if (PMGR_SetConfiguration(id, &config) != BT_STATUS_SUCCESS)
        return 1;
    // The instance must exist before the enable step below, which records the new state in it.
    Instance instance = AddServiceInstance(id, PROFILESTATE_DISABLED);
    if (!instance)
        return 1;
    if (SwitchedOff(env, row.type)) {
        // created, and kept disabled while its switch is off
        Report(env, false, {uint16_t(ProfileTypeToServiceClass(row.type, true))});
        return 1;
    }
    // An HCRP server that is not ready stays created but disabled, and nothing is reported for it.
    if (row.type != ProfHcrpServer || env.HcrpReady()) {
        {
            // Held across the enable call and the state change, so no other holder of stateLock_
            // can see the service enabled while the instance still says disabled. A pending enable
            // is recorded as ENABLING, and any other failure leaves DISABLED.
            std::lock_guard<qxroles::RankedMutex> state(stateLock_);
            status = PMGR_ServiceEnable(id);
            if (status == BT_STATUS_SUCCESS)
                instance->state = PROFILESTATE_ENABLED;
            else if (status == BT_STATUS_PENDING)
                instance->state = PROFILESTATE_ENABLING;
        }
        Report(env, true, ReportedClasses(row.type, false));
    }
    return 1;
}

// Takes each row through a chain of filters; the first that applies settles the row and moves on
// to the next. The result is 1 in every case, also without settings.
int CQXProfileManager::PM_InitializeServers()
{
    qxroles::ProfileServerSettings* envPointer = qxroles::ServerSettings();
    if (!envPointer)
        return 1;
    qxroles::ProfileServerSettings& env = *envPointer;
    for (const qxroles::ProfileServerRow& row : env.ServerRows()) {
        if (row.type < 1 || row.type > 22 || !Offered(env, row.type)) {
            qxroles::RoleLog("[service] filter #0 [server not supported\n");
            continue;
        }
        uint32_t id;
        {
            // The lock covers only lookup and creation. It is released before the existing service
            // is enabled or disabled further down.
            std::lock_guard<std::mutex> server(serverLock_);
            const std::wstring display = env.LoadText(row.nameId);
            id = IsServiceAvailable(row.type, display);
            qxroles::RoleLog("%s Profile Server %s \n", "CQXProfileManager::PM_InitializeServers",
                             text::WideToUtf8(display).c_str());
            if (id == kNoId) {
                qxroles::RoleLog("[service] filter #1 invalid handle\n");
                CreateProfileServer(row);
                if (row.type == ProfScoAG || row.type == ProfScoHF || row.type == ProfAvrcpControl)
                    qxroles::PostToOwner(owner_, regmsg::Id::WM_PM_PROFILE_CREATED, row.type, nullptr);
                // A new server has already been enabled and reported by CreateProfileServer, so
                // the steps for existing servers are skipped.
                continue;
            }
        }
        Instance instance = GetServiceInstance(id);
        if (!instance) {
            qxroles::RoleLog("[service] filter #2 invalid instance\n");
            continue;
        }
        const uint16_t cls = uint16_t(ProfileTypeToServiceClass(row.type, true));
        _BtServiceConfig config;
        config.clear();
        const bool readable = PMGR_GetConfiguration(id, &config) == BT_STATUS_SUCCESS;
        // An unreadable configuration counts as not enabled here; readable is kept apart so that
        // the later steps can tell the two cases.
        const bool configuredEnabled = readable && config.u32(_BtServiceConfig::kEnabled) != 0;
        if (SwitchedOff(env, row.type)) {
            qxroles::RoleLog(row.type == ProfGroupNetwork ? "[service] filter #4 GN %d already enabled\n"
                                                          : "[service] filter #5 %d NAP already enabled\n",
                             int(id));
            // the server is reported disabled: keep it so
            if (configuredEnabled)
                DisableService(id);
            Report(env, false, {cls});
            continue;
        }
        // The HCRP server needs both its setting and readiness. Unlike the switch case above, it
        // is disabled without looking at its configuration.
        if (row.type == ProfHcrpServer && (env.HcrpServerSetting() == 0 || !env.HcrpReady())) {
            DisableService(id);
            Report(env, false, {cls});
            continue;
        }
        const bool restorable = row.type == ProfSppServer || row.type == ProfFaxServer || row.type == ProfScoAG ||
                                row.type == ProfScoHF;
        // For these four types a configuration that says disabled is not final: the server is
        // enabled again if IsProfileDisabled holds for it, and is otherwise reported as disabled.
        if (restorable && readable && !configuredEnabled) {
            const bool wasDisabledHere = IsProfileDisabled(id);
            if (wasDisabledHere)
                EnableService(id, false);
            Report(env, wasDisabledHere, {cls});
            continue;
        }
        qxroles::RoleLog("[service] we got it %d !\n", int(id));
        // With no readable configuration there is no state to report, so the window is told
        // nothing.
        if (!readable)
            continue;
        if (configuredEnabled)
            EnableService(id, false);
        // For example, an existing type 12 server configured as enabled is passed to EnableService
        // and then posts WM_PM_SERVICE_ENABLED twice, for 0x111F and 0x1112.
        Report(env, configuredEnabled, ReportedClasses(row.type, true));
    }
    qxroles::RoleLog("%s EXIT \n", "CQXProfileManager::PM_InitializeServers");
    return 1;
}

// Follows the same path as PM_InitializeServers for one row, but posts no enabled or disabled
// message for a server that already exists.
void CQXProfileManager::EnableServerRow(const qxroles::ProfileServerRow& row)
{
    qxroles::ProfileServerSettings* envPointer = qxroles::ServerSettings();
    if (!envPointer || row.type < 1 || row.type > 22 || !Offered(*envPointer, row.type))
        return;
    qxroles::ProfileServerSettings& env = *envPointer;
    uint32_t id;
    {
        std::lock_guard<std::mutex> server(serverLock_);
        id = IsServiceAvailable(row.type, env.LoadText(row.nameId));
        if (id == kNoId) {
            CreateProfileServer(row);
            if (row.type == ProfScoAG || row.type == ProfScoHF || row.type == ProfAvrcpControl)
                qxroles::PostToOwner(owner_, regmsg::Id::WM_PM_PROFILE_CREATED, row.type, nullptr);
            return;
        }
    }
    if (!GetServiceInstance(id) || SwitchedOff(env, row.type))
        return;
    if (row.type == ProfHcrpServer) {
        if (env.HcrpServerSetting() == 0 || !env.HcrpReady())
            DisableService(id);
        return;
    }
    _BtServiceConfig config;
    config.clear();
    if (PMGR_GetConfiguration(id, &config) != BT_STATUS_SUCCESS)
        return;
    const bool configuredEnabled = config.u32(_BtServiceConfig::kEnabled) != 0;
    const bool restorable = row.type == ProfSppServer || row.type == ProfFaxServer || row.type == ProfScoAG ||
                            row.type == ProfScoHF;
    // A restorable server configured as disabled comes back only if IsProfileDisabled holds for
    // it.
    if (restorable && !configuredEnabled) {
        if (IsProfileDisabled(id))
            EnableService(id, false);
        return;
    }
    if (configuredEnabled)
        EnableService(id, false);
}

void CQXProfileManager::PM_ReleaseMonitor()
{
    // Cleared before the monitor is unregistered, so messages sent through owner_ from here on no
    // longer go to the old window.
    owner_ = 0;
    const BtStatus status = PMGR_UnregisterMonitor();
    qxroles::RoleLog("PMGR_UnregisterMonitor (Call Status %s) \n", qxroles::StatusName(status).c_str());
}

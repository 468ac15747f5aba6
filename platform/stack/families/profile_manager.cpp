#include "stack_sim/profile_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace stacksim {

namespace {
enum : uint32_t { ID_CHOSEN_BY_STACK = 0xFFFFFFFFu };

uint16_t ServiceClassOf(_BtProfileType type)
{
    switch (type) {
    case ProfSppServer: case ProfSppClient: return 0x1101;
    case ProfDunClient: return 0x1103;
    case ProfA2dpSrc: return 0x110B;
    case ProfA2dpSnk: return 0x110A;
    case ProfAvrcpTarget: return 0x110E;
    case ProfAvrcpControl: return 0x110C;
    case ProfPanUser: return 0x1115;
    case ProfGroupNetwork: return 0x1117;
    case ProfNetworkAccessPoint: return 0x1116;
    case ProfScoAG: return 0x111E;
    case ProfScoHF: return 0x111F;
    case ProfHcrpClient: case ProfHcrpServer: return 0x1126;
    default: return 0;
    }
}
} // namespace

BtCoreEventRecord PmgrEventRecord(uint32_t serviceId, uint32_t callback, uint32_t context, uint8_t code,
                                  BtStatus status, const uint8_t* body, size_t bodySize)
{
    BtCoreEventRecord r;
    r.clear();
    r.setU8(BtCoreEventRecord::kClass, BTEVCLASS_PMGR);
    r.setU32(PMEV_SERVICE_ID, serviceId);
    r.setU32(PMEV_CALLBACK, callback);
    r.setU32(PMEV_CONTEXT, context);
    r.setU8(PMEV_EVENT + PmgrEvent::kCode, code);
    r.setU16(PMEV_EVENT + PmgrEvent::kStatus, status);
    if (body)
        std::memcpy(r.at(PMEV_EVENT + PmgrEvent::kBody), body, std::min<size_t>(bodySize, 816));
    return r;
}

// The local class a scenario's "connects-to" names a server by; 0 for a client type.
static uint16_t LocalServerClass(_BtProfileType type)
{
    switch (type) {
    case ProfA2dpSrc: return 0x110A;
    case ProfA2dpSnk: return 0x110B;
    case ProfAvrcpTarget: return 0x110C;
    case ProfAvrcpControl: return 0x110E;
    case ProfSppServer: return 0x1101;
    case ProfPanUser: return 0x1115;
    case ProfNetworkAccessPoint: return 0x1116;
    case ProfGroupNetwork: return 0x1117;
    case ProfHidHost: return 0x1124;
    case ProfFaxServer: return 0x1111;
    case ProfHcrpServer: return 0x1126;
    default: return 0;
    }
}

void ProfileManager::OpenConnectionsTo(StackWorld& world, uint32_t serviceId)
{
    Instance* instance = Find(serviceId);
    const uint16_t local = instance ? LocalServerClass(instance->type) : 0;
    if (!local)
        return;
    for (DeviceState& device : world.devices) {
        if (device.info.connectsTo != local || device.openedConnection)
            continue;
        device.openedConnection = true;
        const uint16_t peer = instance->type == ProfHidHost ? 0x1124 : ServiceClassOf(instance->type);
        RemoteConnects(world, serviceId, device.info.address, peer, BtStatus(27));
    }
}

bool ProfileManager::IsAudio(_BtProfileType type)
{
    return type == ProfA2dpSrc || type == ProfA2dpSnk || type == ProfScoAG || type == ProfScoHF;
}

bool ProfileManager::IsPan(_BtProfileType type)
{
    return type == ProfPanUser || type == ProfGroupNetwork || type == ProfNetworkAccessPoint;
}

ProfileManager::Instance* ProfileManager::Find(uint32_t serviceId)
{
    auto found = instances_.find(serviceId);
    return found == instances_.end() ? nullptr : &found->second;
}

void ProfileManager::ToMonitors(StackWorld& world, uint32_t serviceId, uint8_t code, BtStatus status,
                                const uint8_t* body, size_t size)
{
    for (const auto& [opener, monitor] : monitors_)
        world.Send(opener, PmgrEventRecord(serviceId, monitor.callback, monitor.context, code, status, body, size));
}

void ProfileManager::Raise(StackWorld& world, uint32_t serviceId, uint8_t code, BtStatus status,
                           const uint8_t* body, size_t size)
{
    ToMonitors(world, serviceId, code, status, body, size);
}

void ProfileManager::ConnectionEvent(StackWorld& world, uint32_t serviceId, uint8_t code, const _BD_ADDR& address,
                                     uint16_t serviceClass, BtStatus status)
{
    uint8_t body[PmgrEvent::kPeerClass + 2 - PmgrEvent::kBody] = {};
    std::memcpy(body + (PmgrEvent::kAddress - PmgrEvent::kBody), address.addr, 6);
    bytes::WriteLE16(body + (PmgrEvent::kPeerClass - PmgrEvent::kBody), serviceClass);
    ToMonitors(world, serviceId, code, status, body, sizeof body);
}

void ProfileManager::RemoteConnects(StackWorld& world, uint32_t serviceId, const _BD_ADDR& address,
                                    uint16_t serviceClass, BtStatus status)
{
    Instance* instance = Find(serviceId);
    if (!instance)
        return;
    BtServiceStatus& s = instance->status;
    const uint8_t n = s.u8(BtServiceStatus::kConnections);
    if (n < BtServiceStatus::kMaxConnections) {
        uint8_t* entry = s.at(BtServiceStatus::kConnectionList + BtServiceStatus::kConnectionSize * n);
        std::memcpy(entry + BtServiceStatus::kConnectionAddress, address.addr, 6);
        bytes::WriteLE16(entry + BtServiceStatus::kConnectionClass, serviceClass);
        s.setU8(BtServiceStatus::kConnections, uint8_t(n + 1));
    }
    instance->lastConnect = address;
    instance->connectedOnce = true;
    ConnectionEvent(world, serviceId, PMGREVENT_PROFILE_CONNECT_CNF, address, serviceClass, status);
}

void ProfileManager::RemoteDisconnects(StackWorld& world, uint32_t serviceId, const _BD_ADDR& address)
{
    Instance* instance = Find(serviceId);
    if (!instance)
        return;
    BtServiceStatus& s = instance->status;
    const uint8_t n = s.u8(BtServiceStatus::kConnections);
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t* entry = s.at(BtServiceStatus::kConnectionList + BtServiceStatus::kConnectionSize * i);
        if (std::memcmp(entry + BtServiceStatus::kConnectionAddress, address.addr, 6))
            continue;
        const uint16_t serviceClass = bytes::ReadLE16(entry + BtServiceStatus::kConnectionClass);
        std::memmove(entry, entry + BtServiceStatus::kConnectionSize, BtServiceStatus::kConnectionSize * (n - 1 - i));
        std::memset(s.at(BtServiceStatus::kConnectionList + BtServiceStatus::kConnectionSize * (n - 1)), 0,
                    BtServiceStatus::kConnectionSize);
        s.setU8(BtServiceStatus::kConnections, uint8_t(n - 1));
        ConnectionEvent(world, serviceId, PMGREVENT_PROFILE_DISCONNECT, address, serviceClass);
        return;
    }
}

void ProfileManager::SetStreamWords(StackWorld& world, uint32_t serviceId, uint32_t a, uint32_t b)
{
    Instance* instance = Find(serviceId);
    if (!instance || !IsAudio(instance->type))
        return;
    instance->status.setU32(BtServiceStatus::kStreamA, a);
    instance->status.setU32(BtServiceStatus::kStreamB, b);
    ToMonitors(world, serviceId, PMGREVENT_PROFILE_STATUS, BT_STATUS_SUCCESS, instance->status.raw,
               sizeof instance->status.raw);
}

void ProfileManager::AddPanPeer(uint32_t serviceId, const _BD_ADDR& address, const uint8_t ipv4[4],
                                const uint8_t ipv6[16])
{
    Instance* instance = Find(serviceId);
    if (!instance || !IsPan(instance->type))
        return;
    BtServiceStatus& s = instance->status;
    const uint8_t n = s.u8(BtServiceStatus::kPanCount);
    if (BtServiceStatus::kPanTable + BtServiceStatus::kPanEntrySize * (n + 1) > sizeof s.raw)
        return;
    uint8_t* entry = s.at(BtServiceStatus::kPanTable + BtServiceStatus::kPanEntrySize * n);
    std::memcpy(entry + BtServiceStatus::kPanAddress, address.addr, 6);
    std::memcpy(entry + BtServiceStatus::kPanIpv4, ipv4, 4);
    std::memcpy(entry + BtServiceStatus::kPanIpv6, ipv6, 16);
    s.setU8(BtServiceStatus::kPanCount, uint8_t(n + 1));
}

void ProfileManager::PrintData(StackWorld& world, uint32_t serviceId, uint32_t word)
{
    uint8_t body[4];
    bytes::WriteLE32(body, word);
    ToMonitors(world, serviceId, PMGREVENT_PRINT_DATA, BT_STATUS_SUCCESS, body, sizeof body);
}

void ProfileManager::PlayerNotice(StackWorld& world, uint32_t serviceId, const uint8_t* data, size_t size)
{
    ToMonitors(world, serviceId, PMGREVENT_PLAYER_EVENT, BT_STATUS_SUCCESS, data, size);
}

void ProfileManager::Answer(Exchange& x)
{
    StackWorld& w = x.world;
    const BtCoreRequest& in = x.request;
    BtCoreRequest& out = x.reply;
    const uint32_t opcode = in.opcode();
    const uint32_t selector = opcode == PMGR_SERVICE_DISCONNECT ? in.u32(PMREQ_ID) >> PMGR_SELECTOR_SHIFT : 0;
    const uint32_t id = opcode == PMGR_SERVICE_DISCONNECT ? in.u32(PMREQ_ID) & 0xFFFFFFu : in.u32(PMREQ_ID);
    Instance* instance = Find(id);
    const bool needsInstance = opcode != PMGR_SERVICE_CREATE && opcode != PMGR_GET_NUM_SERVICES &&
                               opcode != PMGR_GET_SERVICE_BY_INDEX && opcode != PMGR_REGISTER_MONITOR &&
                               opcode != PMGR_UNREGISTER_MONITOR;
    if (needsInstance && !instance) {
        x.setStatus(BT_STATUS_NOT_FOUND);
        return;
    }
    switch (opcode) {
    case PMGR_SERVICE_CREATE: {
        uint32_t newId = id;
        if (newId == ID_CHOSEN_BY_STACK || newId == 0 || instances_.count(newId)) {
            while (instances_.count(nextId_))
                ++nextId_;
            newId = nextId_++;
        }
        Instance& created = instances_[newId];
        created.type = in.u32(PMREQ_TYPE);
        created.detach = in.u32(PMREQ_DETACH);
        created.config.clear();
        created.config.setU32(_BtServiceConfig::kType, created.type);
        created.status.clear();
        // the local resource: the serial port the instance provides, or the audio endpoint
        // that the A2DP or SCO driver names
        std::string resource;
        if (created.type == ProfSppServer || created.type == ProfSppClient || created.type == ProfDunClient ||
            created.type == ProfFaxServer)
            resource = "COM" + std::to_string(4 + newId);
        else if (created.type == ProfA2dpSrc)
            resource = "Bluetooth A2DP Source Device";
        else if (created.type == ProfA2dpSnk)
            resource = "Bluetooth A2DP Sink Device";
        else if (created.type == ProfScoAG)
            resource = "Bluetooth Hands-free Audio";
        else if (created.type == ProfScoHF)
            resource = "Bluetooth Audio Gateway";
        for (size_t i = 0; i < resource.size(); ++i)
            created.status.setU16(BtServiceStatus::kResourceName + 2 * i, uint8_t(resource[i]));
        out.setU32(PMREP_ID, newId);
        break;
    }
    case PMGR_SERVICE_DESTROY:
        instances_.erase(id);
        break;
    case PMGR_SET_CONFIGURATION:
        std::memcpy(instance->config.raw, in.at(PMREQ_CONFIG), sizeof instance->config.raw);
        instance->type = instance->config.u32(_BtServiceConfig::kType);
        break;
    case PMGR_GET_CONFIGURATION:
        std::memcpy(out.at(PMREP_CONFIG), instance->config.raw, sizeof instance->config.raw);
        break;
    case PMGR_SERVICE_ENABLE:
    case PMGR_SERVICE_DISABLE: {
        const bool enable = opcode == PMGR_SERVICE_ENABLE;
        if (instance->enabled == enable)
            break;
        instance->enabled = enable;
        instance->config.setU32(_BtServiceConfig::kEnabled, enable ? 1 : 0);
        x.setStatus(BT_STATUS_PENDING);
        ToMonitors(w, id, enable ? PMGREVENT_PROFILE_ENABLED : PMGREVENT_PROFILE_DISABLED, BT_STATUS_SUCCESS,
                   nullptr, 0);
        if (enable)
            OpenConnectionsTo(w, id);
        break;
    }
    case PMGR_GET_NUM_SERVICES:
        out.setU32(PMREP_COUNT, uint32_t(instances_.size()));
        break;
    case PMGR_GET_SERVICE_BY_INDEX: {
        const uint32_t index = in.u32(PMREQ_INDEX);
        if (index >= instances_.size()) {
            x.setStatus(BT_STATUS_NOT_FOUND);
            break;
        }
        out.setU32(PMREP_ID, std::next(instances_.begin(), index)->first);
        break;
    }
    case PMGR_REGISTER_MONITOR:
        monitors_[x.opener] = {in.u32(PMREQ_CALLBACK), in.u32(PMREQ_CONTEXT)};
        break;
    case PMGR_UNREGISTER_MONITOR:
        monitors_.erase(x.opener);
        break;
    case PMGR_SERVICE_CONNECT: {
        _BD_ADDR address;
        std::memcpy(address.addr, in.at(PMREQ_CONNECT), 6);
        DeviceState* device = w.FindDevice(address.addr);
        if (!instance->enabled) {
            x.setStatus(BT_STATUS_FAILED);
        } else if (!device || !device->info.answersPages) {
            x.setStatus(BT_STATUS_PENDING);
            uint8_t body[8] = {};
            std::memcpy(body, address.addr, 6);
            ToMonitors(w, id, PMGREVENT_PROFILE_CONNECT_CNF, BT_STATUS_CONNECTION_FAILED, body, sizeof body);
        } else {
            x.setStatus(BT_STATUS_PENDING);
            std::memcpy(instance->config.at(_BtServiceConfig::kRemoteAddress), address.addr, 6);
            RemoteConnects(w, id, address, ServiceClassOf(instance->type));
        }
        break;
    }
    case PMGR_SERVICE_DISCONNECT: {
        // the top 8 bits may name one connection (PmgrConnectionSelector); 0 drops them all
        const uint8_t n = instance->status.u8(BtServiceStatus::kConnections);
        if (n == 0) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        for (uint8_t i = n; i-- > 0;) {
            _BD_ADDR address;
            std::memcpy(address.addr,
                        instance->status.at(BtServiceStatus::kConnectionList + BtServiceStatus::kConnectionSize * i), 6);
            if (selector && selector != PmgrConnectionSelector(address.addr, i))
                continue;
            RemoteDisconnects(w, id, address);
        }
        break;
    }
    case PMGR_SERVICE_GET_STATUS:
        if (!instance->enabled)
            x.setStatus(BT_STATUS_FAILED);
        else
            std::memcpy(out.at(PMREP_STATUS), instance->status.raw, sizeof instance->status.raw);
        break;
    case PMGR_SERVICE_PAUSE:
    case PMGR_SERVICE_RESUME:
        instance->paused = opcode == PMGR_SERVICE_PAUSE;
        break;
    case PMGR_SERVICE_GET_LAST_CONNECT:
        if (!instance->connectedOnce)
            x.setStatus(BT_STATUS_NOT_FOUND);
        else
            std::memcpy(out.at(PMREP_ADDRESS), instance->lastConnect.addr, 6);
        break;
    default:
        x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
}

} // namespace stacksim

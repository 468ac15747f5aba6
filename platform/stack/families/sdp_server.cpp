#include "stack_sim/sdp_server.h"

#include <algorithm>
#include <cstring>

namespace stacksim {

namespace {

// A result code other than the two that end a query (BTEVENT_QUERY_ERR, BTEVENT_QUERY_FAILED).
enum : uint16_t { RESULT_RESPONSE = 0 };
enum : uint8_t { TYPE_UINT = 1, TYPE_UUID = 3, TYPE_SEQUENCE = 6, TYPE_ALTERNATIVE = 7 };
enum : uint16_t {
    ATTR_HANDLE = 0x0000,
    ATTR_CLASS_LIST = 0x0001,
    ATTR_PROTOCOLS = 0x0004,
    ATTR_PROFILES = 0x0009,
    ATTR_MORE_PROTOCOLS = 0x000D,
    ATTR_NAME = 0x0100,
};
enum : uint16_t {
    UUID_RFCOMM = 0x0003,
    UUID_OBEX = 0x0008,
    UUID_BNEP = 0x000F,
    UUID_HIDP = 0x0011,
    UUID_AVCTP = 0x0017,
    UUID_AVDTP = 0x0019,
    UUID_L2CAP = 0x0100,
};

const uint8_t kBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

std::array<uint8_t, 16> Expand(const uint8_t* uuid, size_t size)
{
    std::array<uint8_t, 16> out{};
    if (size == 16) {
        std::memcpy(out.data(), uuid, 16);
    } else {
        std::memcpy(out.data() + 4 - size, uuid, size);
        std::memcpy(out.data() + 4, kBase, sizeof kBase);
    }
    return out;
}

// Every UUID in an element, nested sequences included.
void CollectUuids(const sdp::Bytes& data, size_t begin, size_t end, std::vector<std::array<uint8_t, 16>>& out)
{
    sdp::Bytes part(data.begin() + begin, data.begin() + end);
    size_t at = 0;
    sdp::Element e;
    while (at < part.size() && sdp::Read(part, at, e)) {
        if (e.type == TYPE_UUID && (e.size == 2 || e.size == 4 || e.size == 16))
            out.push_back(Expand(part.data() + e.body, e.size));
        else if (e.type == TYPE_SEQUENCE || e.type == TYPE_ALTERNATIVE)
            CollectUuids(part, e.body, e.body + e.size, out);
    }
}

// How a profile's service is reached, as its protocol descriptor list says.
enum class Reach { None, Rfcomm, Obex, L2cap };

// The SDP record each service class has in its profile: its name, its protocols and the
// profile (with its version) of its profile descriptor list.
struct ServiceProfile {
    uint16_t serviceClass;
    const char* name;
    Reach reach;
    uint16_t protocol; // for L2CAP services: the PSM and the protocol above it (same number)
    uint16_t profile;
    uint16_t version;
};
const ServiceProfile kServiceProfiles[] = {
    {0x1101, "Serial Port", Reach::Rfcomm, 0, 0x1101, 0x0102},
    {0x1103, "Dial-up Networking", Reach::Rfcomm, 0, 0x1103, 0x0100},
    {0x1104, "IrMC Synchronization", Reach::Obex, 0, 0x1104, 0x0100},
    {0x1105, "OBEX Object Push", Reach::Obex, 0, 0x1105, 0x0100},
    {0x1106, "OBEX File Transfer", Reach::Obex, 0, 0x1106, 0x0100},
    {0x1108, "Headset", Reach::Rfcomm, 0, 0x1108, 0x0100},
    {0x110A, "Audio Source", Reach::L2cap, UUID_AVDTP, 0x110D, 0x0100},
    {0x110B, "Audio Sink", Reach::L2cap, UUID_AVDTP, 0x110D, 0x0100},
    {0x110C, "AV Remote Control Target", Reach::L2cap, UUID_AVCTP, 0x110E, 0x0100},
    {0x110E, "AV Remote Control", Reach::L2cap, UUID_AVCTP, 0x110E, 0x0100},
    {0x1111, "Fax", Reach::Rfcomm, 0, 0x1111, 0x0100},
    {0x1112, "Headset Audio Gateway", Reach::Rfcomm, 0, 0x1108, 0x0100},
    {0x1115, "PAN User", Reach::L2cap, UUID_BNEP, 0x1115, 0x0100},
    {0x1116, "Network Access Point", Reach::L2cap, UUID_BNEP, 0x1116, 0x0100},
    {0x1117, "Group Network", Reach::L2cap, UUID_BNEP, 0x1117, 0x0100},
    {0x1118, "Direct Printing", Reach::Obex, 0, 0x1122, 0x0100},
    {0x111A, "Imaging", Reach::Obex, 0, 0x111A, 0x0100},
    {0x111B, "Imaging Responder", Reach::Obex, 0, 0x111A, 0x0100},
    {0x111E, "Hands-Free", Reach::Rfcomm, 0, 0x111E, 0x0105},
    {0x111F, "Hands-Free Audio Gateway", Reach::Rfcomm, 0, 0x111E, 0x0105},
    {0x1124, "Human Interface Device", Reach::L2cap, UUID_HIDP, 0x1124, 0x0100},
    {0x1126, "HCR Print", Reach::None, 0, 0x1125, 0x0100},
    {0x112F, "Phonebook Access PSE", Reach::Obex, 0, 0x1130, 0x0100},
    {0x1132, "Message Access Server", Reach::Obex, 0, 0x1134, 0x0100},
};

const ServiceProfile* FindProfile(uint16_t serviceClass)
{
    for (const ServiceProfile& known : kServiceProfiles)
        if (known.serviceClass == serviceClass)
            return &known;
    return nullptr;
}

} // namespace

BtCoreEventRecord SdpResultEvent(uint16_t result, const uint8_t* bytes, size_t count, const uint8_t* contState,
                                 uint8_t contLength, uint32_t callback)
{
    BtCoreEventRecord r;
    r.clear();
    r.setU8(BtCoreEventRecord::kClass, BTEVCLASS_SDP);
    uint8_t* p = r.at(BtCoreEventRecord::kPayload);
    bytes::WriteLE16(p + SDPEV_RESULT, result);
    bytes::WriteBE16(p + SDPEV_COUNT, uint16_t(count));
    if (count)
        std::memcpy(p + SDPEV_BYTES, bytes, count);
    p[SDPEV_BYTES + count] = contLength;
    if (contLength)
        std::memcpy(p + SDPEV_BYTES + count + 1, contState, contLength);
    bytes::WriteLE32(p + SDPEV_CALLBACK, callback);
    return r;
}

SdpServer::Key SdpServer::KeyOf(const uint8_t* address)
{
    Key k;
    std::memcpy(k.data(), address, 6);
    return k;
}

SdpServer::Record SdpServer::ServiceRecord(uint32_t handle, uint16_t serviceClass, const std::string& name,
                                           uint8_t channel)
{
    const ServiceProfile* profile = FindProfile(serviceClass);
    Record r;
    r[ATTR_HANDLE] = sdp::Uint32(handle);
    r[ATTR_CLASS_LIST] = sdp::Sequence({sdp::Uuid16(serviceClass)});
    if (channel) {
        std::vector<sdp::Bytes> protocols = {sdp::Sequence({sdp::Uuid16(UUID_L2CAP)}),
                                             sdp::Sequence({sdp::Uuid16(UUID_RFCOMM), sdp::Uint8(channel)})};
        if (profile && profile->reach == Reach::Obex)
            protocols.push_back(sdp::Sequence({sdp::Uuid16(UUID_OBEX)}));
        r[ATTR_PROTOCOLS] = sdp::Sequence(protocols);
    } else if (profile && profile->reach == Reach::L2cap) {
        r[ATTR_PROTOCOLS] = sdp::Sequence({sdp::Sequence({sdp::Uuid16(UUID_L2CAP), sdp::Uint16(profile->protocol)}),
                                           sdp::Sequence({sdp::Uuid16(profile->protocol), sdp::Uint16(0x0100)})});
    }
    if (profile)
        r[ATTR_PROFILES] = sdp::Sequence({sdp::Sequence({sdp::Uuid16(profile->profile), sdp::Uint16(profile->version)})});
    r[ATTR_NAME] = sdp::Text(name);
    return r;
}

namespace {

enum : uint16_t { CLASS_DIRECT_PRINTING = 0x1118, CLASS_PRINTING_STATUS = 0x1123, CLASS_BASIC_PRINTING = 0x1122 };

sdp::Bytes ObexProtocols(uint8_t channel)
{
    return sdp::Sequence({sdp::Sequence({sdp::Uuid16(UUID_L2CAP)}),
                          sdp::Sequence({sdp::Uuid16(UUID_RFCOMM), sdp::Uint8(channel)}),
                          sdp::Sequence({sdp::Uuid16(UUID_OBEX)})});
}

// A printer's one record, as printers publish it: the status service first in its class list,
// the job channel's stack in 0x0004 and the status channel's in 0x000D.
SdpServer::Record PrinterRecord(uint32_t handle, uint8_t jobChannel, uint8_t statusChannel)
{
    SdpServer::Record r;
    r[ATTR_HANDLE] = sdp::Uint32(handle);
    r[ATTR_CLASS_LIST] = sdp::Sequence({sdp::Uuid16(CLASS_PRINTING_STATUS), sdp::Uuid16(CLASS_DIRECT_PRINTING)});
    r[ATTR_PROTOCOLS] = ObexProtocols(jobChannel);
    r[ATTR_MORE_PROTOCOLS] = sdp::Sequence({ObexProtocols(statusChannel)});
    r[ATTR_PROFILES] = sdp::Sequence({sdp::Sequence({sdp::Uuid16(CLASS_BASIC_PRINTING), sdp::Uint16(0x0100)})});
    r[ATTR_NAME] = sdp::Text("Basic Printing");
    return r;
}

// The RFCOMM channel in a protocol descriptor list: RFCOMM's entry holds it after its UUID.
uint8_t RfcommChannelIn(const sdp::Bytes& list, size_t at)
{
    static const sdp::Bytes rfcomm = sdp::Uuid16(UUID_RFCOMM);
    sdp::Element outer;
    if (!sdp::Read(list, at, outer))
        return 0;
    for (size_t i = outer.body; i < outer.body + outer.size;) {
        sdp::Element entry;
        if (!sdp::Read(list, i, entry))
            break;
        const sdp::Bytes body(list.begin() + long(entry.body), list.begin() + long(entry.body + entry.size));
        if (body.size() == rfcomm.size() + 2 && std::equal(rfcomm.begin(), rfcomm.end(), body.begin()))
            return body.back();
    }
    return 0;
}

} // namespace

std::vector<SdpServer::Record>& SdpServer::Database(StackWorld&, const DeviceState& device)
{
    const Key key = KeyOf(device.info.address.addr);
    auto found = remote_.find(key);
    if (found != remote_.end())
        return found->second;
    std::vector<Record>& records = remote_[key];
    uint8_t channel = 0;
    auto hosts = [&](uint16_t serviceClass) {
        return std::any_of(device.info.hosted.begin(), device.info.hosted.end(),
                           [&](const HostedService& h) { return h.serviceClass == serviceClass; });
    };
    // a device hosting both printing services has one record for them
    const bool printer = hosts(CLASS_DIRECT_PRINTING) && hosts(CLASS_PRINTING_STATUS);
    for (uint16_t serviceClass : device.info.services) {
        if (printer && serviceClass == CLASS_PRINTING_STATUS)
            continue;
        if (printer && serviceClass == CLASS_DIRECT_PRINTING) {
            const uint8_t job = ++channel;
            records.push_back(PrinterRecord(0x10000 + uint32_t(records.size()), job, ++channel));
            continue;
        }
        const ServiceProfile* profile = FindProfile(serviceClass);
        const bool hosted = hosts(serviceClass);
        // a hosted service is reached over RFCOMM whatever its class
        const bool rfcomm = hosted || (profile && (profile->reach == Reach::Rfcomm || profile->reach == Reach::Obex));
        records.push_back(ServiceRecord(0x10000 + uint32_t(records.size()), serviceClass,
                                        profile ? profile->name : "Service", rfcomm ? ++channel : 0));
    }
    return records;
}

uint8_t SdpServer::ChannelOf(const Record& record, uint16_t serviceClass)
{
    auto classes = record.find(ATTR_CLASS_LIST);
    auto protocols = record.find(ATTR_PROTOCOLS);
    if (classes == record.end() || protocols == record.end())
        return 0;
    if (classes->second == sdp::Sequence({sdp::Uuid16(serviceClass)}))
        return RfcommChannelIn(protocols->second, 0);
    // a printer's record: the status channel in the first list of 0x000D
    const sdp::Bytes printer = sdp::Sequence({sdp::Uuid16(CLASS_PRINTING_STATUS), sdp::Uuid16(CLASS_DIRECT_PRINTING)});
    if (classes->second != printer)
        return 0;
    if (serviceClass == CLASS_DIRECT_PRINTING)
        return RfcommChannelIn(protocols->second, 0);
    auto more = record.find(ATTR_MORE_PROTOCOLS);
    sdp::Element outer;
    size_t at = 0;
    if (serviceClass != CLASS_PRINTING_STATUS || more == record.end() || !sdp::Read(more->second, at, outer))
        return 0;
    return RfcommChannelIn(more->second, outer.body);
}

uint8_t SdpServer::RfcommChannel(StackWorld& world, const DeviceState& device, uint16_t serviceClass)
{
    for (const Record& record : Database(world, device))
        if (const uint8_t channel = ChannelOf(record, serviceClass))
            return channel;
    return 0;
}

uint32_t SdpServer::AddLocalRecord(uint16_t serviceClass, const std::string& name, uint8_t channel)
{
    const uint32_t handle = nextHandle_++;
    local_[handle] = ServiceRecord(handle, serviceClass, name, channel);
    committed_[handle] = true;
    return handle;
}

void SdpServer::RemoveLocalRecord(uint32_t handle)
{
    local_.erase(handle);
    committed_.erase(handle);
}

uint8_t SdpServer::LocalRfcommChannel(uint16_t serviceClass) const
{
    for (const auto& record : local_)
        if (committed_.count(record.first))
            if (const uint8_t channel = ChannelOf(record.second, serviceClass))
                return channel;
    return 0;
}

void SdpServer::FailQueries(const _BD_ADDR& address, uint16_t result) { failing_[KeyOf(address.addr)] = result; }

bool SdpServer::KeptAlive(const _BD_ADDR& address) const
{
    auto found = keepAlive_.find(KeyOf(address.addr));
    return found != keepAlive_.end() && found->second;
}

// The whole answer to a Service Search Attribute request: the attribute lists of the
// records that hold every UUID of the pattern.
bool SdpServer::Respond(const sdp::Bytes& parms, const std::vector<Record>& database, sdp::Bytes& response) const
{
    // a pattern, the maximum attribute byte count (two plain bytes) and the attribute ids
    size_t at = 0;
    sdp::Element pattern, ids;
    if (!sdp::Read(parms, at, pattern) || pattern.type != TYPE_SEQUENCE || parms.size() - at < 2)
        return false;
    at += 2;
    if (!sdp::Read(parms, at, ids) || ids.type != TYPE_SEQUENCE)
        return false;
    std::vector<std::array<uint8_t, 16>> wanted;
    CollectUuids(parms, pattern.body, pattern.body + pattern.size, wanted);
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (size_t i = ids.body; i < ids.body + ids.size;) {
        sdp::Element id;
        if (!sdp::Read(parms, i, id) || id.type != TYPE_UINT)
            return false;
        const uint8_t* b = parms.data() + id.body;
        if (id.size == 2)
            ranges.push_back({uint32_t(b[0] << 8 | b[1]), uint32_t(b[0] << 8 | b[1])});
        else if (id.size == 4)
            ranges.push_back({uint32_t(b[0] << 8 | b[1]), uint32_t(b[2] << 8 | b[3])});
        else
            return false;
    }
    std::vector<sdp::Bytes> lists;
    for (const Record& record : database) {
        std::vector<std::array<uint8_t, 16>> held;
        for (const auto& attribute : record)
            CollectUuids(attribute.second, 0, attribute.second.size(), held);
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&](const std::array<uint8_t, 16>& u) {
            return std::find(held.begin(), held.end(), u) != held.end();
        });
        if (!matches || wanted.empty())
            continue;
        std::vector<sdp::Bytes> pairs;
        for (const auto& attribute : record)
            for (const auto& range : ranges)
                if (attribute.first >= range.first && attribute.first <= range.second) {
                    pairs.push_back(sdp::Uint16(attribute.first));
                    pairs.push_back(attribute.second);
                    break;
                }
        lists.push_back(sdp::Sequence(pairs));
    }
    response = sdp::Sequence(lists);
    return true;
}

void SdpServer::Answer(Exchange& x)
{
    const BtCoreRequest& in = x.request;
    BtCoreRequest& out = x.reply;
    switch (in.opcode()) {
    case SDP_CREATE_RECORD:
        local_[nextHandle_];
        out.setU32(SDPREQ_RECORD, nextHandle_++);
        break;
    case SDP_ADD_ATTRIBUTE: {
        auto record = local_.find(in.u32(SDPREQ_RECORD));
        const uint16_t length = in.u16(SDPREQ_VALUE_LENGTH);
        if (record == local_.end() || length > SDP_VALUE_MAX) {
            x.setStatus(BT_STATUS_NOT_FOUND);
            break;
        }
        record->second[in.u16(SDPREQ_ATTRIBUTE_ID)] = sdp::Bytes(in.at(SDPREQ_VALUE), in.at(SDPREQ_VALUE) + length);
        break;
    }
    case SDP_COMMIT_RECORD:
    case SDP_DELETE_RECORD: {
        const uint32_t handle = in.u32(SDPREQ_RECORD);
        if (!local_.count(handle)) {
            x.setStatus(BT_STATUS_NOT_FOUND);
        } else if (in.opcode() == SDP_COMMIT_RECORD) {
            committed_[handle] = true;
        } else {
            local_.erase(handle);
            committed_.erase(handle);
        }
        break;
    }
    case SDP_QUERY: {
        const DeviceState* device = x.world.FindHandle(in.u32(SDPREQ_DEVICE));
        if (!device) {
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
            break;
        }
        if (!device->linkUp) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        const uint32_t callback = in.u32(SDPREQ_CALLBACK);
        auto failing = failing_.find(KeyOf(device->info.address.addr));
        if (failing != failing_.end()) {
            x.world.Send(x.opener, SdpResultEvent(failing->second, nullptr, 0, nullptr, 0, callback));
            break;
        }
        const size_t parmLength = std::min<size_t>(in.u16(SDPREQ_PARMS_LENGTH), SDP_PARMS_MAX);
        const sdp::Bytes parms(in.at(SDPREQ_PARMS), in.at(SDPREQ_PARMS) + parmLength);
        sdp::Bytes response;
        size_t offset = 0;
        if (in.u8(SDPREQ_CONTINUE)) {
            // this server's continuation state: two bytes, the offset into the answer
            const uint8_t* state = in.at(SDPREQ_CONT_STATE);
            offset = state[0] == 2 ? size_t(state[1] << 8 | state[2]) : SIZE_MAX;
        }
        const bool known = in.u8(SDPREQ_KIND) == SDP_KIND_SERVICE_SEARCH_ATTRIBUTE;
        if (!known || !Respond(parms, Database(x.world, *device), response) || offset > response.size()) {
            x.world.Send(x.opener, SdpResultEvent(BTEVENT_QUERY_ERR, nullptr, 0, nullptr, 0, callback));
            break;
        }
        size_t at = 0; // the maximum byte count follows the pattern
        sdp::Element pattern;
        size_t limit = fragmentSize_;
        if (sdp::Read(parms, at, pattern) && parms.size() - at >= 2)
            limit = std::min<size_t>(limit, size_t(parms[at] << 8 | parms[at + 1]));
        limit = std::max<size_t>(1, std::min<size_t>(limit, SDPEV_FRAGMENT_MAX));
        const size_t count = std::min(limit, response.size() - offset);
        const size_t next = offset + count;
        const uint8_t state[2] = {uint8_t(next >> 8), uint8_t(next)};
        x.world.Send(x.opener, SdpResultEvent(RESULT_RESPONSE, response.data() + offset, count, state,
                                              next < response.size() ? 2 : 0, callback));
        break;
    }
    case SDP_KEEP_CLIENT_ALIVE:
        keepAlive_[KeyOf(in.at(SDPREQ_ADDRESS))] = in.u32(SDPREQ_KEEP_ALIVE) != 0;
        break;
    case SDP_QUERY_CANCEL:
        break;
    default:
        x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
}

} // namespace stacksim

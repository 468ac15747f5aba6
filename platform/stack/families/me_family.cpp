// The management-entity family (request class 1).

#include "families.h"

#include "bt_me_layout.h"

#include "stack_sim/event_records.h"

#include <algorithm>
#include <cstring>

namespace stacksim {

namespace {

enum : uint8_t { HCI_COMMAND_COMPLETE_EVENT = 14, NO_ROLE = 3, BT_VERSION_2_1 = 4 };
enum : uint8_t { REM_DEV_DISCONNECTED = 0, REM_DEV_CONNECTED = 4 };
enum : uint8_t { kExtendedInquiryFeature = 48 };

bool FeatureBit(uint8_t feature)
{
    return feature < 64 && (kLmpFeatures[feature / 8] >> (feature % 8) & 1);
}

// Clears the bits of channels first..last (0 to 78) in a 79-bit channel map.
void MarkBad(uint8_t* map, int first, int last)
{
    for (int channel = std::max(first, 0); channel <= std::min(last, 78); ++channel)
        map[channel / 8] &= uint8_t(~(1 << (channel % 8)));
}

// Finds an element of extended inquiry data; returns its bytes and length.
const uint8_t* FindEir(const uint8_t* eir, std::initializer_list<uint8_t> types, uint8_t* type, size_t* length)
{
    for (size_t at = 0; at + 1 < INQ_EIR_SIZE && eir[at];) {
        size_t size = eir[at];
        if (at + 1 + size > INQ_EIR_SIZE)
            return nullptr;
        for (uint8_t wanted : types)
            if (eir[at + 1] == wanted) {
                *type = wanted;
                *length = size - 1;
                return eir + at + 2;
            }
        at += 1 + size;
    }
    return nullptr;
}

class ManagementEntity : public RequestFamily {
public:
    void Answer(Exchange& x) override;

private:
    void SendHciCommand(Exchange& x);
    static void ReturnParameters(StackWorld& world, uint16_t opcode, std::vector<uint8_t>& out);
};

void ManagementEntity::Answer(Exchange& x)
{
    StackWorld& w = x.world;
    const BtCoreRequest& in = x.request;
    BtCoreRequest& out = x.reply;
    OpenerState& opener = w.openers[x.opener];
    DeviceState* device = w.FindDevice(in.at(MEREQ_ADDRESS));
    auto linked = [&]() -> DeviceState* { return device && device->linkUp ? device : nullptr; };

    switch (x.function()) {
    case 0x00: // register global handler
        opener.handlers[in.u32(MEREQ_HANDLER)] = 0xFFFFFFFF;
        break;
    case 0x01:
        opener.handlers.erase(in.u32(MEREQ_HANDLER));
        break;
    case 0x02:
        opener.handlers[in.u32(MEREQ_HANDLER)] = in.u32(MEREQ_EVENT_MASK);
        break;
    case 0x03: {
        auto found = opener.handlers.find(in.u32(MEREQ_HANDLER));
        out.setU32(MEREQ_EVENT_MASK, found == opener.handlers.end() ? 0 : found->second);
        break;
    }
    case 0x04: // inquiry: results and completion follow the reply
        x.setStatus(BT_STATUS_PENDING);
        w.Inquiry(in.u8(MEREQ_MAX_RESPONSES), true);
        break;
    case 0x05:
        break;
    case 0x06: { // remote name: the completion goes to the token's callback
        x.setStatus(BT_STATUS_PENDING);
        const bool answers = device && device->info.answersPages;
        BtCoreEventRecord r = MeEvent(BTEVENT_NAME_RESULT, answers ? BEC_NO_ERROR : BEC_PAGE_TIMEOUT,
                                      reinterpret_cast<const _BD_ADDR*>(in.at(MEREQ_ADDRESS)));
        uint8_t* p = r.at(BtCoreEventRecord::kPayload);
        if (answers) {
            const std::string& name = device->info.name;
            p[ME_NAME_LENGTH] = uint8_t(name.size());
            std::memcpy(p + ME_NAME, name.data(), name.size());
        }
        bytes::WriteLE32(p + ME_NAME_CALLBACK, in.u32(MEREQ_NAME_CALLBACK));
        bytes::WriteLE32(p + ME_NAME_TOKEN, in.u32(MEREQ_NAME_TOKEN));
        w.Send(x.opener, r);
        break;
    }
    case 0x07: {
        size_t length = std::min<size_t>(in.u8(MEREQ_LOCAL_NAME_LENGTH), ME_LOCAL_NAME_MAX);
        w.radio.info.name.assign(reinterpret_cast<const char*>(in.at(MEREQ_LOCAL_NAME)), length);
        break;
    }
    case 0x08:
        std::memcpy(out.at(MEREQ_ADDRESS), w.radio.info.address.addr, 6);
        break;
    case 0x09:
        w.radio.info.classOfDevice = in.u32(MEREQ_VALUE);
        break;
    case 0x0A:
        out.setU8(MEREQ_VALUE, w.radio.connectionRole);
        w.radio.connectionRole = in.u8(MEREQ_VALUE);
        break;
    case 0x0B:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() ? device->mode : 0);
        break;
    case 0x0C:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() ? device->role : uint8_t(NO_ROLE));
        break;
    case 0x0D: // hold
    case 0x0E: // sniff
    case 0x10: // park
        if (!linked()) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        w.ModeChange(*device, x.function() == 0x0D ? 1 : x.function() == 0x0E ? 2 : 3, in.u16(MEREQ_MAX_INTERVAL));
        break;
    case 0x0F:
    case 0x11:
        if (!linked()) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        w.ModeChange(*device, 0, 0);
        break;
    case 0x12:
    case 0x13: {
        uint8_t parked = 0;
        for (auto& d : w.devices)
            if (d.linkUp) {
                ++parked;
                w.ModeChange(d, x.function() == 0x12 ? 3 : 0, x.function() == 0x12 ? in.u16(MEREQ_ALL_BEACON_MAX) : 0);
            }
        out.setU8(x.function() == 0x12 ? MEREQ_PARKED : MEREQ_VALUE, parked);
        break;
    }
    case 0x14:
        if (!linked()) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        w.RoleChange(*device, device->role ^ 1);
        break;
    case 0x15:
        w.radio.modeNC = in.u8(MEREQ_ACCESS_MODE);
        std::memcpy(w.radio.paramsNC, in.at(MEREQ_ACCESS_INFO), ACCESS_INFO_SIZE);
        break;
    case 0x18:
        w.radio.modeC = in.u8(MEREQ_ACCESS_MODE);
        std::memcpy(w.radio.paramsC, in.at(MEREQ_ACCESS_INFO), ACCESS_INFO_SIZE);
        break;
    case 0x16:
    case 0x17:
    case 0x19: {
        const bool connected = x.function() == 0x19 || (x.function() == 0x17 && w.LinkCount() > 0);
        out.setU8(MEREQ_ACCESS_MODE, connected ? w.radio.modeC : w.radio.modeNC);
        std::memcpy(out.at(MEREQ_ACCESS_INFO), connected ? w.radio.paramsC : w.radio.paramsNC, ACCESS_INFO_SIZE);
        break;
    }
    case 0x1A: {
        DeviceState* byHandle = w.FindHandle(in.u32(MEREQ_VALUE));
        if (!byHandle)
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
        else
            std::memcpy(out.at(MEREQ_DEVICE_ADDRESS), byHandle->info.address.addr, 6);
        break;
    }
    case 0x1B:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() ? uint8_t(REM_DEV_CONNECTED) : uint8_t(REM_DEV_DISCONNECTED));
        break;
    case 0x1C:
        if (!device || !device->known)
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
        out.setU32(MEREQ_DEVICE_CLASS, device && device->known ? device->info.classOfDevice : 0);
        break;
    case 0x1D:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() && device->encrypted ? 1 : 0);
        break;
    case 0x1E:
        out.setU8(MEREQ_VALUE, 1);
        break;
    case 0x1F:
        out.setU8(MEREQ_VALUE, BT_VERSION_2_1);
        break;
    case 0x20:
        out.setU8(MEREQ_VALUE, kLmpFeatures[in.u8(MEREQ_VALUE) % 8]);
        break;
    case 0x21:
        std::memcpy(out.at(MEREQ_CHANNEL_MAP), w.radio.channelMap, sizeof w.radio.channelMap);
        break;
    case 0x22:
        std::memcpy(w.radio.channelMap, in.at(MEREQ_CHANNEL_MAP), sizeof w.radio.channelMap);
        w.radio.channelValue = in.u32(MEREQ_MAP_WORD1);
        break;
    case 0x23: // channels first (18) to last (19) are marked bad
        MarkBad(out.at(MEREQ_CHANNEL_MAP), in.u8(MEREQ_FIRST_CHANNEL), in.u8(MEREQ_LAST_CHANNEL));
        break;
    case 0x24: { // the 22 MHz around a Wi-Fi channel (1 to 14)
        const int channel = in.u8(MEREQ_FIRST_CHANNEL);
        if (channel < 1 || channel > 14) {
            x.setStatus(BT_STATUS_INVALID_PARM);
            break;
        }
        const int centre = channel == 14 ? 2484 : 2407 + 5 * channel;
        MarkBad(out.at(MEREQ_CHANNEL_MAP), centre - 11 - 2402, centre + 11 - 2402);
        break;
    }
    case 0x25:
        SendHciCommand(x);
        break;
    case 0x26: { // create link; an unknown address pages into silence
        DeviceState& d = w.AddDevice(in.at(MEREQ_LINK_ADDRESS));
        if (d.linkUp)
            break;
        x.setStatus(BT_STATUS_PENDING);
        w.Page(d, x.opener, in.u32(MEREQ_HANDLER));
        break;
    }
    case 0x27: {
        DeviceState* d = w.FindDevice(in.at(MEREQ_LINK_ADDRESS));
        if (!d || !d->linkUp) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        w.LinkDown(*d, in.u8(MEREQ_DISCONNECT_REASON) ? in.u8(MEREQ_DISCONNECT_REASON) : uint8_t(BEC_LOCAL_TERMINATED), x.opener,
                   in.u32(MEREQ_HANDLER));
        break;
    }
    case 0x28:
        break;
    case 0x29:
        out.setU16(MEREQ_ADDRESS_VALUE, linked() ? uint16_t(device->handle & 0x0FFF) : 0);
        break;
    case 0x2A:
        out.setU8(MEREQ_VALUE, uint8_t(w.LinkCount()));
        break;
    case 0x2B: {
        const uint8_t feature = in.u8(MEREQ_ADDRESS_VALUE);
        out.setU32(MEREQ_DEVICE_CLASS,
                   FeatureBit(feature) && (feature != kExtendedInquiryFeature || w.radio.info.extendedInquiry));
        break;
    }
        break;
    case 0x2C:
        out.setU32(MEREQ_DEVICE_CLASS, device && FeatureBit(in.u8(MEREQ_ADDRESS_VALUE)));
        break;
    case 0x2D:
        out.setU32(MEREQ_DEVICE_CLASS, 0);
        break;
    case 0x2E:
    case 0x2F: {
        uint8_t eir[INQ_EIR_SIZE];
        std::memcpy(eir, in.at(MEREQ_EIR), INQ_EIR_SIZE);
        std::memset(out.at(MEREQ_EIR), 0, ME_EIR_ANSWER_SIZE);
        uint8_t type = 0;
        size_t length = 0;
        const uint8_t* found;
        if (x.function() == 0x2E) {
            found = FindEir(eir, {0x09, 0x08}, &type, &length);
        } else {
            const uint8_t kind = in.u8(MEREQ_EIR_KIND);
            const uint8_t incomplete = uint8_t(kind * 2), complete = uint8_t(kind * 2 + 1);
            found = kind >= 1 && kind <= 3 ? FindEir(eir, {incomplete, complete}, &type, &length) : nullptr;
        }
        if (found)
            std::memcpy(out.at(MEREQ_EIR), found, length);
        out.setU8(x.function() == 0x2E ? MEREQ_EIR_NAME_LENGTH : MEREQ_EIR_LIST_LENGTH, found ? uint8_t(length) : 0);
        out.setU32(MEREQ_EIR_COMPLETE, found && (type & 1)); // 1: the element is complete
        break;
    }
    case 0x30:
        w.radio.inquiryMode = in.u8(MEREQ_VALUE);
        break;
    case 0x31:
        if (device)
            device->info.classOfDevice = in.u32(MEREQ_DEVICE_CLASS);
        else
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
        break;
    case 0x32:
        for (size_t i = 0; i < ME_COEX_WORDS; ++i)
            w.radio.coex[i] = in.u32(MEREQ_COEX_VALUE + 4 * i);
        break;
    case 0x33:
    case 0x34:
        break;
    case 0x35:
        if (!linked())
            x.setStatus(BT_STATUS_NO_CONNECTION);
        break;
    case 0x36:
        w.radio.usbDebugState = in.u32(MEREQ_VALUE);
        break;
    default:
        x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
}

void ManagementEntity::SendHciCommand(Exchange& x)
{
    const BtCoreRequest& in = x.request;
    x.world.PassThroughHci(in.u16(MEREQ_HCI_OPCODE), in.at(MEREQ_HCI_PARMS),
                           std::min<size_t>(in.u8(MEREQ_HCI_PARM_LENGTH), ME_HCI_PARMS_MAX));
    x.setStatus(BT_STATUS_PENDING);
    std::vector<uint8_t> returned;
    ReturnParameters(x.world, in.u16(MEREQ_HCI_OPCODE), returned);
    BtCoreEventRecord r = MeEvent(BTEVENT_COMMAND_COMPLETE, BEC_NO_ERROR);
    uint8_t* p = r.at(BtCoreEventRecord::kPayload);
    bytes::WriteLE32(p + ME_TOKEN, in.u32(MEREQ_TOKEN));
    bytes::WriteLE16(p + ME_COMPLETION_WORD, returned[0]);
    p[ME_COMPLETION_BYTE1] = in.u8(MEREQ_HCI_AWAITED_EVENT);
    p[ME_COMPLETION_BYTE2] = uint8_t(returned.size());
    std::memcpy(p + ME_DATA, returned.data(), returned.size());
    x.world.Send(x.opener, r);
}

// The return parameters of an HCI command, status byte first.
void ManagementEntity::ReturnParameters(StackWorld& world, uint16_t opcode, std::vector<uint8_t>& out)
{
    out.assign(1, 0);
    switch (opcode) {
    case 0xFC09: // the radio maker's query: what the scenario scripts
        if (!world.radio.info.makerAnswer.empty())
            out = world.radio.info.makerAnswer;
        break;
    case 0x1001: // read local version information
        out.insert(out.end(), {BT_VERSION_2_1, 0x00, 0x01, BT_VERSION_2_1, 0xFF, 0xFF, 0x01, 0x00});
        break;
    case 0x1003: // read local supported features
        out.insert(out.end(), kLmpFeatures, kLmpFeatures + 8);
        break;
    case 0x1009: // read BD_ADDR
        out.insert(out.end(), world.radio.info.address.addr, world.radio.info.address.addr + 6);
        break;
    case 0x0C14: { // read local name
        std::string name = world.radio.info.name;
        name.resize(248, '\0');
        out.insert(out.end(), name.begin(), name.end());
        break;
    }
    default:
        break;
    }
}

} // namespace

std::unique_ptr<RequestFamily> MakeManagementEntityFamily() { return std::make_unique<ManagementEntity>(); }

} // namespace stacksim

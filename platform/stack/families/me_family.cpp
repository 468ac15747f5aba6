// The management-entity family (request class 1).

#include "families.h"

#include "bt_me_layout.h"

#include "stack_sim/event_records.h"

#include <algorithm>
#include <cstring>

namespace stacksim {

namespace {

// Answers management-entity requests by reading fields from the request, acting on the shared
// StackWorld and writing results into the reply. Local settings live in the world's radio,
// per-device state in its device list, and event masks with the opener that set them. Where the
// outcome arrives later, the case sets BT_STATUS_PENDING and leaves the result to an event or a
// world call. HCI commands take their own path, which builds the return parameters and sends them
// back as a completion event.
enum : uint8_t { BT_VERSION_2_1 = 4 };
enum : uint8_t { REM_DEV_DISCONNECTED = 0, REM_DEV_CONNECTED = 4 };
// Bit numbers in the feature table: 48 is byte 6, bit 0, and 51 is byte 6, bit 3.
enum : uint8_t { kExtendedInquiryFeature = 48, kSimplePairingFeature = 51 };

// Numbers of 64 and above read as unsupported, because the table is eight bytes long and the index
// would run past it.
bool FeatureBit(uint8_t feature)
{
    return feature < 64 && (kLmpFeatures[feature / 8] >> (feature % 8) & 1);
}

// Clears the bits of channels first..last (0 to 78) in a 79-bit channel map.
void MarkBad(uint8_t* map, int first, int last)
{
    // Clamping lets callers pass a range that hangs over either end of the band. A range with
    // first above last clears nothing.
    for (int channel = std::max(first, 0); channel <= std::min(last, 78); ++channel)
        map[channel / 8] &= uint8_t(~(1 << (channel % 8)));
}

// Finds an element of extended inquiry data; returns its bytes and length.
const uint8_t* FindEir(const uint8_t* eir, std::initializer_list<uint8_t> types, uint8_t* type, size_t* length)
{
    // Each element is a length byte, a type byte and data, where the length counts the type too. A
    // length of 5 means four data bytes and a next element 6 bytes on. A zero length ends the
    // data.
    for (size_t at = 0; at + 1 < INQ_EIR_SIZE && eir[at];) {
        size_t size = eir[at];
        // An element that claims to run past the buffer ends the search, so a returned pointer and
        // length stay inside it.
        if (at + 1 + size > INQ_EIR_SIZE)
            return nullptr;
        // The first matching element in the data wins, whatever the order of the wanted types.
        // Without a match, type and length are left untouched, so callers set them beforehand.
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

// Keeps no state of its own; everything that must outlast a request is stored in the world.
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
    // The lookup runs for every opcode, but the result means something only for requests that
    // carry an address at this offset. It may be null, so cases test it or go through linked().
    DeviceState* device = w.FindDevice(in.at(MEREQ_ADDRESS));
    // Non-null only for a device that was found and has its link up, so a case may use device
    // directly after this test succeeds.
    auto linked = [&]() -> DeviceState* { return device && device->linkUp ? device : nullptr; };

    const uint32_t opcode = in.opcode();
    switch (opcode) {
    case ME_REGISTER_GLOBAL_HANDLER:
        // Registering a handler again resets its mask to all events, discarding one set through
        // ME_SET_EVENT_MASK.
        opener.handlers[in.u32(MEREQ_HANDLER)] = 0xFFFFFFFF;
        break;
    case ME_UNREGISTER_GLOBAL_HANDLER:
        opener.handlers.erase(in.u32(MEREQ_HANDLER));
        break;
    case ME_SET_EVENT_MASK:
        // This also creates the entry when the handler was not registered before.
        opener.handlers[in.u32(MEREQ_HANDLER)] = in.u32(MEREQ_EVENT_MASK);
        break;
    case ME_GET_EVENT_MASK: {
        auto found = opener.handlers.find(in.u32(MEREQ_HANDLER));
        // An unregistered handler reads as 0, the same answer as a handler whose mask is 0.
        out.setU32(MEREQ_EVENT_MASK, found == opener.handlers.end() ? 0 : found->second);
        break;
    }
    case ME_INQUIRY: // results and completion follow the reply
        x.setStatus(BT_STATUS_PENDING);
        FollowWithInquiry(x, in.u8(MEREQ_MAX_RESPONSES), true);
        break;
    case ME_CANCEL_INQUIRY: // a held inquiry ends with its cancel's event, after the reply
        if (w.radio.inquiryRunning) {
            // The flag drops at once, so a second cancel finds nothing running and queues no
            // second event.
            w.radio.inquiryRunning = false;
            x.setStatus(BT_STATUS_PENDING);
            x.followUps.push_back([](StackWorld& world) { world.InquiryCancelled(); });
        }
        break;
    case ME_GET_REMOTE_DEVICE_NAME: { // the completion goes to the token's callback
        x.setStatus(BT_STATUS_PENDING);
        // A device that is not in the list and one that does not answer pages look the same to the
        // caller: both give a page timeout.
        const bool answers = device && device->info.answersPages;
        BtCoreEventRecord r = MeEvent(BTEVENT_NAME_RESULT, answers ? BEC_NO_ERROR : BEC_PAGE_TIMEOUT,
                                      reinterpret_cast<const _BD_ADDR*>(in.at(MEREQ_ADDRESS)));
        uint8_t* p = r.at(BtCoreEventRecord::kPayload);
        if (answers) {
            const std::string& name = device->info.name;
            p[ME_NAME_LENGTH] = uint8_t(name.size());
            std::memcpy(p + ME_NAME, name.data(), name.size());
        }
        // The callback and token are echoed on failure too, since the caller needs them to match
        // the event to its request.
        bytes::WriteLE32(p + ME_NAME_CALLBACK, in.u32(MEREQ_NAME_CALLBACK));
        bytes::WriteLE32(p + ME_NAME_TOKEN, in.u32(MEREQ_NAME_TOKEN));
        w.Send(x.opener, r);
        break;
    }
    case ME_SET_LOCAL_DEVICE_NAME: {
        size_t length = std::min<size_t>(in.u8(MEREQ_LOCAL_NAME_LENGTH), ME_LOCAL_NAME_MAX);
        w.radio.info.name.assign(reinterpret_cast<const char*>(in.at(MEREQ_LOCAL_NAME)), length);
        break;
    }
    case ME_READ_LOCAL_BD_ADDR:
        std::memcpy(out.at(MEREQ_ADDRESS), w.radio.info.address.addr, 6);
        break;
    case ME_SET_CLASS_OF_DEVICE:
        w.radio.info.classOfDevice = in.u32(MEREQ_VALUE);
        break;
    case ME_SET_CONNECTION_ROLE:
        // The reply carries the previous role, so it must be written before the next line
        // overwrites it.
        out.setU8(MEREQ_VALUE, w.radio.connectionRole);
        w.radio.connectionRole = in.u8(MEREQ_VALUE);
        break;
    case ME_GET_CURRENT_MODE:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() ? device->mode : 0);
        break;
    case ME_GET_CURRENT_ROLE:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() ? device->role : uint8_t(ME_NO_ROLE));
        break;
    case ME_HOLD:
    case ME_START_SNIFF:
    case ME_START_PARK:
        if (!linked()) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        // One case serves three requests, so the opcode selects the target mode; the interval is
        // passed on for all of them.
        w.ModeChange(*device, opcode == ME_HOLD ? MODE_HOLD : opcode == ME_START_SNIFF ? MODE_SNIFF : MODE_PARK,
                     in.u16(MEREQ_MAX_INTERVAL));
        break;
    case ME_STOP_SNIFF:
    case ME_STOP_PARK:
        if (!linked()) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        w.ModeChange(*device, MODE_ACTIVE, 0);
        break;
    case ME_START_PARK_ALL:
    case ME_STOP_PARK_ALL: {
        uint8_t parked = 0;
        for (auto& d : w.devices)
            if (d.linkUp) {
                // Counts every link that is up, whatever mode it was in. The two opcodes return
                // this count at different offsets.
                ++parked;
                if (opcode == ME_START_PARK_ALL)
                    w.ModeChange(d, MODE_PARK, in.u16(MEREQ_ALL_BEACON_MAX));
                else
                    w.ModeChange(d, MODE_ACTIVE, 0);
            }
        out.setU8(opcode == ME_START_PARK_ALL ? MEREQ_PARKED : MEREQ_VALUE, parked);
        break;
    }
    case ME_SWITCH_ROLE:
        if (!linked()) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        // Flipping the lowest bit swaps the two roles: 0 becomes 1 and 1 becomes 0.
        w.RoleChange(*device, device->role ^ 1);
        break;
    case ME_SET_ACCESSIBLE_MODE_NC:
        w.radio.modeNC = in.u8(MEREQ_ACCESS_MODE);
        std::memcpy(w.radio.paramsNC, in.at(MEREQ_ACCESS_INFO), ACCESS_INFO_SIZE);
        break;
    case ME_SET_ACCESSIBLE_MODE_C:
        w.radio.modeC = in.u8(MEREQ_ACCESS_MODE);
        std::memcpy(w.radio.paramsC, in.at(MEREQ_ACCESS_INFO), ACCESS_INFO_SIZE);
        break;
    case ME_GET_ACCESSIBLE_MODE_NC:
    case ME_GET_CUR_ACCESSIBLE_MODE:
    case ME_GET_ACCESSIBLE_MODE_C: {
        // The two explicit queries each name their set of settings. The "current" one picks by
        // whether any link is up right now.
        const bool connected =
            opcode == ME_GET_ACCESSIBLE_MODE_C || (opcode == ME_GET_CUR_ACCESSIBLE_MODE && w.LinkCount() > 0);
        out.setU8(MEREQ_ACCESS_MODE, connected ? w.radio.modeC : w.radio.modeNC);
        std::memcpy(out.at(MEREQ_ACCESS_INFO), connected ? w.radio.paramsC : w.radio.paramsNC, ACCESS_INFO_SIZE);
        break;
    }
    case ME_GET_BD_ADDR: {
        DeviceState* byHandle = w.FindHandle(in.u32(MEREQ_VALUE));
        if (!byHandle)
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
        else
            std::memcpy(out.at(MEREQ_DEVICE_ADDRESS), byHandle->info.address.addr, 6);
        break;
    }
    case ME_GET_REM_DEV_STATE:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() ? uint8_t(REM_DEV_CONNECTED) : uint8_t(REM_DEV_DISCONNECTED));
        break;
    case ME_GET_REM_DEV_COD:
        if (!device || !device->known)
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
        // The class is written on failure as well, as 0, so the reply does not hold a stale value.
        out.setU32(MEREQ_DEVICE_CLASS, device && device->known ? device->info.classOfDevice : 0);
        break;
    case ME_GET_REM_DEV_ENCRYPT_STATE:
        out.setU8(MEREQ_ADDRESS_VALUE, linked() && device->encrypted ? 1 : 0);
        break;
    case ME_GET_STACK_INIT_STATE:
        out.setU8(MEREQ_VALUE, 1);
        break;
    case ME_GET_BT_VERSION:
        out.setU8(MEREQ_VALUE, BT_VERSION_2_1);
        break;
    case ME_GET_BT_FEATURES:
        // The index wraps to stay inside the eight-byte table, so 9 reads byte 1.
        out.setU8(MEREQ_VALUE, kLmpFeatures[in.u8(MEREQ_VALUE) % 8]);
        break;
    case ME_GET_CHANNEL_CLASSIFICATION:
        std::memcpy(out.at(MEREQ_CHANNEL_MAP), w.radio.channelMap, sizeof w.radio.channelMap);
        break;
    case ME_SET_CHANNEL_CLASSIFICATION:
        std::memcpy(w.radio.channelMap, in.at(MEREQ_CHANNEL_MAP), sizeof w.radio.channelMap);
        w.radio.channelValue = in.u32(MEREQ_MAP_WORD1);
        break;
    case ME_MARK_AFH_CHANNELS: // channels first (18) to last (19) are marked bad
        // Bits are only cleared, in the map already held by the reply; the radio's stored map
        // changes only through ME_SET_CHANNEL_CLASSIFICATION.
        MarkBad(out.at(MEREQ_CHANNEL_MAP), in.u8(MEREQ_FIRST_CHANNEL), in.u8(MEREQ_LAST_CHANNEL));
        break;
    case ME_MARK_WIFI_CHANNEL: { // the 22 MHz around a Wi-Fi channel (1 to 14)
        const int channel = in.u8(MEREQ_FIRST_CHANNEL);
        if (channel < 1 || channel > 14) {
            x.setStatus(BT_STATUS_INVALID_PARM);
            break;
        }
        // Channels 1 to 13 are 5 MHz apart and 14 stands alone. Bluetooth channel 0 is at 2402
        // MHz, so channel 6, centred on 2437, clears bits 24 to 46. Channel 1 gives -1 to 21 and
        // channel 14 gives 71 to 93, which MarkBad trims to 0 and 78.
        const int centre = channel == 14 ? 2484 : 2407 + 5 * channel;
        MarkBad(out.at(MEREQ_CHANNEL_MAP), centre - 11 - 2402, centre + 11 - 2402);
        break;
    }
    case ME_SEND_HCI_COMMAND_SYNC:
        SendHciCommand(x);
        break;
    case ME_CREATE_LINK: { // an unknown address pages into silence
        DeviceState& d = w.AddDevice(in.at(MEREQ_LINK_ADDRESS));
        // With the link already up there is nothing to page, and the status stays as it was
        // instead of becoming pending.
        if (d.linkUp)
            break;
        x.setStatus(BT_STATUS_PENDING);
        w.Page(d, x.opener, in.u32(MEREQ_HANDLER));
        break;
    }
    case ME_FORCE_DISCONNECT_LINK_WITH_REASON: {
        DeviceState* d = w.FindDevice(in.at(MEREQ_LINK_ADDRESS));
        if (!d || !d->linkUp) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        // A reason of 0 is replaced by BEC_LOCAL_TERMINATED, so the world is not given a zero
        // reason.
        w.LinkDown(*d, in.u8(MEREQ_DISCONNECT_REASON) ? in.u8(MEREQ_DISCONNECT_REASON) : uint8_t(BEC_LOCAL_TERMINATED), x.opener,
                   in.u32(MEREQ_HANDLER));
        break;
    }
    case ME_CANCEL_CREATE_LINK:
        break;
    case ME_GET_HCI_CONNECTION_HANDLE:
        // HCI connection handles are 12 bits wide, so the upper bits of the world's handle are
        // dropped: 0x1005 becomes 0x005. Without a link the answer is 0.
        out.setU16(MEREQ_ADDRESS_VALUE, linked() ? uint16_t(device->handle & 0x0FFF) : 0);
        break;
    case ME_GET_NUM_LINKS:
        out.setU8(MEREQ_VALUE, uint8_t(w.LinkCount()));
        break;
    case ME_CHECK_RADIO_FEATURE: {
        const uint8_t feature = in.u8(MEREQ_ADDRESS_VALUE);
        // The table bit alone is not enough for extended inquiry and simple pairing; the radio's
        // own settings can switch each of them off.
        out.setU32(MEREQ_DEVICE_CLASS, FeatureBit(feature) &&
                                           (feature != kExtendedInquiryFeature || w.radio.info.extendedInquiry) &&
                                           (feature != kSimplePairingFeature || w.radio.info.simplePairing));
        break;
    }
    case ME_CHECK_REMOTE_FEATURE:
        // Listed devices are all answered from the one feature table that also describes the local
        // radio. An address not in the list supports nothing.
        out.setU32(MEREQ_DEVICE_CLASS, device && FeatureBit(in.u8(MEREQ_ADDRESS_VALUE)));
        break;
    case ME_CHECK_REMOTE_HOST_FEATURE:
        out.setU32(MEREQ_DEVICE_CLASS, 0);
        break;
    case ME_GET_EXT_INQ_REMOTE_DEVICE_NAME:
    case ME_GET_EXT_INQ_SERVICE_CLASS_LIST: {
        uint8_t eir[INQ_EIR_SIZE];
        // The search works on a copy because the answer is written at the same offset in the
        // reply, which is cleared first.
        std::memcpy(eir, in.at(MEREQ_EIR), INQ_EIR_SIZE);
        std::memset(out.at(MEREQ_EIR), 0, ME_EIR_ANSWER_SIZE);
        uint8_t type = 0;
        size_t length = 0;
        const uint8_t* found;
        if (opcode == ME_GET_EXT_INQ_REMOTE_DEVICE_NAME) {
            found = FindEir(eir, {EIR_NAME_COMPLETE, EIR_NAME_SHORTENED}, &type, &length);
        } else {
            const uint8_t kind = in.u8(MEREQ_EIR_KIND);
            // Each list kind has a pair of types, even for incomplete and odd for complete: kind 1
            // gives 2 and 3, kind 3 gives 6 and 7. Other kinds find nothing.
            const uint8_t incomplete = uint8_t(kind * 2), complete = uint8_t(kind * 2 + 1);
            found = kind >= 1 && kind <= 3 ? FindEir(eir, {incomplete, complete}, &type, &length) : nullptr;
        }
        if (found)
            std::memcpy(out.at(MEREQ_EIR), found, length);
        out.setU8(opcode == ME_GET_EXT_INQ_REMOTE_DEVICE_NAME ? MEREQ_EIR_NAME_LENGTH : MEREQ_EIR_LIST_LENGTH,
                  found ? uint8_t(length) : 0);
        // a name's word is 0 when the name is whole (1: shortened, or none); a list's word is 1
        // when the list is complete
        if (opcode == ME_GET_EXT_INQ_REMOTE_DEVICE_NAME)
            out.setU32(MEREQ_EIR_COMPLETE, !(found && (type & 1)));
        else
            out.setU32(MEREQ_EIR_COMPLETE, found && (type & 1));
        break;
    }
    case ME_SET_INQUIRY_MODE:
        w.radio.inquiryMode = in.u8(MEREQ_VALUE);
        break;
    case ME_SET_REM_DEV_COD:
        if (device)
            device->info.classOfDevice = in.u32(MEREQ_DEVICE_CLASS);
        else
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
        break;
    case ME_SET_COEX_PRIORITY:
        // Slot 0 holds the single value and the words follow from slot 1, so the array needs
        // ME_COEX_WORDS + 1 entries.
        w.radio.coex[0] = in.u32(MEREQ_COEX_VALUE);
        for (size_t i = 0; i < ME_COEX_WORDS; ++i)
            w.radio.coex[1 + i] = in.u32(MEREQ_COEX_WORDS + 4 * i);
        break;
    case ME_GET_COEX_PRIORITY:
    case ME_QUERY_PRODUCT_ID:
        break;
    case ME_CHNG_PKT_TYPE:
        if (!linked())
            x.setStatus(BT_STATUS_NO_CONNECTION);
        break;
    case ME_SET_USB_DBG_STATE:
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
    // The length byte comes from the caller, so it is capped at the size of the parameter field
    // before the bytes are passed on.
    x.world.PassThroughHci(in.u16(MEREQ_HCI_OPCODE), in.at(MEREQ_HCI_PARMS),
                           std::min<size_t>(in.u8(MEREQ_HCI_PARM_LENGTH), ME_HCI_PARMS_MAX));
    x.setStatus(BT_STATUS_PENDING);
    std::vector<uint8_t> returned;
    ReturnParameters(x.world, in.u16(MEREQ_HCI_OPCODE), returned);
    BtCoreEventRecord r = MeEvent(BTEVENT_COMMAND_COMPLETE, BEC_NO_ERROR);
    uint8_t* p = r.at(BtCoreEventRecord::kPayload);
    bytes::WriteLE32(p + ME_TOKEN, in.u32(MEREQ_TOKEN));
    // Reading the first element relies on ReturnParameters leaving at least the status byte in the
    // vector.
    bytes::WriteLE16(p + ME_COMPLETION_WORD, returned[0]);
    p[ME_COMPLETION_BYTE1] = in.u8(MEREQ_HCI_AWAITED_EVENT);
    // The count includes the status byte, which is also the first byte of the data: reading the
    // address gives 7, one status byte and six address bytes.
    p[ME_COMPLETION_BYTE2] = uint8_t(returned.size());
    std::memcpy(p + ME_DATA, returned.data(), returned.size());
    x.world.Send(x.opener, r);
}

// The return parameters of an HCI command, status byte first.
void ManagementEntity::ReturnParameters(StackWorld& world, uint16_t opcode, std::vector<uint8_t>& out)
{
    // Starts with a zero status, so a command without a case below still completes with one byte.
    out.assign(1, 0);
    switch (opcode) {
    case HCI_RADIO_MAKER_QUERY:
        // A configured answer replaces the whole vector, status included. An empty one is ignored,
        // which keeps the status byte that the caller reads.
        if (!world.radio.info.makerAnswer.empty())
            out = world.radio.info.makerAnswer;
        break;
    case HCI_READ_LOCAL_VERSION:
        // Multi-byte values are little-endian, as HCI requires, so the bytes 0x00, 0x01 after the
        // version are the revision 0x0100.
        out.insert(out.end(), {BT_VERSION_2_1, 0x00, 0x01, BT_VERSION_2_1, 0xFF, 0xFF, 0x01, 0x00});
        break;
    case HCI_READ_LOCAL_FEATURES:
        out.insert(out.end(), kLmpFeatures, kLmpFeatures + 8);
        break;
    case HCI_READ_BD_ADDR:
        out.insert(out.end(), world.radio.info.address.addr, world.radio.info.address.addr + 6);
        break;
    case HCI_READ_LOCAL_NAME: {
        std::string name = world.radio.info.name;
        // The name is returned as a fixed-size field: shorter names are padded with zeros and
        // longer ones cut, so the answer is always ME_LOCAL_NAME_MAX + 1 bytes with the status.
        name.resize(ME_LOCAL_NAME_MAX, '\0');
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

/*
 * Keeps the simulated radio, its remote devices and the event queues of the openers, and turns
 * what happens to them into event records. A change goes into the DeviceState or radio first; then
 * records are built from it and queued. Openers with registered handlers get management records,
 * and those that asked for stack events get a second record laid out differently. Work that must
 * come later is handed to the timer or queued as follow-ups on an exchange, which get the world
 * again when they run.
 */
#include "stack_sim/world.h"

#include "stack_sim/event_records.h"

#include <algorithm>
#include <cstring>

namespace stacksim {


const uint8_t kLmpFeatures[8] = {0xFF, 0xFF, 0x8F, 0xFE, 0x9B, 0xFF, 0x59, 0x83};

namespace {
// Handles count up from here by position, so the third device gets 0x103. Zero is never given out
// and stands for "no device" in stack events.
enum : uint32_t { FIRST_DEVICE_HANDLE = 0x101 };

// Callers add what is special to their event, such as a reason or a role, to the record this
// returns.
BtCoreEventRecord LinkEvent(BtEventType type, BtErrorCode error, const DeviceState& device)
{
    BtCoreEventRecord r = MeEvent(type, error, &device.info.address);
    r.setU32(BtCoreEventRecord::kPayload + ME_DATA, device.handle);
    return r;
}
} // namespace

// Without a timer the change is dropped, not made at once.
void StackWorld::After(uint32_t ms, std::function<void(StackWorld&)> change)
{
    if (timer)
        timer(ms, std::move(change));
}

StackWorld::StackWorld(const Scenario& scenario)
{
    radio.info = scenario.radio;
    for (const RemoteDevice& info : scenario.devices) {
        DeviceState d;
        d.info = info;
        d.handle = FIRST_DEVICE_HANDLE + uint32_t(devices.size());
        devices.push_back(d);
    }
}

// The pointer leads into the device list itself, so changes made through it last; null when no
// device has the address.
DeviceState* StackWorld::FindDevice(const uint8_t* address)
{
    for (auto& d : devices)
        if (!std::memcmp(d.info.address.addr, address, 6))
            return &d;
    return nullptr;
}

DeviceState* StackWorld::FindHandle(uint32_t handle)
{
    for (auto& d : devices)
        if (d.handle == handle)
            return &d;
    return nullptr;
}

// An address already known gives its existing device, unchanged. A new one neither answers pages
// nor shows up in inquiries, so paging it ends in a page timeout.
DeviceState& StackWorld::AddDevice(const uint8_t* address)
{
    if (DeviceState* d = FindDevice(address))
        return *d;
    DeviceState d;
    std::memcpy(d.info.address.addr, address, 6);
    d.info.answersPages = false;
    d.info.discoverable = false;
    d.handle = FIRST_DEVICE_HANDLE + uint32_t(devices.size());
    devices.push_back(d);
    return devices.back();
}

// The command is recorded whether or not the switch knows it, and even when its parameters are too
// short to be applied. The observer runs last and so sees the radio already updated.
void StackWorld::PassThroughHci(uint16_t opcode, const uint8_t* parameters, size_t length)
{
    radio.hciCommands.push_back({opcode, std::vector<uint8_t>(parameters, parameters + length)});
    switch (opcode) {
    case HCI_WRITE_LOCAL_NAME: // up to 248 bytes, ended by a zero when shorter
        // Without a zero the search ends at the end of the parameters, and the whole length is the
        // name.
        radio.info.name.assign(reinterpret_cast<const char*>(parameters),
                               std::find(parameters, parameters + length, 0) - parameters);
        break;
    case HCI_WRITE_SCAN_ENABLE:
        if (length >= 1)
            radio.scanEnable = parameters[0];
        break;
    case HCI_WRITE_CLASS_OF_DEVICE:
        // Lowest byte first: 0C 01 5A gives 0x5A010C.
        if (length >= 3)
            radio.info.classOfDevice = uint32_t(parameters[0] | parameters[1] << 8 | parameters[2] << 16);
        break;
    default:
        break;
    }
    if (hciObserver)
        hciObserver(radio.hciCommands);
}

unsigned StackWorld::LinkCount() const
{
    return unsigned(std::count_if(devices.begin(), devices.end(), [](const DeviceState& d) { return d.linkUp; }));
}

// A record for an opener that is not in the map is dropped.
void StackWorld::Send(uint32_t opener, const BtCoreEventRecord& record)
{
    auto found = openers.find(opener);
    if (found != openers.end())
        found->second.events.push_back(record);
}

// Queues one copy for each handler: an opener with two handlers gets two records, one without
// handlers gets none. The record is taken by value because the handler is stamped into it before
// each copy.
void StackWorld::SendToHandlers(BtCoreEventRecord record)
{
    for (auto& [id, opener] : openers)
        for (auto& handler : opener.handlers) {
            record.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, handler.first);
            opener.events.push_back(record);
        }
}

// The handler that asked for the link hears of it even when it is not registered. With handlers
// {5} and a request from 7, the opener gets one record for 5 and one for 7; a request from 5
// brings just one. Handler 0 means nobody asked.
void StackWorld::SendToLinkWatchers(BtCoreEventRecord record, uint32_t opener, uint32_t handler)
{
    SendToHandlers(record);
    auto found = openers.find(opener);
    if (handler && found != openers.end() && !found->second.handlers.count(handler)) {
        record.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, handler);
        found->second.events.push_back(record);
    }
}

void StackWorld::SendStackEvent(const BtCoreEventRecord& record)
{
    for (auto& [id, opener] : openers)
        if (opener.stackEvents)
            opener.events.push_back(record);
}

// Each field is a length byte, which counts the type and data but not itself, then the type and
// the data. "Printer" with two services takes 9 bytes (length 8) and 6 bytes (length 5); the rest
// stays zero.
void StackWorld::WriteEir(const DeviceState& device, uint8_t* eir) const
{
    std::memset(eir, 0, INQ_EIR_SIZE);
    const auto& services = device.info.services;
    size_t serviceBytes = services.empty() ? 0 : 2 + 2 * services.size();
    // Two bytes are kept back for the head of the name field, so the room left for the name cannot
    // fall below zero. A long name is cut in favour of the list.
    if (serviceBytes > INQ_EIR_SIZE - 2)
        serviceBytes = 0; // too many to fit: the list is left out
    size_t at = 0;
    const std::string& name = device.info.name;
    if (!name.empty()) {
        size_t length = std::min(name.size(), size_t(INQ_EIR_SIZE - 2 - serviceBytes));
        eir[at++] = uint8_t(length + 1);
        eir[at++] = length < name.size() ? EIR_NAME_SHORTENED : EIR_NAME_COMPLETE;
        std::memcpy(eir + at, name.data(), length);
        at += length;
    }
    if (serviceBytes) {
        eir[at++] = uint8_t(serviceBytes - 1);
        eir[at++] = EIR_UUID16_COMPLETE;
        for (uint16_t uuid : services) {
            bytes::WriteLE16(eir + at, uuid);
            at += 2;
        }
    }
}

// Zero for maxResponses means no limit.
std::vector<size_t> StackWorld::InquiryFinds(uint8_t maxResponses) const
{
    std::vector<size_t> found;
    for (size_t i = 0; i < devices.size() && (!maxResponses || found.size() < maxResponses); ++i)
        if (devices[i].info.discoverable)
            found.push_back(i);
    return found;
}

void StackWorld::InquiryResult(DeviceState& d, bool managementEvents)
{
    d.known = true;
    uint8_t eir[INQ_EIR_SIZE];
    WriteEir(d, eir);
    // Only in mode 2 does the result carry the EIR; otherwise null is passed in its place.
    const bool extended = radio.inquiryMode == 2;
    BtCoreEventRecord result = MeEvent(BTEVENT_INQUIRY_RESULT, BEC_NO_ERROR, &d.info.address);
    WriteInquiryResult(result.at(BtCoreEventRecord::kPayload + ME_INQUIRY_RESULT), d.info.address,
                       d.info.classOfDevice, extended ? eir : nullptr, radio.inquiryMode);
    if (managementEvents)
        SendToHandlers(result);
    BtCoreEventRecord stack = StackEvent(BTEVENT_INQUIRY_RESULT, BEC_NO_ERROR, d.handle, &d.info.address);
    WriteInquiryResult(stack.at(STACK_EVENT_DATA), d.info.address, d.info.classOfDevice,
                       extended ? eir : nullptr, radio.inquiryMode);
    SendStackEvent(stack);
}

void StackWorld::InquiryComplete(bool managementEvents)
{
    if (managementEvents)
        SendToHandlers(MeEvent(BTEVENT_INQUIRY_COMPLETE, BEC_NO_ERROR));
    SendStackEvent(StackEvent(BTEVENT_INQUIRY_COMPLETE, BEC_NO_ERROR, 0));
}

// Goes by the flag FollowWithInquiry stored when it held the inquiry open.
void StackWorld::InquiryCancelled()
{
    if (radio.inquiryManagementEvents)
        SendToHandlers(MeEvent(BTEVENT_INQUIRY_CANCELED, BEC_NO_ERROR));
    SendStackEvent(StackEvent(BTEVENT_INQUIRY_CANCELED, BEC_NO_ERROR, 0));
}

// The devices are chosen now, but their results are built when the follow-ups run. The completion
// is queued after them.
void FollowWithInquiry(Exchange& x, uint8_t maxResponses, bool managementEvents)
{
    // devices are only ever appended, so an index still names its device later
    for (size_t index : x.world.InquiryFinds(maxResponses))
        x.followUps.push_back([index, managementEvents](StackWorld& w) {
            if (index < w.devices.size())
                w.InquiryResult(w.devices[index], managementEvents);
        });
    // A held inquiry gets its results but no completion, and stays marked as running.
    if (x.world.radio.holdInquiry) {
        x.world.radio.inquiryRunning = true;
        x.world.radio.inquiryManagementEvents = managementEvents;
        return;
    }
    x.followUps.push_back([managementEvents](StackWorld& w) { w.InquiryComplete(managementEvents); });
}

// A failed page leaves the device as it was, but is still reported, with the error in the same
// confirmation event.
void StackWorld::Page(DeviceState& device, uint32_t opener, uint32_t handler)
{
    const BtErrorCode error = device.info.answersPages ? BtErrorCode(BEC_NO_ERROR) : BtErrorCode(BEC_PAGE_TIMEOUT);
    if (!error) {
        device.linkUp = true;
        device.mode = MODE_ACTIVE;
        device.role = 0;
        device.known = true;
    }
    SendToLinkWatchers(LinkEvent(BTEVENT_LINK_CONNECT_CNF, error, device), opener, handler);
    SendStackEvent(StackEvent(BTEVENT_LINK_CONNECT_CNF, error, device.handle, &device.info.address));
}

// State is cleared before the events are built. With serviceLinks at zero, a later
// ServiceLinkCloses returns early and cannot take the link down twice.
void StackWorld::LinkDown(DeviceState& device, uint8_t reason, uint32_t opener, uint32_t handler)
{
    device.linkUp = false;
    device.encrypted = false;
    device.serviceLinks = 0;
    device.linkForServices = false;
    BtCoreEventRecord r = LinkEvent(BTEVENT_LINK_DISCONNECT, BEC_NO_ERROR, device);
    r.setU8(BtCoreEventRecord::kPayload + ME_DISCONNECT_REASON, reason);
    SendToLinkWatchers(r, opener, handler);
    BtCoreEventRecord stack = StackEvent(BTEVENT_LINK_DISCONNECT, BEC_NO_ERROR, device.handle, &device.info.address);
    stack.setU8(STACK_EVENT_DATA, reason);
    SendStackEvent(stack);
}

// The interval is reported but not kept in the device.
void StackWorld::ModeChange(DeviceState& device, uint8_t mode, uint16_t interval)
{
    device.mode = mode;
    BtCoreEventRecord r = LinkEvent(BTEVENT_MODE_CHANGE, BEC_NO_ERROR, device);
    r.setU8(BtCoreEventRecord::kPayload + ME_MODE, mode);
    r.setU16(BtCoreEventRecord::kPayload + ME_INTERVAL, interval);
    SendToHandlers(r);
}

void StackWorld::RoleChange(DeviceState& device, uint8_t role)
{
    device.role = role;
    BtCoreEventRecord r = LinkEvent(BTEVENT_ROLE_CHANGE, BEC_NO_ERROR, device);
    r.setU8(BtCoreEventRecord::kPayload + ME_ROLE, role);
    SendToHandlers(r);
}

// Does nothing when the link is already up, so no second indication is sent. Role is 1 here,
// against 0 for a link opened by Page.
void StackWorld::RemoteConnects(const _BD_ADDR& address)
{
    DeviceState* device = FindDevice(address.addr);
    if (!device || device->linkUp)
        return;
    device->linkUp = true;
    device->known = true;
    device->role = 1;
    SendToHandlers(LinkEvent(BTEVENT_LINK_CONNECT_IND, BEC_NO_ERROR, *device));
    SendStackEvent(StackEvent(BTEVENT_LINK_CONNECT_IND, BEC_NO_ERROR, device->handle, &address));
}

void StackWorld::RemoteDisconnects(const _BD_ADDR& address, uint8_t reason)
{
    DeviceState* device = FindDevice(address.addr);
    if (device && device->linkUp)
        LinkDown(*device, reason, 0, 0);
}

// Counts the service links and notes whether the device link came up just for them. If two
// services open on a link that was down, closing the first leaves it up and closing the second
// drops it. A link that was up before them outlives both.
void StackWorld::ServiceLinkOpens(DeviceState& device, bool deviceOpens)
{
    if (!device.linkUp) {
        if (deviceOpens)
            RemoteConnects(device.info.address);
        else
            Page(device, 0, 0);
        // After a failed page linkUp is still false, so neither the flag nor the count is set.
        device.linkForServices = device.linkUp;
    }
    if (device.linkUp)
        ++device.serviceLinks;
}

void StackWorld::ServiceLinkCloses(DeviceState& device, uint8_t reason)
{
    if (device.serviceLinks == 0 || --device.serviceLinks > 0)
        return;
    if (device.linkForServices && device.linkUp)
        LinkDown(device, reason, 0, 0);
    device.linkForServices = false;
}

void StackWorld::RaiseFatalError()
{
    SendToHandlers(MeEvent(BTEVENT_HCI_FATAL_ERROR, BEC_NO_ERROR));
}

// Links go down first, so handlers read the disconnects before the deinitialized event.
void StackWorld::DeinitializeHci()
{
    for (auto& d : devices)
        if (d.linkUp)
            LinkDown(d, BEC_LOCAL_TERMINATED, 0, 0);
    SendToHandlers(MeEvent(BTEVENT_HCI_DEINITIALIZED, BEC_NO_ERROR));
}

} // namespace stacksim

#pragma once
// The simulated stack's state: its radio, the remote devices with their links, and each
// opener's registrations and event queue. Request families read and change it while the
// simulator holds its lock; events they queue go out after the reply.

#include "bt_me_layout.h"
#include "stack_sim/scenario.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace stacksim {

// Receives a reply or an event record; size 0 means the device failed the I/O.
using Sink = std::function<void(const uint8_t* data, size_t size)>;

// The mode of a link, as mode-change events and BTME_GetCurrentMode give it.
enum LinkMode : uint8_t { MODE_ACTIVE = 0, MODE_HOLD = 1, MODE_SNIFF = 2, MODE_PARK = 3 };

struct DeviceState {
    RemoteDevice info;
    uint32_t handle = 0;     // the stack's handle of the device in events and the device database
    bool known = false;      // in the device database (found by inquiry or added)
    bool linkUp = false;
    uint8_t mode = 0;        // a LinkMode
    uint8_t role = 0;        // 0 master, 1 slave
    bool encrypted = false;
    bool openedConnection = false;  // its "connects-to" connection was made
    unsigned serviceLinks = 0;      // service links open over the ACL link
    bool linkForServices = false;   // the ACL link came up for a service link, and goes with the last
};

// An HCI command a caller passed through to the radio.
struct HciCommand {
    uint16_t opcode;
    std::vector<uint8_t> parameters;
};

// HCI commands the radio acts on when they are passed through, and those it answers with
// return parameters.
enum : uint16_t {
    HCI_WRITE_LOCAL_NAME = 0x0C13,
    HCI_WRITE_SCAN_ENABLE = 0x0C1A,
    HCI_WRITE_CLASS_OF_DEVICE = 0x0C24,
    HCI_READ_LOCAL_NAME = 0x0C14,
    HCI_READ_LOCAL_VERSION = 0x1001,
    HCI_READ_LOCAL_FEATURES = 0x1003,
    HCI_READ_BD_ADDR = 0x1009,
    HCI_RADIO_MAKER_QUERY = 0xFC09, // vendor command: what the scenario scripts
};

// Element types of extended inquiry data.
enum : uint8_t { EIR_UUID16_COMPLETE = 0x03, EIR_NAME_SHORTENED = 0x08, EIR_NAME_COMPLETE = 0x09 };

struct RadioState {
    LocalRadio info;
    uint8_t scanEnable = 3; // inquiry scan and page scan
    std::vector<HciCommand> hciCommands; // every command passed through, in order
    uint8_t modeNC = 3;
    uint8_t modeC = 3;
    uint8_t paramsNC[8] = {};
    uint8_t paramsC[8] = {};
    uint8_t inquiryMode = 0;
    uint8_t connectionRole = 0;
    uint8_t channelMap[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    uint32_t channelValue = 0;
    uint32_t coex[1 + ME_COEX_WORDS] = {}; // the value, then the words
    uint32_t usbDebugState = 0;
    // A test's switch: an inquiry's results come, its completion does not; it runs until it is
    // cancelled, and the cancel is reported as a stack reports it (pending, then the event).
    bool holdInquiry = false;
    bool inquiryRunning = false;       // a held inquiry runs
    bool inquiryManagementEvents = false; // it was asked through the management entity
};

struct OpenerState {
    std::deque<BtCoreEventRecord> events;
    Sink pendingRead;
    size_t pendingReadMax = 1; // records the pending read takes at most
    std::map<uint32_t, uint32_t> handlers; // global handler (as the caller wrote it) -> event mask
    bool stackEvents = false;              // asked for stack events (class 7)
    uint32_t stackMask = 0;
};

// LMP feature bits of the radio and of every simulated device (bit 48: extended inquiry).
extern const uint8_t kLmpFeatures[8];

class StackWorld {
public:
    explicit StackWorld(const Scenario& scenario);

    RadioState radio;
    std::vector<DeviceState> devices;
    std::map<uint32_t, OpenerState> openers;

    DeviceState* FindDevice(const uint8_t* address);
    DeviceState* FindHandle(uint32_t handle);
    // The device with this address, added unnamed and silent when the scenario lacks it.
    DeviceState& AddDevice(const uint8_t* address);
    unsigned LinkCount() const;
    // An HCI command passed through to the radio: logged, and the radio's name, class of
    // device or scan mode changed by the commands that write them.
    void PassThroughHci(uint16_t opcode, const uint8_t* parameters, size_t length);
    // Told of the radio's commands after each one passed through (under the simulator's lock).
    std::function<void(const std::vector<HciCommand>&)> hciObserver;
    // Runs `change` on the world `ms` later on the clock seam (the simulator's timer).
    void After(uint32_t ms, std::function<void(StackWorld&)> change);
    std::function<void(uint32_t, std::function<void(StackWorld&)>)> timer;

    // Queues a record for one opener.
    void Send(uint32_t opener, const BtCoreEventRecord& record);
    // A management-entity event to every global handler of every opener.
    void SendToHandlers(BtCoreEventRecord record);
    // As SendToHandlers, and to `handler` of `opener` when it is not one of them.
    void SendToLinkWatchers(BtCoreEventRecord record, uint32_t opener, uint32_t handler);
    // A stack event to every opener that asked for stack events.
    void SendStackEvent(const BtCoreEventRecord& record);

    // Happenings of the world; each sends the events a stack sends for it.
    // An inquiry: one result per device found (the device becomes known), then its completion.
    std::vector<size_t> InquiryFinds(uint8_t maxResponses) const;
    void InquiryResult(DeviceState& device, bool managementEvents);
    void InquiryComplete(bool managementEvents);
    // A held inquiry's cancel: BTEVENT_INQUIRY_CANCELED, where its completion would have gone.
    void InquiryCancelled();
    // Pages a device for `opener`: the link comes up, or a page time-out is reported.
    void Page(DeviceState& device, uint32_t opener, uint32_t handler);
    void LinkDown(DeviceState& device, uint8_t reason, uint32_t opener, uint32_t handler);
    void ModeChange(DeviceState& device, uint8_t mode, uint16_t interval);
    void RoleChange(DeviceState& device, uint8_t role);
    void RemoteConnects(const _BD_ADDR& address);
    void RemoteDisconnects(const _BD_ADDR& address, uint8_t reason);
    // A service link to the device opens: when the ACL link is down it comes up first, as the
    // side that opens it sees it (a page's confirmation, or the device's indication).
    void ServiceLinkOpens(DeviceState& device, bool deviceOpens);
    // A service link closes: the last one takes down an ACL link that came up for service links.
    void ServiceLinkCloses(DeviceState& device, uint8_t reason);
    void RaiseFatalError();
    void DeinitializeHci();

    // The 240 bytes of extended inquiry data of a device: its name and 16-bit services.
    void WriteEir(const DeviceState& device, uint8_t* eir) const;
};

// One request being answered: `reply` starts as a copy of the request with status 0.
struct Exchange {
    StackWorld& world;
    uint32_t opener;
    const BtCoreRequest& request;
    BtCoreRequest& reply;

    // What the stack does once the reply is on its way (an inquiry's results), as a stack
    // answers a start at once: each step runs on the world, in order, after the reply went.
    std::vector<std::function<void(StackWorld&)>> followUps;

    uint32_t function() const { return request.opcode() & 0xFFFF; }
    void setStatus(BtStatus status) { reply.setU16(BtCoreRequest::kStatus, status); }
};

// Starts an inquiry: its results and completion follow the reply, one step per device.
void FollowWithInquiry(Exchange& exchange, uint8_t maxResponses, bool managementEvents);

// Answers the requests of one request class (the opcode's high 16 bits).
class RequestFamily {
public:
    virtual ~RequestFamily() = default;
    virtual void Answer(Exchange& exchange) = 0;
};

} // namespace stacksim

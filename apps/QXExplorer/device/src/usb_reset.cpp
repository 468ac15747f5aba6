/*
 * Looks for the USB adapter, reads whether it has a configuration, and restarts its host
 * controller when it has none. ResetUSBController takes the host controllers in turn,
 * EnumerateHostController asks one for its root hub, and EnumerateHub walks the ports, calling
 * itself for hubs found on them. A port yields a driver key, which FindDescriptionByDriverKey
 * looks up in the device tree to get the description that identifies the adapter. The result code
 * travels back up the same calls, and any value other than kAdapterNotFound ends the scan.
 * StateReset then works on the controller at which the scan stopped.
 */
#include "device/usb_reset.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"
#include "devenv/usb_layout.h"

#include <cwctype>
#include <vector>

namespace qxdevice {
namespace {

namespace usb = devenv::usb;
using devenv::Environment;

// The longest name record read: a name of 32,767 units and its header.
constexpr uint32_t kMaxNameRecord = 8 + 65536;

// Compares unit by unit through towupper, so the current C locale decides which letters count as
// equal. The length check comes first because the loop indexes b with a's length.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

// The UTF-16 name at `at` of a record, within the bytes returned.
std::wstring NameIn(const std::vector<uint8_t>& record, uint32_t returned, uint32_t at)
{
    std::wstring name;
    // The driver may return less than was asked for, so the end is the smaller of the two sizes
    // and bytes that were not filled are not taken for text.
    const uint32_t end = std::min<uint32_t>(returned, uint32_t(record.size()));
    // Needs both bytes of a unit: with a start of 4 and an end of 9 it reads at 4 and 6 and drops
    // the odd byte at 8.
    for (uint32_t i = at; i + 2 <= end; i += 2) {
        const uint16_t unit = bytes::ReadLE16(record.data() + i);
        if (!unit)
            break;
        name.push_back(wchar_t(unit));
    }
    return name;
}

// A name asked in two steps: the record's size with a small query, then the record. `port` is
// written at 0 when the record is a port's (0: the controller's root hub).
bool ReadName(devenv::DeviceHandle device, uint32_t code, uint32_t port, uint32_t queryBytes, uint32_t lengthAt,
              uint32_t nameAt, std::wstring& name)
{
    // One buffer serves as input and output. queryBytes must hold the four-byte port number and
    // the length field at lengthAt.
    std::vector<uint8_t> query(queryBytes, 0);
    if (port)
        bytes::WriteLE32(query.data(), port);
    uint32_t returned = 0;
    // An answer that stops before the end of the length field would leave zeros there, so it
    // counts as a failure.
    if (!Environment().Control(device, code, query.data(), queryBytes, query.data(), queryBytes, returned) ||
        returned < lengthAt + 4)
        return false;
    // The record's own size covers header and name. A size that ends at or before nameAt has no
    // name in it, and the upper bound keeps a wrong value from causing a huge allocation.
    const uint32_t needed = bytes::ReadLE32(query.data() + lengthAt);
    if (needed <= nameAt || needed > kMaxNameRecord)
        return false;
    // This is a new zeroed buffer, so the port has to be written again before the second request.
    std::vector<uint8_t> record(needed, 0);
    if (port)
        bytes::WriteLE32(record.data(), port);
    if (!Environment().Control(device, code, record.data(), needed, record.data(), needed, returned))
        return false;
    name = NameIn(record, returned, nameAt);
    // An empty name is a failure, so callers do not build a path from the bare prefix.
    return !name.empty();
}

} // namespace

// Walks the tree depth first without recursion and stops at the first node whose key matches,
// ignoring case. False means no such node, or that the matching node's description could not be
// read; the walk does not go on in that case.
bool FindDescriptionByDriverKey(const std::wstring& driverKey, std::wstring& description)
{
    auto& env = Environment();
    const devenv::TreeNode root = env.TreeRoot();
    devenv::TreeNode node = root;
    while (node) {
        std::wstring key;
        if (env.TreeNodeProperty(node, devenv::TreeProperty::DriverKey, 200, key) && SameText(key, driverKey))
            return env.TreeNodeProperty(node, devenv::TreeProperty::Description, 200, description);
        if (devenv::TreeNode child = env.TreeChild(node)) {
            node = child;
            continue;
        }
        devenv::TreeNode next = 0;
        // With no child left, climbs until a node has a sibling or the root is reached. From a
        // leaf a11 under a1 under a, none but a having a sibling b, it climbs twice and goes on at
        // b.
        while (node && node != root && !(next = env.TreeSibling(node)))
            node = env.TreeParent(node);
        // Back at the root, or with no parent, the walk is over; the root's own siblings are not
        // visited.
        node = node && node != root ? next : 0;
    }
    return false;
}

// Returns the state of the first adapter found on this hub or below it. A hub that cannot be
// opened or read gives kAdapterNotFound. The handle stays open during the nested calls, so one is
// held per hub level, and the breaks leave only the loop so that Close still runs.
int EnumerateHub(const std::wstring& hubPath)
{
    AppDebugTraceA("Enter EnumerateHub ===>\n");
    auto& env = Environment();
    int result = kAdapterNotFound;
    const devenv::DeviceHandle hub =
        env.Open(hubPath, devenv::kGenericWrite, devenv::kShareWrite, devenv::kOpenExisting, 0);
    if (hub != devenv::kInvalidHandle) {
        std::vector<uint8_t> node(usb::kNodeInformationBytes, 0);
        uint32_t returned = 0;
        // The answer must reach past the port count's offset before that byte is used.
        if (env.Control(hub, usb::kGetNodeInformation, node.data(), uint32_t(node.size()), node.data(),
                        uint32_t(node.size()), returned) &&
            returned > usb::kNodeHubPortCount) {
            const unsigned ports = node[usb::kNodeHubPortCount];
            // Ports are numbered from 1, which leaves 0 free as ReadName's mark for a record
            // without a port.
            for (unsigned port = 1; port <= ports; ++port) {
                std::vector<uint8_t> info(usb::kConnectionBufferBytes, 0);
                bytes::WriteLE32(info.data() + usb::kConnectionIndex, port);
                bool read = env.Control(hub, usb::kGetNodeConnectionInformationEx, info.data(), uint32_t(info.size()),
                                        info.data(), uint32_t(info.size()), returned);
                // The plain query is tried when the extended one fails. The buffer is cleared and
                // the port written again because the failed call shares it for output.
                if (!read) {
                    info.assign(usb::kConnectionBufferBytes, 0);
                    bytes::WriteLE32(info.data() + usb::kConnectionIndex, port);
                    read = env.Control(hub, usb::kGetNodeConnectionInformation, info.data(), uint32_t(info.size()),
                                       info.data(), uint32_t(info.size()), returned);
                }
                if (!read || returned < usb::kConnectionHeaderBytes)
                    continue;
                result = kAdapterNotFound;
                std::wstring name;
                if (info[usb::kConnectionDeviceIsHub]) {
                    if (ReadName(hub, usb::kGetNodeConnectionName, port, usb::kNameQueryBytes, usb::kNameActualLength,
                                 usb::kNameText, name)) {
                        AppDebugTraceA("Find another hub under root hub...\n");
                        result = EnumerateHub(L"\\\\.\\" + name);
                        // An adapter in either state ends the scan of this hub too, so the result
                        // passes up unchanged.
                        if (result != kAdapterNotFound)
                            break;
                    }
                } else if (bytes::ReadLE32(info.data() + usb::kConnectionStatus) == usb::kDeviceConnected) {
                    std::wstring description;
                    // The key is matched ignoring case, but the description must equal
                    // kAdapterDescription exactly.
                    if (ReadName(hub, usb::kGetNodeConnectionDriverKeyName, port, usb::kNameQueryBytes,
                                 usb::kNameActualLength, usb::kNameText, name) &&
                        FindDescriptionByDriverKey(name, description) && description == kAdapterDescription) {
                        // In USB, configuration value 0 means that none is selected, so 0 gives
                        // kAdapterUnconfigured and 1 gives kAdapterConfigured.
                        const unsigned configuration = info[usb::kConnectionCurrentConfiguration];
                        AppDebugTraceA("Find the veltora dongle! config = <%d>\n", int(configuration));
                        result = configuration == 0 ? kAdapterUnconfigured : kAdapterConfigured;
                        break;
                    }
                }
                result = kAdapterNotFound;
            }
        }
        env.Close(hub);
    }
    AppDebugTraceA("Leave EnumerateHub <===\n");
    return result;
}

// Passes port 0 because the root hub's record carries no port number. The handle stays the
// caller's to close.
int EnumerateHostController(devenv::DeviceHandle controller)
{
    AppDebugTraceA("Enter EnumerateHostController ===>\n");
    int result = kAdapterNotFound;
    std::wstring rootHub;
    if (ReadName(controller, usb::kGetRootHubName, 0, usb::kRootHubNameQueryBytes, usb::kRootHubNameActualLength,
                 usb::kRootHubNameText, rootHub))
        result = EnumerateHub(L"\\\\.\\" + rootHub);
    AppDebugTraceA("Leave EnumerateHostController <===\n");
    return result;
}

// Returns 1 only when the controller was both disabled and enabled again. A bad index, an empty
// device id or a failed listing returns 0 before any device is touched.
int StateReset(const std::vector<devenv::DeviceInterface>& controllers, size_t index)
{
    AppDebugTraceA("Enter StateReset ===>\n");
    auto& env = Environment();
    if (index >= controllers.size() || controllers[index].device.empty())
        return 0;
    std::vector<devenv::DeviceNode> adapters;
    uint32_t error = 0;
    if (!env.SetupClassDevices(devenv::kAdapterSetupClass, adapters, error))
        return 0;
    std::vector<std::wstring> disabled;
    for (const auto& adapter : adapters) {
        // A stopped adapter is not put on the list, so the enabling loop does not switch on what
        // was off before.
        if (!adapter.started) {
            AppDebugTraceA("It is disabled!\n");
            continue;
        }
        if (!env.SetDeviceEnabled(adapter.instanceId, false)) {
            // put back what was already disabled
            for (const auto& id : disabled)
                env.SetDeviceEnabled(id, true);
            return 0;
        }
        disabled.push_back(adapter.instanceId);
    }
    const std::wstring& controller = controllers[index].device;
    // The enable is attempted only after the disable succeeded.
    const bool cycled = env.SetDeviceEnabled(controller, false) && env.SetDeviceEnabled(controller, true);
    // Runs before the outcome is looked at, so the adapters are switched on again after a failed
    // cycle as well.
    for (const auto& id : disabled)
        env.SetDeviceEnabled(id, true);
    if (!cycled)
        return 0;
    AppDebugTraceA("Leave StateReset <===\n");
    return 1;
}

// Returns 1 only after a completed reset; no adapter, a working adapter and a failed reset all
// give 0. At most one controller is reset, because the loop ends at the first one that has the
// adapter.
int ResetUSBController()
{
    AppDebugTraceA("Enter ResetUSBController ===>\n");
    auto& env = Environment();
    std::vector<devenv::DeviceInterface> controllers;
    uint32_t error = 0;
    int result = kAdapterNotFound;
    bool reset = false;
    if (env.InterfaceList(devenv::kUsbHostControllerClass, controllers, error)) {
        for (size_t i = 0; i < controllers.size(); ++i) {
            const devenv::DeviceHandle controller =
                env.Open(controllers[i].path, devenv::kGenericWrite, devenv::kShareWrite, devenv::kOpenExisting, 0);
            result = kAdapterNotFound;
            if (controller != devenv::kInvalidHandle) {
                result = EnumerateHostController(controller);
                // Closed before StateReset takes the same controller down.
                env.Close(controller);
            }
            if (result == kAdapterNotFound) {
                AppDebugTraceA("No Veltora dongle found!\n");
                continue;
            }
            if (result == kAdapterConfigured) {
                AppDebugTraceA("Veltora dongle found and it works normally!\n");
                break;
            }
            AppDebugTraceA("The dongle is not configurated, and we should reset it!\n");
            reset = StateReset(controllers, i) == 1;
            break;
        }
    }
    AppDebugTraceA("Leave ResetUSBController <=== %d\n", result);
    return reset ? 1 : 0;
}

} // namespace qxdevice

/*
 * Simulates a machine's devices in memory for code that talks to DeviceEnvironment. Setup calls
 * fill tables of devices, interfaces, tree nodes, hubs and printers, and the Fail calls name what
 * is to go wrong. Open resolves a path to a target and stores it under a handle; Control finds the
 * target again, lets Answer build the driver's reply and records the request for later inspection.
 * One mutex, lock_, guards the tables and is not recursive, so methods that take it must not be
 * called while it is held.
 */
#include "devenv/stand_in.h"

#include "byte_layout.h"
#include "devenv/usb_layout.h"
#include "text_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace devenv {
namespace {

// Kept per thread like the system's last error. Successful calls leave it as it was.
thread_local uint32_t threadError = 0;

// The HCRP driver's control codes.
enum : uint32_t { kHcrpServerEnable = 0x223000, kHcrpServerDisable = 0x223004, kHcrpServerSetDataPath = 0x223008 };
// The USB printers' device-ID queries.
enum : uint32_t { kQueryDeviceIdSize = 0x160010, kGet1284Id = 0x16000C };
// The longest device ID the HCRP server stores.
constexpr uint32_t kMaxStoredId = 65530;

// Writes the name as UTF-16 with its terminator, stopping at the last whole unit that fits. With
// outBytes 6 and at 4, one unit is written; the next would need bytes 6 and 7.
void PutName(uint8_t* out, uint32_t outBytes, uint32_t at, const std::wstring& name)
{
    for (size_t i = 0; i <= name.size() && at + 2 * i + 2 <= outBytes; ++i)
        bytes::WriteLE16(out + at + 2 * i, i < name.size() ? uint16_t(name[i]) : 0);
}

// Whether the process could create (or write) the file itself: the file is opened for writing
// without being emptied, and removed again when this made it.
bool CallerCouldCreate(const std::wstring& dosPath)
{
#ifdef _WIN32
    // OPEN_ALWAYS opens an existing file without emptying it and creates a missing one.
    HANDLE file = CreateFileW(dosPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // With OPEN_ALWAYS a successful open still sets the last error to tell the two cases apart. It
    // must be read before CloseHandle can change it.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    if (!existed)
        DeleteFileW(dosPath.c_str());
    return true;
#else
    std::string path = text::WideToUtf8(dosPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code code;
    // Asked before fopen, which creates a missing file and would hide the difference.
    const bool existed = std::filesystem::exists(path, code);
    // Append mode tests write access and leaves existing content alone.
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return false;
    std::fclose(file);
    if (!existed)
        std::filesystem::remove(path, code);
    return true;
#endif
}

} // namespace

// Compares class GUID texts without regard to case, as hex digits may come in either. The size
// check comes first because std::equal reads b for the full length of a.
bool SameClass(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// Adds without looking for duplicates: the same ID added twice is listed twice, and
// RemoveSetupDevice takes out both.
void StandInEnvironment::AddSetupDevice(const std::wstring& setupClass, const std::wstring& instanceId, bool started)
{
    std::lock_guard<std::mutex> hold(lock_);
    setupDevices_.push_back({setupClass, instanceId, started});
}

void StandInEnvironment::RemoveSetupDevice(const std::wstring& instanceId)
{
    std::lock_guard<std::mutex> hold(lock_);
    setupDevices_.erase(std::remove_if(setupDevices_.begin(), setupDevices_.end(),
                                       [&](const SetupDevice& item) { return item.instanceId == instanceId; }),
                        setupDevices_.end());
}

void StandInEnvironment::AddInterface(const std::wstring& interfaceClass, const std::wstring& path,
                                      const std::wstring& device)
{
    std::lock_guard<std::mutex> hold(lock_);
    interfaces_.push_back({interfaceClass, path, device});
}

// Removes the listing entry alone. A controller or printer under this path can still be opened,
// because Resolve looks in other tables.
void StandInEnvironment::RemoveInterface(const std::wstring& path)
{
    std::lock_guard<std::mutex> hold(lock_);
    interfaces_.erase(std::remove_if(interfaces_.begin(), interfaces_.end(),
                                     [&](const Interface& item) { return item.path == path; }),
                      interfaces_.end());
}

// From now on SetupClassDevices fails for this class with the given error, whatever devices were
// added.
void StandInEnvironment::FailSetupClass(const std::wstring& setupClass, uint32_t error)
{
    std::lock_guard<std::mutex> hold(lock_);
    failedSetupClasses_[setupClass] = error;
}

void StandInEnvironment::FailInterfaceList(const std::wstring& interfaceClass, uint32_t error)
{
    std::lock_guard<std::mutex> hold(lock_);
    failedInterfaceClasses_[interfaceClass] = error;
}

// Open compares the path exactly and refuses it before looking for a target, so a path that would
// resolve fails too.
void StandInEnvironment::FailOpen(const std::wstring& path)
{
    std::lock_guard<std::mutex> hold(lock_);
    failedOpens_.push_back(path);
}

void StandInEnvironment::FailStateChange(const std::wstring& instanceId)
{
    std::lock_guard<std::mutex> hold(lock_);
    failedStateChanges_.push_back(instanceId);
}

// A node's number is its index plus 1, which leaves 0 for no node. The root is created on demand
// as node 1, and parent 0 means the root. On an empty tree, the first call therefore adds two
// entries and returns 2.
TreeNode StandInEnvironment::AddTreeNode(TreeNode parent, const std::wstring& driverKey, const std::wstring& description)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (nodes_.empty())
        nodes_.push_back({0, L"", L"Root"});
    nodes_.push_back({parent ? parent : 1, driverKey, description});
    return TreeNode(nodes_.size());
}

// Makes a controller that can be listed by class and opened by its path, and that answers with the
// name of its root hub. The name has to match one given to AddHub for the hub to be opened in
// turn.
void StandInEnvironment::AddHostController(const std::wstring& instanceId, const std::wstring& rootHub)
{
    const std::wstring path = L"\\\\?\\pci#" + instanceId + L"#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
    // AddInterface takes lock_ itself, so the lock below must wait until it has returned.
    AddInterface(kUsbHostControllerClass, path, instanceId);
    std::lock_guard<std::mutex> hold(lock_);
    controllers_[path] = rootHub;
}

// Adding a name again replaces the hub's ports, including content set by SetPort.
void StandInEnvironment::AddHub(const std::wstring& name, unsigned ports)
{
    std::lock_guard<std::mutex> hold(lock_);
    hubs_[name] = std::vector<UsbPort>(ports);
}

// Ports count from 1, as in the USB requests, so port must not be 0. An unknown hub is created and
// a short one grows: setting port 3 of a two-port hub gives it three.
void StandInEnvironment::SetPort(const std::wstring& hub, unsigned port, const UsbPort& content)
{
    std::lock_guard<std::mutex> hold(lock_);
    auto& ports = hubs_[hub];
    if (ports.size() < port)
        ports.resize(port);
    ports[port - 1] = content;
}

// Lists the printer as an interface and stores its device ID with the scripted answers, which
// Answer uses to fail a query or misreport a size.
void StandInEnvironment::AddPrinter(const std::wstring& path, const std::string& deviceId, const PrinterAnswers& answers)
{
    AddInterface(kUsbPrintInterfaceClass, path);
    std::lock_guard<std::mutex> hold(lock_);
    printers_[path] = {deviceId, answers};
}

std::wstring StandInEnvironment::AddHcrpServer(uint32_t serviceId)
{
    wchar_t key[32];
    // The precision pads the number to four digits: service 7 gives btvlthcrp#0007, while longer
    // numbers keep their digits.
    std::swprintf(key, 32, L"btvlthcrp#%.4u", unsigned(serviceId));
    const std::wstring path =
        std::wstring(L"\\\\?\\{f4b1c0a2-3d8e-4c5a-9b61-0e2f7a1d9c34}#") + key + L"#7&1a2b3c4d&0#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    AddInterface(kUsbPrintInterfaceClass, path);
    std::lock_guard<std::mutex> hold(lock_);
    // A single server path is held, so Resolve recognises the one added last.
    hcrpPath_ = path;
    return path;
}

void StandInEnvironment::AddFirmwareDevice()
{
    std::lock_guard<std::mutex> hold(lock_);
    firmware_ = true;
}

// Returns a copy made under the lock, so the caller can go through it while other threads make
// further requests.
std::vector<DeviceRequest> StandInEnvironment::Requests()
{
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

std::vector<std::wstring> StandInEnvironment::StateChanges()
{
    std::lock_guard<std::mutex> hold(lock_);
    return stateChanges_;
}

HcrpServerState StandInEnvironment::HcrpServer()
{
    std::lock_guard<std::mutex> hold(lock_);
    return hcrp_;
}

std::vector<std::pair<uintptr_t, std::wstring>> StandInEnvironment::Registrations()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::pair<uintptr_t, std::wstring>> out;
    for (const auto& [id, registration] : registrations_)
        out.emplace_back(registration.window, registration.interfaceClass);
    return out;
}

void StandInEnvironment::FailRegistration(const std::wstring& interfaceClass)
{
    std::lock_guard<std::mutex> hold(lock_);
    failedRegistrations_.push_back(interfaceClass);
}

// Counts handles opened and not yet closed, which lets a caller check that nothing was left open.
unsigned StandInEnvironment::OpenHandles()
{
    std::lock_guard<std::mutex> hold(lock_);
    return unsigned(handles_.size());
}

// A scripted failure takes precedence over the devices added. Its code goes to error and not to
// LastError. A class without devices succeeds with an empty list.
bool StandInEnvironment::SetupClassDevices(const std::wstring& setupClass, std::vector<DeviceNode>& devices,
                                           uint32_t& error)
{
    std::lock_guard<std::mutex> hold(lock_);
    devices.clear();
    for (const auto& [failed, code] : failedSetupClasses_)
        if (SameClass(failed, setupClass)) {
            error = code;
            return false;
        }
    for (const auto& device : setupDevices_)
        if (SameClass(device.setupClass, setupClass))
            devices.push_back({device.instanceId, device.started});
    error = 0;
    return true;
}

// Works as SetupClassDevices does, but over the interfaces and their own table of scripted
// failures.
bool StandInEnvironment::InterfaceList(const std::wstring& interfaceClass, std::vector<DeviceInterface>& interfaces,
                                       uint32_t& error)
{
    std::lock_guard<std::mutex> hold(lock_);
    interfaces.clear();
    for (const auto& [failed, code] : failedInterfaceClasses_)
        if (SameClass(failed, interfaceClass)) {
            error = code;
            return false;
        }
    for (const auto& item : interfaces_)
        if (SameClass(item.interfaceClass, interfaceClass))
            interfaces.push_back({item.path, item.device});
    error = 0;
    return true;
}

// Succeeds for an instance ID known as a setup device or as the device behind an interface.
// Successful changes are logged for StateChanges, even when the device was already in that state.
bool StandInEnvironment::SetDeviceEnabled(const std::wstring& instanceId, bool enable)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (std::find(failedStateChanges_.begin(), failedStateChanges_.end(), instanceId) != failedStateChanges_.end())
        return false;
    bool found = false;
    for (auto& device : setupDevices_)
        if (device.instanceId == instanceId) {
            device.started = enable;
            found = true;
        }
    // A device known just through an interface has no started flag to update, but it can still be
    // switched.
    for (const auto& item : interfaces_)
        found = found || item.device == instanceId;
    if (!found)
        return false;
    stateChanges_.push_back((enable ? L"enable " : L"disable ") + instanceId);
    return true;
}

// Creates the root if AddTreeNode has not done so, so node 1 is the root whichever is called
// first.
TreeNode StandInEnvironment::TreeRoot()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (nodes_.empty())
        nodes_.push_back({0, L"", L"Root"});
    return 1;
}

TreeNode StandInEnvironment::TreeChild(TreeNode node)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Children come in the order they were added. The root's parent is stored as 0, so without the
    // node != 0 test a query for node 0 would return the root.
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].parent == node && node != 0)
            return TreeNode(i + 1);
    return 0;
}

TreeNode StandInEnvironment::TreeSibling(TreeNode node)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The root has parent 0 and no siblings; numbers outside the table end here before they are
    // used as an index.
    if (node == 0 || node > nodes_.size() || nodes_[node - 1].parent == 0)
        return 0;
    // Index node is the entry just after this one, so the search goes forward and a walk ends.
    // With nodes 2 and 4 under the root and 3 under 2, the sibling of 2 is 4.
    for (size_t i = node; i < nodes_.size(); ++i)
        if (nodes_[i].parent == nodes_[node - 1].parent)
            return TreeNode(i + 1);
    return 0;
}

TreeNode StandInEnvironment::TreeParent(TreeNode node)
{
    std::lock_guard<std::mutex> hold(lock_);
    return node == 0 || node > nodes_.size() ? 0 : nodes_[node - 1].parent;
}

// An empty value counts as a property the node does not have.
bool StandInEnvironment::TreeNodeProperty(TreeNode node, TreeProperty property, uint32_t maxBytes, std::wstring& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (node == 0 || node > nodes_.size())
        return false;
    const std::wstring& value = property == TreeProperty::DriverKey ? nodes_[node - 1].driverKey : nodes_[node - 1].description;
    // The limit is in bytes and includes the terminator: 10 characters need 22 bytes.
    if (value.empty() || (value.size() + 1) * 2 > maxBytes)
        return false;
    text = value;
    return true;
}

// Finds what a path opens, or nothing. The caller must hold lock_. The key is what Answer looks up
// later: the root hub's name for a controller, the hub's own name for a hub.
std::optional<StandInEnvironment::Target> StandInEnvironment::Resolve(const std::wstring& path)
{
    if (auto found = controllers_.find(path); found != controllers_.end())
        return Target{Kind::Controller, found->second, path};
    if (path.rfind(L"\\\\.\\", 0) == 0 && hubs_.count(path.substr(4)))
        return Target{Kind::Hub, path.substr(4), path};
    if (printers_.count(path))
        return Target{Kind::Printer, path, path};
    if (!hcrpPath_.empty() && path == hcrpPath_)
        return Target{Kind::HcrpServer, path, path};
    if (firmware_ && SameClass(path, kFirmwarePath))
        return Target{Kind::Firmware, path, path};
    return std::nullopt;
}

// Access, sharing, disposition and flags have no effect here. Failures leave their code in
// threadError for LastError.
DeviceHandle StandInEnvironment::Open(const std::wstring& path, uint32_t, uint32_t, uint32_t, uint32_t)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (std::find(failedOpens_.begin(), failedOpens_.end(), path) != failedOpens_.end()) {
        threadError = kErrorAccessDenied;
        return kInvalidHandle;
    }
    const auto target = Resolve(path);
    if (!target) {
        threadError = kErrorFileNotFound;
        return kInvalidHandle;
    }
    // Numbers are not reused after Close, so a stale handle fails in Control instead of reaching
    // another target.
    const DeviceHandle handle = nextHandle_++;
    handles_[handle] = *target;
    return handle;
}

// Looks up the target, has Answer produce the reply and logs the request with its outcome. Failed
// requests are logged too, but a call on an unknown handle is not, as it has no path to record.
bool StandInEnvironment::Control(DeviceHandle device, uint32_t code, const void* input, uint32_t inputBytes,
                                 void* output, uint32_t outputBytes, uint32_t& returned)
{
    std::lock_guard<std::mutex> hold(lock_);
    returned = 0;
    const auto found = handles_.find(device);
    if (found == handles_.end()) {
        threadError = 6;  // ERROR_INVALID_HANDLE
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(input);
    // A null input is recorded as empty, whatever length came with it.
    DeviceRequest request{found->second.path, code, std::vector<uint8_t>(in, in + (in ? inputBytes : 0)), outputBytes};
    // buffered I/O: the device reads its input before it writes its output
    const std::vector<uint8_t> copy = request.input;
    uint32_t error = 0;
    // A null output counts as 0 bytes, so the size checks in Answer turn it away before anything
    // is written.
    request.succeeded = Answer(found->second, code, copy.data(), uint32_t(copy.size()), static_cast<uint8_t*>(output),
                               output ? outputBytes : 0, returned, error);
    request.error = request.succeeded ? 0 : error;
    requests_.push_back(request);
    if (!request.succeeded) {
        returned = 0;
        threadError = error;
    }
    return request.succeeded;
}

bool StandInEnvironment::Answer(const Target& target, uint32_t code, const uint8_t* in, uint32_t inBytes,
                                uint8_t* out, uint32_t outBytes, uint32_t& returned, uint32_t& error)
{
    // The default for codes a target does not know and for scripted failures; branches with a more
    // exact reason replace it.
    error = kErrorInvalidFunction;
    switch (target.kind) {
    case Kind::Controller: {
        if (code != usb::kGetRootHubName)
            return false;
        // The smallest useful buffer holds the 4-byte length and one UTF-16 unit.
        if (outBytes < usb::kRootHubNameQueryBytes) {
            error = kErrorInsufficientBuffer;
            return false;
        }
        // The full size is reported even if the name is cut, so a caller can ask with 6 bytes,
        // read the size and ask again. A 10-character name needs 4 + 11 * 2 = 26 bytes.
        const uint32_t actual = usb::kRootHubNameText + uint32_t(target.key.size() + 1) * 2;
        bytes::WriteLE32(out + usb::kRootHubNameActualLength, actual);
        PutName(out, outBytes, usb::kRootHubNameText, target.key);
        returned = std::min(outBytes, actual);
        return true;
    }
    case Kind::Hub:
        return AnswerHub(target.key, code, in, inBytes, out, outBytes, returned, error);
    case Kind::Printer: {
        Printer& printer = printers_[target.key];
        if (code == kQueryDeviceIdSize) {
            if (printer.answers.sizeFails || outBytes < 4)
                return false;
            // Without a scripted size, the answer counts the ID and one terminator: a 50-character
            // ID reports 51.
            bytes::WriteLE32(out, printer.answers.reportedSize.value_or(uint32_t(printer.id.size() + 1)));
            returned = 4;
            return true;
        }
        if (code == kGet1284Id) {
            if (printer.answers.idFails)
                return false;
            std::string text = printer.id;
            if (printer.answers.terminate)
                text.push_back('\0');
            // The ID is cut to the buffer without an error.
            const uint32_t written = std::min<uint32_t>(outBytes, uint32_t(text.size()));
            std::memcpy(out, text.data(), written);
            // A scripted count replaces the true one in the answer; the bytes written stay the
            // same.
            returned = printer.answers.returnedBytes.value_or(written);
            return true;
        }
        return false;
    }
    case Kind::HcrpServer:
        // This target writes no output, so returned stays 0 on success.
        return AnswerHcrp(code, in, inBytes, error);
    case Kind::Firmware:
        return code == kFirmwareCode;
    }
    return false;
}

// Answers for one hub. The node query covers the whole hub and is handled first, as it needs no
// port; the other codes start their input with a port number.
bool StandInEnvironment::AnswerHub(const std::wstring& hub, uint32_t code, const uint8_t* in, uint32_t inBytes,
                                   uint8_t* out, uint32_t outBytes, uint32_t& returned, uint32_t& error)
{
    const std::vector<UsbPort>& ports = hubs_[hub];
    // This code has the same value as kGetRootHubName. The kind of target the handle refers to
    // decides which of the two is meant.
    if (code == usb::kGetNodeInformation) {
        if (outBytes < usb::kNodeInformationBytes) {
            error = kErrorInsufficientBuffer;
            return false;
        }
        std::memset(out, 0, usb::kNodeInformationBytes);
        out[4] = 9;     // descriptor length
        out[5] = 0x29;  // hub descriptor
        // The record has one byte for the count, so it can show at most 255 ports.
        out[usb::kNodeHubPortCount] = uint8_t(ports.size());
        returned = usb::kNodeInformationBytes;
        return true;
    }
    if (inBytes < 4) {
        error = kErrorInvalidParameter;
        return false;
    }
    const uint32_t index = bytes::ReadLE32(in);
    // Ports count from 1, so 0 is refused before index - 1 is used.
    if (index == 0 || index > ports.size()) {
        error = kErrorInvalidParameter;
        return false;
    }
    const UsbPort& port = ports[index - 1];
    switch (code) {
    case usb::kGetNodeConnectionInformationEx:
    case usb::kGetNodeConnectionInformation:
        // extendedFails refuses just the _EX code, so a caller's fallback to the plain form can
        // succeed; bothFail refuses the two of them.
        if (port.bothFail || (port.extendedFails && code == usb::kGetNodeConnectionInformationEx))
            return false;
        if (outBytes < usb::kConnectionHeaderBytes) {
            error = kErrorInsufficientBuffer;
            return false;
        }
        // An empty port keeps these zeros apart from its index, and a zero status means no device
        // is connected.
        std::memset(out, 0, usb::kConnectionHeaderBytes);
        bytes::WriteLE32(out + usb::kConnectionIndex, index);
        if (port.kind != UsbPort::Kind::Empty) {
            out[usb::kConnectionDeviceDescriptor] = 18;
            out[usb::kConnectionDeviceDescriptor + 1] = 1;
            out[usb::kConnectionCurrentConfiguration] = port.configuration;
            out[usb::kConnectionDeviceIsHub] = port.kind == UsbPort::Kind::Hub;
            // The address follows from the port, so devices on one hub differ: port 3 gets address
            // 4.
            bytes::WriteLE16(out + usb::kConnectionDeviceAddress, uint16_t(index + 1));
            bytes::WriteLE32(out + usb::kConnectionStatus, usb::kDeviceConnected);
        }
        // The reply is the 35-byte header alone; no pipes are written, even into a larger buffer.
        returned = usb::kConnectionHeaderBytes;
        return true;
    case usb::kGetNodeConnectionName:
    case usb::kGetNodeConnectionDriverKeyName: {
        const bool wantHub = code == usb::kGetNodeConnectionName;
        // A port with a hub has a node name and a port with a device has a driver key. Asking for
        // the other one, or asking about an empty port, fails with the default error.
        if (wantHub ? port.kind != UsbPort::Kind::Hub : port.kind != UsbPort::Kind::Device)
            return false;
        if (outBytes < usb::kNameQueryBytes) {
            error = kErrorInsufficientBuffer;
            return false;
        }
        const std::wstring& name = wantHub ? port.hubName : port.driverKey;
        // The full size is reported even when PutName cuts the text: 10 characters need 8 + 11 * 2
        // = 30 bytes.
        const uint32_t actual = usb::kNameText + uint32_t(name.size() + 1) * 2;
        bytes::WriteLE32(out + usb::kNameConnectionIndex, index);
        bytes::WriteLE32(out + usb::kNameActualLength, actual);
        PutName(out, outBytes, usb::kNameText, name);
        returned = std::min(outBytes, actual);
        return true;
    }
    default:
        return false;
    }
}

// Keeps the HCRP server's state in hcrp_. Codes it does not know leave the default error that
// Answer set.
bool StandInEnvironment::AnswerHcrp(uint32_t code, const uint8_t* in, uint32_t inBytes, uint32_t& error)
{
    switch (code) {
    case kHcrpServerEnable:
        // Enabling again succeeds but keeps the first ID and does not count as a new registration;
        // a new ID needs a disable first.
        if (hcrp_.enabled)
            return true;
        if (inBytes > kMaxStoredId) {
            error = kErrorInvalidParameter;
            return false;
        }
        // The stored form is a big-endian 16-bit length, which does not count its own two bytes,
        // then the ID. An ID of 300 bytes starts with 01 2C. The limit above keeps the length
        // within 16 bits.
        hcrp_.storedId.assign(2, 0);
        bytes::WriteBE16(hcrp_.storedId.data(), uint16_t(inBytes));
        hcrp_.storedId.insert(hcrp_.storedId.end(), in, in + inBytes);
        ++hcrp_.registrations;
        hcrp_.enabled = true;
        return true;
    case kHcrpServerDisable:
        // The stored ID, the registration count and the data path remain after a disable.
        hcrp_.enabled = false;
        return true;
    case kHcrpServerSetDataPath: {
        // a UTF-16 NT path with its terminator, naming a file the caller could create itself
        std::wstring path;
        uint32_t at = 0;
        // Reads whole units, so an odd last byte is ignored.
        for (; at + 2 <= inBytes; at += 2) {
            const wchar_t unit = wchar_t(bytes::ReadLE16(in + at));
            if (unit == 0)
                break;
            path.push_back(unit);
        }
        error = kErrorInvalidParameter;
        if (at + 2 > inBytes || path.rfind(L"\\??\\", 0) != 0 || path.size() == 4)
            return false;
        // The check runs with the caller's own rights and needs the path without its NT prefix. A
        // refused path leaves the earlier dataPath in place.
        if (!CallerCouldCreate(path.substr(4))) {
            error = kErrorAccessDenied;
            return false;
        }
        hcrp_.dataPath = path;
        return true;
    }
    default:
        return false;
    }
}

// A handle that is unknown or already closed is ignored.
void StandInEnvironment::Close(DeviceHandle device)
{
    std::lock_guard<std::mutex> hold(lock_);
    handles_.erase(device);
}

// Meaningful right after a failed Open, Control or registration on the same thread.
uint32_t StandInEnvironment::LastError() { return threadError; }

// Records the window and class under a new number. A class named in FailRegistration gets 0 and an
// error in LastError instead.
uintptr_t StandInEnvironment::RegisterInterfaceNotification(uintptr_t window, const std::wstring& interfaceClass)
{
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& failed : failedRegistrations_)
        if (SameClass(failed, interfaceClass)) {
            threadError = kErrorInvalidParameter;
            return 0;
        }
    const uintptr_t id = nextRegistration_++;
    registrations_[id] = {window, interfaceClass};
    return id;
}

// Numbers that are not registered are ignored.
void StandInEnvironment::UnregisterNotification(uintptr_t notification)
{
    std::lock_guard<std::mutex> hold(lock_);
    registrations_.erase(notification);
}

} // namespace devenv

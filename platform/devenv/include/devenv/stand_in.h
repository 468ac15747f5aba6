#pragma once
// The stand-in device environment: devices a test declares, answering the main program's
// questions and control codes the way the system and the drivers do. Adapters of the setup
// class (started or not), interface lists, a USB tree of host controllers and hubs, USB and
// DOT4 printers, the HCRP server device and the firmware-update device. Every request a
// stand-in device receives is kept with its input bytes.

#include "devenv/device_env.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace devenv {

// A request that reached a stand-in device.
struct DeviceRequest {
    std::wstring path;
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outputBytes = 0;
    bool succeeded = false;
    uint32_t error = 0;
};

// How a stand-in USB printer answers the two device-ID queries.
struct PrinterAnswers {
    std::optional<uint32_t> reportedSize;  // 0x160010's answer; the ID's length + 1 when unset
    bool sizeFails = false;
    bool idFails = false;
    bool terminate = true;                          // a NUL follows the ID text
    std::optional<uint32_t> returnedBytes;          // the count 0x16000C reports; what it wrote when unset
};

// One port of a stand-in hub.
struct UsbPort {
    enum class Kind { Empty, Hub, Device } kind = Kind::Empty;
    std::wstring hubName;    // Hub: the name of the hub attached there
    std::wstring driverKey;  // Device: the driver key of its node
    uint8_t configuration = 1;
    bool extendedFails = false;  // the _EX query fails (the plain one answers)
    bool bothFail = false;
};

// The HCRP server device's state, as the driver keeps it.
struct HcrpServerState {
    bool enabled = false;
    std::vector<uint8_t> storedId;  // 2-byte big-endian length, then the ID bytes
    std::wstring dataPath;          // the NT path last accepted
    unsigned registrations = 0;     // registrations of the server with the stack
};

class StandInEnvironment : public DeviceEnvironment {
public:
    // The firmware-update device's path and its control code.
    static constexpr const wchar_t* kFirmwarePath = L"\\\\.\\VeltoraDfu0";
    static constexpr uint32_t kFirmwareCode = 0x220028;

    void AddSetupDevice(const std::wstring& setupClass, const std::wstring& instanceId, bool started);
    void AddAdapter(const std::wstring& instanceId, bool started) { AddSetupDevice(kAdapterSetupClass, instanceId, started); }
    void RemoveSetupDevice(const std::wstring& instanceId);
    void AddInterface(const std::wstring& interfaceClass, const std::wstring& path, const std::wstring& device = L"");
    void RemoveInterface(const std::wstring& path);
    void FailSetupClass(const std::wstring& setupClass, uint32_t error);
    void FailInterfaceList(const std::wstring& interfaceClass, uint32_t error);
    void FailOpen(const std::wstring& path);
    // Disabling or enabling this device fails.
    void FailStateChange(const std::wstring& instanceId);

    // A device-tree node under `parent` (0: the root), with its driver key and description.
    TreeNode AddTreeNode(TreeNode parent, const std::wstring& driverKey, const std::wstring& description);

    // A host controller (an interface of the host-controller class and a setup device) whose
    // root hub is `rootHub`; hubs are opened as "\\.\" + their names.
    void AddHostController(const std::wstring& instanceId, const std::wstring& rootHub);
    void AddHub(const std::wstring& name, unsigned ports);
    void SetPort(const std::wstring& hub, unsigned port, const UsbPort& content);

    // A USB or DOT4 printer's interface answering 0x160010 and 0x16000C with `deviceId`.
    void AddPrinter(const std::wstring& path, const std::string& deviceId, const PrinterAnswers& answers = {});
    // The HCRP driver's server device of a service id: interface path "...btvlthcrp#NNNN...".
    std::wstring AddHcrpServer(uint32_t serviceId);
    // The firmware-update device ("\\.\VeltoraDfu0").
    void AddFirmwareDevice();

    std::vector<DeviceRequest> Requests();
    // "disable ID" and "enable ID" in order.
    std::vector<std::wstring> StateChanges();
    HcrpServerState HcrpServer();
    // The notifications registered now: window and class.
    std::vector<std::pair<uintptr_t, std::wstring>> Registrations();
    void FailRegistration(const std::wstring& interfaceClass);
    unsigned OpenHandles();

#ifdef _WIN32
    // Sends WM_DEVICECHANGE with a device-interface broadcast of the class and path to every
    // window registered for the class; the count of windows it reached.
    unsigned DeliverInterfaceChange(uint32_t event, const std::wstring& interfaceClass, const std::wstring& path);
#endif

    bool SetupClassDevices(const std::wstring& setupClass, std::vector<DeviceNode>& devices, uint32_t& error) override;
    bool InterfaceList(const std::wstring& interfaceClass, std::vector<DeviceInterface>& interfaces,
                       uint32_t& error) override;
    bool SetDeviceEnabled(const std::wstring& instanceId, bool enable) override;
    TreeNode TreeRoot() override;
    TreeNode TreeChild(TreeNode node) override;
    TreeNode TreeSibling(TreeNode node) override;
    TreeNode TreeParent(TreeNode node) override;
    bool TreeNodeProperty(TreeNode node, TreeProperty property, uint32_t maxBytes, std::wstring& text) override;
    DeviceHandle Open(const std::wstring& path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) override;
    bool Control(DeviceHandle device, uint32_t code, const void* input, uint32_t inputBytes, void* output,
                 uint32_t outputBytes, uint32_t& returned) override;
    void Close(DeviceHandle device) override;
    uint32_t LastError() override;
    uintptr_t RegisterInterfaceNotification(uintptr_t window, const std::wstring& interfaceClass) override;
    void UnregisterNotification(uintptr_t notification) override;

private:
    struct SetupDevice {
        std::wstring setupClass, instanceId;
        bool started;
    };
    struct Interface {
        std::wstring interfaceClass, path, device;
    };
    struct Node {
        TreeNode parent;
        std::wstring driverKey, description;
    };
    struct Printer {
        std::string id;
        PrinterAnswers answers;
        bool busy = false;
    };
    struct Registration {
        uintptr_t window;
        std::wstring interfaceClass;
    };
    enum class Kind { Controller, Hub, Printer, HcrpServer, Firmware };
    struct Target {
        Kind kind;
        std::wstring key;   // the controller's root hub, the hub's name, the printer's path
        std::wstring path;  // as opened
    };

    bool Answer(const Target& target, uint32_t code, const uint8_t* in, uint32_t inBytes, uint8_t* out,
                uint32_t outBytes, uint32_t& returned, uint32_t& error);
    bool AnswerHub(const std::wstring& hub, uint32_t code, const uint8_t* in, uint32_t inBytes, uint8_t* out,
                   uint32_t outBytes, uint32_t& returned, uint32_t& error);
    bool AnswerHcrp(uint32_t code, const uint8_t* in, uint32_t inBytes, uint32_t& error);
    std::optional<Target> Resolve(const std::wstring& path);

    std::mutex lock_;
    std::vector<SetupDevice> setupDevices_;
    std::vector<Interface> interfaces_;
    std::map<std::wstring, uint32_t> failedSetupClasses_, failedInterfaceClasses_;
    std::vector<std::wstring> failedOpens_;
    std::vector<std::wstring> failedStateChanges_;
    std::vector<Node> nodes_;  // node n is nodes_[n - 1]; the root is node 1
    std::map<std::wstring, std::wstring> controllers_;  // interface path -> root hub
    std::map<std::wstring, std::vector<UsbPort>> hubs_;
    std::map<std::wstring, Printer> printers_;
    std::wstring hcrpPath_;
    HcrpServerState hcrp_;
    bool firmware_ = false;
    std::map<DeviceHandle, Target> handles_;
    DeviceHandle nextHandle_ = 0x100;
    std::vector<DeviceRequest> requests_;
    std::vector<std::wstring> stateChanges_;
    std::map<uintptr_t, Registration> registrations_;
    uintptr_t nextRegistration_ = 1;
    std::vector<std::wstring> failedRegistrations_;
};

#ifdef _WIN32
// A stand-in whose Bluetooth adapter (a started device of the adapter setup class with an
// interface of the stack's device class) is present while BtStackService.exe serves `pipe`:
// while notifications of the stack's class are registered, a watcher looks at the pipe every
// kPollMs on the clock seam and delivers the interface's arrival and removal. A process whose
// VLT_DEVENV is "stack-service" gets one for the pipe of VLT_STACK_PIPE (or the default) as its
// system environment.
class StackServiceEnvironment : public StandInEnvironment {
public:
    static constexpr uint32_t kPollMs = 500;
    static constexpr const wchar_t* kAdapterId = L"USB\\VID_0A12&PID_0001\\VELTORA0";
    static constexpr const wchar_t* kStackInterfacePath = L"\\\\?\\ROOT#BTVLTSTACK#0000#{3bbb61a4-ce61-4b79-9d27-018a974b0cb3}";

    explicit StackServiceEnvironment(const std::wstring& pipe);
    ~StackServiceEnvironment() override;

    bool SetupClassDevices(const std::wstring& setupClass, std::vector<DeviceNode>& devices, uint32_t& error) override;
    bool InterfaceList(const std::wstring& interfaceClass, std::vector<DeviceInterface>& interfaces,
                       uint32_t& error) override;
    uintptr_t RegisterInterfaceNotification(uintptr_t window, const std::wstring& interfaceClass) override;
    void UnregisterNotification(uintptr_t notification) override;

private:
    // Brings the adapter in line with the pipe; true when it changed (arrival or removal).
    bool Refresh(bool& present);
    void RefreshUnwatched();
    void Watch();
    void StopWatching();

    std::wstring pipe_;
    std::mutex presenceLock_;
    bool present_ = false;
    std::mutex watchLock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread watcher_;
    std::vector<uintptr_t> stackRegistrations_;
};

// Sends one window WM_DEVICECHANGE with a device-interface broadcast (DBT_DEVTYP_DEVICEINTERFACE)
// of the class and path, as Plug and Play does; what the window answered.
intptr_t SendInterfaceChange(uintptr_t window, uint32_t event, const std::wstring& interfaceClass,
                             const std::wstring& path);
#endif

} // namespace devenv

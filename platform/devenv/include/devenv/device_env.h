#pragma once
// The device environment: what the main program asks Plug and Play, the configuration manager
// and devices. Everything goes through the installed environment: the system's (SetupAPI,
// CfgMgr32, CreateFileW and DeviceIoControl, RegisterDeviceNotificationW) unless a test
// installs the stand-in (devenv/stand_in.h).
//
// Classes are GUID texts in braces; letter case does not matter.

#include <cstdint>
#include <string>
#include <vector>

namespace devenv {

// Error codes as the system gives them (GetLastError).
enum : uint32_t {
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidFunction = 1,  // what STATUS_NOT_IMPLEMENTED becomes
    kErrorInvalidParameter = 87,
    kErrorInsufficientBuffer = 122,
    kErrorBusy = 170,
    kErrorNotFound = 1168,
};

// CreateFileW's arguments that callers choose.
enum : uint32_t {
    kGenericRead = 0x80000000u,
    kGenericWrite = 0x40000000u,
    kShareRead = 1,
    kShareWrite = 2,
    kOpenExisting = 3,
    kOpenAlways = 4,
};

// A present device of a setup class, with whether its node is started (DN_STARTED).
struct DeviceNode {
    std::wstring instanceId;
    bool started = false;
};

// A present device interface: its path and the instance id of the device it belongs to.
struct DeviceInterface {
    std::wstring path;
    std::wstring device;
};

// A node of the device tree, as the configuration manager numbers it (0: none).
using TreeNode = uint32_t;
enum class TreeProperty { DriverKey, Description };

using DeviceHandle = intptr_t;
constexpr DeviceHandle kInvalidHandle = -1;

class DeviceEnvironment {
public:
    virtual ~DeviceEnvironment() = default;

    // Present devices of a setup class (DIGCF_PRESENT) in index order; false with an error when
    // the set cannot be built or read.
    virtual bool SetupClassDevices(const std::wstring& setupClass, std::vector<DeviceNode>& devices,
                                   uint32_t& error) = 0;
    // Present interfaces of an interface class (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE).
    virtual bool InterfaceList(const std::wstring& interfaceClass, std::vector<DeviceInterface>& interfaces,
                               uint32_t& error) = 0;
    // Disables or enables a device node (DIF_PROPERTYCHANGE, DICS_FLAG_GLOBAL).
    virtual bool SetDeviceEnabled(const std::wstring& instanceId, bool enable) = 0;

    // The device tree: the root, a node's first child, next sibling and parent (0 for none).
    virtual TreeNode TreeRoot() = 0;
    virtual TreeNode TreeChild(TreeNode node) = 0;
    virtual TreeNode TreeSibling(TreeNode node) = 0;
    virtual TreeNode TreeParent(TreeNode node) = 0;
    // A registry property of a node as text of at most `maxBytes` bytes; false when it has none.
    virtual bool TreeNodeProperty(TreeNode node, TreeProperty property, uint32_t maxBytes, std::wstring& text) = 0;

    // CreateFileW, DeviceIoControl (buffered, not overlapped) and CloseHandle; failures leave
    // their code for LastError.
    virtual DeviceHandle Open(const std::wstring& path, uint32_t access, uint32_t share, uint32_t disposition,
                              uint32_t flags) = 0;
    virtual bool Control(DeviceHandle device, uint32_t code, const void* input, uint32_t inputBytes, void* output,
                         uint32_t outputBytes, uint32_t& returned) = 0;
    virtual void Close(DeviceHandle device) = 0;
    virtual uint32_t LastError() = 0;

    // Device-interface notifications of a class for a window (RegisterDeviceNotificationW);
    // 0 on failure (LastError says why).
    virtual uintptr_t RegisterInterfaceNotification(uintptr_t window, const std::wstring& interfaceClass) = 0;
    virtual void UnregisterNotification(uintptr_t notification) = 0;
};

// The installed environment (the system's unless a test installed another).
DeviceEnvironment& Environment();
// Installs an environment for the whole process; null puts the system's back.
void InstallEnvironment(DeviceEnvironment* environment);

// GUID texts compare without regard to letter case.
bool SameClass(const std::wstring& a, const std::wstring& b);

// Classes the main program uses.
constexpr const wchar_t* kAdapterSetupClass = L"{E36BAC78-0FEA-4175-816B-CBC56B5AFB75}";
constexpr const wchar_t* kStackInterfaceClass = L"{3BBB61A4-CE61-4B79-9D27-018A974B0CB3}";
constexpr const wchar_t* kFirmwareInterfaceClass = L"{DBB42A2B-777A-46F6-9F1B-ED849EA73288}";
constexpr const wchar_t* kUsbPrintInterfaceClass = L"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
constexpr const wchar_t* kAudioInterfaceClass = L"{65E8773D-8F56-11D0-A3B9-00A0C9223196}";
constexpr const wchar_t* kUsbHostControllerClass = L"{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";

} // namespace devenv

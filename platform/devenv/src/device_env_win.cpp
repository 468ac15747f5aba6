// The system's device environment: SetupAPI, the configuration manager, device I/O and
// Plug and Play notifications.
#include "devenv/device_env.h"
#include "devenv/stand_in.h"
#include "devenv/usb_layout.h"
#include "stack_pipe.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <dbt.h>
#include <objbase.h>
#include <setupapi.h>
#include <winioctl.h>
#include <usbioctl.h>

#include <cstddef>
#include <vector>

// the notification filter's size as Plug and Play is given it
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "DEV_BROADCAST_DEVICEINTERFACE_W");
static_assert(sizeof(USB_NODE_INFORMATION) == devenv::usb::kNodeInformationBytes, "USB_NODE_INFORMATION");
static_assert(offsetof(USB_NODE_INFORMATION, u.HubInformation.HubDescriptor.bNumberOfPorts) ==
                  devenv::usb::kNodeHubPortCount, "port count");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, CurrentConfigurationValue) ==
                  devenv::usb::kConnectionCurrentConfiguration, "configuration value");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, DeviceIsHub) == devenv::usb::kConnectionDeviceIsHub,
              "hub flag");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionStatus) == devenv::usb::kConnectionStatus,
              "connection status");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList) == devenv::usb::kConnectionHeaderBytes,
              "pipes");
// The plain record is a separate SDK type, so its status offset is checked as well: one constant
// serves both forms.
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) == devenv::usb::kConnectionStatus,
              "plain connection status");
static_assert(offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName) == devenv::usb::kNameText, "driver key");
static_assert(offsetof(USB_NODE_CONNECTION_NAME, NodeName) == devenv::usb::kNameText, "node name");
static_assert(offsetof(USB_ROOT_HUB_NAME, RootHubName) == devenv::usb::kRootHubNameText, "root hub name");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX == devenv::usb::kGetNodeConnectionInformationEx, "EX");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME == devenv::usb::kGetNodeConnectionDriverKeyName, "key");
static_assert(IOCTL_USB_GET_ROOT_HUB_NAME == devenv::usb::kGetRootHubName, "root hub");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_NAME == devenv::usb::kGetNodeConnectionName, "name");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION == devenv::usb::kGetNodeConnectionInformation, "plain");

namespace devenv {
namespace {

// Takes the braced text form, such as {3abf6f2d-71c4-462a-8a92-1e6861e6af27}. Callers report text
// that does not parse as ERROR_INVALID_PARAMETER.
bool ToGuid(const std::wstring& text, GUID& guid) { return IIDFromString(text.c_str(), &guid) == S_OK; }

// Gives an empty string when the ID cannot be read, so the device still appears in the caller's
// list. The array has one element more than the length passed, which keeps it terminated.
std::wstring InstanceId(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    return SetupDiGetDeviceInstanceIdW(set, &data, id, MAX_DEVICE_ID_LEN, nullptr) ? id : L"";
}

class SystemDevices : public DeviceEnvironment {
public:
    // Lists the present devices of a setup class. The vector is emptied first, and error is set on
    // success as well as on failure.
    bool SetupClassDevices(const std::wstring& setupClass, std::vector<DeviceNode>& devices, uint32_t& error) override
    {
        devices.clear();
        GUID guid;
        if (!ToGuid(setupClass, guid)) {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return false;
        }
        // The list detail supplies the machine handle that the status query below takes. SetupAPI
        // checks cbSize, so it has to be filled in before the call.
        SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
        detail.cbSize = sizeof detail;
        if (!SetupDiGetDeviceInfoListDetailW(set, &detail)) {
            // The error is read before the set is destroyed, since that call can replace the
            // thread's last error.
            error = GetLastError();
            SetupDiDestroyDeviceInfoList(set);
            return false;
        }
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        // Enumeration returns false past the last index, which ends the loop.
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
            ULONG status = 0, problem = 0;
            // A device whose status cannot be read is still listed, but as not started.
            const bool read = CM_Get_DevNode_Status_Ex(&status, &problem, data.DevInst, 0, detail.RemoteMachineHandle) ==
                              CR_SUCCESS;
            devices.push_back({InstanceId(set, data), read && (status & DN_STARTED) != 0});
        }
        SetupDiDestroyDeviceInfoList(set);
        error = 0;
        return true;
    }

    // Lists the present interfaces of a class, each with its device path and the instance ID of
    // the device behind it. If the details of one interface cannot be read the call fails, and the
    // vector keeps the entries gathered before it.
    bool InterfaceList(const std::wstring& interfaceClass, std::vector<DeviceInterface>& interfaces,
                       uint32_t& error) override
    {
        interfaces.clear();
        GUID guid;
        if (!ToGuid(interfaceClass, guid)) {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        // DIGCF_DEVICEINTERFACE makes SetupAPI take the GUID as an interface class; without it the
        // GUID would be read as a setup class.
        HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return false;
        }
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &item); ++i) {
            DWORD needed = 0;
            // This first call has no buffer and is expected to fail; it serves to fill in needed
            // with the size of the variable-length record.
            SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
            // If the size query left needed at 0, the buffer still has room for the fixed
            // structure, so the cbSize write below stays inside it.
            std::vector<uint8_t> buffer(needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ? sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) : needed);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            // cbSize is the size of the fixed structure, not of the buffer; SetupAPI rejects other
            // values.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            SP_DEVINFO_DATA data{};
            data.cbSize = sizeof data;
            if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, DWORD(buffer.size()), nullptr, &data)) {
                error = GetLastError();
                SetupDiDestroyDeviceInfoList(set);
                return false;
            }
            interfaces.push_back({detail->DevicePath, InstanceId(set, data)});
        }
        SetupDiDestroyDeviceInfoList(set);
        error = 0;
        return true;
    }

    // Opens the device by its instance ID in a new, empty set, then has the class installer carry
    // out a property change. False covers a failure at any step, an unknown ID included.
    bool SetDeviceEnabled(const std::wstring& instanceId, bool enable) override
    {
        HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        if (set == INVALID_HANDLE_VALUE)
            return false;
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        bool done = false;
        if (SetupDiOpenDeviceInfoW(set, instanceId.c_str(), nullptr, 0, &data)) {
            SP_PROPCHANGE_PARAMS change{};
            // The header states its own size here; the size of the whole parameter block goes to
            // SetupDiSetClassInstallParamsW.
            change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
            change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
            change.StateChange = enable ? DICS_ENABLE : DICS_DISABLE;
            // Global scope applies the change in every hardware profile, not just the current one.
            change.Scope = DICS_FLAG_GLOBAL;
            // The parameters must be attached to the device before the installer runs, as it reads
            // the requested state from them. If attaching fails, the installer is not called.
            done = SetupDiSetClassInstallParamsW(set, &data, &change.ClassInstallHeader, sizeof change) &&
                   SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data);
        }
        SetupDiDestroyDeviceInfoList(set);
        return done;
    }

    // A null device ID locates the root of the tree. Here and in the three calls below, a failure
    // becomes 0, the value for no node.
    TreeNode TreeRoot() override
    {
        DEVINST root = 0;
        return CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS ? root : 0;
    }
    TreeNode TreeChild(TreeNode node) override
    {
        DEVINST next = 0;
        return CM_Get_Child(&next, node, 0) == CR_SUCCESS ? next : 0;
    }
    // Together with TreeChild this visits a node's children: take the first child, then siblings
    // until 0.
    TreeNode TreeSibling(TreeNode node) override
    {
        DEVINST next = 0;
        return CM_Get_Sibling(&next, node, 0) == CR_SUCCESS ? next : 0;
    }
    TreeNode TreeParent(TreeNode node) override
    {
        DEVINST next = 0;
        return CM_Get_Parent(&next, node, 0) == CR_SUCCESS ? next : 0;
    }
    // Reads the driver key or the description. A value longer than maxBytes makes the call fail,
    // and text then keeps its old content.
    bool TreeNodeProperty(TreeNode node, TreeProperty property, uint32_t maxBytes, std::wstring& text) override
    {
        // The buffer is zeroed and has one element beyond maxBytes, so the text ends in a
        // terminator even if the value fills the whole limit: 512 bytes give 257 elements.
        std::vector<wchar_t> buffer(maxBytes / 2 + 1, 0);
        // The configuration manager takes and returns this length in bytes, not characters.
        ULONG length = maxBytes;
        if (CM_Get_DevNode_Registry_PropertyW(node, property == TreeProperty::DriverKey ? CM_DRP_DRIVER : CM_DRP_DEVICEDESC,
                                              nullptr, buffer.data(), &length, 0) != CR_SUCCESS)
            return false;
        text = buffer.data();
        return true;
    }

    DeviceHandle Open(const std::wstring& path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) override
    {
        HANDLE device = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
        // Callers compare with kInvalidHandle, so the Win32 failure value is translated here.
        return device == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<DeviceHandle>(device);
    }
    // Runs synchronously, as no OVERLAPPED is passed. A failed call reports 0 returned bytes, even
    // where the driver gave a count along with its error.
    bool Control(DeviceHandle device, uint32_t code, const void* input, uint32_t inputBytes, void* output,
                 uint32_t outputBytes, uint32_t& returned) override
    {
        DWORD count = 0;
        const bool done = DeviceIoControl(reinterpret_cast<HANDLE>(device), code, const_cast<void*>(input), inputBytes,
                                          output, outputBytes, &count, nullptr);
        returned = done ? count : 0;
        return done;
    }
    void Close(DeviceHandle device) override { CloseHandle(reinterpret_cast<HANDLE>(device)); }
    // Has to be called on the thread of the failed call and before another system call replaces
    // the value.
    uint32_t LastError() override { return GetLastError(); }

    // Asks for the class's arrival and removal messages to go to the window. Returns 0 on failure,
    // with the reason in LastError.
    uintptr_t RegisterInterfaceNotification(uintptr_t window, const std::wstring& interfaceClass) override
    {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        if (!ToGuid(interfaceClass, filter.dbcc_classguid)) {
            // No system call has set the last error for a class that does not parse, so it is set
            // here for LastError to report.
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return reinterpret_cast<uintptr_t>(
            RegisterDeviceNotificationW(reinterpret_cast<HWND>(window), &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    }
    void UnregisterNotification(uintptr_t notification) override
    {
        // A failed registration gives 0, and callers may pass that back without a check.
        if (notification)
            UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(notification));
    }
};

} // namespace

DeviceEnvironment& SystemEnvironment()
{
    wchar_t mode[32] = {};
    const DWORD length = GetEnvironmentVariableW(L"VLT_DEVENV", mode, 32);
    // Length 0 means the variable is unset or empty. A length of 32 or more means the value did
    // not fit and mode does not hold it. The comparison is exact, case included.
    if (length > 0 && length < 32 && std::wstring(mode) == L"stack-service") {
        // A function static is built when control first reaches it, so the pipe is not probed
        // unless this mode is chosen.
        static StackServiceEnvironment stackService(stackpipe::PipeName());
        return stackService;
    }
    static SystemDevices system;
    return system;
}

} // namespace devenv

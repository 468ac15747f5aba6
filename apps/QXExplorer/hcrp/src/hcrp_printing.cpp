#include "hcrp/hcrp_printing.h"

#include "btcoreapi/app_debug.h"
#include "hcrp/device_id.h"
#include "registered_messages.h"
#include "roles/event_forwards.h"
#include "seams/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace qxhcrp {
namespace {

constexpr uint32_t kCreateFlags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL;
constexpr size_t kAppDataUnits = 260;  // the folder's buffer, with its terminator

devenv::DeviceHandle OpenPrintInterface(const std::wstring& path)
{
    return devenv::Environment().Open(path, devenv::kGenericWrite, devenv::kShareRead, devenv::kOpenAlways, kCreateFlags);
}

bool HasPrinterBus(const std::wstring& path)
{
    for (const wchar_t* bus : {L"USB", L"DOT4", L"usb", L"dot4"})
        if (path.find(bus) != std::wstring::npos)
            return true;
    return false;
}

// The 4 characters 4 after the first "Vid" (or "vid" when "Vid" is not found past the start);
// empty when the path has neither or ends too soon.
void CopyIdText(const std::wstring& path, const wchar_t* upper, const wchar_t* lower, wchar_t (&text)[5])
{
    size_t at = path.find(upper);
    if (at == std::wstring::npos || at < 1)
        at = path.find(lower);
    text[0] = 0;
    if (at == std::wstring::npos || at + 8 > path.size())
        return;
    std::wmemcpy(text, path.c_str() + at + 4, 4);
    text[4] = 0;
}

} // namespace

bool PostServiceUpdateMessage(uintptr_t window, bool enabled, uint16_t serviceClass)
{
    return PostMessageW(reinterpret_cast<HWND>(window), enabled ? WM_PM_SERVICE_ENABLED : WM_PM_SERVICE_DISABLED, 1,
                        serviceClass) != 0;
}

std::atomic<uint32_t>& HcrpReadyFlag()
{
    static std::atomic<uint32_t> flag{0};
    return flag;
}

int OpenHcrpServerDevice(int32_t serviceId, devenv::DeviceHandle& device)
{
    auto& env = devenv::Environment();
    device = devenv::kInvalidHandle;
    std::vector<devenv::DeviceInterface> interfaces;
    uint32_t error = 0;
    if (!env.InterfaceList(devenv::kUsbPrintInterfaceClass, interfaces, error)) {
        AppDebugTraceA("SetupDiGetClassDevs failed: %x\n", unsigned(error));
        return 0;
    }
    if (serviceId < 0)
        return 0;
    wchar_t key[32];
    std::swprintf(key, 32, L"btvlthcrp#%.4d", int(serviceId));
    bool opened = false;
    for (const auto& item : interfaces) {
        if (item.path.find(key) == std::wstring::npos || opened)
            continue;
        device = OpenPrintInterface(item.path);
        if (device != devenv::kInvalidHandle) {
            AppDebugTraceA("createfile hcrp server successed\n");
            opened = true;
        } else {
            AppDebugTraceA("createfile hcrp server failed\n");
        }
    }
    return opened ? 1 : 0;
}

bool HcrpDataPath(std::wstring& path)
{
    std::wstring folder;
    if (!seams::ShellFolderPath(CSIDL_APPDATA, folder) || folder.empty() || folder.size() >= kAppDataUnits)
        return false;
    path = L"\\??\\" + folder + L"\\vltr_hcrp.tmp";
    return true;
}

std::wstring CHcrpPrinting::VendorId()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_printerVid;
}

std::wstring CHcrpPrinting::ProductId()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_printerPid;
}

bool CHcrpPrinting::DefaultPrinterName(std::wstring& name, uint32_t& error)
{
    SetLastError(0);
    const bool read = qxroles::CurrentPrintSpooler().DefaultPrinter(name);
    error = GetLastError();
    return read && !name.empty();
}

int CHcrpPrinting::FindUsbPrinterId(const std::wstring& printerName, uint8_t* id, uint32_t& idLength)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto& env = devenv::Environment();
    std::vector<devenv::DeviceInterface> interfaces;
    uint32_t error = 0;
    if (!env.InterfaceList(devenv::kUsbPrintInterfaceClass, interfaces, error))
        return 0;
    for (const auto& item : interfaces) {
        if (!HasPrinterBus(item.path))
            continue;
        const devenv::DeviceHandle printer = OpenPrintInterface(item.path);
        if (printer == devenv::kInvalidHandle)
            continue;
        uint8_t sizeBytes[4] = {};
        uint32_t returned = 0;
        uint32_t size = kDeviceIdBufferBytes;
        if (env.Control(printer, IOCTL_PAR_QUERY_DEVICE_ID_SIZE, nullptr, 0, sizeBytes, 4, returned) && returned >= 4) {
            AppDebugTraceA("IOCTL_PAR_QUERY_DEVICE_ID_SIZE call successed\n");
            size = uint32_t(sizeBytes[0]) | uint32_t(sizeBytes[1]) << 8 | uint32_t(sizeBytes[2]) << 16 |
                   uint32_t(sizeBytes[3]) << 24;
        } else {
            AppDebugTraceA("Error in DeviceIoControl(IOCTL_PAR_QUERY_DEVICE_ID_SIZE): %d\n", int(env.LastError()));
        }
        // an ID larger than the buffer is refused, never cut
        if (size > kDeviceIdBufferBytes) {
            env.Close(printer);
            continue;
        }
        std::memset(id, 0, kDeviceIdBufferBytes);
        if (!env.Control(printer, IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, id, size, returned)) {
            AppDebugTraceA("Error in DeviceIoControl(IOCTL_USBPRINT_GET_1284_ID): %d\n", int(env.LastError()));
            env.Close(printer);
            continue;
        }
        AppDebugTraceA("IOCTL_USBPRINT_GET_1284_ID call successed\n");
        std::string idBytes;
        std::wstring model;
        if (returned > size || !DeviceIdBytes(id, kDeviceIdBufferBytes, returned, idBytes) ||
            !ModelFromDeviceId(DeviceIdText(idBytes), model) || printerName.find(model) == std::wstring::npos) {
            env.Close(printer);
            continue;
        }
        // what the ID query returned past the text is not part of the ID
        std::memset(id + idBytes.size(), 0, kDeviceIdBufferBytes - idBytes.size());
        idLength = uint32_t(idBytes.size());
        CopyIdText(item.path, L"Vid", L"vid", m_printerVid);
        CopyIdText(item.path, L"Pid", L"pid", m_printerPid);
        env.Close(printer);
        return 1;
    }
    return 0;
}

int CHcrpPrinting::DisableHcrpServer()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_printerVid[0] = L'0';
    m_printerPid[0] = L'0';
    m_hcrpServerReady.store(0);
    devenv::DeviceHandle device;
    if (!OpenHcrpServerDevice(m_frame.HcrpServerId(), device))
        return 0;
    auto& env = devenv::Environment();
    uint32_t returned = 0;
    int result = 0;
    if (env.Control(device, IOCTL_HCRP_SERVER_DIS, nullptr, 0, nullptr, 0, returned)) {
        AppDebugTraceA("IOCTL_HCRP_SERVER_DIS call successed\n");
        result = 1;
    } else {
        AppDebugTraceA("Error in DeviceIoControl(IOCTL_HCRP_SERVER_DIS): %d\n", int(env.LastError()));
    }
    env.Close(device);
    return result;
}

int CHcrpPrinting::EnableHcrpServer()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<uint8_t> id(kDeviceIdBufferBytes, 0);
    uint32_t idLength = kDeviceIdBufferBytes;
    devenv::DeviceHandle device;
    if (!OpenHcrpServerDevice(m_frame.HcrpServerId(), device))
        return 0;
    auto& env = devenv::Environment();
    std::wstring printer;
    uint32_t error = 0;
    if (!DefaultPrinterName(printer, error)) {
        AppDebugTraceA("Get default printer failed.%d\n", int(error));
        env.Close(device);
        return 0;
    }
    uint32_t returned = 0;
    std::wstring dataPath;
    if (!HcrpDataPath(dataPath)) {
        // no folder, no path: the driver keeps the one it had
        AppDebugTraceA("Error in DeviceIoControl(IOCTL_HCRP_SERVER_SET_DATA_PATH): %d 111\n", int(ERROR_PATH_NOT_FOUND));
    } else {
        std::vector<uint8_t> pathBytes;
        for (wchar_t unit : dataPath) {
            pathBytes.push_back(uint8_t(unit));
            pathBytes.push_back(uint8_t(unsigned(unit) >> 8));
        }
        pathBytes.push_back(0);
        pathBytes.push_back(0);
        if (env.Control(device, IOCTL_HCRP_SERVER_SET_DATA_PATH, pathBytes.data(), uint32_t(pathBytes.size()), nullptr, 0,
                        returned))
            AppDebugTraceA("IOCTL_HCRP_SERVER_SET_DATA_PATH call successed 111\n");
        else
            AppDebugTraceA("Error in DeviceIoControl(IOCTL_HCRP_SERVER_SET_DATA_PATH): %d 111\n", int(env.LastError()));
    }
    int result = 0;
    if (!FindUsbPrinterId(printer, id.data(), idLength)) {
        DisableHcrpServer();
        m_hcrpServerReady.store(0);
    } else if (env.Control(device, IOCTL_HCRP_SERVER_EN, id.data(), idLength, nullptr, 0, returned)) {
        AppDebugTraceA("IOCTL_HCRP_SERVER_EN call successed 111\n");
        m_hcrpServerReady.store(1);
        result = 1;
    } else {
        AppDebugTraceA("Error in DeviceIoControl(IOCTL_HCRP_SERVER_EN): %d 111\n", int(env.LastError()));
    }
    env.Close(device);
    return result;
}

int CHcrpPrinting::IsDefaultPrinterUsb()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::wstring printer;
    uint32_t error = 0;
    if (!DefaultPrinterName(printer, error)) {
        if (error)
            AppDebugTraceA("Get default printer failed.<0x%8x>\n", unsigned(error));
        return 0;
    }
    std::vector<uint8_t> id(kDeviceIdBufferBytes, 0);
    uint32_t idLength = 0;
    if (FindUsbPrinterId(printer, id.data(), idLength))
        return 1;
    DisableHcrpServer();
    return 0;
}

bool CHcrpPrinting::NamesMatchedPrinter(const std::wstring& name)
{
    // a voided or unknown ID text matches nothing
    if (wcslen(m_printerVid) != 4 || wcslen(m_printerPid) != 4)
        return false;
    wchar_t upper[32], lower[32];
    std::swprintf(upper, 32, L"Vid_%ls&Pid_%ls", m_printerVid, m_printerPid);
    std::swprintf(lower, 32, L"vid_%ls&pid_%ls", m_printerVid, m_printerPid);
    for (const wchar_t* pattern : {upper, lower}) {
        const size_t at = name.find(pattern);
        if (at != std::wstring::npos && at > 0)
            return true;
    }
    return false;
}

void CHcrpPrinting::OnUsbPrintDeviceRemoved(const DeviceBroadcast& broadcast)
{
    AppDebugTraceA("%s(Line %d) \n", "CMainFrame::OnUsbPrintDeviceRemoved", __LINE__);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_hcrpServerReady.load() != 1 || broadcast.deviceType != DeviceBroadcast::kDeviceInterface ||
        !NamesMatchedPrinter(broadcast.name))
        return;
    DisableHcrpServer();
    const int32_t id = m_frame.HcrpServerId();
    uint32_t configured = 0;
    // kept before the stack stores the instance disabled: the program may end before the printer
    // comes back. A setting still held finds the instance off by its own removal, whose return
    // was refused, not by the user: it stays held.
    if (m_frame.ReadConfiguredEnabled(id, configured))
        HoldRemovedSetting(configured | HeldRemovedSetting());
    m_frame.DisableService(id);
    m_frame.PostServiceUpdate(false, kHcrpServiceClass);
    HcrpReadyFlag().store(0);
}

void CHcrpPrinting::SetHcrpEnabled(bool enabled)
{
    m_hcrpEnabled.store(enabled ? 1 : 0);
    if (enabled)
        RestoreRemovedSetting();
}

void CHcrpPrinting::OnUserSetService(int32_t serviceId)
{
    if (serviceId < 0 || serviceId != m_frame.HcrpServerId())
        return;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (HeldRemovedSetting())
        HoldRemovedSetting(0);
}

uint32_t CHcrpPrinting::HeldRemovedSetting()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_removedSettingRead) {
        m_removedSetting = m_frame.RemovedSetting();
        m_removedSettingRead = true;
    }
    return m_removedSetting;
}

void CHcrpPrinting::HoldRemovedSetting(uint32_t enabled)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_removedSetting = enabled;
    m_removedSettingRead = true;
    m_frame.KeepRemovedSetting(enabled);
}

void CHcrpPrinting::RestoreRemovedSetting()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // a removal in an earlier run whose printer was plugged in again before this start: no
    // arrival comes for it, so the bring-up gives the instance back what the removal kept
    if (!HeldRemovedSetting() || !HcrpReadyFlag().load() || !m_frame.HcrpServerSetting())
        return;
    const int32_t id = m_frame.HcrpServerId();
    uint32_t current = 0;
    if (!m_frame.ReadConfiguredEnabled(id, current))
        return;
    // a refused enable keeps the setting for the printer's next return or the next start
    if (!current && !m_frame.EnableService(id))
        return;
    HoldRemovedSetting(0);
    if (!current)
        m_frame.PostServiceUpdate(true, kHcrpServiceClass);
}

void CHcrpPrinting::OnUsbPrintDeviceArrival(const DeviceBroadcast& broadcast)
{
    AppDebugTraceA("%s(Line %d) \n", "CMainFrame::OnUsbPrintDeviceArrival", __LINE__);
    if (!m_hcrpEnabled.load())
        return;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (IsDefaultPrinterUsb() == 1 && NamesMatchedPrinter(broadcast.name))
        HcrpReadyFlag().store(1);
    const int32_t id = m_frame.HcrpServerId();
    uint32_t current = 0;
    if (!m_frame.ReadConfiguredEnabled(id, current))
        current = 0;
    if (!m_frame.HcrpServerSetting() || !HcrpReadyFlag().load() || !(current || HeldRemovedSetting()))
        return;
    // the removal's setting restores the server once: a later arrival follows the user's choice.
    // An enable the profile manager refuses leaves the instance off, and the setting held for
    // the printer's next return: the window hears nothing, and the server is not restarted.
    if (!m_frame.EnableService(id) && !current)
        return;
    HoldRemovedSetting(0);
    m_frame.PostServiceUpdate(true, kHcrpServiceClass);
    DisableHcrpServer();
    EnableHcrpServer();
}

} // namespace qxhcrp

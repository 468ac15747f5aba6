#pragma once
// The computer as an HCRP server for its default printer: the HCRP driver's server device is
// given the default USB (or DOT4) printer's IEEE 1284 device ID and the data file into which
// it writes what remote devices print; USB printing notifications switch the server off when
// that printer goes and on again when it comes back.
//
// The main frame owns one CHcrpPrinting, calls IsDefaultPrinterUsb, EnableHcrpServer and
// DisableHcrpServer from its bring-up and tear-down, sets the HCRP-enabled flag, and forwards
// the listener's printer notifications to the two handlers. What the handlers need of the frame
// and the profile manager comes through HcrpFrame.

#include "device/device_broadcast.h"
#include "devenv/device_env.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qxhcrp {

// The HCRP driver's control codes and the printers' device-ID queries.
enum : uint32_t {
    IOCTL_HCRP_SERVER_EN = 0x223000,
    IOCTL_HCRP_SERVER_DIS = 0x223004,
    IOCTL_HCRP_SERVER_SET_DATA_PATH = 0x223008,
    IOCTL_PAR_QUERY_DEVICE_ID_SIZE = 0x160010,
    IOCTL_USBPRINT_GET_1284_ID = 0x16000C,
};

constexpr uint16_t kHcrpServiceClass = 0x1126;

// What the printer handlers ask of the frame and the profile manager.
class HcrpFrame {
public:
    virtual ~HcrpFrame() = default;
    // The service id of the HCRP server instance (PM_GetServerId with type 14 and no name); -1
    // when there is none.
    virtual int32_t HcrpServerId() = 0;
    // The instance's configured-enabled flag; false when its configuration cannot be read.
    virtual bool ReadConfiguredEnabled(int32_t serviceId, uint32_t& enabled) = 0;
    virtual void DisableService(int32_t serviceId) = 0;
    // Without connecting; false when the profile manager refused it.
    virtual bool EnableService(int32_t serviceId) = 0;
    // The profile manager's HCRP server setting.
    virtual uint32_t HcrpServerSetting() = 0;
    // The instance's configured-enabled flag a printer's removal switched off, kept in the
    // program's stored settings until the printer's return spends it (0 when none is held): the
    // stack keeps the instance disabled across the program's end, and so does this. The store
    // only carries it to a later run: the running program holds its own copy.
    virtual uint32_t RemovedSetting() = 0;
    virtual void KeepRemovedSetting(uint32_t enabled) = 0;
    // OnServiceEnabled or OnServiceDisabled (wParam 1, the class) on the GUI thread, which owns
    // the device model: the frame hands each call over (posts it) in the order given.
    virtual void PostServiceUpdate(bool enabled, uint16_t serviceClass) = 0;
};

// PostServiceUpdate as the main window takes it: WM_PM_SERVICE_ENABLED or
// WM_PM_SERVICE_DISABLED (wParam 1, lParam the class) posted to the window, whose thread handles
// them in the order they were posted; false when the post failed.
bool PostServiceUpdateMessage(uintptr_t window, bool enabled, uint16_t serviceClass);

// The process-wide HCRP-ready flag: 1 while the default printer is a present USB printer.
std::atomic<uint32_t>& HcrpReadyFlag();

// Opens the HCRP driver's server device of the service id ("btvlthcrp#NNNN" in its path); 1
// with the handle, else 0 and the invalid handle.
int OpenHcrpServerDevice(int32_t serviceId, devenv::DeviceHandle& device);

// The data file's NT path given to the driver: "\??\" + the user's application-data folder +
// "\vltr_hcrp.tmp"; false when the folder is unknown or longer than its 260-unit buffer holds.
bool HcrpDataPath(std::wstring& path);

class CHcrpPrinting {
public:
    explicit CHcrpPrinting(HcrpFrame& frame) : m_frame(frame) {}

    // 1 when a present USB or DOT4 printer's model occurs in the name: its ID is in `id`
    // (kDeviceIdBufferBytes bytes), its length in `idLength`, and the vendor and product texts
    // name it.
    int FindUsbPrinterId(const std::wstring& printerName, uint8_t* id, uint32_t& idLength);
    int DisableHcrpServer();
    int EnableHcrpServer();
    int IsDefaultPrinterUsb();
    void OnUsbPrintDeviceRemoved(const DeviceBroadcast& broadcast);
    void OnUsbPrintDeviceArrival(const DeviceBroadcast& broadcast);

    // Set by the bring-up once the server is enabled, cleared by the tear-down: a printer's
    // arrival restarts the server only between the two. Set with the printer there, it gives
    // the instance back the setting an earlier run's removal kept.
    void SetHcrpEnabled(bool enabled);
    // The user switched a service instance on or off in the settings and the profile manager
    // took it. For the HCRP server's instance the user's choice now stands: the setting a
    // printer's removal kept is spent, and no later return or start switches the instance back.
    void OnUserSetService(int32_t serviceId);
    bool HcrpEnabled() const { return m_hcrpEnabled.load() != 0; }
    uint32_t HcrpServerReady() const { return m_hcrpServerReady.load(); }
    std::wstring VendorId();
    std::wstring ProductId();

private:
    // whether an interface name holds "Vid_V&Pid_P" or "vid_V&pid_P" past its first character
    bool NamesMatchedPrinter(const std::wstring& name);
    bool DefaultPrinterName(std::wstring& name, uint32_t& error);
    // The setting a removal switched off as this run holds it: read from the frame's store at its
    // first use, and written back there for a later run at each change. The run's own copy
    // decides, so a store that cannot be written loses it only across the program's end.
    uint32_t HeldRemovedSetting();
    void HoldRemovedSetting(uint32_t enabled);
    void RestoreRemovedSetting();

    HcrpFrame& m_frame;
    // the HCRP operations run on the GUI thread (bring-up, tear-down) and on the listener
    // thread (notifications): one at a time
    std::recursive_mutex m_lock;
    wchar_t m_printerVid[5] = {};
    wchar_t m_printerPid[5] = {};
    std::atomic<uint32_t> m_hcrpServerReady{0};
    std::atomic<uint32_t> m_hcrpEnabled{0};
    uint32_t m_removedSetting = 0;  // under m_lock, as is the next
    bool m_removedSettingRead = false;
};

} // namespace qxhcrp

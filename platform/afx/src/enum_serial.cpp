/*
 * Lists the machine's serial ports from two sources: the Plug and Play ports class, then the
 * registry's serial-port map, which adds only names not found yet. EnumSerialPorts merges both,
 * sorts by port number, fills in missing friendly names and can leave out ports that do not open.
 * The order of the two passes matters, since the first entry for a port stays and the Plug and
 * Play one carries more detail.
 */
#include "afxkit/enum_serial.h"

#include <algorithm>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
#include <vector>

namespace {

// Tries to open the port with no sharing and closes it at once. Every failure counts, not only a
// port in use.
bool CanOpen(const CString& port)
{
    // The device prefix is needed from COM10 up, as Win32 accepts only COM1 to COM9 as bare names.
    CString path = L"\\\\.\\" + port;
    HANDLE h = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(h);
    return true;
}

// Plug and Play's ports, with their friendly names.
void FromSetup(std::vector<SSerInfo>& found)
{
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA data = {};
    // SetupAPI rejects the structure unless its size is filled in first.
    data.cbSize = sizeof data;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        SSerInfo info;
        wchar_t text[256] = {};
        if (::SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(text),
                                                sizeof text, nullptr))
            info.strFriendlyName = text;
        if (::SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(text),
                                                sizeof text, nullptr))
            info.strPortDesc = text;
        if (::SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_ENUMERATOR_NAME, nullptr,
                                                reinterpret_cast<BYTE*>(text), sizeof text, nullptr))
            info.bUsbDevice = CString(text).CompareNoCase(L"USB") == 0;
        // The port name is stored in the device's hardware key, not among the properties read
        // above.
        HKEY key = ::SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            DWORD size = sizeof text;
            text[0] = 0;
            if (::RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS)
                info.strPortName = text;
            ::RegCloseKey(key);
        }
        // The ports class also holds printer ports such as LPT1, which are dropped here together
        // with devices that gave no name.
        if (info.strPortName.Left(3).CompareNoCase(L"COM") == 0)
            found.push_back(info);
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

// The registry's serial-port map, for ports Plug and Play does not list.
void FromDeviceMap(std::vector<SSerInfo>& found)
{
    HKEY key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256], value[256];
        // The name size counts characters and the value size bytes. Both are overwritten by each
        // call, so they must be reset on every pass.
        DWORD nameSize = 256, valueSize = sizeof value, type = 0;
        if (::RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(value), &valueSize) !=
            ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        CString port = value;
        bool known = std::any_of(found.begin(), found.end(),
                                 [&](const SSerInfo& s) { return s.strPortName.CompareNoCase(port) == 0; });
        if (!known) {
            SSerInfo info;
            // In this map the value's name is the device path and its data is the port name.
            info.strDevPath = name;
            info.strPortName = port;
            info.strFriendlyName = port;
            found.push_back(info);
        }
    }
    ::RegCloseKey(key);
}

// Skips the three letters of "COM", so COM12 gives 12. Sorting by number puts COM2 before COM10,
// which a text sort would not.
int PortNumber(const CString& port) { return _wtoi(port.Mid(3)); }

} // namespace

void EnumSerialPorts(CArray<SSerInfo, SSerInfo&>& asi, BOOL bIgnoreBusyPorts)
{
    asi.RemoveAll();
    std::vector<SSerInfo> found;
    FromSetup(found);
    FromDeviceMap(found);
    std::stable_sort(found.begin(), found.end(),
                     [](const SSerInfo& a, const SSerInfo& b) { return PortNumber(a.strPortName) < PortNumber(b.strPortName); });
    for (SSerInfo& info : found) {
        if (info.strFriendlyName.IsEmpty())
            info.strFriendlyName = info.strPortName;
        if (bIgnoreBusyPorts && !CanOpen(info.strPortName))
            continue;
        asi.Add(info);
    }
}

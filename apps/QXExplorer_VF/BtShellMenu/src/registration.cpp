/*
 * Adds the shell extension to the system's approved list and then runs the COM server's own
 * registration, or takes both back. The list is handled on the NT family only. Registering stops
 * at the first failure, whereas unregistering carries on.
 */
#include "registration.h"

#include "atl/com_server_exports.h"

namespace btshellmenu {

namespace {

const wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// Must stay equal to CLSID_FTShellContext in shell_context.cpp, or the approval applies to another
// class.
const wchar_t kClassId[] = L"{AFF81F7B-6942-40c4-AADA-7214EF7B6DD1}";
const wchar_t kApprovedText[] = L"FTShellContext extension";

// GetVersion leaves the top bit clear on NT systems.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

} // namespace

HRESULT RegisterShellMenu()
{
    if (IsNtFamily()) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApprovedKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return E_ACCESSDENIED;
        // The size is in bytes and includes the terminator: 25 units, 50 bytes. sizeof works only
        // while the text is an array, not a pointer.
        const LONG rc = RegSetValueExW(key, kClassId, 0, REG_SZ, reinterpret_cast<const BYTE*>(kApprovedText),
                                       sizeof kApprovedText);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            return E_ACCESSDENIED;
    }
    return atl::ServerRegister();
}

HRESULT UnregisterShellMenu()
{
    if (IsNtFamily()) {
        HKEY key = nullptr;
        // A missing key or value is no error here; the result comes from ServerUnregister alone.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApprovedKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, kClassId);
            RegCloseKey(key);
        }
    }
    return atl::ServerUnregister();
}

} // namespace btshellmenu

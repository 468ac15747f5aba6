#include "avrcp/panel_logic.h"

#include "btcoreapi/app_debug.h"

#include <windows.h>

#include <atomic>

namespace qxavrcp {

namespace {
long OpenMachineKey(PanelKeyAccess access, void** key)
{
    HKEY opened = nullptr;
    const LSTATUS r = access == PanelKeyAccess::Query
                          ? RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAvrcpKey, 0, KEY_QUERY_VALUE, &opened)
                          : RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAvrcpKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                            &opened, nullptr);
    *key = opened;
    return r;
}

std::atomic<PanelKeyOpener> opener{&OpenMachineKey};
} // namespace

void SetPanelKeyOpener(PanelKeyOpener replacement) { opener = replacement ? replacement : &OpenMachineKey; }

long ReadPanelVolume()
{
    void* key = nullptr;
    if (opener.load()(PanelKeyAccess::Query, &key) != ERROR_SUCCESS)
        return 0;
    int32_t volume = 0;
    DWORD size = sizeof volume;
    DWORD type = 0;
    if (RegQueryValueExW(HKEY(key), kPanelVolumeValue, nullptr, &type, reinterpret_cast<BYTE*>(&volume), &size) !=
            ERROR_SUCCESS ||
        size != sizeof volume)
        volume = 0;
    RegCloseKey(HKEY(key));
    return volume;
}

bool WritePanelValue(const wchar_t* name, uint32_t value)
{
    void* key = nullptr;
    LSTATUS r = opener.load()(PanelKeyAccess::SetValue, &key);
    if (r == ERROR_SUCCESS) {
        r = RegSetValueExW(HKEY(key), name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(HKEY(key));
    }
    if (r != ERROR_SUCCESS)
        AppDebugTraceA("%s(Line %d) FAIL(%d) \n", "WritePanelValue", __LINE__, int(r));
    return r == ERROR_SUCCESS;
}

} // namespace qxavrcp

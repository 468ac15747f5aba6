#include "qx_service_tables.h"

#include <windows.h>

namespace {

bool ReadRegistryValue(bool server, const wchar_t* valueName, DWORD& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, server ? kServerServiceKey : kClientServiceKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = sizeof value;
    const LONG result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value;
}

} // namespace

ServiceValueReader RegistryServiceValueReader() { return &ReadRegistryValue; }

/*
 * Finds the folder of the registered in-process server by cutting the default value of its
 * InProcServer32 key at the last backslash; every failure leaves an empty string and E_FAIL.
 */
#include "module_directory.h"

#include <cwchar>

namespace btfolder {

HRESULT GetModuleDirectory(wchar_t* directory, size_t units)
{
    directory[0] = 0;
    HKEY classes = nullptr, server = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    if (RegOpenKeyExW(classes, L"{B9AF185E-1276-4BC7-936B-692E16B1AD4A}\\InProcServer32", 0, KEY_READ, &server) ==
        ERROR_SUCCESS) {
        wchar_t path[MAX_PATH + 1] = {};
        // One unit less than the buffer, so a value stored without its terminator still ends in a
        // zero.
        DWORD bytes = MAX_PATH * sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            if (wchar_t* slash = wcsrchr(path, L'\\')) {
                *slash = 0;
                // "C:\App\view.dll" gives "C:\App", with no trailing backslash.
                lstrcpynW(directory, path, int(units));
                hr = S_OK;
            }
        }
        RegCloseKey(server);
    }
    RegCloseKey(classes);
    return hr;
}

} // namespace btfolder

// Plug and Play's side of the stand-in: WM_DEVICECHANGE with a device-interface broadcast.
#include "devenv/stand_in.h"

#include <windows.h>
#include <dbt.h>
#include <objbase.h>

#include <cstring>
#include <vector>

namespace devenv {

// Packs a device-interface broadcast into a byte buffer and sends it to windows as
// WM_DEVICECHANGE. StandInEnvironment picks the registered windows whose class matches, then
// passes each to the free function, which builds the message and waits for that window's answer.
intptr_t SendInterfaceChange(uintptr_t window, uint32_t event, const std::wstring& interfaceClass,
                             const std::wstring& path)
{
    // dbcc_name is the struct's open-ended tail, so the size is its offset plus the path and its
    // terminator: 3 characters add (3 + 1) * 2 = 8 bytes. The vector zero-fills, which leaves
    // dbcc_reserved at 0.
    std::vector<uint8_t> buffer(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t));
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    broadcast->dbcc_size = DWORD(buffer.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    IIDFromString(interfaceClass.c_str(), &broadcast->dbcc_classguid);
    std::memcpy(broadcast->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    // SendMessageW returns only once the window has handled the message, so the local buffer
    // outlives its use.
    return SendMessageW(reinterpret_cast<HWND>(window), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast));
}

unsigned StandInEnvironment::DeliverInterfaceChange(uint32_t event, const std::wstring& interfaceClass,
                                                    const std::wstring& path)
{
    // Gathered first, because sending runs window procedures, which then cannot disturb the walk
    // over the registrations.
    std::vector<uintptr_t> windows;
    for (const auto& [window, registered] : Registrations())
        if (SameClass(registered, interfaceClass))
            windows.push_back(window);
    for (uintptr_t window : windows)
        SendInterfaceChange(window, event, interfaceClass, path);
    // Counts the windows sent to, whatever they answered.
    return unsigned(windows.size());
}

} // namespace devenv

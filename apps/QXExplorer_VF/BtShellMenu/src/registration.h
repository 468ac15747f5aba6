#pragma once
// DllRegisterServer and DllUnregisterServer: the approved-extensions value, then script 101.

#include <windows.h>

namespace btshellmenu {

HRESULT RegisterShellMenu();
HRESULT UnregisterShellMenu();

} // namespace btshellmenu

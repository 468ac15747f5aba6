#pragma once
// DllRegisterServer and DllUnregisterServer: script 102 with the player's plug-in values.

#include <windows.h>

namespace mediaremote {

// CO_E_WRONGOSFORAPP before Windows Me (4.90), writing nothing.
HRESULT RegisterPlugin();
HRESULT UnregisterPlugin();

} // namespace mediaremote

/*
 * Registers and unregisters the plug-in through the module's script. Both ways set the script
 * variables first, as the script step comes after them, and then broadcast the change, even when
 * that step failed; the caller gets the step's own result.
 */
#include "registration.h"

#include "resource_ids.h"

#include "mediaplayer/wmp_plugin_ui.h"
#include "seams/winver.h"

#include "atl/com_module.h"
#include "atl/com_server_exports.h"

#include <string>

namespace mediaremote {

namespace {

void SetScriptVariables()
{
    atl::Module& module = atl::Module::Instance();
    const DWORD capabilities =
        PLUGIN_TYPE_BACKGROUND | PLUGIN_FLAGS_HASPROPERTYPAGE | PLUGIN_FLAGS_INSTALLAUTORUN | PLUGIN_FLAGS_HIDDEN;
    module.SetScriptVariable(L"CAPABILITIES", std::to_wstring(capabilities));
    // The script gets the resource number as text, here "104", and not the string behind it.
    module.SetScriptVariable(L"FRIENDLYNAME", std::to_wstring(IDS_FRIENDLY_NAME));
    module.SetScriptVariable(L"DESCRIPTION", std::to_wstring(IDS_DESCRIPTION));
}

// a running player rereads its plug-in list
void AnnounceChange() { PostMessageW(HWND_BROADCAST, RegisterWindowMessageA(kWmpPluginAddRemoveMessage), 0, 0); }

} // namespace

HRESULT RegisterPlugin()
{
    const seams::WindowsVersion version = seams::GetWindowsVersion();
    // 4.10 is turned away; 4.90 and 5.0 go on.
    if (version.major < 4 || (version.major == 4 && version.minor < 90))
        return CO_E_WRONGOSFORAPP;
    SetScriptVariables();
    const HRESULT hr = atl::ServerRegister();
    AnnounceChange();
    return hr;
}

HRESULT UnregisterPlugin()
{
    SetScriptVariables();
    const HRESULT hr = atl::ServerUnregister();
    AnnounceChange();
    return hr;
}

} // namespace mediaremote

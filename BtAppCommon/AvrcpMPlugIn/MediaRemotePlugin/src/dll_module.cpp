// MediaRemotePlugin.dll: the class table and the four COM exports.
#include "bk_plugin.h"
#include "registration.h"
#include "resource_ids.h"

#include "atl/com_server_exports.h"

using namespace mediaremote;

namespace {

// Each row ties a class id to its creator and its registration resource; a further class needs a
// row here.
const atl::ClassEntry kClasses[] = {
    {&CLSID_BkPlugin, CBkPlugin::Create, IDR_BKPLUGIN},
};

} // namespace

// The class table is handed over here alone; the exports below pass none of their own.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    return atl::ServerDllMain(instance, reason, kClasses);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return atl::ServerCanUnloadNow(); }

// The player's request for a class factory arrives here and is answered from the table given to
// DllMain.
extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    OutputDebugStringW(L"MediaRemotePlugin: DllGetClassObject\n");
    return atl::ServerGetClassObject(clsid, iid, object);
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    OutputDebugStringW(L"MediaRemotePlugin: DllRegisterServer\n");
    return RegisterPlugin();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    OutputDebugStringW(L"MediaRemotePlugin: DllUnregisterServer\n");
    return UnregisterPlugin();
}

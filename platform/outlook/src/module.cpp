// The module of OutlookStandIn.dll: the application class and the four COM server exports.

#include "objects.h"
#include "outlook_standin_resource.h"

#include "OutlookStandIn_h.h"
#include "atl/com_module.h"

namespace {

// Ties the DLL to COM: kClasses pairs the creatable CLSID with its creator function and
// registration resource, DllMain hands that table to the module at process attach, and the four
// exports forward to the module.
const atl::ClassEntry kClasses[] = {
    {&CLSID_Application, olstandin::CreateApplication, IDR_APPLICATION},
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // Nothing here is kept per thread, so thread attach and detach notices are not wanted.
        DisableThreadLibraryCalls(instance);
        atl::Module::Instance().Init(instance, kClasses, sizeof kClasses / sizeof kClasses[0]);
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return atl::Module::Instance().CanUnloadNow(); }

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return atl::Module::Instance().GetClassObject(clsid, iid, object);
}

extern "C" HRESULT WINAPI DllRegisterServer() { return atl::Module::Instance().RegisterServer(); }

extern "C" HRESULT WINAPI DllUnregisterServer() { return atl::Module::Instance().UnregisterServer(); }

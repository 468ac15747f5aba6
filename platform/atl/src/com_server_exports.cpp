#include "atl/com_server_exports.h"

namespace atl {

BOOL ServerDllMain(HINSTANCE instance, DWORD reason, const ClassEntry* classes, size_t count)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        Module::Instance().Init(instance, classes, count);
    }
    return TRUE;
}

HRESULT ServerCanUnloadNow() { return Module::Instance().CanUnloadNow(); }

HRESULT ServerGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return Module::Instance().GetClassObject(clsid, iid, object);
}

HRESULT ServerRegister(bool alsoNeutralLocale) { return Module::Instance().RegisterServer(alsoNeutralLocale); }

HRESULT ServerUnregister(bool alsoNeutralLocale) { return Module::Instance().UnregisterServer(alsoNeutralLocale); }

} // namespace atl

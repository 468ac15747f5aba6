// The module of PushObject.dll: its class table and the four COM server exports.

#include "object_push.h"

#include "btcoreapi/app_debug.h"
#include "pushobject_resource.h"

namespace {

const atl::ClassEntry kClasses[] = {
    {&CLSID_ObjectPush, push::ObjectPushObject::Create, IDR_OBJECTPUSH},
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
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

extern "C" HRESULT WINAPI DllRegisterServer()
{
    AppDebugTraceAlt(L"PUSHOBJECT: DllRegisterServer\n");
    return atl::Module::Instance().RegisterServer();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    AppDebugTraceAlt(L"PUSHOBJECT: DllUnregisterServer\n");
    return atl::Module::Instance().UnregisterServer();
}

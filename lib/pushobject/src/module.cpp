// The module of PushObject.dll: its class table and the four COM server exports.

#include "object_push.h"

#include "btcoreapi/app_debug.h"
#include "atl/com_server_exports.h"
#include "pushobject_resource.h"

namespace {

const atl::ClassEntry kClasses[] = {
    {&CLSID_ObjectPush, push::ObjectPushObject::Create, IDR_OBJECTPUSH},
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    return atl::ServerDllMain(instance, reason, kClasses);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return atl::ServerCanUnloadNow(); }

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return atl::ServerGetClassObject(clsid, iid, object);
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    AppDebugTraceAlt(L"PUSHOBJECT: DllRegisterServer\n");
    // also for LCID 0, where the typelib marshaler looks the library up for a proxy
    return atl::ServerRegister(true);
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    AppDebugTraceAlt(L"PUSHOBJECT: DllUnregisterServer\n");
    return atl::ServerUnregister(true);
}

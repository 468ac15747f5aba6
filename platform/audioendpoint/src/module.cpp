// The module of AudioEndpointStandIn.dll: the capture source class and the four COM exports.

#include "endpoint_resource.h"
#include "endpoint_source.h"

#include "atl/com_server_exports.h"

namespace {
const atl::ClassEntry kClasses[] = {
    {&endpoint::CLSID_EndpointSource, endpoint::CreateEndpointSource, IDR_ENDPOINT_SOURCE},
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

extern "C" HRESULT WINAPI DllRegisterServer() { return atl::ServerRegister(); }
extern "C" HRESULT WINAPI DllUnregisterServer() { return atl::ServerUnregister(); }

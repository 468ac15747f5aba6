// The module of MailStoreStandIn.dll: the store namespace and MIME allocator classes and the
// four COM server exports.

#include "mailstore_standin_resource.h"
#include "objects.h"

#include "atl/com_server_exports.h"

namespace {

const atl::ClassEntry kClasses[] = {
    {&CLSID_StoreNamespace, mailstandin::CreateStoreNamespace, IDR_STORE_NAMESPACE},
    {&CLSID_IMimeAllocator, mailstandin::CreateMimeAllocator, IDR_MIME_ALLOCATOR},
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

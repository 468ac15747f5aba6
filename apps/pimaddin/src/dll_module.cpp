// PimAddin.dll: the class table and the four COM exports.
#include "oaddin.h"

#include "btcoreapi/app_debug.h"

#include "atl/com_server_exports.h"

using namespace pimaddin;

namespace {

// DllMain alone passes this table on; the other exports call the atl server functions without it.
// A further class is therefore added as a row here, with its CLSID and its Create function.
const atl::ClassEntry kClasses[] = {
    {&CLSID_OAddin, COAddin::Create, 101},
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // The table goes along for every reason, so attach and detach see the same classes.
    return atl::ServerDllMain(instance, reason, kClasses);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return atl::ServerCanUnloadNow(); }

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    AppDebugTraceA("[outlook] DllGetClassObject");
    return atl::ServerGetClassObject(clsid, iid, object);
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    AppDebugTraceA("[outlook] DllRegisterServer");
    return atl::ServerRegister();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    AppDebugTraceA("[outlook] DllUnregisterServer");
    return atl::ServerUnregister();
}

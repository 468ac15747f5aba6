// BtShellMenu.dll: the class table and the four COM exports.
#include "registration.h"
#include "shell_context.h"

#include "btshellmenu/resource_ids.h"

#include "atl/com_server_exports.h"

using namespace btshellmenu;

namespace {

// A further COM class needs a row here. The table reaches the server helpers through DllMain only;
// the other exports do not pass it again.
const atl::ClassEntry kClasses[] = {
    {&CLSID_FTShellContext, CFTShellContext::Create, IDR_FTSHELLCONTEXT},
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    return atl::ServerDllMain(instance, reason, kClasses);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return atl::ServerCanUnloadNow(); }

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    OutputDebugStringW(L"BtShellMenu: DllGetClassObject\n");
    return atl::ServerGetClassObject(clsid, iid, object);
}

// Goes through RegisterShellMenu rather than straight to atl::ServerRegister, because the
// approved-extensions value must be written as well; DllUnregisterServer mirrors it.
extern "C" HRESULT WINAPI DllRegisterServer()
{
    OutputDebugStringW(L"BtShellMenu: DllRegisterServer\n");
    return RegisterShellMenu();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    OutputDebugStringW(L"BtShellMenu: DllUnregisterServer\n");
    return UnregisterShellMenu();
}

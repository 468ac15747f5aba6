// The module of AddressBookStandIn.dll: the address-book root class and the four COM server
// exports.

#include "addressbook_standin_resource.h"
#include "objects.h"

#include "AddressBook_h.h"
#include "atl/com_server_exports.h"

namespace {

// DllMain is the one export that passes this table on. The other exports hand over no class list,
// so a further class is added as a row here: its CLSID, the function that makes it and its
// resource id.
const atl::ClassEntry kClasses[] = {
    {&CLSID_AddressBookRoot, abstandin::CreateRoot, IDR_ADDRESS_BOOK_ROOT},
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

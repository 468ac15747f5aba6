// The module of FtpObject.dll: its class table and the four COM server exports.

#include "bt_fx_client.h"
#include "bt_fx_server.h"

#include "btcoreapi/app_debug.h"
#include "atl/com_server_exports.h"
#include "ftpobject_resource.h"

namespace {

const atl::ClassEntry kClasses[] = {
    {&CLSID_BtFxClient, ftp::BtFxClientObject::Create, IDR_BTFXCLIENT},
    {&CLSID_BtFxServer, ftp::BtFxServerObject::Create, IDR_BTFXSERVER},
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    return atl::ServerDllMain(instance, reason, kClasses);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return atl::ServerCanUnloadNow(); }

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    AppDebugTraceAlt(L"FtpObject: DllGetClassObject\n");
    return atl::ServerGetClassObject(clsid, iid, object);
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    AppDebugTraceAlt(L"FtpObject: DllRegisterServer\n");
    // also for LCID 0, where the typelib marshaler looks the library up for a proxy
    return atl::ServerRegister(true);
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    AppDebugTraceAlt(L"FtpObject: DllUnregisterServer\n");
    return atl::ServerUnregister(true);
}

// The module of FtpObject.dll: its class table and the four COM server exports.

#include "bt_fx_client.h"
#include "bt_fx_server.h"

#include "btcoreapi/app_debug.h"
#include "ftpobject_resource.h"

namespace {

const atl::ClassEntry kClasses[] = {
    {&CLSID_BtFxClient, ftp::BtFxClientObject::Create, IDR_BTFXCLIENT},
    {&CLSID_BtFxServer, ftp::BtFxServerObject::Create, IDR_BTFXSERVER},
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

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return atl::Module::Instance().CanUnloadNow();
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    AppDebugTraceAlt(L"FtpObject: DllGetClassObject\n");
    return atl::Module::Instance().GetClassObject(clsid, iid, object);
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    AppDebugTraceAlt(L"FtpObject: DllRegisterServer\n");
    return atl::Module::Instance().RegisterServer();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    AppDebugTraceAlt(L"FtpObject: DllUnregisterServer\n");
    return atl::Module::Instance().UnregisterServer();
}

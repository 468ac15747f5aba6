// The module of VoiceAgentStandIn.dll: two agent classes (one with a ProgID, one without),
// the four COM server exports and the tests' two.

#include "agent_object.h"
#include "voiceagent_standin_resource.h"

#include "atl/com_server_exports.h"

namespace {

const atl::ClassEntry kClasses[] = {
    {&vastandin::CLSID_NamedAgent, vastandin::CreateAgent, IDR_NAMED_AGENT},
    {&vastandin::CLSID_UnnamedAgent, vastandin::CreateAgent, IDR_UNNAMED_AGENT},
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

extern "C" BOOL WINAPI VoiceAgentStandIn_Fire(unsigned slot) { return vastandin::FireEvent(slot) ? TRUE : FALSE; }

extern "C" LONG WINAPI VoiceAgentStandIn_LiveObjects() { return vastandin::LiveObjects(); }

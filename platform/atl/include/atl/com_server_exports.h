#pragma once
// What an in-process server's DllMain and its four COM exports do. Each DLL keeps its own
// exports, with its own traces, and forwards to these.

#include "atl/com_module.h"

#include <cstddef>

namespace atl {

// On attach: no thread notices, and the module's instance and creatable classes.
BOOL ServerDllMain(HINSTANCE instance, DWORD reason, const ClassEntry* classes, size_t count);
template <size_t N> BOOL ServerDllMain(HINSTANCE instance, DWORD reason, const ClassEntry (&classes)[N])
{
    return ServerDllMain(instance, reason, classes, N);
}

HRESULT ServerCanUnloadNow();
HRESULT ServerGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// alsoNeutralLocale: see Module::RegisterServer.
HRESULT ServerRegister(bool alsoNeutralLocale = false);
HRESULT ServerUnregister(bool alsoNeutralLocale = false);

} // namespace atl

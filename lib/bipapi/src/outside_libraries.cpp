#include "outside_libraries.h"

#include <atomic>

#ifdef _WIN32
#include "imaging/imaging.h"

#include <windows.h>
#endif

namespace bip {

namespace {

std::atomic<const GoepApi*> g_goep{nullptr};
std::atomic<const ImagingApi*> g_imaging{nullptr};

#ifdef _WIN32
template <typename F> bool Bind(HMODULE module, const char* name, F& f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f != nullptr;
}
template <typename F> bool BindOrdinal(HMODULE module, unsigned ordinal, F& f)
{
    return Bind(module, reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal)), f);
}

const GoepApi* LoadGoep()
{
    static GoepApi api;
    static const bool loaded = [] {
        HMODULE module = LoadLibraryW(L"GoepImage.dll");
        if (!module)
            return false;
        return BindOrdinal(module, 41, api.registerServer) && BindOrdinal(module, 43, api.deregisterServer) &&
               BindOrdinal(module, 45, api.serverAbort) && BindOrdinal(module, 46, api.serverAccept) &&
               BindOrdinal(module, 48, api.serverContinue) && BindOrdinal(module, 51, api.getConnectionInfo) &&
               BindOrdinal(module, 52, api.serverQueueHeader) && BindOrdinal(module, 56, api.registerClient) &&
               BindOrdinal(module, 58, api.deregisterClient) && BindOrdinal(module, 60, api.connect) &&
               BindOrdinal(module, 61, api.disconnect) && BindOrdinal(module, 62, api.push) &&
               BindOrdinal(module, 63, api.pull) && BindOrdinal(module, 65, api.clientAbort) &&
               BindOrdinal(module, 66, api.clientContinue) && BindOrdinal(module, 69, api.tpConnect) &&
               BindOrdinal(module, 70, api.tpDisconnect) && BindOrdinal(module, 71, api.clientQueueHeader);
    }();
    return loaded ? &api : nullptr;
}

// Imaging allocates the names it returns with LocalAlloc.
void FreeLocal(wchar_t* name) { LocalFree(name); }

const ImagingApi* LoadImaging()
{
    static ImagingApi api;
    static const bool loaded = [] {
        HMODULE module = LoadLibraryW(L"Imaging.dll");
        api.freeName = FreeLocal;
        return module && Bind(module, "RetrieveThumbnail", api.retrieveThumbnail) &&
               Bind(module, "GetPixelSize", api.getPixelSize);
    }();
    return loaded ? &api : nullptr;
}
#else
const GoepApi* LoadGoep() { return nullptr; }
const ImagingApi* LoadImaging() { return nullptr; }
#endif

} // namespace

const GoepApi* Goep()
{
    const GoepApi* api = g_goep.load();
    return api ? api : LoadGoep();
}

const ImagingApi* Imaging()
{
    const ImagingApi* api = g_imaging.load();
    return api ? api : LoadImaging();
}

void UseGoep(const GoepApi* api) { g_goep = api; }
void UseImaging(const ImagingApi* api) { g_imaging = api; }

} // namespace bip

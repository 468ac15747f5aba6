#include "pim_api.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <mutex>

namespace irmc {

namespace {
std::once_flag g_bound;
PimApi g_api{};
bool g_set = false;

#ifdef _WIN32
template <typename F> void Bind(HMODULE module, const char* name, F& out)
{
    out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
#endif

void BindPimLink()
{
#ifdef _WIN32
    if (g_set)
        return;
    if (HMODULE m = LoadLibraryW(L"PimLink.dll")) {
        Bind(m, "SetAbortFlag", g_api.setAbortFlag);
        Bind(m, "SetIsClient", g_api.setIsClient);
        Bind(m, "GetFavoriteClient", g_api.getFavoriteClient);
        Bind(m, "GetTemplatePath", g_api.getTemplatePath);
        Bind(m, "InitPimLinkHandle", g_api.initPimLinkHandle);
        Bind(m, "UninitPimLinkHandle", g_api.uninitPimLinkHandle);
        Bind(m, "CreateClientInstanceHandle", g_api.createClientInstanceHandle);
        Bind(m, "DestroyClientInstanceHandle", g_api.destroyClientInstanceHandle);
        Bind(m, "QuerryInterfaceHandle", g_api.querryInterfaceHandle);
        Bind(m, "GetModifiedItem", g_api.getModifiedItem);
        Bind(m, "SetModifiedItem", g_api.setModifiedItem);
        Bind(m, "GetItemCount", g_api.getItemCount);
        Bind(m, "UpdateTimestamp", g_api.updateTimestamp);
        Bind(m, "ClearTheList", g_api.clearTheList);
        Bind(m, "LoadEngine", g_api.loadEngine);
        Bind(m, "SaveEngine", g_api.saveEngine);
        Bind(m, "GetTemplatePathW", g_api.getTemplatePathW);
        Bind(m, "MarkItemDelivered", g_api.markItemDelivered);
        Bind(m, "TakeBackListing", g_api.takeBackListing);
        Bind(m, "DeliveryNotesOf", g_api.deliveryNotesOf);
        Bind(m, "MarkItemDeliveredIn", g_api.markItemDeliveredIn);
        Bind(m, "ForgetDelivered", g_api.forgetDelivered);
        Bind(m, "TakeBackListingIn", g_api.takeBackListingIn);
    }
#endif
}
} // namespace

const PimApi& Pim()
{
    std::call_once(g_bound, BindPimLink);
    return g_api;
}

void SetPimApi(const PimApi& api)
{
    g_set = true;
    g_api = api;
}

} // namespace irmc

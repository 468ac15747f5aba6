// PimLink.dll for tests that run the real sync.dll: PimLink's exports over FakePim, the
// tests' in-memory stores, and the test exports of fake_pimlink.h. It is built into a folder
// of its own; a test loads it by full path before sync.dll binds "PimLink.dll" by name, so
// sync.dll takes the module already loaded.
#include "fake_pim.h"
#include "fake_pimlink.h"

#include <type_traits>

namespace irmc {
namespace {
PimApi g_table{};
}
// UseFakePim hands its table here.
void SetPimApi(const PimApi& api) { g_table = api; }
} // namespace irmc

namespace {

irmc::testing::FakePim& Pc()
{
    static irmc::testing::FakePim pc;
    static const bool installed = (irmc::testing::UseFakePim(pc), true);
    (void)installed;
    return pc;
}

const irmc::PimApi& Api()
{
    Pc();
    return irmc::g_table;
}

} // namespace

extern "C" {

int SetAbortFlag(int value) { return Api().setAbortFlag(value); }
int SetIsClient(int value) { return Api().setIsClient(value); }
int GetFavoriteClient(uint32_t itemType, int isClient) { return Api().getFavoriteClient(itemType, isClient); }
int GetTemplatePath(int isClient, char* buffer) { return Api().getTemplatePath(isClient, buffer); }
int InitPimLinkHandle(const char* folder) { return Api().initPimLinkHandle(folder); }
void UninitPimLinkHandle() { Api().uninitPimLinkHandle(); }
int CreateClientInstanceHandle(_clientType type, IClient** client) { return Api().createClientInstanceHandle(type, client); }
int DestroyClientInstanceHandle(IClient* client) { return Api().destroyClientInstanceHandle(client); }
int QuerryInterfaceHandle(IClient* client, int itemType, IOutLook** store)
{
    return Api().querryInterfaceHandle(client, itemType, store);
}
int GetModifiedItem(IOutLook* store, const char* anchor, int flag, PortableItemNode* head)
{
    return Api().getModifiedItem(store, anchor, flag, head);
}
int SetModifiedItem(IOutLook* store, PortableItemNode* head) { return Api().setModifiedItem(store, head); }
int GetItemCount(IOutLook* store) { return Api().getItemCount(store); }
int UpdateTimestamp(IOutLook* store) { return Api().updateTimestamp(store); }
int ClearTheList(PortableItemNode* head) { return Api().clearTheList(head); }
void LoadEngine() { Api().loadEngine(); }
void SaveEngine() { Api().saveEngine(); }
int MarkItemDelivered(IOutLook* store, const char* itemId) { return Api().markItemDelivered(store, itemId); }
int TakeBackListing(IOutLook* store) { return Api().takeBackListing(store); }
int DeliveryNotesOf(IOutLook* store) { return Api().deliveryNotesOf(store); }
int MarkItemDeliveredIn(int notes, const char* itemId) { return Api().markItemDeliveredIn(notes, itemId); }
int ForgetDelivered(IOutLook* store) { return Api().forgetDelivered(store); }
int TakeBackListingIn(int notes) { return Api().takeBackListingIn(notes); }

void FakePimSetFolder(const char* folder)
{
    std::lock_guard<std::recursive_mutex> guard(Pc().lock);
    Pc().templatePath = folder ? folder : "";
}
void FakePimAdd(uint32_t itemType, const char* text) { Pc().Add(itemType, text ? text : ""); }
int FakePimCount(uint32_t itemType, const char* needle) { return Pc().Count(itemType, needle ? needle : ""); }

} // extern "C"

static_assert(std::is_same<decltype(&FakePimSetFolder), fakepimlink::SetFolder>::value, "FakePimSetFolder");
static_assert(std::is_same<decltype(&FakePimAdd), fakepimlink::Add>::value, "FakePimAdd");
static_assert(std::is_same<decltype(&FakePimCount), fakepimlink::Count>::value, "FakePimCount");

#include "windows_item_continer.h"

#include "client_support.h"
#include "store_classes.h"
#include "windows_item_abs.h"

#include <mutex>
#include <unordered_set>

namespace {

WindowsItemContiner::StoreFactory& Factory()
{
    static WindowsItemContiner::StoreFactory factory;
    return factory;
}

// The containers this library made: only those are destroyed, whatever a caller passes.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_set<IClient*>& Registry()
{
    static std::unordered_set<IClient*> live;
    return live;
}

bool IsSingleItemType(uint32_t itemType)
{
    switch (itemType) {
    case ITEM_CONTACTS: case ITEM_INBOX: case ITEM_OUTBOX: case ITEM_SENT: case ITEM_NOTES: case ITEM_CALENDAR:
        return true;
    default:
        return false;
    }
}

// Every store is a WindowsItemAbs, which adds the virtual destructor IOutLook lacks.
void DestroyStore(IOutLook*& store)
{
    delete static_cast<WindowsItemAbs*>(store);
    store = nullptr;
}

} // namespace

IOutLook* CreateStore(_clientType clientType, uint32_t itemType)
{
    if (clientType == CLIENT_OUTLOOK) {
        switch (itemType) {
        case ITEM_CONTACTS: return NewOutlookContact();
        case ITEM_INBOX: case ITEM_OUTBOX: case ITEM_SENT: return NewOutlookMail(itemType);
        case ITEM_NOTES: return NewOutlookNote();
        case ITEM_CALENDAR: return NewOutlookCalendar();
        }
        return nullptr;
    }
    if (clientType != CLIENT_OUTLOOK_EXPRESS && clientType != CLIENT_WINDOWS_MAIL)
        return nullptr;
    switch (itemType) {
    case ITEM_CONTACTS: return NewOutlookExpressContact();
    case ITEM_INBOX: case ITEM_OUTBOX: case ITEM_SENT: return NewOutlookExpressMessage(itemType);
    case ITEM_CALENDAR: return clientType == CLIENT_WINDOWS_MAIL ? NewWindowsMailCalendar() : nullptr;
    }
    return nullptr;
}

WindowsItemContiner::WindowsItemContiner(_clientType clientType) : clientType_(clientType) {}

WindowsItemContiner::~WindowsItemContiner()
{
    for (IOutLook** slot : {&contacts_, &calendar_, &inbox_, &outbox_, &sentItems_, &notes_})
        if (*slot)
            DestroyStore(*slot);
}

void WindowsItemContiner::SetStoreFactory(StoreFactory factory) { Factory() = std::move(factory); }

bool WindowsItemContiner::FlushStores()
{
    bool kept = true;
    for (IOutLook* store : {contacts_, calendar_, inbox_, outbox_, sentItems_, notes_})
        if (store && !static_cast<WindowsItemAbs*>(store)->FlushChanges())
            kept = false;
    return kept;
}

IOutLook** WindowsItemContiner::SlotOf(uint32_t itemType)
{
    switch (itemType) {
    case ITEM_CONTACTS: return &contacts_;
    case ITEM_INBOX: return &inbox_;
    case ITEM_OUTBOX: return &outbox_;
    case ITEM_SENT: return &sentItems_;
    case ITEM_NOTES: return &notes_;
    case ITEM_CALENDAR: return &calendar_;
    }
    return nullptr;
}

int WindowsItemContiner::QueryInterface(uint32_t itemType, IOutLook** store)
{
    if (!store)
        return PIM_E_FAIL;
    if ((itemType & uint32_t(CheckClientSupport(clientType_))) == 0) {
        *store = nullptr;
        return 1;
    }
    // several bits or a larger value: no store for any client
    if (!IsSingleItemType(itemType)) {
        *store = nullptr;
        return PIM_E_NOTIMPL;
    }
    IOutLook** slot = SlotOf(itemType);
    if (!*slot) {
        *slot = Factory() ? Factory()(clientType_, itemType) : CreateStore(clientType_, itemType);
        // a store that could not be made (its snapshot file held by another) is not kept: a
        // later request tries again
        if (!*slot) {
            *store = nullptr;
            return PIM_E_FAIL;
        }
    }
    *store = *slot;
    return 0;
}

int CreateClientInstance(_clientType clientType, IClient** client)
{
    if (!client)
        return 0;
    *client = nullptr;
    if (clientType < CLIENT_OUTLOOK || clientType > CLIENT_WINDOWS_MAIL || CheckClientSupport(clientType) == 0)
        return 0;
    auto* container = new WindowsItemContiner(clientType);
    std::lock_guard<std::mutex> hold(RegistryLock());
    Registry().insert(container);
    *client = container;
    return 1;
}

int DestroyClientInstance(IClient* client)
{
    if (!client)
        return 0;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        if (!Registry().erase(client))
            return 1;
    }
    auto* container = static_cast<WindowsItemContiner*>(client);
    const bool kept = container->FlushStores();
    delete container;
    return kept ? 1 : PIM_E_FAIL;
}

#include "pimlink/pimlink_exports.h"

#include "abort_flag.h"
#include "btcoreapi/app_debug.h"
#include "folders/data_folders.h"
#include "os/codepage.h"
#include "seams/clock.h"
#include "windows_item_abs.h"
#include "windows_item_continer.h"

#include <cstring>
#include <vector>

namespace {

void Trace(const wchar_t* name) { AppDebugTraceAlt(L"PimLink: %ls\n", name); }

// The nodes after the caller's head, copied; a luid that fills its field is cut to 511 bytes.
PortableItem CopyOf(const PortableItemNode* node)
{
    PortableItem item = node->item;
    item.luid[PIM_LUID_BYTES - 1] = 0;
    return item;
}

bool IsApplicable(const PortableItem& item)
{
    return item.changeType == CHANGE_DELETED || (item.data && item.dataLength != 0 && item.data[0] != 0);
}

} // namespace

int CreateClientInstanceHandle(_clientType clientType, IClient** client)
{
    Trace(L"CreateClientInstanceHandle");
    try {
        return CreateClientInstance(clientType, client);
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int DestroyClientInstanceHandle(IClient* client)
{
    Trace(L"DestroyClientInstanceHandle");
    try {
        return DestroyClientInstance(client);
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int QuerryInterfaceHandle(IClient* client, int itemType, IOutLook** store)
{
    Trace(L"QuerryInterfaceHandle");
    if (!client) {
        if (store)
            *store = nullptr;
        return PIM_E_FAIL;
    }
    try {
        return client->QueryInterface(uint32_t(itemType), store);
    } catch (...) {
        if (store)
            *store = nullptr;
        return PIM_E_FAIL;
    }
}

int InitPimLinkHandle(const char* deviceSubFolder)
{
    Trace(L"InitPimLinkHandle");
    try {
        if (deviceSubFolder) {
            std::wstring folder;
            pimos::MultiByteToWide(pimos::kAnsiCodePage, deviceSubFolder, folder);
            SetDeviceSubFolder(folder);
        }
        InitPimLink();
        return 1;
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int GetModifiedItem(IOutLook* store, const char* anchor, int flag, PortableItemNode* head)
{
    Trace(L"GetModifiedItem");
    if (!store || !head)
        return PIM_E_FAIL;
    PortableItemList list;
    try {
        if (store->GetModifiedItem(anchor, flag, list) == 1) {
            pimengine::abortFlag = 0;
            DiscardItemList(list);
            return 1;
        }
        PortableItemNode* tail = head;
        for (PortableItem& item : list) {
            auto* node = new PortableItemNode{};
            node->item = item;
            item.data = nullptr; // the node owns the text now
            tail->next = node;
            tail = node;
        }
        tail->next = nullptr;
        return 0;
    } catch (...) {
        DiscardItemList(list);
        return PIM_E_FAIL;
    }
}

int SetModifiedItem(IOutLook* store, PortableItemNode* head)
{
    Trace(L"SetModifiedItem");
    if (!store || !head)
        return PIM_E_FAIL;
    try {
        PortableItemList list;
        std::vector<PortableItemNode*> written; // the nodes whose records can come back
        for (PortableItemNode* node = head->next; node; node = node->next) {
            if (!IsApplicable(node->item))
                continue;
            list.push_back(CopyOf(node));
            if (node->item.changeType != CHANGE_DELETED)
                written.push_back(node);
        }
        if (store->SetModifiedItem(list) == 1) {
            pimengine::abortFlag = 0;
            return 1;
        }
        // the list now holds the additions and modifications, in the order they were given
        for (size_t i = 0; i < list.size() && i < written.size(); ++i) {
            char* luid = written[i]->item.luid;
            std::memset(luid, 0, PIM_LUID_BYTES);
            std::memcpy(luid, list[i].luid, strnlen(list[i].luid, PIM_LUID_BYTES - 1));
        }
        return 0;
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int GetItemCount(IOutLook* store)
{
    Trace(L"GetItemCount");
    if (!store)
        return 0;
    try {
        return store->GetItemCount();
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int UpdateTimestamp(IOutLook* store)
{
    Trace(L"UpdateTimestamp");
    if (!store)
        return PIM_E_FAIL;
    // a store's error (an item it cannot read) must not end the caller: the snapshot stays;
    // a time stamp the store could not take is a failure too, so that no anchor moves over it
    try {
        if (store->UpdateTimestamp() != 0)
            return PIM_E_FAIL;
    } catch (...) {
        return PIM_E_FAIL;
    }
    // the stores' modification times have a resolution of seconds: what is changed from now
    // on must not carry the time just written into the snapshot
    seams::SleepMs(2000);
    return 0;
}

void SaveUnhandledItems(IOutLook* store, PortableItemNode* head)
{
    Trace(L"SaveUnhandledItems");
    if (!store || !head)
        return;
    try {
        PortableItemList list;
        for (const PortableItemNode* node = head->next; node; node = node->next)
            list.push_back(CopyOf(node));
        store->SaveUnhandledItems(list);
    } catch (...) {
    }
}

void ClearUnhandledItems(IOutLook* store)
{
    Trace(L"ClearUnhandledItems");
    if (!store)
        return;
    try {
        store->ClearUnhandledItems();
    } catch (...) {
    }
}

int ImportVObjectToOffice(IOutLook* store, PortableItem* item)
{
    Trace(L"ImportVObjectToOffice");
    if (!store || !item)
        return 1;
    try {
        return store->ImportVObjectToOffice(item) == 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

void ExportVObjectFromOffice(IOutLook* store, const char* itemId, const wchar_t* folder, wchar_t* fileName)
{
    Trace(L"ExportVObjectFromOffice");
    if (!store || !fileName)
        return;
    try {
        std::wstring name;
        store->ExportVObjectFromOffice(itemId, folder, name);
        std::memcpy(fileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    } catch (...) {
    }
}

int ClearTheList(PortableItemNode* head)
{
    Trace(L"ClearTheList");
    if (!head)
        return 0;
    for (PortableItemNode* node = head->next; node;) {
        PortableItemNode* next = node->next;
        FreeItemText(node->item.data);
        delete node;
        node = next;
    }
    head->next = nullptr;
    return 1;
}

int SetAbortFlag(int value)
{
    Trace(L"SetAbortFlag");
    pimengine::abortFlag = value;
    return value;
}

void SaveEngine() {}

int GetTemplatePathW(int isClient, wchar_t* buffer, int chars)
{
    Trace(L"GetTemplatePathW");
    try {
        return chars > 0 ? GetTemplatePathWide(isClient, buffer, size_t(chars)) : 0;
    } catch (...) {
        return 0;
    }
}

// Every store PimLink hands out is an engine store.
int MarkItemDelivered(IOutLook* store, const char* itemId)
{
    Trace(L"MarkItemDelivered");
    if (!store || !itemId)
        return PIM_E_FAIL;
    try {
        return static_cast<WindowsItemAbs*>(store)->MarkDelivered(itemId) ? 0 : 1;
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int DeliveryNotesOf(IOutLook* store)
{
    Trace(L"DeliveryNotesOf");
    if (!store)
        return 0;
    try {
        return static_cast<WindowsItemAbs*>(store)->DeliveryNotes();
    } catch (...) {
        return 0;
    }
}

int MarkItemDeliveredIn(int notes, const char* itemId)
{
    Trace(L"MarkItemDeliveredIn");
    if (!itemId)
        return PIM_E_FAIL;
    try {
        return MarkDeliveredIn(notes, itemId) ? 0 : 1;
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int TakeBackListing(IOutLook* store)
{
    Trace(L"TakeBackListing");
    if (!store)
        return PIM_E_FAIL;
    try {
        static_cast<WindowsItemAbs*>(store)->TakeBackListing();
        return 0;
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int TakeBackListingIn(int notes)
{
    Trace(L"TakeBackListingIn");
    try {
        return TakeBackIn(notes) ? 0 : 1;
    } catch (...) {
        return PIM_E_FAIL;
    }
}

int ForgetDelivered(IOutLook* store)
{
    Trace(L"ForgetDelivered");
    if (!store)
        return PIM_E_FAIL;
    try {
        return static_cast<WindowsItemAbs*>(store)->ForgetDelivered() ? 0 : 1;
    } catch (...) {
        return PIM_E_FAIL;
    }
}

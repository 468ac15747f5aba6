#pragma once
// The three abstract classes PimLink exports. None has data or a virtual destructor; a
// client is destroyed only through DestroyClientInstance, its stores with it.

#include "pimlink/pim_types.h"

#include <string>

class IOutLook;

class IClient {
public:
    IClient();
    IClient(const IClient&);
    IClient& operator=(const IClient&);
    // 0 with the store, 1 and NULL when the client cannot serve itemType.
    virtual int QueryInterface(uint32_t itemType, IOutLook** store) = 0;
};

class IOutLook {
public:
    IOutLook();
    IOutLook(const IOutLook&);
    IOutLook& operator=(const IOutLook&);
    // Fills list with the changes since anchor (NULL: everything); 1 on failure or abort.
    virtual int GetModifiedItem(const char* anchor, int flag, PortableItemList& list) = 0;
    // Applies list; leaves the applied additions and modifications with their new luid.
    virtual int SetModifiedItem(PortableItemList& list) = 0;
    virtual int GetItemCount() = 0;
    // 0 when the snapshot moved over the store; 1 when it could not (nothing changed).
    virtual int UpdateTimestamp() = 0;
    virtual void SaveUnhandledItems(const PortableItemList& list) = 0;
    virtual void ClearUnhandledItems() = 0;
    // Only item->data is read. 0 when the store kept the item; 1 when the text is no object
    // of the store or the store did not save it.
    virtual int ImportVObjectToOffice(const PortableItem* item) = 0;
    // Writes one contact as a vCard file into folder; fileName receives its name.
    virtual void ExportVObjectFromOffice(const char* itemId, const wchar_t* folder, std::wstring& fileName) = 0;
};

// Nothing in the suite implements or calls it; exported for modules that derive from it.
class INewMessageListener {
public:
    INewMessageListener();
    INewMessageListener(const INewMessageListener&);
    INewMessageListener& operator=(const INewMessageListener&);
    virtual void OnNewMessage() = 0;
};

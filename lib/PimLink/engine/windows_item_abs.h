#pragma once
// WindowsItemAbs: the change-tracking engine behind every store. It implements the eight
// IOutLook operations once, on top of hooks that each store class fills in for its PIM
// program; it never touches a PIM program itself.
//
// Hook contract: GetSnapFile gives the same file object for the store's whole life (opened,
// or created, by the store's constructor; not open means no change tracking). CountItems,
// GetFirstItemSnap and GetNextItemSnap walk the store in one fixed order, and ReadItem(i)
// reads the item of the (i+1)-th ItemSnap. Identifiers come back wide; times are local.
// A record is opaque here and released only by FreeRecord; FreeRecord and FreeText never
// get NULL.

#include "file_io.h"
#include "item_snap.h"
#include "ordered_table.h"
#include "pimlink/pim_interfaces.h"

#include <string>
#include <vector>

class WindowsItemAbs : public IOutLook {
public:
    WindowsItemAbs();
    WindowsItemAbs(const WindowsItemAbs&) = delete;
    WindowsItemAbs& operator=(const WindowsItemAbs&) = delete;

    int GetModifiedItem(const char* anchor, int flag, PortableItemList& list) override;
    int SetModifiedItem(PortableItemList& list) override;
    int GetItemCount() override;
    void UpdateTimestamp() override;
    void SaveUnhandledItems(const PortableItemList& list) override;
    void ClearUnhandledItems() override;
    int ImportVObjectToOffice(const PortableItem* item) override;
    void ExportVObjectFromOffice(const char* itemId, const wchar_t* folder, std::wstring& fileName) override;

    virtual ~WindowsItemAbs();

    // The hooks; the bodies here are what a store class that does not supply one gets.
    virtual std::wstring ReadItemById(const char* itemId, void** record);
    virtual std::wstring ReadItem(unsigned index, void** record);
    // itemId NULL adds a new item, else replaces that item; empty result on failure.
    virtual std::wstring WriteItem(void* record, int* flags, const char* itemId);
    virtual int CountItems();
    virtual int DeleteItem(const char* itemId);
    virtual void* ParseVObject(const char* text);
    virtual char* FormatVObject(void* record);
    virtual ItemSnap GetFirstItemSnap();
    virtual ItemSnap GetNextItemSnap();
    virtual void FreeRecord(void* record);
    virtual void FreeText(char* text);
    virtual pimfile::SnapFile& GetSnapFile() = 0;
    virtual void RemoveItemFile(const wchar_t* name);
    // Writes back what the store keeps only in memory until then; false when that failed and
    // the changes it took are lost. The client's end calls it, so that its caller learns of
    // the loss. Stores that write each item at once have nothing to do.
    virtual bool FlushChanges() { return true; }

    // The engine's files beside a snapshot; empty when the snapshot is not open.
    std::wstring JournalPath();
    std::wstring UnhandledPath();
    std::wstring TimeStampPath();

protected:
    // The anchor time of the latest GetModifiedItem (local DATE); written, not read here.
    double anchorTime = 0;

    // A store whose walk cannot see every item (no folder, an item of its kind that could
    // not be read) says so from CountItems or a snapshot hook: the listing then fails with
    // 1 and UpdateTimestamp keeps the snapshot file, so no unseen item is taken as deleted
    // or changed.
    void MarkWalkIncomplete() { walkIncomplete_ = true; }

private:
    bool walkIncomplete_ = false;
    // 0: listed in the snapshot, not yet found in the store; 1: listed and found.
    OrderedTable<int> snapshotIds_;
};

// Texts the library hands to callers in PortableItem::data; ClearTheList releases them.
char* NewItemText(const char* text);
void FreeItemText(char* text);
// Releases the texts of the records and empties the list.
void DiscardItemList(PortableItemList& list);

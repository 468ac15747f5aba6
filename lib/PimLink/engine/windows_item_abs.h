#pragma once
// WindowsItemAbs: the change-tracking engine behind every store. It implements the eight
// IOutLook operations once, on top of hooks that each store class fills in for its PIM
// program; it never touches a PIM program itself.
//
// Hook contract: GetSnapFile gives the same file object for the store's whole life (opened,
// or created, by the store's constructor; not open means no change tracking). CountItems,
// GetFirstItemSnap and GetNextItemSnap walk the store in one fixed order, and ReadItem(i)
// reads the item of the (i+1)-th ItemSnap. Identifiers come back wide; an ItemSnap's times
// are UTC, as the synchronisation's anchor is. ReadItem and ReadItemById answer an item's id
// only when they read it whole; an item whose read fails is left out of that listing and
// listed again at the next one.
// A record is opaque here and released only by FreeRecord; FreeRecord and FreeText never
// get NULL.

#include "file_io.h"
#include "item_snap.h"
#include "ordered_table.h"
#include "pimlink/pim_interfaces.h"

#include <string>
#include <vector>

// A store's answer for an item it no longer holds: DeleteItem answers it (the deletion is made
// already, so it is done), and WriteItem puts it in *flags when the item it was to replace is
// gone (nothing written, the empty id).
constexpr int kItemGone = 2;

// What a store knows of an item the snapshot walk did not see.
enum class ItemPresence {
    Gone,    // no longer an item of the store
    Present, // still there: the walk passed it by (an item removed before it moved the rest)
    Unknown, // the store cannot tell
};

class WindowsItemAbs : public IOutLook {
public:
    WindowsItemAbs();
    WindowsItemAbs(const WindowsItemAbs&) = delete;
    WindowsItemAbs& operator=(const WindowsItemAbs&) = delete;

    int GetModifiedItem(const char* anchor, int flag, PortableItemList& list) override;
    int SetModifiedItem(PortableItemList& list) override;
    int GetItemCount() override;
    int UpdateTimestamp() override;
    void SaveUnhandledItems(const PortableItemList& list) override;
    void ClearUnhandledItems() override;
    int ImportVObjectToOffice(const PortableItem* item) override;
    void ExportVObjectFromOffice(const char* itemId, const wchar_t* folder, std::wstring& fileName) override;

    virtual ~WindowsItemAbs();

    // The hooks; the bodies here are what a store class that does not supply one gets.
    virtual std::wstring ReadItemById(const char* itemId, void** record);
    virtual std::wstring ReadItem(unsigned index, void** record);
    // itemId NULL adds a new item, else replaces that item; empty result on failure, with
    // *flags kItemGone when that item is no longer in the store.
    virtual std::wstring WriteItem(void* record, int* flags, const char* itemId);
    virtual int CountItems();
    // 0 deleted, kItemGone when the store holds no such item, anything else a failure (the
    // engine then asks LookUpItem whether the item is gone).
    virtual int DeleteItem(const char* itemId);
    virtual void* ParseVObject(const char* text);
    virtual char* FormatVObject(void* record);
    virtual ItemSnap GetFirstItemSnap();
    virtual ItemSnap GetNextItemSnap();
    virtual void FreeRecord(void* record);
    virtual void FreeText(char* text);
    virtual pimfile::SnapFile& GetSnapFile() = 0;
    virtual void RemoveItemFile(const wchar_t* name);
    // Looks up, by its id, an item the walk did not see, before it counts as deleted. A store
    // without a look-up answers Unknown: after a complete walk the item counts as deleted, after
    // an incomplete one the listing fails.
    virtual ItemPresence LookUpItem(const char* itemId);
    // The stamp of the item of itemId as the walk would give it now (UTC); false when it cannot
    // be read. Read after each write, so that the session's own write is told from a later edit
    // by the stamp itself.
    virtual bool ReadItemStamp(const char* itemId, double& lastModified);
    // A peer's rewrite changes only what its text carries: SetModifiedItem reads the item's
    // own record by id and has the store put the parsed record's carried fields over it
    // (carried_fields.h), then writes that. False (the default) when the store has no such
    // rule: the parsed record is written as it is.
    virtual bool CarryParsedOver(const void* parsed, void* stored);
    // Whether the store has that rule; asked when the item cannot be read by id: a store with
    // one then fails the rewrite (unless the item is gone) rather than write the text alone.
    virtual bool HasCarryRule() const { return false; }
    // False for a peer's text that held nothing of an item (a vMessage without its message):
    // it creates nothing (its addition is a failed write), and its edit of an item gone here
    // leaves that gone, done with nothing written. True (the default) for any other record.
    virtual bool HoldsItem(const void* record) const { return record != nullptr; }
    // Writes back what the store keeps only in memory until then; false when that failed and
    // the changes it took are lost. The client's end calls it, so that its caller learns of
    // the loss. Stores that write each item at once have nothing to do.
    virtual bool FlushChanges() { return true; }

    // The peer received an item a listing of this session reported: it is not listed again
    // until it changes (its deletion: not at all), in this process or after a restart, and the
    // time stamp journals it only when it changed since. False when the session listed no such
    // item or the note could not be written.
    bool MarkDelivered(const char* itemId);
    // A number naming this store's notes of what the peer received, for MarkDeliveredIn: a
    // peer's answers are noted one by one without a store made for each (Outlook started, a
    // calendar file read whole). 0 when the store keeps no snapshot.
    int DeliveryNotes();
    // The session's listings are taken back (it ends without a time stamp): what they reported
    // and no peer received is journaled again by the next time stamp.
    void TakeBackListing();
    // The peer's database was replaced: what the old one received or wrote into the store is
    // nothing the new one holds. The notes of both go, on file; false when they are still there.
    bool ForgetDelivered();

    // The engine's files beside a snapshot; empty when the snapshot is not open.
    std::wstring JournalPath();
    std::wstring UnhandledPath();
    std::wstring TimeStampPath();
    // Present when the snapshot's stamps are UTC; earlier versions wrote local times.
    std::wstring SnapshotBasePath();

protected:
    // The anchor time of the latest GetModifiedItem (UTC DATE); written, not read here.
    double anchorTime = 0;

    // A store whose walk cannot see every item says so. From CountItems (no folder): the
    // listing fails with 1 and UpdateTimestamp keeps the snapshot file. From a snapshot hook
    // (one item unreadable): the walk goes on past it, and the items it did not see are looked
    // up by id (LookUpItem) before any counts as deleted.
    void MarkWalkIncomplete() { walkIncomplete_ = true; }

private:
    // A modification's record to write: the item's own, read by id, with the parsed record's
    // carried fields put over it; else the parsed record (a store without the rule, an item
    // gone); NULL, both released, when a store with the rule cannot read an item still there.
    // The other one is released.
    void* OverStoredRecord(void* parsed, const char* itemId);
    // A deletion or write answered with a failure (or kItemGone): true when the item is gone,
    // by the answer or by LookUpItem.
    bool IsGone(bool answeredGone, const char* itemId);
    // The write of one peer's addition or modification; the empty id when nothing was written.
    // A modification of an item no longer in the store writes the peer's item as new
    // (recreated), unless its record holds no item: then it stays gone (leftGone, nothing
    // written, done).
    std::wstring WriteChange(void* record, const PortableItem& change, bool& recreated, bool& leftGone);
    // WriteItem, whose raise answers the empty id.
    std::wstring GuardedWrite(void* record, int& flags, const char* itemId);

    bool walkIncomplete_ = false;
    // 0: listed in the snapshot, not yet found in the store; 1: listed and found.
    OrderedTable<int> snapshotIds_;
};

// Texts the library hands to callers in PortableItem::data; ClearTheList releases them.
char* NewItemText(const char* text);
void FreeItemText(char* text);
// Releases the texts of the records and empties the list.
void DiscardItemList(PortableItemList& list);

// MarkDelivered for the store whose DeliveryNotes answered `notes`; false when that names no
// store's notes.
bool MarkDeliveredIn(int notes, const char* itemId);
// TakeBackListing for the store whose DeliveryNotes answered `notes`, with no store made for it;
// false when that names no store's notes.
bool TakeBackIn(int notes);

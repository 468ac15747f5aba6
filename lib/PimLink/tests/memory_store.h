#pragma once
// An in-memory store behind the engine's hooks: items with identifiers, times and vObject
// text, enumerated in insertion order, and a snapshot file in a scratch folder. Records are
// MemoryRecord objects (a ContactRecord with the item's text), handed out as ContactRecord*.

#include "records/contact_record.h"
#include "windows_item_abs.h"

#include <functional>
#include <string>
#include <vector>

struct MemoryRecord : ContactRecord {
    std::string text;
};

struct MemoryItem {
    std::string id;
    double lastModified = 0;
    double created = 0;
    std::string text;
};

class MemoryStore : public WindowsItemAbs {
public:
    // snapPath: the full snapshot path; an empty path leaves the snapshot closed.
    explicit MemoryStore(const std::wstring& snapPath);
    ~MemoryStore() override;

    std::vector<MemoryItem> items;
    double clock = 40000.0;          // "now" for items the engine writes
    int nextId = 1;                  // identifiers of added items: "new-1", "new-2", ...
    int liveRecords = 0;             // records and texts not yet released
    int liveTexts = 0;
    std::vector<std::string> deleted; // DeleteItem calls
    std::vector<std::string> calls;   // hook names in call order (ReadItem, WriteItem, ...)
    std::function<void(unsigned)> onReadItem; // runs inside ReadItem, before it reads
    std::function<void(unsigned)> afterReadItem; // runs inside ReadItem, after it read
    std::function<void()> onWriteItem;        // runs inside WriteItem, before it writes
    std::function<void(const std::string&)> onFormatVObject; // runs inside FormatVObject with the record's text
    bool lookUp = false;              // LookUpItem answers from the items, else Unknown
    // DeleteItem and WriteItem answer an id the store does not hold as kItemGone, else as a
    // failure (DeleteItem 1, WriteItem the empty id), as a store that cannot tell does
    bool answersGone = false;
    bool failDeletes = false;         // DeleteItem of an item it holds answers 1, deleting nothing
    bool carries = false;             // CarryParsedOver puts a vCard's fields and the text
    ContactRecord lastWritten;        // the record of the latest WriteItem
    bool failWrites = false;          // WriteItem throws
    // the walk cannot see every item: -2 CountItems (no folder), n >= 0 the snapshot at n
    int unreadableAt = -1;

    void Add(const std::string& id, double lastModified, const std::string& text = "");
    MemoryItem* Find(const std::string& id);
    double Anchor() const { return anchorTime; }

    std::wstring ReadItemById(const char* itemId, void** record) override;
    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    int CountItems() override;
    int DeleteItem(const char* itemId) override;
    ItemPresence LookUpItem(const char* itemId) override;
    bool ReadItemStamp(const char* itemId, double& lastModified) override;
    bool CarryParsedOver(const void* parsed, void* stored) override;
    bool HasCarryRule() const override { return carries; }
    // A text "EMPTY" holds no item, as a vMessage without its message.
    bool HoldsItem(const void* record) const override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    ItemSnap GetFirstItemSnap() override;
    ItemSnap GetNextItemSnap() override;
    void FreeRecord(void* record) override;
    void FreeText(char* text) override;
    pimfile::SnapFile& GetSnapFile() override { return snap_; }

    // A record for the contact: the text and the name parts a vCard file is named after.
    MemoryRecord contact;

private:
    ItemSnap SnapAt(size_t index);

    pimfile::SnapFile snap_;
    size_t cursor_ = 0;
};


#pragma once
// OutlookExpressMessage: the store of the inbox, outbox and sent items of Outlook Express
// and Windows Mail, through the Windows mail store namespace. A message travels whole: a
// record carries the complete Internet message in its raw text, and its id is the folder's
// message number as "%d" text.
//
// The store is ready when the namespace initialised and its folder opened; a store that is
// not ready keeps no snapshot and answers every hook with its neutral result. Nothing raises
// but the constructor, when the snapshot file is held by another store; the client factory
// then gets no store, caches nothing, and a later request tries again.
//
// Where the walk cannot see every message (the folder's count cannot be read, or the
// enumeration fails before the count is reached), it says so to the engine, so no unseen
// message is reported deleted. A message whose text cannot be read whole is a failed
// read: ReadItem answers no record and no id. A message's stamp is its Date header's moment
// in UTC.

#include "windows_item_abs.h"

#include "MailStore_h.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// What leaves the constructor when another store holds the snapshot file.
class MessageSnapFileError : public std::runtime_error {
public:
    MessageSnapFileError() : std::runtime_error("the message store's snapshot file cannot be opened") {}
};

class OutlookExpressMessage : public WindowsItemAbs {
public:
    explicit OutlookExpressMessage(int32_t itemType);
    ~OutlookExpressMessage() override;

    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    int CountItems() override;
    int DeleteItem(const char* itemId) override;
    // A message of the folder by its number, found by a walk of the folder: present or gone
    // (an id of no number's form too); unknown when the store is not ready or the walk fails.
    ItemPresence LookUpItem(const char* itemId) override;
    // The message's stamp as the walk gives it (its Date header in UTC).
    bool ReadItemStamp(const char* itemId, double& lastModified) override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    ItemSnap GetFirstItemSnap() override;
    ItemSnap GetNextItemSnap() override;
    void FreeRecord(void* record) override;
    void FreeText(char* text) override;
    // A vMessage without a message holds no mail.
    bool HoldsItem(const void* record) const override;
    pimfile::SnapFile& GetSnapFile() override { return m_snapFile; }

    bool IsReady() const { return m_bReady; }
    int32_t ItemType() const { return m_itemType; }
    STOREFOLDERID FolderId() const { return m_folderId; }

private:
    STOREFOLDERID FindSpecialFolder(int32_t specialType);
    ItemSnap NextOfWalk(HRESULT result, MESSAGEPROPS& props);
    ItemSnap BuildItemSnap(MESSAGEID id);
    bool DateTextOf(MESSAGEID id, std::string& text);
    void ConvertWrittenSnapshot();
    DATE LookupCreationTime(const std::string& id, DATE fallback);
    enum class StoredRead { Whole, NotOpened, NotWhole };
    StoredRead StoredMessage(uint32_t id, std::string& text) const;

    IStoreNamespace* m_pNamespace = nullptr;
    IStoreFolder* m_pFolder = nullptr;
    IMimeAllocator* m_pAllocator = nullptr;
    HENUMSTORE m_hEnum = nullptr;
    STOREFOLDERID m_folderId = 0;
    pimfile::SnapFile m_snapFile;
    int32_t m_itemType = 0;
    bool m_bReady = false;
    // the latest count and how far the walk has come, to tell a failed step from the end
    int m_counted = 0;
    int m_walked = 0;
};

#pragma once
// OutlookExpressContact: the contact store of Outlook Express and Windows Mail, through the
// address-book server (platform/addressbook's AddressBook.idl). Both read operations fill a
// ContactRecord by one table of property reads (contact_read_map.cpp), each under its own
// guard: E_ABORT ends the read with an empty id, any other failure leaves that field alone.
// Ids pass abcontact::CutEntryId on every path and are widened by the inverse of
// WideToNarrow (contact_id_text.h).

#include "windows_item_abs.h"

#include "AddressBook_h.h"
#include "outlook/com_error.h"

#include <string>
#include <vector>

struct ContactRecord;

class OutlookExpressContact : public WindowsItemAbs {
public:
    // Raises ComError E_POINTER when the server cannot be created, and the root's error when
    // it gives no folder call result.
    OutlookExpressContact();
    ~OutlookExpressContact() override;

    std::wstring ReadItemById(const char* itemId, void** record) override;
    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    bool CarryParsedOver(const void* parsed, void* stored) override;
    bool HasCarryRule() const override { return true; }
    int CountItems() override;
    int DeleteItem(const char* itemId) override;
    // A contact of the folder by its id: present or gone; without a folder, or when the folder
    // cannot be read, unknown.
    ItemPresence LookUpItem(const char* itemId) override;
    bool ReadItemStamp(const char* itemId, double& lastModified) override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    ItemSnap GetFirstItemSnap() override;
    ItemSnap GetNextItemSnap() override;
    void FreeRecord(void* record) override;
    void FreeText(char* text) override;
    pimfile::SnapFile& GetSnapFile() override { return m_snapFile; }

    bool HasRoot() const { return m_pAddressBook != nullptr; }

private:
    // The map's reads, the finishing and the second id read under the outer guard; the
    // contact may be null (every read then fails on its own).
    std::wstring ReadContact(IContactItem* contact, ContactRecord& record);
    IContactItems* Items();
    // The contact at the folder's position index + 1.
    std::wstring ReadItemAt(unsigned index, void** record);
    // The contact of an id by the root's look-up (a cut id by FindContact); null for none, and
    // the root's failure raises.
    IContactItem* ContactById(const char* itemId);
    // The first contact of the folder whose cut id equals `wanted` (exact); null for none.
    IContactItem* FindContact(const std::wstring& wanted, VARTYPE indexType);
    ItemSnap ReadItemSnapAt(IContactItems* items, unsigned position);
    std::vector<ItemSnap> ReadFolder();
    // The walk's list, taken whole by CountItems (or a walk without a count): the snapshot hooks
    // serve it and ReadItem reads by its ids.
    void TakeWalk();
    // Once, for a snapshot an earlier version wrote in local time: its stamps made UTC.
    void ConvertLocalSnapshot();
    // Sets the display name, saves folder and item, renews the root; retries renamed on a
    // collision. False when the contact was not saved.
    bool SaveContact(IContactItem* contact, ContactRecord& record);
    void RenewRoot();

    IAddressBook* m_pAddressBook = nullptr;
    IContactFolder* m_pContactFolder = nullptr;
    pimfile::SnapFile m_snapFile;
    static constexpr int kMaxWalkPasses = 4;
    std::vector<ItemSnap> m_walk;
    size_t m_walkCursor = 0;
    bool m_walkTaken = false;
};

namespace abcontact {

// The entry id of an item (released here, also when this raises): E_POINTER for none, the
// id up to its first NUL, cut by CutEntryId.
std::wstring GetEntryIdText(IAddressBookItem* item);

// The one per-property guard: E_ABORT passes, every other failure is dropped.
template <class Step>
void Guarded(Step step)
{
    try {
        step();
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            throw;
    } catch (...) {
    }
}

// The read steps after the entry id, in their order (contact_read_map.cpp).
void ReadPropertyMap(IContactItem* contact, ContactRecord& record);
// Gender, mailing-address kind, ";PREF", the name fallback and the second id read.
void FinishContactRecord(IContactItem* contact, ContactRecord& record);
// The property writes of WriteItem in their order; E_ABORT leaves. A rewrite of an existing
// contact (isNew false) leaves the callback, assistant, radio, telex and TTY/TDD numbers alone:
// no card carries them, so the record from a phone's card never holds them.
void WritePropertyMap(IContactItem* contact, const ContactRecord& record, bool isNew);

} // namespace abcontact

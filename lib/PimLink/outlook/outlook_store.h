#pragma once
// What the four Outlook stores (OutlookContact, OutlookCalendar, OutlookNote, OutlookMail)
// hold alike after the engine's part: the snapshot file, Outlook's application object, the
// default folder of their item type and the snapshot walk's position; and the hooks they
// share: CountItems, GetSnapFile, FreeText and the snapshot walk over their item kinds.

#include "outlook/outlook_model.h"
#include "windows_item_abs.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

// The file error that leaves the mail and notes stores' constructors when their snapshot
// file can be neither opened nor created.
class SnapFileError : public std::runtime_error {
public:
    SnapFileError() : std::runtime_error("the snapshot file cannot be opened") {}
};

// The store make() builds, or null when its construction failed (its snapshot file cannot be
// opened, or Outlook answered E_ABORT): the client factory then answers E_FAIL and keeps
// nothing, so that a later request tries again. Nothing of the failure leaves the library.
template <class Make>
IOutLook* NewStoreOrNone(Make&& make)
{
    try {
        return make();
    } catch (const SnapFileError&) {
    } catch (const ComError&) {
    }
    return nullptr;
}

class OutlookStore : public WindowsItemAbs {
public:
    ~OutlookStore() override;

    int CountItems() override;
    pimfile::SnapFile& GetSnapFile() override { return SnapFile; }
    void FreeText(char* text) override;
    ItemSnap GetFirstItemSnap() override;
    ItemSnap GetNextItemSnap() override;
    // An item of the store's kinds in the store folder is present; an id Outlook does not
    // know, or an item now in another folder, is gone; any other failure tells nothing.
    ItemPresence LookUpItem(const char* itemId) override;
    // LastModificationTime in UTC, as the walk gives it, of the store folder's item of itemId.
    bool ReadItemStamp(const char* itemId, double& lastModified) override;

    static constexpr uint32_t kSavedPollMs = 50;
    static constexpr uint32_t kSavedWaitMs = 10000;
    static constexpr int32_t kSavedTimeout = int32_t(0x800705B4); // HRESULT_FROM_WIN32(ERROR_TIMEOUT)

    bool HasApplication() const { return bool(OutlookApplication); }
    bool HasFolder() const { return bool(StoreFolder); }
    uint32_t Position() const { return SnapPosition; }

protected:
    enum class OnSnapFailure { RunClosed, Raise };

    // Connects to Outlook's default folder folderNumber and opens snapName under the save
    // folder. An E_ABORT from GetNamespace or GetDefaultFolder leaves the constructor.
    OutlookStore(long folderNumber, const wchar_t* snapName, OnSnapFailure onSnapFailure,
                 std::initializer_list<const olmodel::ItemKind*> kinds);

    // The first of the store's kinds the item answers; null for none (and a null item).
    const olmodel::ItemKind* KindOf(const olmodel::DispatchRef& item, olmodel::DispatchRef& view) const;

    // The item at a 0-based position of a fresh Items, as Item(position + 1): the item the
    // snapshot walk visits there, without walking to it. Empty at or past Count.
    olmodel::DispatchRef ItemAtPosition(unsigned position) const;

    // The item of an entry id as `kind` when its parent folder is the store folder (the same
    // EntryID) and its own EntryID is the id exactly; empty for another kind, another folder or
    // the id in another letter case. GetItemFromID's failure raises.
    olmodel::Item ItemOfStoreFolder(const olmodel::NameSpace& session, const std::wstring& entryId,
                                    const olmodel::ItemKind& kind) const;

    // The item of an entry id for a read by id: empty without an id, a folder or Outlook, when
    // the namespace cannot be had, or when the item's folder holds another item type than
    // itemType; an id that names no `kind`, or names it in another letter case, raises E_POINTER. E_ABORT of a step passes; its
    // other failures count as not found.
    olmodel::Item ItemForReadById(const char* itemId, long itemType, const olmodel::ItemKind& kind) const;

    // Reads Saved until it is true, every kSavedPollMs on the clock seam, for at most
    // kSavedWaitMs; then raises kSavedTimeout, an ordinary failure.
    static void WaitUntilSaved(const olmodel::Item& item);

    // A new item saved into the store folder whose write then failed (E_ABORT, or its id
    // unread): the item exists, so its id is answered when one more read gets it; else the
    // item is deleted, so the next listing does not add it again.
    static std::wstring KeepOrDropSavedItem(const olmodel::Item& item);
    // Deletes a saved item that is to leave nothing behind; a failure is dropped.
    static void DropSavedItem(const olmodel::Item& item);
    // Closes a written item: with olSave once its Save succeeded, else with olDiscard, so the
    // close does not save what the write failed to save (the failure is answered).
    static void CloseWritten(const olmodel::Item& item, bool saved);
    // The end of a write that E_ABORT ended, unclosed: a new item saved into the store folder
    // (newInFolder) answers KeepOrDropSavedItem, anything else the empty id.
    static std::wstring AbortedWrite(const olmodel::Item& item, std::wstring& entryId, bool newInFolder);
    // The end of a write that no E_ABORT ended: a new item saved into the store folder
    // (newInFolder) whose id is still unread gets KeepOrDropSavedItem, so that the next session
    // neither adds it a second time nor finds a copy the write answered as failed; a dropped
    // item answers the empty id unclosed. Else CloseWritten; a Close that fails after a
    // successful Save whose id was read keeps the id. The answer is entryId.
    static std::wstring FinishWrite(const olmodel::Item& item, std::wstring& entryId, bool saved, bool newInFolder);

    // DeleteItem of the stores: deletes the item of itemId only when it is a `kind` of the
    // store folder (0); an id Outlook does not know, or an item of another kind or folder, is
    // no item of the store: kItemGone. 1 without a folder; other errors raise.
    int DeleteFromStoreFolder(const char* itemId, const olmodel::ItemKind& kind) const
    {
        return DeleteFromStoreFolder(itemId, {&kind});
    }
    // The same for the first of `kinds` the item is.
    int DeleteFromStoreFolder(const char* itemId, std::initializer_list<const olmodel::ItemKind*> kinds) const;

    // The item a write goes to: a new one of itemType made by the application, or the item of
    // existingId when it is a `kind` of the store folder. False when existingId names no such
    // item: the write answers with GoneAnswer and writes nothing. A failed look-up or creation
    // raises.
    bool WriteTarget(const char* existingId, long itemType, const olmodel::ItemKind& kind,
                     olmodel::Item& item) const;
    // A write's answer for an item WriteTarget did not find: the empty id, and kItemGone in
    // *flags only when the store no longer holds the item (LookUpItem); an item of another of
    // the store's kinds is refused, never taken for gone and written again as new.
    std::wstring GoneAnswer(const char* existingId, int* flags);

    // Runs the puts, saves, waits for Saved and reads the id into entryId, then ends with
    // FinishWrite; the answer is entryId, which holds only an id read from Outlook. E_ABORT
    // ends it unclosed with the empty id (a new item's save: KeepOrDropSavedItem); any other
    // error of the unguarded steps skips to FinishWrite.
    template <class Puts>
    static std::wstring PutSaveClose(const olmodel::Item& item, std::wstring& entryId, bool isNew, Puts&& puts);

    pimfile::SnapFile SnapFile;
    olmodel::Application OutlookApplication;
    olmodel::Folder StoreFolder;
    uint32_t SnapPosition = 1;

private:
    ItemSnap SnapAtPosition();

    std::vector<const olmodel::ItemKind*> kinds_;
};

const int32_t kNullPointer = int32_t(0x80004003); // E_POINTER

// One property read under its own guard: E_ABORT goes on to the reader's outer guard, any
// other COM error or exception is dropped and the field keeps its reset value.
// True when the read succeeded.
template <class Read>
bool GuardedRead(Read&& read)
{
    try {
        read();
        return true;
    } catch (const ComError& error) {
        if (error.Code() == int32_t(0x80004004))
            throw;
    } catch (...) {
    }
    return false;
}

// A statement guard of a write: E_ABORT goes on to the write's own guard, anything else
// loses only this property.
template <class Put>
void GuardedPut(Put&& put)
{
    GuardedRead(std::forward<Put>(put));
}

// An entry id the engine gives, as text of the ANSI code page.
std::wstring WideId(const char* id);

// The rows of a read: a property and where it goes in the record.
template <class Record>
struct PropertyRow {
    void (*read)(const olmodel::Item& item, Record& record);
};

// Reads the rows in order; false when E_ABORT ended the reading. A COM error outside the
// rows' own guards ends the reading too but counts as read.
template <class Record, size_t N>
bool ReadRows(const PropertyRow<Record> (&rows)[N], const olmodel::Item& item, Record& record)
{
    try {
        for (const PropertyRow<Record>& row : rows)
            GuardedRead([&] { row.read(item, record); });
    } catch (const ComError& error) {
        if (error.Code() == int32_t(0x80004004))
            return false;
    }
    return true;
}

// The formats of the four stores: the converter writes the record, the text is copied into
// a block the store's FreeText gives back.
class IConvert;
char* FormatWithConverter(IConvert& converter, void* record);

template <class Puts>
std::wstring OutlookStore::PutSaveClose(const olmodel::Item& item, std::wstring& entryId, bool isNew, Puts&& puts)
{
    entryId.clear();
    bool saved = false;
    try {
        puts();
        item.Save();
        saved = true;
        WaitUntilSaved(item);
        GuardedPut([&] { entryId = item.Text(L"EntryID"); });
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            return AbortedWrite(item, entryId, saved && isNew);
    }
    // Save wrote the new item even when Saved never came true (the wait's bound)
    return FinishWrite(item, entryId, saved, saved && isNew);
}

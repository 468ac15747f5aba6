#include "outlook/outlook_store.h"

#include "anchor_time.h"
#include "convert/iconvert.h"
#include "folders/data_folders.h"
#include "folders/time_zone.h"
#include "item_snap.h"
#include "os/codepage.h"
#include "seams/clock.h"

namespace {

const int32_t kAbort = int32_t(0x80004004);
const int32_t kNotFound = int32_t(0x8004010F);        // MAPI_E_NOT_FOUND
const int32_t kInvalidArgument = int32_t(0x80070057); // an id Outlook cannot read

// GetNamespace and GetDefaultFolder: E_ABORT leaves, everything else leaves nothing.
template <class Call>
auto Connect(Call&& call) -> decltype(call())
{
    try {
        return call();
    } catch (const ComError& error) {
        if (error.Code() == kAbort)
            throw;
    } catch (...) {
    }
    return {};
}

// Outlook may resolve an entry id given in another letter case; only the item's own id, as
// it stands, names it here, so a look-up, a deletion, a stamp and a write agree.
bool IsExactId(const olmodel::Item& item, const std::wstring& entryId) { return item.Text(L"EntryID") == entryId; }

} // namespace

OutlookStore::OutlookStore(long folderNumber, const wchar_t* snapName, OnSnapFailure onSnapFailure,
                           std::initializer_list<const olmodel::ItemKind*> kinds)
    : kinds_(kinds)
{
    OutlookApplication = olmodel::CreateApplication();
    if (OutlookApplication) {
        const olmodel::NameSpace mapi = Connect([&] { return OutlookApplication.GetNamespace(L"MAPI"); });
        if (mapi)
            StoreFolder = Connect([&] { return mapi.GetDefaultFolder(folderNumber); });
    }
    if (!SnapFile.Open(GetSaveFilePrefix() + snapName) && onSnapFailure == OnSnapFailure::Raise)
        throw SnapFileError();
}

OutlookStore::~OutlookStore()
{
    OutlookApplication.Reset();
    SnapFile.Close();
    StoreFolder.Reset();
}

int OutlookStore::CountItems()
{
    if (!StoreFolder) {
        // the folder's items cannot be seen: the engine must not take them as gone
        MarkWalkIncomplete();
        return 0;
    }
    return StoreFolder.GetItems().Count();
}

void OutlookStore::FreeText(char* text)
{
    if (text)
        FreeItemText(text);
}

const olmodel::ItemKind* OutlookStore::KindOf(const olmodel::DispatchRef& item, olmodel::DispatchRef& view) const
{
    for (const olmodel::ItemKind* kind : kinds_) {
        view = item.Query(*kind->iid);
        if (view)
            return kind;
    }
    return nullptr;
}

ItemSnap OutlookStore::GetFirstItemSnap()
{
    if (!StoreFolder) {
        MarkWalkIncomplete();
        return ItemSnap{};
    }
    SnapPosition = 1;
    return SnapAtPosition();
}

ItemSnap OutlookStore::GetNextItemSnap()
{
    if (!StoreFolder) {
        MarkWalkIncomplete();
        return ItemSnap{};
    }
    ++SnapPosition;
    return SnapAtPosition();
}

// Past the end and items of another kind give the zeroed snapshot. Any failure on the way
// (E_ABORT included) is caught and gives it too; it marks the walk incomplete, so that the
// engine looks the unseen items up by id before it takes any as deleted. An identifier
// too long for the record's 511 bytes is skipped, not cut: a cut one would name no item.
ItemSnap OutlookStore::SnapAtPosition()
{
    ItemSnap snap{};
    try {
        const olmodel::Items items = StoreFolder.GetItems();
        if (SnapPosition > uint32_t(items.Count()))
            return snap;
        olmodel::DispatchRef view;
        const olmodel::ItemKind* kind = KindOf(items.Item(SnapPosition), view);
        if (!kind)
            return snap;
        const olmodel::Item item(view, *kind);
        const std::string id = pimengine::NarrowText(item.Text(L"EntryID"));
        if (id.size() >= ITEM_ID_BYTES)
            return snap;
        changefiles::SetItemId(snap.itemId, id);
        // Outlook gives local times; the engine compares UTC, as the anchor is
        snap.created = GetUTCTimeFromLocalTime(item.Date(L"CreationTime"));
        snap.lastModified = GetUTCTimeFromLocalTime(item.Date(L"LastModificationTime"));
    } catch (...) {
        // half a record would pass for the item with a wrong stamp
        MarkWalkIncomplete();
        return ItemSnap{};
    }
    return snap;
}

olmodel::DispatchRef OutlookStore::ItemAtPosition(unsigned position) const
{
    const olmodel::Items items = StoreFolder.GetItems();
    if (position >= uint32_t(items.Count()))
        return {};
    return items.Item(position + 1);
}

olmodel::Item OutlookStore::ItemOfStoreFolder(const olmodel::NameSpace& session, const std::wstring& entryId,
                                              const olmodel::ItemKind& kind) const
{
    const olmodel::DispatchRef view = session.GetItemFromID(entryId).Query(*kind.iid);
    if (!view)
        return {};
    const olmodel::Item item(view, kind);
    if (!IsExactId(item, entryId))
        return {};
    const olmodel::Folder parent(item.Parent().Query(olmodel::IID_MAPIFolder));
    if (!parent || parent.EntryID() != StoreFolder.EntryID())
        return {};
    return item;
}

olmodel::Item OutlookStore::ItemForReadById(const char* itemId, long itemType, const olmodel::ItemKind& kind) const
{
    if (!itemId || !StoreFolder || !OutlookApplication)
        return {};
    auto passAbort = [](auto&& call) {
        try {
            call();
            return true;
        } catch (const ComError& error) {
            if (error.Code() == kAbortCode)
                throw;
        } catch (...) {
        }
        return false;
    };
    olmodel::NameSpace mapi;
    if (!passAbort([&] { mapi = OutlookApplication.GetNamespace(L"MAPI"); }) || !mapi)
        return {};
    olmodel::DispatchRef found;
    passAbort([&] { found = mapi.GetItemFromID(WideId(itemId)).Query(*kind.iid); });
    if (!found)
        throw ComError(kNullPointer);
    const olmodel::Item item(found, kind);
    // an id in another letter case names no item, as it does for the write and the deletion;
    // an item whose own id cannot be read is the one Outlook found
    bool other = false;
    passAbort([&] { other = !IsExactId(item, WideId(itemId)); });
    if (other)
        throw ComError(kNullPointer);
    const olmodel::Folder parent(item.Parent().Query(olmodel::IID_MAPIFolder));
    if (parent) {
        int32_t type = -1;
        passAbort([&] { type = parent.DefaultItemType(); });
        if (type != itemType)
            return {};
    }
    return item;
}

ItemPresence OutlookStore::LookUpItem(const char* itemId)
{
    if (!StoreFolder || !OutlookApplication || !itemId)
        return ItemPresence::Unknown;
    try {
        const olmodel::NameSpace session = OutlookApplication.Session();
        if (!session)
            return ItemPresence::Unknown;
        for (const olmodel::ItemKind* kind : kinds_)
            if (ItemOfStoreFolder(session, WideId(itemId), *kind))
                return ItemPresence::Present;
        // moved to another folder, or no longer of the store's kinds
        return ItemPresence::Gone;
    } catch (const ComError& error) {
        if (error.Code() == kNotFound || error.Code() == kInvalidArgument)
            return ItemPresence::Gone;
    } catch (...) {
    }
    return ItemPresence::Unknown;
}

int OutlookStore::DeleteFromStoreFolder(const char* itemId, std::initializer_list<const olmodel::ItemKind*> kinds) const
{
    if (!StoreFolder)
        return 1;
    if (!OutlookApplication)
        throw ComError(kNullPointer);
    const olmodel::NameSpace session = OutlookApplication.Session();
    if (!session)
        throw ComError(kNullPointer);
    for (const olmodel::ItemKind* kind : kinds) {
        olmodel::Item item;
        try {
            item = ItemOfStoreFolder(session, WideId(itemId ? itemId : ""), *kind);
        } catch (const ComError& error) {
            // an item removed for good: its deletion is made already
            if (error.Code() == kNotFound || error.Code() == kInvalidArgument)
                return kItemGone;
            throw;
        }
        if (item) {
            item.Delete();
            return 0;
        }
    }
    return kItemGone;
}

std::wstring OutlookStore::GoneAnswer(const char* existingId, int* flags)
{
    if (flags && LookUpItem(existingId) == ItemPresence::Gone)
        *flags = kItemGone;
    return {};
}

bool OutlookStore::ReadItemStamp(const char* itemId, double& lastModified)
{
    if (!StoreFolder || !OutlookApplication || !itemId)
        return false;
    try {
        const olmodel::NameSpace session = OutlookApplication.Session();
        if (!session)
            return false;
        for (const olmodel::ItemKind* kind : kinds_) {
            const olmodel::Item item = ItemOfStoreFolder(session, WideId(itemId), *kind);
            if (item) {
                lastModified = GetUTCTimeFromLocalTime(item.Date(L"LastModificationTime"));
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

bool OutlookStore::WriteTarget(const char* existingId, long itemType, const olmodel::ItemKind& kind,
                               olmodel::Item& item) const
{
    if (!OutlookApplication)
        throw ComError(kNullPointer);
    if (!existingId) {
        item = olmodel::Item(OutlookApplication.CreateItem(itemType).Query(*kind.iid), kind);
        return true;
    }
    const std::wstring wanted = WideId(existingId);
    try {
        item = ItemOfStoreFolder(OutlookApplication.Session(), wanted, kind);
    } catch (const ComError& error) {
        if (error.Code() != kNotFound && error.Code() != kInvalidArgument)
            throw;
    }
    return bool(item);
}

void OutlookStore::WaitUntilSaved(const olmodel::Item& item)
{
    const uint64_t start = seams::NowMs();
    while (!item.Flag(L"Saved")) {
        if (seams::NowMs() - start >= kSavedWaitMs)
            throw ComError(kSavedTimeout);
        seams::SleepMs(kSavedPollMs);
    }
}

std::wstring OutlookStore::KeepOrDropSavedItem(const olmodel::Item& item)
{
    try {
        const std::wstring id = item.Text(L"EntryID");
        if (!id.empty())
            return id;
    } catch (...) {
    }
    DropSavedItem(item);
    return {};
}

void OutlookStore::DropSavedItem(const olmodel::Item& item)
{
    try {
        item.Delete();
    } catch (...) {
    }
}

void OutlookStore::CloseWritten(const olmodel::Item& item, bool saved)
{
    item.Close(saved ? 0 : 1); // olSave, olDiscard
}

std::wstring OutlookStore::AbortedWrite(const olmodel::Item& item, std::wstring& entryId, bool newInFolder)
{
    entryId = newInFolder ? KeepOrDropSavedItem(item) : std::wstring();
    return entryId;
}

std::wstring OutlookStore::FinishWrite(const olmodel::Item& item, std::wstring& entryId, bool saved, bool newInFolder)
{
    if (newInFolder && entryId.empty()) {
        entryId = KeepOrDropSavedItem(item);
        if (entryId.empty())
            return {};
    }
    try {
        CloseWritten(item, saved);
    } catch (...) {
        // the item is stored and its id read: a failing Close changes neither, so the write
        // keeps its id (answered failed, the next session would add the item again)
        if (!saved || entryId.empty())
            throw;
    }
    return entryId;
}

std::wstring WideId(const char* id)
{
    std::wstring wide;
    pimos::MultiByteToWide(pimos::kAnsiCodePage, id, wide);
    return wide;
}

char* FormatWithConverter(IConvert& converter, void* record)
{
    converter.WriteVObject(record);
    return NewItemText(converter.m_text ? converter.m_text.get() : "");
}

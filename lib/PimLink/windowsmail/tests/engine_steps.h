#pragma once
// A store under test through the engine: a snapshot written and read back, the journal a
// listing and its time stamp leave, an item's text for the phone, and a phone's change applied.

#include "item_snap.h"
#include "windows_item_abs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

inline void WriteSnapshotFile(const std::filesystem::path& path, const std::vector<ItemSnap>& records)
{
    const std::vector<uint8_t> bytes = changefiles::EncodeSnapshot(records);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<ItemSnap> ReadSnapshotFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return changefiles::DecodeSnapshot(bytes);
}

// Each id's change in the journal after a listing anchored after every stamp and its time
// stamp: the changes the store's snapshot and walk disagree on.
inline std::map<std::string, int32_t> JournalAfterAListing(WindowsItemAbs& store)
{
    PortableItemList list;
    EXPECT_EQ(store.GetModifiedItem("20300101T000000Z", 1, list), 0);
    DiscardItemList(list);
    store.UpdateTimestamp();
    std::map<std::string, int32_t> journal;
    for (const ItemChangeRecord& record : changefiles::DecodeChangeRecords(pimfile::ReadWholeFile(store.JournalPath())))
        journal[changefiles::ItemIdOf(record.itemId)] = record.changeType;
    return journal;
}

// The phone's text of a modified item applied through the engine; the id it answers, empty
// when the application failed.
inline std::string ApplyPhoneChange(WindowsItemAbs& store, const std::string& id, std::string& text)
{
    PortableItemList list(1);
    list[0].changeType = CHANGE_MODIFIED;
    changefiles::SetItemId(list[0].luid, id);
    list[0].data = &text[0];
    if (store.SetModifiedItem(list) != 0 || list.size() != 1)
        return {};
    return changefiles::ItemIdOf(list[0].luid);
}

// The text the store sends the phone for the item at `position`; empty when it reads none.
inline std::string PhoneTextOf(WindowsItemAbs& store, unsigned position)
{
    void* record = nullptr;
    store.ReadItem(position, &record);
    if (!record)
        return {};
    char* text = store.FormatVObject(record);
    store.FreeRecord(record);
    const std::string out = text ? text : "";
    if (text)
        store.FreeText(text);
    return out;
}

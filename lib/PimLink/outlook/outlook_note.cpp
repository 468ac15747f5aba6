#include "outlook/outlook_stores.h"

#include "convert/vnote/vnotes.h"
#include "records/note_record.h"
#include "store_classes.h"

namespace {

using olmodel::Item;

const PropertyRow<NoteRecord> kNoteRows[] = {
    {[](const Item& i, NoteRecord& r) { r.body = i.Text(L"Body"); }},
    {[](const Item& i, NoteRecord& r) { r.entryId = i.Text(L"EntryID"); }},
    {[](const Item& i, NoteRecord& r) { r.lastModified = i.Date(L"LastModificationTime"); }},
    {[](const Item& i, NoteRecord& r) { r.created = i.Date(L"CreationTime"); }},
};

} // namespace

OutlookNote::OutlookNote() : OutlookStore(12, L"outlooknote.snap", OnSnapFailure::Raise, {&olmodel::kNoteItem}) {}

// The note at a position. The record is handed over before the note is asked for; without
// a note every read fails and the closing raises E_POINTER, after the record was handed over.
std::wstring OutlookNote::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const olmodel::Folder folder = StoreFolder;
    const olmodel::Items items = folder.GetItems();
    const olmodel::DispatchRef found = olmodel::WalkTo(items, index);
    auto* record = new NoteRecord();
    *outRecord = record;
    const Item note(found.Query(*olmodel::kNoteItem.iid), olmodel::kNoteItem);
    if (!ReadRows(kNoteRows, note, *record))
        return {};
    note.Close(0);
    return record->entryId;
}

char* OutlookNote::FormatVObject(void* record)
{
    VNotes converter;
    return FormatWithConverter(converter, record);
}

void OutlookNote::FreeRecord(void* record) { delete static_cast<NoteRecord*>(record); }

IOutLook* NewOutlookNote() { return new OutlookNote(); }

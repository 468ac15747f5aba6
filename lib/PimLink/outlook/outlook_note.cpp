#include "outlook/outlook_stores.h"

#include "convert/carried_fields.h"
#include "convert/vnote/vnotes.h"
#include "records/note_record.h"
#include "store_classes.h"

#include <memory>

namespace {

using olmodel::Item;

const long kOlNoteItem = 5;

int32_t ConflictCount(const Item& note)
{
    return note.Object(L"Conflicts").GetLong(L"_Conflicts", L"Count");
}

const PropertyRow<NoteRecord> kNoteRows[] = {
    {[](const Item& i, NoteRecord& r) { r.autoResolvedWinner = i.Flag(L"AutoResolvedWinner"); }},
    {[](const Item& i, NoteRecord& r) { r.body = i.Text(L"Body"); }},
    {[](const Item& i, NoteRecord& r) { r.categories = i.Text(L"Categories"); }},
    {[](const Item& i, NoteRecord& r) { r.color = i.Long(L"Color"); }},
    {[](const Item& i, NoteRecord& r) { r.conflictCount = ConflictCount(i); }},
    {[](const Item& i, NoteRecord& r) { r.downloadState = i.Long(L"DownloadState"); }},
    {[](const Item& i, NoteRecord& r) { r.entryId = i.Text(L"EntryID"); }},
    {[](const Item& i, NoteRecord& r) { r.height = i.Long(L"Height"); }},
    {[](const Item& i, NoteRecord& r) { r.isConflict = i.Flag(L"IsConflict"); }},
    {[](const Item& i, NoteRecord& r) { r.lastModified = i.Date(L"LastModificationTime"); }},
    {[](const Item& i, NoteRecord& r) { r.created = i.Date(L"CreationTime"); }},
    {[](const Item& i, NoteRecord& r) { r.left = i.Long(L"Left"); }},
    {[](const Item& i, NoteRecord& r) { r.markForDownload = i.Long(L"MarkForDownload"); }},
    {[](const Item& i, NoteRecord& r) { r.messageClass = i.Text(L"MessageClass"); }},
    {[](const Item& i, NoteRecord& r) { r.saved = i.Flag(L"Saved"); }},
    {[](const Item& i, NoteRecord& r) { r.size = i.Long(L"Size"); }},
    {[](const Item& i, NoteRecord& r) { r.top = i.Long(L"Top"); }},
    {[](const Item& i, NoteRecord& r) { r.width = i.Long(L"Width"); }},
};

// A parsed note holds only body and categories: geometry, class and download mark are put
// only when the record holds them, so an update keeps the note's and a new note gets
// Outlook's defaults.
void PutNote(const Item& note, const NoteRecord& record)
{
    auto text = [&](const wchar_t* property, const std::wstring& value, bool always) {
        if (always || !value.empty())
            GuardedPut([&] { note.PutText(property, value); });
    };
    auto number = [&](const wchar_t* property, int32_t value) {
        if (value != 0)
            GuardedPut([&] { note.PutLong(property, value); });
    };
    // what the phone's vNote held, empty or not; a line it lacks leaves the note's own
    text(L"Body", record.body, carried::VNoteHeld(record, &record.body));
    text(L"Categories", record.categories, carried::VNoteHeld(record, &record.categories));
    number(L"Height", record.height);
    number(L"Left", record.left);
    number(L"MarkForDownload", record.markForDownload);
    text(L"MessageClass", record.messageClass, false);
    number(L"Top", record.top);
    number(L"Width", record.width);
}

} // namespace

OutlookNote::OutlookNote() : OutlookStore(12, L"outlooknote.snap", OnSnapFailure::Raise, {&olmodel::kNoteItem}) {}

// The note at a position. The record is handed over before the note is asked for; without
// a note every read fails and the closing raises E_POINTER, after the record was handed over.
std::wstring OutlookNote::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const olmodel::DispatchRef found = ItemAtPosition(index);
    auto* record = new NoteRecord();
    *outRecord = record;
    const Item note(found.Query(*olmodel::kNoteItem.iid), olmodel::kNoteItem);
    if (!ReadRows(kNoteRows, note, *record))
        return {};
    note.Close(0); // olSave
    return record->entryId;
}

std::wstring OutlookNote::WriteItem(void* recordPointer, int* flags, const char* existingId)
{
    if (!StoreFolder || !recordPointer)
        return {};
    auto& record = *static_cast<NoteRecord*>(recordPointer);
    Item note;
    if (!WriteTarget(existingId, kOlNoteItem, olmodel::kNoteItem, note))
        return GoneAnswer(existingId, flags);
    if (!note)
        return {};
    return PutSaveClose(note, record.entryId, existingId == nullptr, [&] { PutNote(note, record); });
}

int OutlookNote::DeleteItem(const char* itemId) { return DeleteFromStoreFolder(itemId, olmodel::kNoteItem); }

// NULL for a text that is not one vNote; what the vNote lacks stays empty.
void* OutlookNote::ParseVObject(const char* text)
{
    auto record = std::make_unique<NoteRecord>();
    VNotes converter(text ? text : "");
    if (!converter.ReadVObject(record.get()))
        return nullptr;
    return record.release();
}

char* OutlookNote::FormatVObject(void* record)
{
    VNotes converter;
    return FormatWithConverter(converter, record);
}

void OutlookNote::FreeRecord(void* record) { delete static_cast<NoteRecord*>(record); }

IOutLook* NewOutlookNote()
{
    return NewStoreOrNone([] { return new OutlookNote(); });
}

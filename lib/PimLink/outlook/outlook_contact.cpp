#include "outlook/outlook_stores.h"

#include "convert/vcard/vcard.h"
#include "store_classes.h"

namespace {

using olmodel::Item;

const PropertyRow<ContactRecord> kContactRows[] = {
    {[](const Item& i, ContactRecord& r) { r.firstName = i.Text(L"FirstName"); }},
    {[](const Item& i, ContactRecord& r) { r.lastName = i.Text(L"LastName"); }},
    {[](const Item& i, ContactRecord& r) { r.email1Address = i.Text(L"Email1Address"); }},
    {[](const Item& i, ContactRecord& r) { r.entryId = i.Text(L"EntryID"); }},
    {[](const Item& i, ContactRecord& r) { r.lastModified = i.Date(L"LastModificationTime"); }},
    {[](const Item& i, ContactRecord& r) { r.created = i.Date(L"CreationTime"); }},
};

} // namespace

OutlookContact::OutlookContact() : OutlookStore(10, L"outlookcontact.snap", OnSnapFailure::RunClosed, {&olmodel::kContactItem})
{
}

// The contact at a position: no folder, no item there or no contact gives the empty id and
// no record; the record is handed over before its first property is read.
std::wstring OutlookContact::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const olmodel::Folder folder = StoreFolder;
    const olmodel::Items items = folder.GetItems();
    const olmodel::DispatchRef contact = olmodel::WalkTo(items, index).Query(*olmodel::kContactItem.iid);
    if (!contact)
        return {};
    auto* record = new ContactRecord();
    *outRecord = record;
    const Item item(contact, olmodel::kContactItem);
    if (!ReadRows(kContactRows, item, *record))
        return {};
    item.Close(0);
    return record->entryId;
}

char* OutlookContact::FormatVObject(void* record)
{
    VCard converter;
    return FormatWithConverter(converter, record);
}

void OutlookContact::FreeRecord(void* record) { FreeContactRecord(record); }

IOutLook* NewOutlookContact() { return new OutlookContact(); }

#include "outlook/outlook_stores.h"

#include "records/message_record.h"
#include "convert/vmsg/vmsg.h"
#include "store_classes.h"

namespace {

using olmodel::Item;

// Outlook's default folder and the snapshot file of a mail item type.
struct MailFolder {
    long folder;
    const wchar_t* snapName;
};

MailFolder MailFolderOf(uint32_t itemType)
{
    switch (itemType) {
    case 4: return {4, L"outlookmailoutbox.snap"};  // olFolderOutbox
    case 8: return {5, L"outlookmaildraft.snap"};   // olFolderSentMail, under this name
    default: return {6, L"outlookmailinbox.snap"};  // olFolderInbox: 2 and anything else
    }
}

// store37 holds the item's EntryID, messageDate its CreationTime, store7 its
// LastModificationTime; plainBody is the Body.
const PropertyRow<MessageRecord> kMailRows[] = {
    {[](const Item& i, MessageRecord& r) { r.messageDate = i.Date(L"CreationTime"); }},
    {[](const Item& i, MessageRecord& r) { r.store7 = i.Date(L"LastModificationTime"); }},
    {[](const Item& i, MessageRecord& r) { r.store37 = i.Text(L"EntryID"); }},
    {[](const Item& i, MessageRecord& r) { r.subject = i.Text(L"Subject"); }},
    {[](const Item& i, MessageRecord& r) { r.plainBody = i.Text(L"Body"); }},
    {[](const Item& i, MessageRecord& r) { r.senderName = i.Text(L"SenderName"); }},
};

// Records of the Outlook mail store: taken apart into fields.
const int32_t kOutlookSourceKind = 2;

} // namespace

OutlookMail::OutlookMail(uint32_t itemType)
    : OutlookStore(MailFolderOf(itemType).folder, MailFolderOf(itemType).snapName, OnSnapFailure::Raise,
                   {&olmodel::kMailItem, &olmodel::kMeetingItem})
{
}

// The mail or meeting item at a position. Both views are asked for; a mail view is read as
// a mail item only. The record is handed over for every item reached, also one of another
// kind or none past the end, which answer the empty id.
std::wstring OutlookMail::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const olmodel::Folder folder = StoreFolder;
    const olmodel::Items items = folder.GetItems();
    const olmodel::DispatchRef found = olmodel::WalkTo(items, index);
    const olmodel::DispatchRef mail = found.Query(*olmodel::kMailItem.iid);
    const olmodel::DispatchRef meeting = found.Query(*olmodel::kMeetingItem.iid);
    auto* record = new MessageRecord();
    *outRecord = record;
    record->attachments.RemoveAll();
    record->conversionMode = kOutlookSourceKind;
    bool read = true;
    if (mail)
        read = ReadRows(kMailRows, Item(mail, olmodel::kMailItem), *record);
    else if (meeting)
        read = ReadRows(kMailRows, Item(meeting, olmodel::kMeetingItem), *record);
    return read ? record->store37 : std::wstring();
}

char* OutlookMail::FormatVObject(void* record) { return FormatMessageVObject(record); }

void OutlookMail::FreeRecord(void* record) { FreeMessageRecord(static_cast<MessageRecord*>(record)); }

IOutLook* NewOutlookMail(uint32_t itemType) { return new OutlookMail(itemType); }

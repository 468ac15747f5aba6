#include "outlook/outlook_stores.h"

#include "btcoreapi/app_debug.h"
#include "convert/mime/attachment_files.h"
#include "outlook/mail_properties.h"

#include "records/message_record.h"
#include "convert/vmsg/vmsg.h"
#include "store_classes.h"

namespace {

using olmodel::DispatchRef;
using olmodel::Item;

// A collection's Item at a 1-based position, asked with a VT_INT index.
DispatchRef ItemAt(const DispatchRef& collection, const wchar_t* itf, long position)
{
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_INT;
    index.intVal = int(position);
    const DispatchRef element = collection.GetObject(itf, L"Item", {index});
    if (!element)
        throw ComError(kNullPointer);
    return element;
}

// A meeting's recipients, every type, into To: each display name followed by ";".
void ReadRecipients(const Item& meeting, MessageRecord& record)
{
    const DispatchRef recipients = meeting.Object(L"Recipients");
    if (!recipients)
        return;
    const long count = recipients.GetLong(L"Recipients", L"Count");
    for (long p = 1; p <= count; ++p)
        record.to += ItemAt(recipients, L"Recipients", p).GetText(L"Recipient", L"Name") + L";";
}

// Each attachment's content goes to the attachment folder as the number and its name, the
// name the vMessage writer reads back. A name that is no plain file name is saved under the
// derived one the entry then carries. An older file of that name is removed first, and an
// entry is listed only once its content is saved, so no other message's content is sent.
// An attachment that cannot be saved (no attachment folder, a failing SaveAsFile) raises: a
// mail without it is not the mail.
void ReadAttachments(const DispatchRef& attachments, MessageRecord& record)
{
    const long count = attachments.GetLong(L"Attachments", L"Count");
    if (count <= 0)
        return;
    if (attachfiles::AttachmentFolder().empty()) {
        AppDebugTraceA("[outlook mail] no attachment folder: the mail's %ld attachments cannot be read\r\n", count);
        throw ComError(kNullPointer);
    }
    for (long p = 1; p <= count; ++p) {
        const DispatchRef attachment = ItemAt(attachments, L"Attachments", p);
        attachment_item entry;
        entry.displayName = attachment.GetText(L"Attachment", L"DisplayName");
        entry.fileName = attachfiles::PlainAttachmentName(attachment.GetText(L"Attachment", L"FileName"));
        entry.storeValue = attachment.GetLong(L"Attachment", L"Position");
        entry.number = int32_t(p);
        const std::wstring path = attachfiles::AttachmentPath(entry.number, entry.fileName);
        DeleteFileW(path.c_str());
        attachment.Invoke(L"Attachment", L"SaveAsFile", DISPATCH_METHOD, {olmodel::Variant::Text(path)}, nullptr);
        record.attachments.AddTail(entry);
    }
}

// The rows in order, each under its own guard; E_ABORT leaves.
template <size_t N>
void ReadGuarded(const PropertyRow<MessageRecord> (&rows)[N], const Item& item, MessageRecord& record)
{
    for (const PropertyRow<MessageRecord>& row : rows)
        GuardedRead([&] { row.read(item, record); });
}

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

// Records of the Outlook mail store: taken apart into fields.
const int32_t kOutlookSourceKind = 2;

} // namespace

OutlookMail::OutlookMail(uint32_t itemType)
    : OutlookStore(MailFolderOf(itemType).folder, MailFolderOf(itemType).snapName, OnSnapFailure::Raise,
                   {&olmodel::kMailItem, &olmodel::kMeetingItem})
{
}

// The mail or meeting item at a position (the snapshot walk's item there). A mail view is
// read as a mail item only. The record is handed over for every item reached, also one of
// another kind or none past the end, which answer the empty id. A failure in the recipients
// or attachments ends the reading with the empty id, as E_ABORT anywhere does: the mail is
// not read whole, so it waits for the next listing.
std::wstring OutlookMail::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const DispatchRef found = ItemAtPosition(index);
    const DispatchRef mail = found.Query(*olmodel::kMailItem.iid);
    const DispatchRef meeting = found.Query(*olmodel::kMeetingItem.iid);
    auto* record = new MessageRecord();
    *outRecord = record;
    record->attachments.RemoveAll();
    record->conversionMode = kOutlookSourceKind;
    try {
        DispatchRef attachments;
        if (mail) {
            const Item item(mail, olmodel::kMailItem);
            ReadGuarded(kMailReadRows, item, *record);
            attachments = item.Object(L"Attachments");
        } else if (meeting) {
            const Item item(meeting, olmodel::kMeetingItem);
            ReadGuarded(kMeetingReadRows, item, *record);
            ReadRecipients(item, *record);
            attachments = item.Object(L"Attachments");
        }
        if (attachments)
            ReadAttachments(attachments, *record);
    } catch (...) {
        return {};
    }
    return record->store37;
}

char* OutlookMail::FormatVObject(void* record) { return FormatMessageVObject(record); }

void OutlookMail::FreeRecord(void* record) { FreeMessageRecord(static_cast<MessageRecord*>(record)); }

bool OutlookMail::HoldsItem(const void* record) const
{
    return record && static_cast<const MessageRecord*>(record)->messageHeld != 0;
}

IOutLook* NewOutlookMail(uint32_t itemType)
{
    return NewStoreOrNone([itemType] { return new OutlookMail(itemType); });
}

// OutlookMail's write, deletion and parse.

#include "outlook/outlook_stores.h"

#include "btcoreapi/app_debug.h"
#include "convert/mime/attachment_files.h"
#include "convert/vmsg/vmsg.h"
#include "outlook/mail_properties.h"

#include <atomic>
#include <memory>
#include <set>
#include <vector>

namespace mailwrite {

using olmodel::DispatchRef;
using olmodel::Item;

// The attachment files of one write. A content file lies in the attachment folder as its
// number and name (the vMessage reader's name); it is moved into a folder of the write's own
// under the attachment folder, one sub-folder per entry, under a plain name, attached from
// there and removed with its folders once the write is over. No other file is touched.
class StagedAttachments {
public:
    struct File {
        std::wstring path;
        std::wstring name;
        const attachment_item* entry;
    };

    StagedAttachments() = default;
    StagedAttachments(const StagedAttachments&) = delete;
    StagedAttachments& operator=(const StagedAttachments&) = delete;
    ~StagedAttachments()
    {
        for (const File& file : files_) {
            DeleteFileW(file.path.c_str());
            RemoveDirectoryW(file.path.substr(0, file.path.rfind(L'\\')).c_str());
        }
        if (!folder_.empty())
            RemoveDirectoryW(folder_.c_str());
    }

    // False when the attachment folder is unknown or a content file is missing: nothing is
    // moved then. Entries without a file name are left out.
    bool Check(const CAttachList& attachments)
    {
        std::vector<File> files;
        for (const attachment_item& entry : attachments) {
            if (entry.fileName.empty())
                continue;
            if (attachfiles::AttachmentFolder().empty())
                return Fail("no attachment folder");
            const std::wstring content = attachfiles::AttachmentPath(entry.number, entry.fileName);
            if (GetFileAttributesW(content.c_str()) == INVALID_FILE_ATTRIBUTES)
                return Fail("a content file is missing");
            files.push_back({content, attachfiles::PlainAttachmentName(entry.fileName), &entry});
        }
        checked_ = std::move(files);
        return true;
    }

    // Moves the checked content files in; false when one cannot be moved.
    bool Move()
    {
        if (checked_.empty())
            return true;
        static std::atomic<unsigned> counter{0};
        folder_ = attachfiles::AttachmentFolder() + L"\\pimlink-write-" +
                  std::to_wstring(attachfiles::CurrentProcessId()) + L"-" + std::to_wstring(++counter);
        if (!CreateDirectoryW(folder_.c_str(), nullptr)) {
            folder_.clear();
            return Fail("no folder for the attachments");
        }
        for (size_t i = 0; i < checked_.size(); ++i) {
            const std::wstring sub = folder_ + L"\\" + std::to_wstring(i + 1);
            const std::wstring target = sub + L"\\" + checked_[i].name;
            if (!CreateDirectoryW(sub.c_str(), nullptr) || !MoveFileW(checked_[i].path.c_str(), target.c_str())) {
                RemoveDirectoryW(sub.c_str());
                return Fail("a content file cannot be moved");
            }
            files_.push_back({target, checked_[i].name, checked_[i].entry});
        }
        return true;
    }

    const std::vector<File>& Files() const { return files_; }

private:
    static bool Fail(const char* why)
    {
        AppDebugTraceA("[outlook mail] write refused: %s\r\n", why);
        return false;
    }

    std::wstring folder_;
    std::vector<File> checked_; // content files in the attachment folder
    std::vector<File> files_;   // moved into folder_
};

// The names of the attachments an item has: the plain file names and the display names.
struct AttachedNames {
    std::set<std::wstring> files;
    std::set<std::wstring> shown;

    explicit AttachedNames(const DispatchRef& attachments)
    {
        const long count = attachments.GetLong(L"Attachments", L"Count");
        for (long p = 1; p <= count; ++p) {
            const DispatchRef attachment =
                attachments.GetObject(L"Attachments", L"Item", {olmodel::Variant::Long(p)});
            if (!attachment)
                continue;
            files.insert(attachfiles::PlainAttachmentName(attachment.GetText(L"Attachment", L"FileName")));
            shown.insert(attachment.GetText(L"Attachment", L"DisplayName"));
        }
    }

    // A staged file's attachment is there when its plain name or the entry's display name
    // is: a name the file could not take whole ("Minutes 10:30.txt" shown, "Minutes
    // 10_30.txt" in Outlook) comes back from a peer with a file name of its last component.
    bool Has(const StagedAttachments::File& file) const
    {
        return files.count(file.name) ||
               (!file.entry->displayName.empty() && shown.count(file.entry->displayName));
    }
};

// Each staged file by value; on a rewrite only those the item lacks, so a peer's update does
// not attach everything again. A refused Add loses only its attachment. The entry's display
// name (a peer's name the file could not take, say) is put on the attachment Add answers:
// Add's own DisplayName argument shows only on a rich-text item, and the bridge writes plain
// text or HTML. A refused put leaves the file's name showing.
void Attach(const Item& mail, const StagedAttachments& staged, bool isNew)
{
    if (staged.Files().empty())
        return;
    const DispatchRef attachments = mail.Object(L"Attachments");
    if (!attachments)
        return;
    const std::unique_ptr<AttachedNames> present = isNew ? nullptr : std::make_unique<AttachedNames>(attachments);
    for (const StagedAttachments::File& file : staged.Files()) {
        if (present && present->Has(file))
            continue;
        GuardedPut([&] {
            VARIANT byValue;
            VariantInit(&byValue);
            byValue.vt = VT_INT;
            byValue.intVal = 1; // olByValue
            const DispatchRef attachment =
                attachments.GetObject(L"Attachments", L"Add",
                                      {olmodel::Variant::Text(file.path), byValue,
                                       olmodel::Variant::Long(file.entry->storeValue + 1),
                                       olmodel::Variant::Text(file.entry->displayName)});
            if (attachment && !file.entry->displayName.empty())
                attachment.Put(L"Attachment", L"DisplayName", olmodel::Variant::Text(file.entry->displayName));
        });
    }
}

// The item moved into the store folder, as the mail item. A Move that answers no mail item
// raises E_POINTER: nothing in the folder is known to be this write's item.
Item MovedInto(const Item& mail, const olmodel::Folder& folder)
{
    VARIANT destination;
    VariantInit(&destination);
    destination.vt = VT_DISPATCH;
    destination.pdispVal = folder.Get();
    destination.pdispVal->AddRef();
    const DispatchRef moved = mail.GetObject(L"_MailItem", L"Move", {destination});
    const Item item(moved.Query(*olmodel::kMailItem.iid), olmodel::kMailItem);
    if (!item)
        throw ComError(kNullPointer);
    return item;
}

} // namespace mailwrite

// A new mail item is made by the folder's Items.Add and moved into the folder after its save
// (the id is read after the move); an existing one is found as a mail item of the store
// folder (a meeting item of it answers its id, anything else is gone, with nothing written).
// The write puts the rows, attaches, saves, waits for Saved, marks the item read (a new one also without
// reminder), reads the id and closes. Attachment files that are missing, or an unknown
// attachment folder, end the write before anything is saved. A new item saved but not moved
// (any failure of the wait or the move) is deleted with the empty id answered: its id would
// name no item of the folder, and a copy left outside would stay at every retry. A new item
// moved answers its id even when a failure followed (KeepOrDropSavedItem). Otherwise E_ABORT
// answers the empty id unclosed; another failure closes the item and answers the id read so
// far, which is only ever one read from Outlook.
std::wstring OutlookMail::WriteItem(void* recordPointer, int* flags, const char* existingId)
{
    if (!StoreFolder || !recordPointer)
        return {};
    auto& record = *static_cast<MessageRecord*>(recordPointer);
    mailwrite::StagedAttachments staged;
    if (!staged.Check(record.attachments))
        return {};
    const bool isNew = existingId == nullptr;
    olmodel::Item mail;
    if (isNew)
        mail = olmodel::Item(StoreFolder.GetItems().Add().Query(*olmodel::kMailItem.iid), olmodel::kMailItem);
    else if (!WriteTarget(existingId, 0, olmodel::kMailItem, mail))
        return IsMeetingOfStoreFolder(existingId) ? WideId(existingId) : GoneAnswer(existingId, flags);
    if (!mail || !staged.Move())
        return {};
    record.store37.clear();
    bool saved = false;
    bool moved = false; // a new item, in the store folder now
    try {
        for (const MailPut& row : kMailPuts)
            if (isNew || (row.held & record.heldByText))
                GuardedPut([&] { row.put(mail, record); });
        mailwrite::Attach(mail, staged, isNew);
        mail.Save();
        saved = true;
        WaitUntilSaved(mail);
        if (isNew) {
            mail = mailwrite::MovedInto(mail, StoreFolder);
            moved = true;
        }
        GuardedPut([&] { mail.PutFlag(L"UnRead", false); });
        if (isNew)
            GuardedPut([&] { mail.PutFlag(L"ReminderSet", false); });
        GuardedPut([&] { record.store37 = mail.Text(L"EntryID"); });
    } catch (const ComError& error) {
        if (isNew && saved && !moved) {
            DropSavedItem(mail);
            return {};
        }
        if (error.Code() == kAbortCode)
            return AbortedWrite(mail, record.store37, moved);
    }
    return FinishWrite(mail, record.store37, saved, moved);
}

// A meeting item of the store folder takes no vMessage: the phone's change to it (a flag, a
// status, an edit) is done with nothing written, so the change is not refused again at every
// session. A failed look-up is no meeting item; E_ABORT passes, as the write's own look-up's.
bool OutlookMail::IsMeetingOfStoreFolder(const char* existingId) const
{
    try {
        return bool(ItemOfStoreFolder(OutlookApplication.Session(), WideId(existingId), olmodel::kMeetingItem));
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            throw;
        return false;
    }
}

// A mail item of the store folder, else a meeting item of it; anything else stays.
int OutlookMail::DeleteItem(const char* itemId)
{
    return DeleteFromStoreFolder(itemId, {&olmodel::kMailItem, &olmodel::kMeetingItem});
}

// NULL for a text that is not one vMessage; the Internet message between the body lines is
// taken apart into the fields.
void* OutlookMail::ParseVObject(const char* text)
{
    auto record = std::make_unique<MessageRecord>();
    record->conversionMode = 2;
    VMsg converter(text ? text : "");
    if (!converter.ReadVObject(record.get()))
        return nullptr;
    return record.release();
}

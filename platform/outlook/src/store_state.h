#pragma once
// The stand-in's data: the folders and items of the store file named by VLT_OUTLOOK_STORE,
// its fault rules and its call log. One state is shared by every object of the stand-in
// while any application object lives; the first application object loads it.
//
// Store file (UTF-8 text, one directive a line, "#" starts a comment line):
//   log C:\path\calls.log            every member call appends its name to that file
//   fault Member HRESULT [at N]      the member fails with HRESULT, always or at its N-th call
//   fault Items null                 the member answers no object
//   folder 10 [T]                    the items that follow belong to that folder; T is its
//                                    default item type (default folders have Outlook's own)
//   unsaved N | unsaved always       Saved reads false N times after each Save, or always
//   delete ID                        the item of that EntryID is gone (written by Delete)
//   item contact                     an item: contact, distlist, appointment, note, mail,
//   FirstName=Anna                   meeting or mailmeeting (a mail that is a meeting too);
//   end                              properties by their object-model names until "end"
// HRESULTs are hexadecimal (0x80004004) or E_ABORT, E_FAIL, E_NOINTERFACE, E_POINTER,
// E_OUTOFMEMORY, E_INVALIDARG. Besides members, "create", "OleRun" and "_Application" name
// the creation, the running step and the request for _Application. Dates are local time
// "YYYY-MM-DD hh:mm:ss" or a number (the DATE itself, "nan" too), flags "true"/"false";
// "\n", "\r", "\0" and "\\" escape text. An appointment's pattern and a note's conflicts
// are lines of their item: "RecurrencePattern.Interval=1", "Conflicts.Count=2"; a mail's or
// meeting's recipients and attachments too: "Recipient.1.Name=Ann", "Attachment.1.FileName=
// a.txt", ".DisplayName", ".Position" and ".Data" (the content in base64).
//
// Cost: Items is a view of the folder's list (no copy), Item and GetItemFromID find the
// item by position and by an index of EntryIDs, and Save and Delete append the item's block
// (or a "delete" line) to the store file; a later block of an EntryID replaces the earlier
// one when the file is read. The file is rewritten whole, compacted, only when the last
// object lets go of the state.

#include "store_file_lines.h"

#include <windows.h>
#include <oleauto.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace olstandin {

// The kinds of item and what each answers.
enum class ItemKind { Contact, DistList, Appointment, Note, Mail, Meeting, MailMeeting };

struct CaseInsensitiveLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
using PropertyMap = std::map<std::wstring, std::wstring, CaseInsensitiveLess>;

struct ItemData {
    ItemKind kind = ItemKind::Mail;
    int folder = 0;
    // property texts in their file form, by name (case-insensitive)
    PropertyMap props;
    bool stored = false;     // in its folder
    unsigned unsavedLeft = 0; // reads of Saved still to answer false
};

using FaultRule = storefile::FaultRule;
using FaultCheck = storefile::FaultCheck;

class StoreState {
public:
    // The state the living objects share, loaded from VLT_OUTLOOK_STORE when none lives.
    static std::shared_ptr<StoreState> Acquire();

    std::recursive_mutex& Lock() { return lock_; }
    // S_OK, or why the store file could not be read: then no application object is made.
    HRESULT Opened() const { return opened_; }

    // Counts the call, writes it to the call log and answers the rule that applies.
    FaultCheck Enter(const std::wstring& member);

    ~StoreState();

    bool HasFolder(int folder) const;
    size_t ItemCount(int folder) const;
    // 0-based; null past the end.
    std::shared_ptr<ItemData> ItemAt(int folder, size_t index) const;
    std::shared_ptr<ItemData> FindItem(const std::wstring& entryId) const;
    int DefaultItemTypeOf(int folder) const;
    std::wstring FolderEntryId(int folder) const;
    // What Saved answers for a stored item without pending changes.
    bool ReadSaved(ItemData& item);

    // A new item, not yet in a folder; it gets its EntryID when it is first saved.
    std::shared_ptr<ItemData> NewItem(ItemKind kind, int folder);
    // Adds the item when it is new, sets its changed properties and times and rewrites the
    // store file. Nothing changes without a changed property. A new contact gets Outlook's
    // defaults for what was never put: File As from the name, each e-mail's display name.
    // A store file that cannot take the change fails the save, the delete or the move with
    // STG_E_WRITEFAULT, and the items stay as they were.
    HRESULT Save(const std::shared_ptr<ItemData>& item, const PropertyMap& changes);
    HRESULT Delete(const std::shared_ptr<ItemData>& item);
    // The item saved into another folder under a new EntryID, as a move between stores
    // does; the old one is gone. Null, with `result` failed, when the file cannot take it.
    std::shared_ptr<ItemData> Move(const std::shared_ptr<ItemData>& item, const PropertyMap& pending, int folder,
                                   HRESULT& result);
    // The folder with that EntryID; 0 for none.
    int FolderWithEntryId(const std::wstring& entryId) const;

    static const wchar_t* KindName(ItemKind kind);

private:
    void Load(const std::wstring& path);
    void Rewrite() const;
    HRESULT Append(const std::string& block);
    std::string Block(const ItemData& item) const;
    // The item as a save of `changes` leaves it, in `next`; false when the save changes nothing.
    bool Changed(const ItemData& item, const PropertyMap& changes, ItemData& next);
    std::string SavedBlock(const ItemData& next) const;
    std::string DeletedLine(const ItemData& item) const;
    // The saved item takes its new properties and its place once the file holds them.
    void TakeSaved(const std::shared_ptr<ItemData>& item, ItemData&& next);
    std::wstring NextEntryId();
    void Place(const std::shared_ptr<ItemData>& item);
    void Remove(const std::shared_ptr<ItemData>& item);

    std::recursive_mutex lock_;
    std::wstring path_;
    HRESULT opened_ = S_OK;
    std::vector<std::string> directives_; // log and fault lines, kept as written
    std::wstring logPath_;
    std::vector<FaultRule> faults_;
    std::map<std::wstring, unsigned, CaseInsensitiveLess> calls_;
    std::map<int, std::vector<std::shared_ptr<ItemData>>> folders_;
    std::map<int, int> folderTypes_;
    std::map<std::wstring, std::shared_ptr<ItemData>> byId_;
    int unsavedReads_ = 0; // -1: always
    bool idsAnyCase_ = false; // GetItemFromID finds an id given in another letter case
    bool appended_ = false;
    unsigned long long nextId_ = 1;
};

// Outlook's full name of a contact without one: the name parts joined by blanks.
std::wstring JoinedName(const std::wstring& first, const std::wstring& middle, const std::wstring& last);

// Text and value forms of the store file.
std::wstring NowText();
bool DateFromText(const std::wstring& text, DATE& date);
std::wstring TextFromDate(DATE date);

} // namespace olstandin

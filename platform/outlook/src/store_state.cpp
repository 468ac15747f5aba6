/*
 * Keeps folders and items in memory and mirrors each change to a text store file. Load reads the
 * file line by line, lets a later block of an EntryID replace the earlier one, then numbers the
 * items without an EntryID and files them with Place. Save, Delete and Move hold the lock, build
 * the new state aside, append it to the file and touch memory after the write succeeded. The
 * folder lists and the EntryID index share the same item pointers, so Place and Remove change both
 * together. The destructor compacts the file if something was appended.
 */
#include "store_state.h"

#include "file_replace.h"
#include "store_file_lines.h"
#include "text_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace olstandin {

namespace {

// Has 32 characters; NextEntryId adds 16 hex digits, and Load tests for exactly these lengths, 32
// and 48. A prefix of another length needs both places changed.
const wchar_t kIdPrefix[] = L"00000000A7C3E81F5B2D4A6C9E0F1B3D";
// Differs from kIdPrefix in its last digit, so a folder's EntryID cannot equal an item's made by
// NextEntryId.
const wchar_t kFolderIdPrefix[] = L"00000000A7C3E81F5B2D4A6C9E0F1B3E";
// These folders exist even when the store file has no line for them; other numbers need a folder
// line or a stored item.
const int kDefaultFolders[] = {3, 4, 5, 6, 9, 10, 12, 16};

// Looks the word up by comparing it with KindName of each kind, letter case included. On false,
// kind is left as it was, so the caller chooses the fallback.
bool KindFromName(const std::wstring& name, ItemKind& kind)
{
    // A new kind must be added here as well as in KindName, or its blocks are read back as mail.
    static const ItemKind kAll[] = {ItemKind::Contact, ItemKind::DistList, ItemKind::Appointment, ItemKind::Note,
                                    ItemKind::Mail, ItemKind::Meeting, ItemKind::MailMeeting};
    for (ItemKind k : kAll) {
        if (name == StoreState::KindName(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

// Puts the separator between two non-empty parts and nowhere else: "a" and "" give "a", without a
// trailing blank.
std::wstring Joined(const std::wstring& a, const wchar_t* separator, const std::wstring& b)
{
    if (a.empty() || b.empty())
        return a + b;
    return a + separator + b;
}

// A missing property and an empty one both read as empty text here; code that must tell them apart
// searches the map itself.
std::wstring PropertyOf(const PropertyMap& props, const wchar_t* name)
{
    const auto found = props.find(name);
    return found == props.end() ? std::wstring() : found->second;
}

// What Outlook fills in a new contact that was saved without them: File As "Last, First
// Middle" (the company without a name), each e-mail's display name "Full Name (address)" (the
// address alone without a name). A text put, even an empty one, stays.
void AddContactDefaults(PropertyMap& props)
{
    const std::wstring first = PropertyOf(props, L"FirstName"), middle = PropertyOf(props, L"MiddleName"),
                       last = PropertyOf(props, L"LastName");
    // Tests for presence, not for text: a FileAs that was put as empty text is in the map and is
    // kept.
    if (props.find(L"FileAs") == props.end()) {
        // The inner call joins first and middle, the outer one sets the last name before them.
        // Without a last name the comma goes too, leaving "First Middle".
        std::wstring fileAs = Joined(last, L", ", Joined(first, L" ", middle));
        if (fileAs.empty())
            fileAs = PropertyOf(props, L"CompanyName");
        if (!fileAs.empty())
            props[L"FileAs"] = fileAs;
    }
    // A FullName that was put wins over the one joined from the name parts.
    std::wstring fullName = PropertyOf(props, L"FullName");
    if (fullName.empty())
        fullName = JoinedName(first, middle, last);
    for (const wchar_t* n : {L"1", L"2", L"3"}) {
        const std::wstring address = PropertyOf(props, (L"Email" + std::wstring(n) + L"Address").c_str());
        const std::wstring shown = L"Email" + std::wstring(n) + L"DisplayName";
        // An empty display name that was put counts as present and stays; a slot without an
        // address gets no display name.
        if (!address.empty() && props.find(shown) == props.end())
            props[shown] = fullName.empty() ? address : fullName + L" (" + address + L")";
    }
}

} // namespace

std::wstring JoinedName(const std::wstring& first, const std::wstring& middle, const std::wstring& last)
{
    return Joined(Joined(first, L" ", middle), L" ", last);
}

// The environment variable is read inside the loader, so the path is looked up when a state is
// loaded and is then kept in path_ for that state's life.
std::shared_ptr<StoreState> StoreState::Acquire()
{
    return storefile::AcquireShared<StoreState>(
        [](StoreState& state) { state.Load(storefile::EnvironmentValue(L"VLT_OUTLOOK_STORE")); });
}

// These words are the file format: Block writes them and KindFromName reads them back. A changed
// word turns items of existing files into mail.
const wchar_t* StoreState::KindName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Contact: return L"contact";
    case ItemKind::DistList: return L"distlist";
    case ItemKind::Appointment: return L"appointment";
    case ItemKind::Note: return L"note";
    case ItemKind::Mail: return L"mail";
    case ItemKind::Meeting: return L"meeting";
    case ItemKind::MailMeeting: return L"mailmeeting";
    }
    return L"mail";
}

// Works in two stages: the lines are collected into loaded, and the items are placed once the
// whole file has been read, because a later line can still replace or delete an earlier item.
void StoreState::Load(const std::wstring& path)
{
    path_ = path;
    // Indexing the map is enough to create the empty folder, which HasFolder then reports.
    for (int folder : kDefaultFolders)
        folders_[folder];
    // Without a path the store lives in memory alone: opened_ stays S_OK, and Append and Rewrite
    // do nothing either.
    if (path.empty())
        return;
    std::string content;
    opened_ = storefile::ReadStoreFile(path, content);
    // Items before the first folder line go to folder 6.
    int folder = 6;
    std::shared_ptr<ItemData> item;
    std::vector<std::shared_ptr<ItemData>> loaded;
    // a later block of an EntryID replaces the earlier one; "delete" drops it
    std::map<std::wstring, size_t> slot;
    // Files a finished block. A known EntryID is overwritten at its old index, so an item saved
    // again keeps its place in the folder order; a new one, or a block without an EntryID, goes to
    // the end.
    auto take = [&](const std::shared_ptr<ItemData>& done) {
        const std::wstring& id = done->props[L"EntryID"];
        const auto found = id.empty() ? slot.end() : slot.find(id);
        if (found != slot.end()) {
            loaded[found->second] = done;
            return;
        }
        if (!id.empty())
            slot[id] = loaded.size();
        loaded.push_back(done);
    };
    storefile::ForEachLine(content, [&](const std::string& raw) {
        const std::wstring line = text::Utf8ToWide(raw);
        // Inside an item each line up to "end" is taken as a property, so "#" starts no comment
        // there.
        if (item) {
            if (line == L"end") {
                take(item);
                item.reset();
                return;
            }
            // Splits at the first "=", so a value may contain more of them: "Body=a=b" gives
            // "a=b". A line without one is skipped.
            const size_t eq = line.find(L'=');
            if (eq != std::wstring::npos)
                item->props[line.substr(0, eq)] = storefile::Unescape(line.substr(eq + 1));
            return;
        }
        if (line.empty() || line[0] == L'#')
            return;
        const storefile::Directive directive = storefile::ReadDirective(line);
        const int fields = directive.fields;
        const wchar_t* arg1 = directive.arg1.c_str();
        if (directive.word == L"log" && fields >= 2) {
            // Takes everything after the first blank, so a path with blanks stays whole.
            logPath_ = line.substr(line.find(L' ') + 1);
            directives_.push_back(raw);
        } else if (directive.word == L"fault" && fields >= 3) {
            FaultRule rule;
            if (storefile::ReadFaultRule(directive, rule))
                faults_.push_back(rule);
            // Kept even when the rule could not be read, so Rewrite writes the line back
            // unchanged.
            directives_.push_back(raw);
        } else if (directive.word == L"ids" && fields >= 2) {
            idsAnyCase_ = directive.arg1 == L"anycase";
            directives_.push_back(raw);
        } else if (directive.word == L"unsaved" && fields >= 2) {
            unsavedReads_ = directive.arg1 == L"always" ? -1 : _wtoi(arg1);
            directives_.push_back(raw);
        } else if (directive.word == L"folder" && fields >= 2) {
            folder = _wtoi(arg1);
            // Creates the folder even if no item follows, so that an empty folder exists and
            // survives Rewrite.
            folders_[folder];
            if (fields >= 3)
                folderTypes_[folder] = _wtoi(directive.arg2.c_str());
        } else if (directive.word == L"delete" && fields >= 2) {
            const auto found = slot.find(directive.arg1);
            if (found != slot.end()) {
                // Leaves a null in place instead of erasing, because slot holds indexes into
                // loaded that would shift. With the slot gone, a later block of the same EntryID
                // is added at the end.
                loaded[found->second].reset();
                slot.erase(found);
            }
        } else if (directive.word == L"item" && fields >= 2) {
            item = std::make_shared<ItemData>();
            // The folder is the one current at the item line.
            item->folder = folder;
            if (!KindFromName(directive.arg1, item->kind))
                item->kind = ItemKind::Mail;
        }
    });
    // A last item without its "end" line is taken with the properties read so far.
    if (item)
        take(item);

    // stable identifiers: those of the file are kept, the missing ones made after the largest
    for (auto& i : loaded) {
        if (!i)
            continue;
        const std::wstring& id = i->props[L"EntryID"];
        // Moves nextId_ past the largest number in use: an EntryID of this form ending in 5 makes
        // the next one 6. EntryIDs of another form, such as "C1", do not count.
        if (id.size() == 48 && id.compare(0, 32, kIdPrefix) == 0)
            nextId_ = std::max(nextId_, wcstoull(id.c_str() + 32, nullptr, 16) + 1);
    }
    // Needs a loop of its own after the numbering above: an EntryID made earlier could equal one
    // that stands further down in the file.
    for (auto& i : loaded) {
        if (!i)
            continue;
        if (i->props[L"EntryID"].empty())
            i->props[L"EntryID"] = NextEntryId();
        Place(i);
    }
}

// Expects an item with its folder and EntryID set that is not yet in a folder list; the index is
// filed under the EntryID as it is now.
void StoreState::Place(const std::shared_ptr<ItemData>& item)
{
    folders_[item->folder].push_back(item);
    byId_[item->props[L"EntryID"]] = item;
    item->stored = true;
}

// Finds the item by pointer, not by EntryID. Objects that still hold it keep it alive, and with
// stored false a later Save treats it as new and gives it another EntryID.
void StoreState::Remove(const std::shared_ptr<ItemData>& item)
{
    auto& items = folders_[item->folder];
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    const auto found = byId_.find(item->props[L"EntryID"]);
    if (found != byId_.end() && found->second == item)
        byId_.erase(found);
    item->stored = false;
}

// Runs when the last shared pointer to the state goes. A store that was merely read is not
// written.
StoreState::~StoreState()
{
    if (appended_)
        Rewrite();
}

// The first number gives the prefix followed by 0000000000000001. A number taken for a save that
// then fails is not used again, which leaves a gap.
std::wstring StoreState::NextEntryId()
{
    wchar_t id[64];
    swprintf(id, 64, L"%ls%016llX", kIdPrefix, nextId_++);
    return id;
}

// Counts and logs before it looks for a rule, so a call that is about to fail is in the log too.
// The first matching rule in file order decides.
FaultCheck StoreState::Enter(const std::wstring& member)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const unsigned n = ++calls_[member];
    if (!logPath_.empty())
        storefile::AppendLine(logPath_, text::WideToUtf8(member));
    FaultCheck check;
    for (const FaultRule& rule : faults_) {
        // The count starts at 1 and ignores the letter case of the member; at 0 means each call.
        // With "at 2" the first call passes, the second fails and the third passes again.
        if (_wcsicmp(rule.member.c_str(), member.c_str()) == 0 && (rule.at == 0 || rule.at == n)) {
            check.code = rule.code;
            check.answersNull = rule.answersNull;
            break;
        }
    }
    return check;
}

// This and the other readers take no lock themselves, unlike Enter, Save, Delete and Move; Lock()
// is there for the caller to hold.
bool StoreState::HasFolder(int folder) const { return folders_.count(folder) != 0; }

size_t StoreState::ItemCount(int folder) const
{
    const auto found = folders_.find(folder);
    return found == folders_.end() ? 0 : found->second.size();
}

// Positions follow the folder's list: file order first, then items in the order they were placed.
// Removing an item moves the later ones down by one.
std::shared_ptr<ItemData> StoreState::ItemAt(int folder, size_t index) const
{
    const auto found = folders_.find(folder);
    if (found == folders_.end() || index >= found->second.size())
        return nullptr;
    return found->second[index];
}

// The index compares letter case exactly, so the common lookup is quick; with "ids anycase" a miss
// costs a walk through the whole index.
std::shared_ptr<ItemData> StoreState::FindItem(const std::wstring& entryId) const
{
    const auto found = byId_.find(entryId);
    if (found != byId_.end())
        return found->second;
    // Outlook reads an entry id's hex digits in either letter case
    if (idsAnyCase_)
        for (const auto& entry : byId_)
            if (entry.first.size() == entryId.size() && _wcsicmp(entry.first.c_str(), entryId.c_str()) == 0)
                return entry.second;
    return nullptr;
}

// A type given on the folder line wins over the built-in one, so "folder 9 2" makes folder 9
// answer 2.
int StoreState::DefaultItemTypeOf(int folder) const
{
    const auto given = folderTypes_.find(folder);
    if (given != folderTypes_.end())
        return given->second;
    switch (folder) {
    case 9: return 1;  // olAppointmentItem
    case 10: return 2; // olContactItem
    case 12: return 5; // olNoteItem
    default: return 0; // olMailItem
    }
}

// The number is written as 16 hex digits, so folder 10 ends in 000000000000000A. FolderWithEntryId
// depends on this text being the same each time.
std::wstring StoreState::FolderEntryId(int folder) const
{
    wchar_t id[64];
    swprintf(id, 64, L"%ls%016X", kFolderIdPrefix, unsigned(folder));
    return id;
}

// Counts down what TakeSaved set: with "unsaved 2" two reads after a save answer false and the
// third true. Items loaded from the file start at 0 and answer true at once, unless the rule is
// "always".
bool StoreState::ReadSaved(ItemData& item)
{
    if (unsavedReads_ < 0)
        return false;
    if (item.unsavedLeft == 0)
        return true;
    --item.unsavedLeft;
    return false;
}

std::shared_ptr<ItemData> StoreState::NewItem(ItemKind kind, int folder)
{
    auto item = std::make_shared<ItemData>();
    item->kind = kind;
    item->folder = folder;
    return item;
}

bool StoreState::Changed(const ItemData& item, const PropertyMap& changes, ItemData& next)
{
    const bool isNew = !item.stored;
    bool changed = false;
    for (const auto& c : changes) {
        const auto old = item.props.find(c.first);
        // Putting empty text into a property the item does not have is no change; putting it over
        // existing text is one.
        if (old == item.props.end() ? !c.second.empty() : old->second != c.second)
            changed = true;
    }
    // A new item goes on even without changes, so it can be saved empty.
    if (!isNew && !changed)
        return false;
    // Works on a copy, so the item stays as it was if the file then refuses the change.
    next = item;
    for (const auto& c : changes) {
        // a cleared recurrence pattern leaves no lines behind
        if (c.second.empty() && c.first.compare(0, 18, L"RecurrencePattern.") == 0)
            next.props.erase(c.first);
        else
            next.props[c.first] = c.second;
    }
    const std::wstring now = NowText();
    // Comes after the changes are merged, because the defaults depend on what was put, and applies
    // to the first save alone.
    if (isNew && next.kind == ItemKind::Contact)
        AddContactDefaults(next.props);
    if (isNew) {
        next.props[L"EntryID"] = NextEntryId();
        next.props[L"CreationTime"] = now;
    }
    next.props[L"LastModificationTime"] = now;
    return true;
}

// Names the folder again before each block, because the appended text follows whatever folder the
// file named last.
std::string StoreState::SavedBlock(const ItemData& next) const
{
    return "folder " + std::to_string(next.folder) + "\n" + Block(next);
}

// Moves the properties into the existing object, so whoever holds the item sees the new values.
// They must be set before Place, which reads the EntryID.
void StoreState::TakeSaved(const std::shared_ptr<ItemData>& item, ItemData&& next)
{
    item->props = std::move(next.props);
    if (!item->stored)
        Place(item);
    item->unsavedLeft = unsavedReads_ > 0 ? unsigned(unsavedReads_) : 0;
}

// A save without a change succeeds with no write, no new modification time and no restart of the
// unsaved count.
HRESULT StoreState::Save(const std::shared_ptr<ItemData>& item, const PropertyMap& changes)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ItemData next;
    if (!Changed(*item, changes, next))
        return S_OK;
    const HRESULT written = Append(SavedBlock(next));
    if (SUCCEEDED(written))
        TakeSaved(item, std::move(next));
    return written;
}

HRESULT StoreState::Delete(const std::shared_ptr<ItemData>& item)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!item->stored)
        return S_OK;
    const HRESULT written = Append(DeletedLine(*item));
    if (SUCCEEDED(written))
        Remove(item);
    return written;
}

std::string StoreState::DeletedLine(const ItemData& item) const
{
    const auto id = item.props.find(L"EntryID");
    return "delete " + text::WideToUtf8(id == item.props.end() ? std::wstring() : id->second) + "\n";
}

std::shared_ptr<ItemData> StoreState::Move(const std::shared_ptr<ItemData>& item, const PropertyMap& pending,
                                           int folder, HRESULT& result)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    PropertyMap props = item->props;
    for (const auto& p : pending)
        props[p.first] = p.second;
    // Dropped so that Changed gives the moved item its own EntryID and creation time.
    props.erase(L"EntryID");
    props.erase(L"CreationTime");
    // The copy is not stored yet, so Changed treats it as new: the result needs no check, and a
    // contact gets its missing defaults here as well.
    std::shared_ptr<ItemData> moved = NewItem(item->kind, folder);
    ItemData next;
    Changed(*moved, props, next);
    // the old item's end and the new one go to the file in one write: a move is whole or not at all
    result = Append((item->stored ? DeletedLine(*item) : std::string()) + SavedBlock(next));
    if (FAILED(result))
        return nullptr;
    if (item->stored)
        Remove(item);
    TakeSaved(moved, std::move(next));
    return moved;
}

// Makes the EntryID of each folder and compares, so there is no second form to keep in step with
// FolderEntryId.
int StoreState::FolderWithEntryId(const std::wstring& entryId) const
{
    for (const auto& f : folders_)
        if (FolderEntryId(f.first) == entryId)
            return f.first;
    return 0;
}

// Escape keeps each value on one line, which Load relies on. Empty values are written too, so a
// property put as empty still counts as present after a reload.
std::string StoreState::Block(const ItemData& item) const
{
    std::string out = "item " + text::WideToUtf8(KindName(item.kind)) + "\n";
    for (const auto& p : item.props)
        out += text::WideToUtf8(p.first) + "=" + text::WideToUtf8(storefile::Escape(p.second)) + "\n";
    return out + "end\n";
}

HRESULT StoreState::Append(const std::string& block)
{
    if (path_.empty())
        return S_OK;
    FILE* file = _wfopen(path_.c_str(), L"ab");
    if (!file)
        return STG_E_WRITEFAULT;
    // Set before the write, so a block that was cut short also leads to Rewrite, which writes what
    // memory holds.
    appended_ = true;
    const bool written = fwrite(block.data(), 1, block.size(), file) == block.size();
    // The file is closed in either case, and a failing close counts as a failed write because
    // buffered data may be lost there.
    return fclose(file) == 0 && written ? S_OK : STG_E_WRITEFAULT;
}

// Writes the kept directives first, then each folder with its items, so an empty folder keeps its
// line and its given type. Comment lines and deleted items are left out.
void StoreState::Rewrite() const
{
    if (path_.empty())
        return;
    std::string out;
    for (const std::string& d : directives_)
        out += d + "\n";
    for (const auto& f : folders_) {
        out += "folder " + std::to_string(f.first);
        const auto type = folderTypes_.find(f.first);
        if (type != folderTypes_.end())
            out += " " + std::to_string(type->second);
        out += "\n";
        for (const auto& i : f.second)
            out += Block(*i);
    }
    // only a compaction: every change is already in the file, appended when it was made, so a
    // file that cannot be replaced now keeps them all
    (void)files::WriteWholeFile(path_, out);
}

// Goes through DATE and TextFromDate, so the current local time gets the same text form as the
// other dates, to the second.
std::wstring NowText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wMilliseconds = 0;
    DATE date = 0;
    SystemTimeToVariantTime(&now, &date);
    return TextFromDate(date);
}

// Tries "nan", then a plain number, then calendar text; on text that fits none it answers false.
bool DateFromText(const std::wstring& text, DATE& date)
{
    // a DATE as a number, for values no calendar text gives (NaN among them)
    if (text == L"nan") {
        date = std::nan("");
        return true;
    }
    wchar_t* end = nullptr;
    const double number = wcstod(text.c_str(), &end);
    // The number must use up the whole text: "45000.5" does, while "2024-01-02" stops at the first
    // "-" and goes on to the calendar form.
    if (!text.empty() && end && !*end) {
        date = number;
        return true;
    }
    SYSTEMTIME t{};
    unsigned y, mo, d, h = 0, mi = 0, s = 0;
    // Three fields are enough, so a date without a time means midnight.
    if (swscanf(text.c_str(), L"%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) < 3)
        return false;
    t.wYear = WORD(y);
    t.wMonth = WORD(mo);
    t.wDay = WORD(d);
    t.wHour = WORD(h);
    t.wMinute = WORD(mi);
    t.wSecond = WORD(s);
    return SystemTimeToVariantTime(&t, &date) != 0;
}

// Gives 45000.5 as "2023-03-15 12:00:00", and empty text for a DATE that does not convert.
std::wstring TextFromDate(DATE date)
{
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(date, &t))
        return {};
    wchar_t text[32];
    swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

} // namespace olstandin

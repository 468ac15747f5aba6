/*
 * Answers Outlook's automation calls from a shared StoreState, by member name. A client starts
 * with the application object and walks through session, folder, item list and item, getting new
 * wrappers. DispObject::Invoke turns a DISPID into a name with the type library, takes the store's
 * lock, lets the store fail or null the call, then passes the name to the class's Call. Item
 * values travel as text: writes gather in the wrapper's pending_ until Save, Close or Move hands
 * them to the store, and recipients, attachments, patterns and conflicts go through their item
 * under prefixed names.
 */
#include "objects.h"

#include "explorer.h"

#include "OutlookStandIn_h.h"
#include "atl/com_module.h"

#include <wincrypt.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace olstandin {

namespace {

const HRESULT kNotFound = HRESULT(0x8004010F); // MAPI_E_NOT_FOUND

// What the type library says of a member: its name, the ways it can be called and the
// type a get answers.
struct MemberInfo {
    std::wstring name;
    // A read-write property sets both get and put, since the library describes its two accessors
    // as separate functions under one DISPID.
    bool get = false, put = false, method = false;
    // Filled from the get accessor alone, so a method or a write-only property leaves it VT_EMPTY.
    VARTYPE vt = VT_EMPTY;
};

// Walks all the functions instead of stopping at the first match, because a property's get and put
// entries share the DISPID and both flags are needed. False when no function has the DISPID or the
// library gives it no name.
bool Describe(ITypeInfo* info, DISPID id, MemberInfo& member)
{
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes)))
        return false;
    // Copied out first, because the attributes may not be touched after ReleaseTypeAttr.
    const WORD functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    bool found = false;
    for (WORD i = 0; i < functions; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f)))
            continue;
        if (f->memid == id) {
            found = true;
            if (f->invkind == INVOKE_PROPERTYGET) {
                member.get = true;
                member.vt = f->elemdescFunc.tdesc.vt;
                // A get that returns an interface is declared as a pointer; callers see it as
                // VT_DISPATCH.
                if (member.vt == VT_PTR)
                    member.vt = VT_DISPATCH;
            } else if (f->invkind == INVOKE_PROPERTYPUT) {
                member.put = true;
            } else {
                member.method = true;
            }
        }
        info->ReleaseFuncDesc(f);
    }
    if (!found)
        return false;
    BSTR name = nullptr;
    UINT got = 0;
    if (FAILED(info->GetNames(id, &name, 1, &got)) || got == 0)
        return false;
    // The BSTR from GetNames belongs to the caller, so its text is copied before it is freed.
    member.name.assign(name, SysStringLen(name));
    SysFreeString(name);
    return true;
}

// Outlook's date for "none", which an unset birthday or anniversary reads as: 4501-01-01.
const DATE kNoDate = 949998.0;

bool IsPersonalDate(const std::wstring& name) { return name == L"Birthday" || name == L"Anniversary"; }

// What the type library says of a member, looked up once per interface and DISPID: the
// library does not change while the DLL is loaded.
HRESULT DescribeMember(const IID& itf, DISPID id, MemberInfo& member)
{
    // One cache for all objects and threads. A DISPID the interface lacks is remembered too, with
    // false, so asking again does not walk the library again; a failed GetTypeInfo is not
    // remembered and is tried afresh next time.
    static std::mutex lock;
    static std::map<std::pair<std::wstring, DISPID>, std::pair<bool, MemberInfo>> known;
    // A GUID in braces takes 38 characters and the terminating null makes 39, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(itf, text, 40);
    const auto key = std::make_pair(std::wstring(text), id);
    {
        // Held for the lookup only and not while the library is read. Two threads may then
        // describe the same member at once, which does no harm as both store the same answer.
        std::lock_guard<std::mutex> hold(lock);
        const auto found = known.find(key);
        if (found != known.end()) {
            member = found->second.second;
            return found->second.first ? S_OK : DISP_E_MEMBERNOTFOUND;
        }
    }
    ITypeInfo* info = nullptr;
    const HRESULT hr = atl::Module::Instance().GetTypeInfo(itf, &info);
    if (FAILED(hr))
        return hr;
    const bool described = Describe(info, id, member);
    info->Release();
    std::lock_guard<std::mutex> hold(lock);
    known[key] = std::make_pair(described, member);
    return described ? S_OK : DISP_E_MEMBERNOTFOUND;
}

// A property's file text as the value of the type the library gives it.
HRESULT ValueFromText(const std::wstring& text, VARTYPE vt, VARIANT* out, const std::wstring& name = {})
{
    VariantInit(out);
    switch (vt) {
    case VT_DATE:
        out->vt = VT_DATE;
        // The start value is what an empty text reads as: kNoDate for the two personal dates, and
        // 0, which is 1899-12-30, for other dates.
        out->date = IsPersonalDate(name) ? kNoDate : 0;
        if (!text.empty())
            DateFromText(text, out->date);
        return S_OK;
    case VT_BOOL:
        out->vt = VT_BOOL;
        // The comparison is exact: "true", as TextFromValue writes it, is the one text that reads
        // as true. An unset property is empty and so reads as false.
        out->boolVal = text == L"true" ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VT_I4:
        out->vt = VT_I4;
        // Text without a leading number gives 0, so an unset long reads as 0.
        out->lVal = _wtol(text.c_str());
        return S_OK;
    default:
        out->vt = VT_BSTR;
        // The length is passed explicitly, so an unset string property comes back as an empty BSTR
        // and a null pointer means that memory ran out.
        out->bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        return out->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
}

// The reverse of ValueFromText: the value is first converted to the member's type and then written
// in the form the store keeps. A client may thus put the string "3" into a long property and "3"
// is stored. A failed conversion is reported as a type mismatch whatever its cause, and text is
// left as it was.
HRESULT TextFromValue(VARIANT* value, VARTYPE vt, std::wstring& text)
{
    VARIANT converted;
    VariantInit(&converted);
    // A member without a get has no known type (VT_EMPTY) and is taken as a string.
    HRESULT hr = VariantChangeType(&converted, value, 0, vt == VT_EMPTY ? VARTYPE(VT_BSTR) : vt);
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    switch (converted.vt) {
    case VT_DATE: text = TextFromDate(converted.date); break;
    case VT_BOOL: text = converted.boolVal ? L"true" : L"false"; break;
    case VT_I4: text = std::to_wstring(converted.lVal); break;
    // A null BSTR stands for the empty string by convention, so it must not reach the wstring
    // constructor.
    default: text = converted.bstrVal ? std::wstring(converted.bstrVal, SysStringLen(converted.bstrVal)) : L""; break;
    }
    // The converted string is a copy of its own and has to be freed; text already holds the
    // characters.
    VariantClear(&converted);
    return S_OK;
}

} // namespace

// A null result means that the caller does not want the value, which counts as success.
// ValueFromText writes to its target without testing it, hence the check here.
HRESULT AnswerText(VARIANT* result, const std::wstring& text)
{
    if (!result)
        return S_OK;
    return ValueFromText(text, VT_BSTR, result);
}

// As with AnswerText, a caller that passes no result still gets success.
HRESULT AnswerLong(VARIANT* result, long value)
{
    if (result) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = value;
    }
    return S_OK;
}

namespace {

class FolderObject;
class ItemObject;

// The 18 is the length of "RecurrencePattern." with its dot, and has to change together with that
// text.
bool IsPatternLine(const std::wstring& name) { return name.compare(0, 18, L"RecurrencePattern.") == 0; }

// A Restrict filter of the one form the suite uses: the items whose message class lies in
// [low, high), compared as Outlook does, without regard to case.
struct ClassRange {
    // The upper bound is excluded. With low "IPM.Contact" and high "IPM.Contacu", the classes
    // "ipm.contact" and "IPM.Contact.Custom" lie inside, while "IPM.Contacu" itself does not.
    std::wstring low, high;
    bool Holds(const std::wstring& messageClass) const
    {
        return _wcsicmp(messageClass.c_str(), low.c_str()) >= 0 && _wcsicmp(messageClass.c_str(), high.c_str()) < 0;
    }
};

// "[MessageClass] >= 'A' And [MessageClass] < 'B'"; false for anything else.
bool ParseClassRange(const std::wstring& filter, ClassRange& range)
{
    // The head ends with the quote that opens the low value and the middle starts with the quote
    // that closes it. The first quote found after the head is therefore the place where the middle
    // has to match.
    const wchar_t* const head = L"[MessageClass] >= '";
    const wchar_t* const middle = L"' And [MessageClass] < '";
    const size_t headSize = wcslen(head), middleSize = wcslen(middle);
    if (filter.size() < headSize + middleSize + 1 || _wcsnicmp(filter.c_str(), head, headSize) != 0 ||
        filter.back() != L'\'')
        return false;
    const size_t split = filter.find(L'\'', headSize);
    if (split == std::wstring::npos || _wcsnicmp(filter.c_str() + split, middle, middleSize) != 0)
        return false;
    // Traced for the form above with 'A' and 'B': the head has 19 characters, split is 20, so low
    // is the one character at 19. The middle has 24, so highStart is 44 and high is the character
    // there, "B".
    range.low = filter.substr(headSize, split - headSize);
    const size_t highStart = split + middleSize;
    range.high = filter.substr(highStart, filter.size() - 1 - highStart);
    // A quote inside the upper value means that more conditions follow, and such a filter is
    // refused instead of being half understood.
    return range.high.find(L'\'') == std::wstring::npos;
}

std::wstring MessageClassOf(const ItemData& item);

// _Items: a view of the folder's list, live as Outlook's is, with its own cursor; a
// restricted view holds only the items of its message-class range.
class ItemsObject final : public DispObject {
public:
    ItemsObject(std::shared_ptr<StoreState> state, int folder) : DispObject(std::move(state), DIID__Items), folder_(folder)
    {
    }
    ItemsObject(std::shared_ptr<StoreState> state, int folder, ClassRange range)
        : DispObject(std::move(state), DIID__Items), folder_(folder), range_(std::move(range)), restricted_(true)
    {
    }

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override;

private:
    // Wraps the item at a 0-based position; past the end the answer is a null object with success,
    // which is how a GetFirst and GetNext loop learns that it is done.
    HRESULT AnswerAt(size_t index, VARIANT* result);
    size_t Count() const;
    // the folder's item at a 0-based position of this view; null past the end
    std::shared_ptr<ItemData> At(size_t index) const;

    int folder_;
    ClassRange range_;
    // Tells whether range_ applies. An unrestricted view has an empty range_, which would hold no
    // item if it were consulted.
    bool restricted_ = false;
    // A 0-based position in this view, not a hold on an item. It belongs to this object, so a
    // client has to loop over one Items object.
    size_t cursor_ = 0;
};

// Holds just the folder's number and asks the store on each call. It does not check the number, so
// whoever makes one has to pass a folder that exists.
class FolderObject final : public DispObject {
public:
    FolderObject(std::shared_ptr<StoreState> state, int folder) : DispObject(std::move(state), DIID_MAPIFolder), folder_(folder) {}

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS*, VARIANT* result, VARTYPE) override
    {
        // A new view each time, with its cursor at the start: calling folder.Items.GetNext in a
        // loop would never advance.
        if (name == L"Items")
            return AnswerObject(result, new ItemsObject(state_, folder_));
        if (name == L"DefaultItemType")
            return AnswerLong(result, state_->DefaultItemTypeOf(folder_));
        if (name == L"EntryID")
            return AnswerText(result, state_->FolderEntryId(folder_));
        if (name == L"Name")
            return AnswerText(result, L"Folder " + std::to_wstring(folder_));
        if (name == L"Class")
            return AnswerLong(result, 2); // olFolder
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    int folder_;
};

// Picks the interface whose DISPIDs the object answers to, so the kind decides which members a
// client can reach. A mail that is also a meeting starts as a mail; QueryOther gives access to its
// meeting side.
const IID& PrimaryOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Contact: return DIID__ContactItem;
    case ItemKind::DistList: return DIID__DistListItem;
    case ItemKind::Appointment: return DIID__AppointmentItem;
    case ItemKind::Note: return DIID__NoteItem;
    case ItemKind::Meeting: return DIID__MeetingItem;
    case ItemKind::Mail: case ItemKind::MailMeeting: break;
    }
    return DIID__MailItem;
}

// Groups the kinds as PrimaryOf does, so the Class number agrees with the interface: a MailMeeting
// reports itself as a mail.
long ClassOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Contact: return 40;      // olContact
    case ItemKind::DistList: return 69;     // olDistributionList
    case ItemKind::Appointment: return 26;  // olAppointment
    case ItemKind::Note: return 44;         // olNote
    case ItemKind::Meeting: return 53;      // olMeetingRequest
    case ItemKind::Mail: case ItemKind::MailMeeting: break;
    }
    return 43; // olMail
}

// One item. Changed properties wait in pending_ until Save.
class ItemObject final : public DispObject {
public:
    // The item must not be null, as its kind is read here. Both pointers are copied and not moved,
    // because the same argument list still reads item.
    ItemObject(std::shared_ptr<StoreState> state, std::shared_ptr<ItemData> item)
        : ItemObject(state, item, PrimaryOf(item->kind))
    {
    }
    ItemObject(std::shared_ptr<StoreState> state, std::shared_ptr<ItemData> item, const IID& primary)
        : DispObject(std::move(state), primary), item_(std::move(item))
    {
    }

protected:
    // The meeting side is a second object on the same ItemData, handed over with its first
    // reference. It has its own pending_, so a change made through one side shows on the other
    // only once it is saved.
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        // a mail that is a meeting too: its meeting interface numbers its members its own way
        if (item_->kind == ItemKind::MailMeeting && IsEqualIID(iid, DIID__MeetingItem)) {
            *object = static_cast<IDispatch*>(new ItemObject(state_, item_, DIID__MeetingItem));
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // Members with behaviour of their own are picked out by name first. Whatever is left is a
    // plain property: a put goes to PutValue, all else to GetValue, with two names given a
    // computed value while they are unset.
    HRESULT Call(const std::wstring& name, CallKind kind, DISPPARAMS* params, VARIANT* result, VARTYPE vt) override
    {
        if (name == L"Class")
            return AnswerLong(result, ClassOf(item_->kind));
        if (name == L"Parent")
            return AnswerObject(result, new FolderObject(state_, item_->folder));
        if (name == L"Saved") {
            if (result) {
                VariantInit(result);
                result->vt = VT_BOOL;
                // All three must hold. An item with waiting changes or one never stored is unsaved
                // without the store being asked.
                const bool saved = pending_.empty() && item_->stored && state_->ReadSaved(*item_);
                result->boolVal = saved ? VARIANT_TRUE : VARIANT_FALSE;
            }
            return S_OK;
        }
        if (name == L"Save") {
            // The changes are dropped only after the store has taken them, so a failed Save loses
            // nothing and can be repeated.
            const HRESULT saved = state_->Save(item_, pending_);
            if (SUCCEEDED(saved))
                pending_.clear();
            return saved;
        }
        if (name == L"Close") {
            VARIANT* mode = ArgumentAt(params, 0);
            VARIANT number;
            VariantInit(&number);
            if (!mode || FAILED(VariantChangeType(&number, mode, 0, VT_I4)))
                return DISP_E_PARAMNOTFOUND;
            // Any mode but olDiscard saves, without a prompt. An item that was never stored is
            // saved even if nothing was set on it, while a stored item without changes is left
            // alone.
            if (number.lVal != 1 && (!pending_.empty() || !item_->stored)) { // 1: olDiscard
                const HRESULT saved = state_->Save(item_, pending_);
                if (FAILED(saved))
                    return saved;
            }
            // Reached after a successful save as well as after a discard; either way no change may
            // stay behind for a later Save.
            pending_.clear();
            return S_OK;
        }
        if (name == L"Delete")
            return state_->Delete(item_);
        if (name == L"GetRecurrencePattern")
            return AnswerObject(result, NewPattern());
        if (name == L"ClearRecurrencePattern") {
            ClearPattern();
            return S_OK;
        }
        if (name == L"Conflicts")
            return AnswerObject(result, NewConflicts());
        if (name == L"Move")
            return Move(params, result);
        if (name == L"Recipients")
            return AnswerObject(result, NewRecipients());
        if (name == L"Attachments")
            return AnswerObject(result, NewAttachments());
        // This test has to stand before the two computed names below, or a put of MessageClass or
        // FullName on an item that lacks one would be answered as a read.
        if (kind == CallKind::Put)
            return PutValue(name, params, vt);
        // A class that was set, even if not yet saved, goes on to GetValue; only an empty one is
        // derived from the item's kind.
        if (name == L"MessageClass" && Value(name).empty())
            return AnswerText(result, MessageClassOf(*item_));
        if (name == L"FullName" && Value(name).empty())
            return AnswerText(result, JoinedName());
        return GetValue(name, result, vt);
    }

public:
    // Property reads and writes by the name the store file gives them; the item's pattern
    // and conflicts reach them as "RecurrencePattern.<Name>" and "Conflicts.<Name>".
    HRESULT PutValue(const std::wstring& name, DISPPARAMS* params, VARTYPE vt)
    {
        std::wstring text;
        // In a property put the new value is the first entry of rgvarg.
        VARIANT* value = params && params->cArgs ? &params->rgvarg[0] : nullptr;
        if (!value)
            return DISP_E_PARAMNOTFOUND;
        // Outlook takes VARIANT_TRUE and VARIANT_FALSE only
        if (value->vt == VT_BOOL && value->boolVal != VARIANT_TRUE && value->boolVal != VARIANT_FALSE)
            return DISP_E_TYPEMISMATCH;
        // The change is recorded only when the conversion succeeds, so a refused put leaves the
        // earlier value in place.
        HRESULT hr = TextFromValue(value, vt, text);
        if (SUCCEEDED(hr))
            pending_[name] = text;
        return hr;
    }

    HRESULT GetValue(const std::wstring& name, VARIANT* result, VARTYPE vt)
    {
        return result ? ValueFromText(Value(name), vt, result, name) : S_OK;
    }

    // The numbers n of the item's "<prefix>.n.<Name>" lines run from 1 to this.
    long CountNumbered(const std::wstring& prefix) const
    {
        // The highest number counts, not how many there are: lines numbered 1 and 3 give 3. For
        // "Recipient.12.Name" the conversion starts behind "Recipient." and stops at the next dot,
        // giving 12. Empty values are passed over.
        long count = 0;
        auto look = [&](const PropertyMap& map) {
            for (const auto& p : map)
                if (p.first.compare(0, prefix.size() + 1, prefix + L".") == 0 && !p.second.empty())
                    count = std::max(count, _wtol(p.first.c_str() + prefix.size() + 1));
        };
        look(item_->props);
        // Elements added since the last save exist only in pending_, and Add needs them counted to
        // find the next free number.
        look(pending_);
        return count;
    }
    std::wstring Text(const std::wstring& name) const { return Value(name); }
    // Takes text already in the store's form; unlike PutValue it converts and checks nothing.
    void SetPending(const std::wstring& name, const std::wstring& text) { pending_[name] = text; }

private:
    // Moved into the folder whose EntryID the argument answers.
    HRESULT Move(DISPPARAMS* params, VARIANT* result)
    {
        // The folder is used through IDispatch alone, by asking it for EntryID by name, so the
        // code does not depend on the argument being one of the FolderObjects made here.
        VARIANT* folder = ArgumentAt(params, 0);
        if (!folder || folder->vt != VT_DISPATCH || !folder->pdispVal)
            return DISP_E_TYPEMISMATCH;
        LPOLESTR member = const_cast<LPOLESTR>(L"EntryID");
        DISPID id = 0;
        HRESULT hr = folder->pdispVal->GetIDsOfNames(IID_NULL, &member, 1, 0, &id);
        VARIANT entryId;
        VariantInit(&entryId);
        DISPPARAMS none = {};
        // Runs only if the name was found; the test below then covers both steps, since hr keeps
        // the first failure.
        if (SUCCEEDED(hr))
            hr = folder->pdispVal->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &entryId, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        std::wstring text;
        hr = TextFromValue(&entryId, VT_BSTR, text);
        VariantClear(&entryId);
        // 0 stands for no such folder, and a text that could not be read ends up the same way.
        const int number = SUCCEEDED(hr) ? state_->FolderWithEntryId(text) : 0;
        if (number == 0)
            return E_INVALIDARG;
        // The waiting changes go along with the move. A null answer means that it failed, with the
        // reason in hr, and pending_ is then kept.
        std::shared_ptr<ItemData> moved = state_->Move(item_, pending_, number, hr);
        if (!moved)
            return hr;
        // The store has taken the changes. The client goes on with the object answered here, which
        // wraps the ItemData that the store returned.
        pending_.clear();
        return AnswerObject(result, new ItemObject(state_, moved));
    }

    // Outlook composes an unset full name from the name parts
    std::wstring JoinedName() const
    {
        // The namespace has to be written out: inside the class the plain name finds this member,
        // which takes no arguments.
        return olstandin::JoinedName(Value(L"FirstName"), Value(L"MiddleName"), Value(L"LastName"));
    }

    // These makers are defined further down, because the classes they create call into ItemObject
    // and need its full definition first.
    IDispatch* NewPattern();
    IDispatch* NewRecipients();
    IDispatch* NewAttachments();

    // The value as this object sees it: a waiting change wins over the stored one, even if it is
    // empty, and a name found in neither map reads as empty text.
    std::wstring Value(const std::wstring& name) const
    {
        const auto waiting = pending_.find(name);
        if (waiting != pending_.end())
            return waiting->second;
        const auto stored = item_->props.find(name);
        return stored == item_->props.end() ? std::wstring() : stored->second;
    }
    IDispatch* NewConflicts();

    bool HasPattern() const
    {
        for (const auto& p : pending_)
            if (IsPatternLine(p.first) && !p.second.empty())
                return true;
        // A stored line with a waiting entry is skipped, because that entry has already been
        // judged above. After ClearPattern the stored lines all have empty waiting entries, so the
        // item counts as having no pattern.
        for (const auto& p : item_->props)
            if (IsPatternLine(p.first) && !p.second.empty() && pending_.count(p.first) == 0)
                return true;
        return false;
    }

    // Every pattern line goes, the exceptions list too; the item no longer recurs.
    void ClearPattern()
    {
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        for (auto p = pending_.begin(); p != pending_.end();)
            p = IsPatternLine(p->first) ? pending_.erase(p) : std::next(p);
        // The stored properties are shared and change only through the store, so each stored
        // pattern line is hidden behind an empty waiting value until the item is saved.
        for (const auto& p : item_->props)
            if (IsPatternLine(p.first))
                pending_[p.first].clear();
        pending_[L"IsRecurring"] = L"false";
        pending_[L"RecurrenceState"] = L"0";
    }

    // Shared with the store and with other wrappers of the same item.
    std::shared_ptr<ItemData> item_;
    // Belongs to this wrapper alone: two objects fetched for one item do not see each other's
    // unsaved changes.
    PropertyMap pending_;
};

// An item's recurrence pattern: its values are the item's "RecurrencePattern.<Name>"
// lines, its writes the item's pending changes. Its last release shows in the call log.
class PatternObject final : public DispObject {
public:
    PatternObject(std::shared_ptr<StoreState> state, ItemObject* item)
        : DispObject(std::move(state), DIID_RecurrencePattern), item_(item)
    {
        // The pattern keeps its item alive, since a client may let go of the item first and go on
        // writing to the pattern.
        item_->AddRef();
    }
    ~PatternObject() override
    {
        // Runs while the item is still held; the Release after it may destroy the item.
        state_->Enter(L"RecurrencePattern.Release");
        item_->Release();
    }

protected:
    HRESULT Call(const std::wstring& name, CallKind kind, DISPPARAMS* params, VARIANT* result, VARTYPE vt) override
    {
        // "Interval" becomes "RecurrencePattern.Interval" in the item's own values, so saving the
        // item is what saves its pattern.
        const std::wstring line = L"RecurrencePattern." + name;
        return kind == CallKind::Put ? item_->PutValue(line, params, vt) : item_->GetValue(line, result, vt);
    }

private:
    ItemObject* item_;
};

// Reads the item's "Conflicts.<Name>" values and writes none. An item without such lines answers 0
// for a long member such as a count.
class ConflictsObject final : public DispObject {
public:
    ConflictsObject(std::shared_ptr<StoreState> state, ItemObject* item)
        : DispObject(std::move(state), DIID__Conflicts), item_(item)
    {
        item_->AddRef();
    }
    ~ConflictsObject() override { item_->Release(); }

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS*, VARIANT* result, VARTYPE vt) override
    {
        return item_->GetValue(L"Conflicts." + name, result, vt);
    }

private:
    ItemObject* item_;
};

IDispatch* ItemObject::NewPattern()
{
    // as Outlook does, asking a single appointment for a pattern makes it recur
    if (!HasPattern() && Value(L"IsRecurring") != L"true") {
        // These are waiting changes like any other, so merely asking for the pattern makes the
        // item unsaved. An item that already has pattern lines or is marked recurring is not
        // touched.
        pending_[L"IsRecurring"] = L"true";
        pending_[L"RecurrenceState"] = L"1";
    }
    return new PatternObject(state_, this);
}

IDispatch* ItemObject::NewConflicts() { return new ConflictsObject(state_, this); }

// The 1-based index argument of a collection's Item; 0 when it is none.
long IndexArgument(DISPPARAMS* params)
{
    // Index 0 can stand for "none" because collections count from 1, so the callers' range check
    // refuses it. Text that reads as a number is accepted: "2" gives 2.
    VARIANT* index = ArgumentAt(params, 0);
    VARIANT number;
    VariantInit(&number);
    if (!index || FAILED(VariantChangeType(&number, index, 0, VT_I4)))
        return 0;
    return number.lVal;
}

// One numbered element of an item: its values are the item's "<prefix>.n.<Name>" lines.
class ElementObject final : public DispObject {
public:
    ElementObject(std::shared_ptr<StoreState> state, const IID& primary, ItemObject* item, std::wstring prefix)
        : DispObject(std::move(state), primary), item_(item), prefix_(std::move(prefix))
    {
        // Like the pattern, an element holds a reference to its item, given back in the
        // destructor, because it keeps no values of its own.
        item_->AddRef();
    }
    ~ElementObject() override { item_->Release(); }

protected:
    HRESULT Call(const std::wstring& name, CallKind kind, DISPPARAMS* params, VARIANT* result, VARTYPE vt) override
    {
        if (name == L"SaveAsFile")
            return SaveAsFile(params);
        // The prefix already ends in a dot: "Recipient.2." and "Name" give "Recipient.2.Name".
        if (kind == CallKind::Put)
            return item_->PutValue(prefix_ + name, params, vt);
        return item_->GetValue(prefix_ + name, result, vt);
    }

private:
    // The content is the base64 text of the ".Data" line.
    HRESULT SaveAsFile(DISPPARAMS* params)
    {
        VARIANT* path = ArgumentAt(params, 0);
        std::wstring target;
        if (!path || FAILED(TextFromValue(path, VT_BSTR, target)) || target.empty())
            return E_INVALIDARG;
        const std::wstring data = item_->Text(prefix_ + L"Data");
        DWORD size = 0;
        std::vector<BYTE> bytes;
        if (!data.empty()) {
            // The first call has no buffer and only tells the size; the second one decodes into a
            // buffer of that size.
            if (!CryptStringToBinaryW(data.c_str(), DWORD(data.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                                      nullptr))
                return E_FAIL;
            bytes.resize(size);
            if (!CryptStringToBinaryW(data.c_str(), DWORD(data.size()), CRYPT_STRING_BASE64, bytes.data(), &size, nullptr,
                                      nullptr))
                return E_FAIL;
        }
        // Opened only after the content has been decoded, so damaged data does not cost the client
        // a file that already exists under this name. CREATE_ALWAYS replaces such a file.
        const HANDLE file =
            CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
        DWORD written = 0;
        // An attachment without content gives an empty file, and a write that stops short counts
        // as a failure.
        const BOOL ok = size == 0 || (WriteFile(file, bytes.data(), size, &written, nullptr) && written == size);
        CloseHandle(file);
        return ok ? S_OK : E_FAIL;
    }

    ItemObject* item_;
    std::wstring prefix_;
};

// Recipients and Attachments: the item's "Recipient.n.*" and "Attachment.n.*" lines.
class ElementsObject final : public DispObject {
public:
    ElementsObject(std::shared_ptr<StoreState> state, const IID& primary, const IID& element, ItemObject* item,
                   std::wstring prefix)
        : DispObject(std::move(state), primary), element_(element), item_(item), prefix_(std::move(prefix))
    {
        item_->AddRef();
    }
    ~ElementsObject() override { item_->Release(); }

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        // Counted again at each call, so elements added through another collection object of the
        // same item are seen.
        const long count = item_->CountNumbered(prefix_);
        if (name == L"Count")
            return AnswerLong(result, count);
        if (name == L"Item") {
            const long index = IndexArgument(params);
            if (index < 1 || index > count)
                return E_INVALIDARG;
            return AnswerObject(result, new ElementObject(state_, element_, item_, NumberedPrefix(index)));
        }
        if (name == L"Add")
            return Add(params, count, result);
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // Builds the name stem of one element: "Attachment" with 2 gives "Attachment.2.".
    std::wstring NumberedPrefix(long n) const { return prefix_ + L"." + std::to_wstring(n) + L"."; }

    // A file attached: its content read now, named by the path's last element. As Outlook
    // documents it, the DisplayName argument shows only on a rich-text item (BodyFormat 3)
    // attaching by value; a plain-text or HTML item shows the file's name.
    HRESULT Add(DISPPARAMS* params, long count, VARIANT* result)
    {
        VARIANT* source = ArgumentAt(params, 0);
        std::wstring path;
        if (!source || FAILED(TextFromValue(source, VT_BSTR, path)))
            return DISP_E_TYPEMISMATCH;
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
        std::vector<BYTE> bytes;
        BYTE chunk[4096];
        DWORD got = 0;
        BOOL ok = TRUE;
        // The loop ends in two ways: a successful read of 0 bytes is the end of the file, while a
        // failed read leaves ok false for the test below the close.
        while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got)
            bytes.insert(bytes.end(), chunk, chunk + got);
        CloseHandle(file);
        if (!ok)
            return E_FAIL;
        std::wstring data;
        // An empty file is kept as empty text, which SaveAsFile turns back into an empty file.
        if (!bytes.empty()) {
            DWORD size = 0;
            const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
            // The size told here includes the terminating null, the one set by the second call
            // does not, hence the second resize. Three bytes give 5 and then 4.
            if (!CryptBinaryToStringW(bytes.data(), DWORD(bytes.size()), flags, nullptr, &size))
                return E_FAIL;
            data.resize(size);
            if (!CryptBinaryToStringW(bytes.data(), DWORD(bytes.size()), flags, &data[0], &size))
                return E_FAIL;
            data.resize(size);
        }
        // The colon is there for paths relative to a drive: both "C:\docs\a.txt" and "C:a.txt"
        // give "a.txt". A path without any separator is already the name.
        const size_t cut = path.find_last_of(L"\\/:");
        const std::wstring fileName = cut == std::wstring::npos ? path : path.substr(cut + 1);
        // The number follows the highest one in use. FileName, written next under it, is what
        // makes the following count include the new attachment.
        const long n = count + 1;
        const std::wstring prefix = NumberedPrefix(n);
        item_->SetPending(prefix + L"FileName", fileName);
        std::wstring displayName;
        VARIANT* shown = ArgumentAt(params, 3);
        // The given name is used only if all of this works out; a missing, unreadable or empty one
        // falls back to the file's name.
        if (!RichTextByValue(params) || !shown || FAILED(TextFromValue(shown, VT_BSTR, displayName)) ||
            displayName.empty())
            displayName = fileName;
        item_->SetPending(prefix + L"DisplayName", displayName);
        item_->SetPending(prefix + L"Position", std::to_wstring(n));
        item_->SetPending(prefix + L"Data", data);
        // So far the attachment exists only among the item's waiting changes; closing the item
        // with olDiscard drops it.
        return AnswerObject(result, new ElementObject(state_, element_, item_, prefix));
    }

    // The item is in rich text and Add's Type is olByValue (1, also when left out).
    bool RichTextByValue(DISPPARAMS* params) const
    {
        if (item_->Text(L"BodyFormat") != L"3")
            return false;
        VARIANT* type = ArgumentAt(params, 1);
        // Automation clients pass a left-out optional argument as VT_ERROR, so this counts as not
        // given.
        if (!type || type->vt == VT_ERROR || type->vt == VT_EMPTY)
            return true;
        // Going through VT_I4 makes the number 1 and the string "1" look the same.
        std::wstring text;
        return SUCCEEDED(TextFromValue(type, VT_I4, text)) && text == L"1";
    }

    // Kept by value and passed on to each element made, where it decides which members the element
    // answers to.
    IID element_;
    ItemObject* item_;
    std::wstring prefix_;
};

IDispatch* ItemObject::NewRecipients()
{
    return new ElementsObject(state_, DIID_Recipients, DIID_Recipient, this, L"Recipient");
}

IDispatch* ItemObject::NewAttachments()
{
    return new ElementsObject(state_, DIID_Attachments, DIID_Attachment, this, L"Attachment");
}

// The folder that CreateItem's new item is saved into.
bool NewItemPlace(long type, ItemKind& kind, int& folder)
{
    switch (type) {
    case 0: kind = ItemKind::Mail; folder = 16; return true;        // olMailItem: drafts
    case 1: kind = ItemKind::Appointment; folder = 9; return true;  // olAppointmentItem
    case 2: kind = ItemKind::Contact; folder = 10; return true;     // olContactItem
    case 5: kind = ItemKind::Note; folder = 12; return true;        // olNoteItem
    case 7: kind = ItemKind::DistList; folder = 10; return true;    // olDistributionListItem
    // Kind and folder are not set then, so a caller must test the answer before it uses them.
    default: return false;
    }
}

// Looks at the stored class only and not at changes waiting in some wrapper, so an item moves in
// or out of a restricted view when its new class is saved. Without a stored class the kind
// decides.
std::wstring MessageClassOf(const ItemData& item)
{
    const auto stored = item.props.find(L"MessageClass");
    if (stored != item.props.end() && !stored->second.empty())
        return stored->second;
    switch (item.kind) {
    case ItemKind::Contact: return L"IPM.Contact";
    case ItemKind::DistList: return L"IPM.DistList";
    case ItemKind::Appointment: return L"IPM.Appointment";
    case ItemKind::Note: return L"IPM.StickyNote";
    case ItemKind::Meeting: return L"IPM.Schedule.Meeting.Request";
    case ItemKind::Mail: case ItemKind::MailMeeting: break;
    }
    return L"IPM.Note";
}

// A restricted view has no list of its own and walks the whole folder each time. The items are
// used without a null test, which relies on the folder not changing during the loop; Invoke holds
// the store's lock meanwhile.
size_t ItemsObject::Count() const
{
    const size_t all = state_->ItemCount(folder_);
    if (!restricted_)
        return all;
    size_t count = 0;
    for (size_t i = 0; i < all; ++i)
        count += range_.Holds(MessageClassOf(*state_->ItemAt(folder_, i))) ? 1 : 0;
    return count;
}

std::shared_ptr<ItemData> ItemsObject::At(size_t index) const
{
    if (!restricted_)
        return state_->ItemAt(folder_, index);
    const size_t all = state_->ItemCount(folder_);
    for (size_t i = 0; i < all; ++i) {
        std::shared_ptr<ItemData> item = state_->ItemAt(folder_, i);
        // The position is counted down on matching items only. Asked for index 1 among contact,
        // note, contact with a contact range, the first lowers it to 0, the note leaves it alone
        // and the third item is the answer.
        if (range_.Holds(MessageClassOf(*item)) && index-- == 0)
            return item;
    }
    return nullptr;
}

HRESULT ItemsObject::AnswerAt(size_t index, VARIANT* result)
{
    const std::shared_ptr<ItemData> item = At(index);
    return AnswerObject(result, item ? new ItemObject(state_, item) : nullptr);
}

HRESULT ItemsObject::Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE)
{
    // Taken afresh at every call, so the limits below fit the folder as it is now.
    const size_t count = Count();
    if (name == L"Restrict") {
        VARIANT* filter = ArgumentAt(params, 0);
        std::wstring text;
        ClassRange range;
        if (!filter || FAILED(TextFromValue(filter, VT_BSTR, text)))
            return DISP_E_TYPEMISMATCH;
        if (!ParseClassRange(text, range))
            return E_INVALIDARG;
        return AnswerObject(result, new ItemsObject(state_, folder_, std::move(range)));
    }
    if (name == L"Count")
        return AnswerLong(result, long(count));
    if (name == L"GetFirst") {
        cursor_ = 0;
        return AnswerAt(cursor_, result);
    }
    if (name == L"GetNext") {
        // The cursor stops one past the last item, so further calls keep answering null. With two
        // items GetFirst is at 0, the next call at 1, and the one after at 2, where there is none.
        if (cursor_ < count)
            ++cursor_;
        return AnswerAt(cursor_, result);
    }
    if (name == L"Add") {
        // the folder's default kind; a type given must be that one
        const long type = state_->DefaultItemTypeOf(folder_);
        VARIANT* given = ArgumentAt(params, 0);
        VARIANT number;
        VariantInit(&number);
        ItemKind kind;
        // NewItemPlace also names a folder, but an item added here belongs to the folder of this
        // view.
        int ignored = 0;
        if (given && !(given->vt == VT_ERROR && given->scode == DISP_E_PARAMNOTFOUND) &&
            (FAILED(VariantChangeType(&number, given, 0, VT_I4)) || number.lVal != type))
            return E_INVALIDARG;
        if (!NewItemPlace(type, kind, ignored))
            return E_INVALIDARG;
        return AnswerObject(result, new ItemObject(state_, state_->NewItem(kind, folder_)));
    }
    if (name == L"Item") {
        VARIANT* index = ArgumentAt(params, 0);
        VARIANT number;
        VariantInit(&number);
        if (!index || FAILED(VariantChangeType(&number, index, 0, VT_I4)))
            return DISP_E_TYPEMISMATCH;
        if (number.lVal < 1 || size_t(number.lVal) > count)
            return E_INVALIDARG;
        // Clients count from 1 and At counts from 0, so Item(1) is position 0.
        return AnswerAt(size_t(number.lVal - 1), result);
    }
    return DISP_E_MEMBERNOTFOUND;
}

// Has no state of its own, so it does not matter that Session and GetNamespace make a new one at
// each call.
class NameSpaceObject final : public DispObject {
public:
    explicit NameSpaceObject(std::shared_ptr<StoreState> state) : DispObject(std::move(state), DIID__NameSpace) {}

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        if (name == L"Type")
            return AnswerText(result, L"MAPI");
        // the default profile's session: nothing to open, the call log shows it
        if (name == L"Logon" || name == L"Logoff")
            return S_OK;
        if (name == L"GetDefaultFolder") {
            VARIANT* folder = ArgumentAt(params, 0);
            VARIANT number;
            VariantInit(&number);
            if (!folder || FAILED(VariantChangeType(&number, folder, 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            // This is the place to refuse an unknown number, as FolderObject takes whatever it is
            // given.
            if (!state_->HasFolder(number.lVal))
                return E_INVALIDARG;
            return AnswerObject(result, new FolderObject(state_, number.lVal));
        }
        if (name == L"GetItemFromID") {
            VARIANT* id = ArgumentAt(params, 0);
            std::wstring text;
            if (!id || FAILED(TextFromValue(id, VT_BSTR, text)))
                return DISP_E_TYPEMISMATCH;
            std::shared_ptr<ItemData> item = state_->FindItem(text);
            if (!item)
                return kNotFound;
            return AnswerObject(result, new ItemObject(state_, item));
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Both bases derive from IUnknown, so the three IUnknown methods are overridden here and sent to
// DispObject. That leaves one reference count and one QueryInterface whichever interface the
// client holds.
class ApplicationObject final : public DispObject, public IRunnableObject {
public:
    explicit ApplicationObject(std::shared_ptr<StoreState> state) : DispObject(std::move(state), DIID__Application) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return DispObject::QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return DispObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DispObject::Release(); }

    STDMETHODIMP GetRunningClass(LPCLSID clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_Application;
        return S_OK;
    }
    STDMETHODIMP Run(LPBINDCTX) override
    {
        // Starting a server with OleRun ends up here, so the store sees it as a call of its own
        // and can make it fail.
        const FaultCheck check = state_->Enter(L"OleRun");
        return FAILED(check.code) ? check.code : S_OK;
    }
    STDMETHODIMP_(BOOL) IsRunning() override { return TRUE; }
    STDMETHODIMP LockRunning(BOOL, BOOL) override { return S_OK; }
    STDMETHODIMP SetContainedObject(BOOL) override { return S_OK; }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        // The cast matters: IRunnableObject has its own method table within this object, so the
        // IDispatch pointer would not do.
        if (IsEqualIID(iid, IID_IRunnableObject)) {
            *object = static_cast<IRunnableObject*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        if (name == L"Name")
            return AnswerText(result, L"Outlook");
        if (name == L"Session")
            return AnswerObject(result, new NameSpaceObject(state_));
        if (name == L"ActiveExplorer")
            return AnswerObject(result, ActiveExplorer(state_, explorer_));
        if (name == L"GetNamespace") {
            VARIANT* type = ArgumentAt(params, 0);
            std::wstring text;
            if (!type || FAILED(TextFromValue(type, VT_BSTR, text)))
                return DISP_E_TYPEMISMATCH;
            if (_wcsicmp(text.c_str(), L"MAPI") != 0)
                return E_INVALIDARG;
            return AnswerObject(result, new NameSpaceObject(state_));
        }
        if (name == L"CreateItem") {
            VARIANT* type = ArgumentAt(params, 0);
            VARIANT number;
            VariantInit(&number);
            ItemKind kind;
            int folder = 0;
            if (!type || FAILED(VariantChangeType(&number, type, 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            // Tested before kind and folder are used, as an unlisted type sets neither.
            if (!NewItemPlace(number.lVal, kind, folder))
                return E_INVALIDARG;
            return AnswerObject(result, new ItemObject(state_, state_->NewItem(kind, folder)));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // Outlook's one explorer, made at the first ActiveExplorer
    std::shared_ptr<ExplorerData> explorer_;
};

} // namespace

// Lets other source files make folder objects although the class is local to this one. The caller
// owns the one reference the object starts with.
IDispatch* NewFolderObject(const std::shared_ptr<StoreState>& state, int folder) { return new FolderObject(state, folder); }

// The same door for items; the item must not be null, since its kind is read at once.
IDispatch* NewItemObject(const std::shared_ptr<StoreState>& state, const std::shared_ptr<ItemData>& item)
{
    return new ItemObject(state, item);
}

HRESULT CreateApplication(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    std::shared_ptr<StoreState> state = StoreState::Acquire();
    // a store file that could not be read opens no application
    if (FAILED(state->Opened()))
        return state->Opened();
    const FaultCheck check = state->Enter(L"create");
    // Ends before any object is made, so a failure set for "create" leaves nothing to release.
    if (FAILED(check.code))
        return check.code;
    auto* application = new ApplicationObject(state);
    // The object starts with one reference, held here, and a successful query adds the client's.
    // The Release below gives up the first, which destroys the object if the query failed.
    const HRESULT hr = application->QueryInterface(iid, object);
    application->Release();
    return hr;
}

DispObject::DispObject(std::shared_ptr<StoreState> state, const IID& primary) : state_(std::move(state)), primary_(primary)
{
    // Each living object holds one lock on the module, given back in the destructor, so the DLL is
    // not taken for unused while clients still hold objects.
    atl::Module::Instance().Lock();
}

DispObject::~DispObject() { atl::Module::Instance().Unlock(); }

STDMETHODIMP DispObject::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Both interfaces give the same pointer, as COM requires of IUnknown for comparing identities.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // A dispinterface adds no methods to the table of IDispatch, so the same pointer serves; what
    // differs from class to class is the DISPIDs that Invoke accepts.
    if (IsEqualIID(iid, primary_)) {
        // the request for the application's interface can be made to fail
        if (IsEqualIID(iid, DIID__Application)) {
            const FaultCheck check = state_->Enter(L"_Application");
            if (FAILED(check.code))
                return check.code;
        }
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // The out pointer is already null, so a class that refuses the interface has nothing to clean
    // up.
    return QueryOther(iid, object);
}

HRESULT DispObject::QueryOther(REFIID, void**) { return E_NOINTERFACE; }

STDMETHODIMP_(ULONG) DispObject::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) DispObject::Release()
{
    // Kept in a local because the object, refs_ included, is gone after the delete.
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0)
        delete this;
    return ULONG(left);
}

STDMETHODIMP DispObject::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP DispObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    return atl::Module::Instance().GetTypeInfo(primary_, info);
}

STDMETHODIMP DispObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    ITypeInfo* info = nullptr;
    HRESULT hr = atl::Module::Instance().GetTypeInfo(primary_, &info);
    if (FAILED(hr))
        return hr;
    // Names are resolved by the type library and not by Call. A member has to be in both: one
    // known only to the library gets its DISPID here and is refused later, in Invoke.
    hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    // a name this interface lacks shows in the call log, so tests see what was asked for
    if (FAILED(hr) && names && count && names[0])
        state_->Enter(L"?" + std::wstring(names[0]));
    return hr;
}

// The way in for all members. Calls that do not fit the library's description are turned away
// before the store hears of them; the rest are made one at a time under the store's lock.
STDMETHODIMP DispObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* exception, UINT*)
{
    MemberInfo member;
    HRESULT hr = DescribeMember(primary_, id, member);
    if (FAILED(hr))
        return hr;

    CallKind kind;
    // A client may set the method and get flags together, as it cannot tell the two apart from the
    // syntax. The library's description then decides which it is.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (!member.put)
            return DISP_E_MEMBERNOTFOUND;
        kind = CallKind::Put;
    } else if (member.method && (flags & DISPATCH_METHOD)) {
        kind = CallKind::Method;
    } else if (member.get && (flags & DISPATCH_PROPERTYGET)) {
        kind = CallKind::Get;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Has to be a valid empty variant from here on, as the failure path clears it.
    if (result)
        VariantInit(result);

    // The lock must be recursive: moving an item invokes EntryID on the folder argument, which
    // comes back through here on the same thread.
    std::lock_guard<std::recursive_mutex> hold(state_->Lock());
    const FaultCheck check = state_->Enter(member.name);
    // The store can have a call succeed with a null object; Call is then not run at all.
    if (check.answersNull)
        return AnswerObject(result, nullptr);
    hr = FAILED(check.code) ? check.code : Call(member.name, kind, params, result, member.vt);
    if (SUCCEEDED(hr))
        return hr;
    // Call may have written a value before it failed, and a failed call must not hand one back.
    if (result)
        VariantClear(result);
    // A client that takes no exception details gets the plain error code. Otherwise the code
    // travels in scode and the return value just says that there is an exception.
    if (!exception)
        return hr;
    *exception = EXCEPINFO{};
    exception->bstrSource = SysAllocString(L"Outlook");
    exception->scode = hr;
    return DISP_E_EXCEPTION;
}

VARIANT* ArgumentAt(DISPPARAMS* params, UINT n)
{
    if (!params || n >= params->cArgs)
        return nullptr;
    // COM passes arguments last to first. With four of them, n 0 is rgvarg[3] and n 3 is
    // rgvarg[0]. The pointer leads into the caller's own arguments, so it must be neither freed
    // nor kept.
    VARIANT* arg = &params->rgvarg[params->cArgs - 1 - n];
    // by reference from script engines
    while (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal)
        arg = arg->pvarVal;
    return arg;
}

// Takes over the caller's reference, so freshly made objects can be passed straight in. If nobody
// wants the result that reference is released, or the object would leak. A null object is a valid
// answer.
HRESULT AnswerObject(VARIANT* result, IDispatch* object)
{
    if (!result) {
        if (object)
            object->Release();
        return S_OK;
    }
    VariantInit(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = object;
    return S_OK;
}

} // namespace olstandin

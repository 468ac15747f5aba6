/*
 * Serves the address book over COM: the root hands out the contacts folder or an entry by id, the
 * folder hands out the collection, and the collection hands out existing contacts or blank new
 * ones. Every object holds the same BookState, and it is made with one reference that goes to the
 * caller. Most members start with Enter, which counts and logs the call and may end it with a
 * fault rule's code. An item works on its own copy of the entry's properties, and only Save
 * carries that copy to the shared entry and the store file.
 */
#include "objects.h"

#include "book_state.h"

#include "AddressBook_h.h"
#include "atl/com_module.h"
#include "atl/dispatch_impl.h"

#include <new>
#include <utility>

namespace abstandin {

namespace {

// Returns from the member that uses it, so it stands first: a call is counted and logged even when
// its null pointer is refused just after. Only the code is looked at here, so a rule that answers
// null has an effect only in members that go through AnsweredBeforeMaking.
#define ENTER(member, tag)                                  \
    do {                                                    \
        const FaultCheck check = state_->Enter(member, tag); \
        if (FAILED(check.code))                             \
            return check.code;                              \
    } while (0)

// The length is passed along, so null characters inside the text survive. An empty text still
// gives an allocated BSTR, which is why a null result can only mean that memory ran out. The
// caller frees the text.
HRESULT NewBstr(const std::wstring& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR is a valid empty string in COM, so it becomes an empty text. The length comes from
// the BSTR itself and not from the first null character.
std::wstring FromBstr(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// Reference counting that holds the module and the state while the object lives.
class Counted {
public:
    // The state is held for the object's whole life. When the last object goes the state goes too,
    // and the next object reads the store file again.
    Counted() : state_(BookState::Acquire()) { atl::Module::Instance().Lock(); }
    // Virtual because Drop deletes through a Counted pointer; without it the derived object's own
    // members would not be destroyed.
    virtual ~Counted() { atl::Module::Instance().Unlock(); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

protected:
    ULONG Add() { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG Drop()
    {
        // The result of the decrement decides, not a second look at refs_: once the count has
        // dropped, another thread may release the last reference and delete the object.
        const LONG left = InterlockedDecrement(&refs_);
        if (!left)
            delete this;
        return ULONG(left);
    }
    std::shared_ptr<BookState> state_;

private:
    // The count starts at 1 for whoever makes the object. HandNew passes that reference on to the
    // caller, and Hand gives it back after the query has added its own.
    volatile LONG refs_ = 1;
};

// Takes over the caller's reference to the object. On success the query has added one for *out and
// the Release drops the first; on failure the Release drops the last one and destroys the object.
// Either way the object must not be used after this call.
template <class Itf>
HRESULT Hand(Itf* object, REFIID iid, void** out)
{
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// The fault rules of a member that hands out an object, after its out pointer is checked and
// cleared. True when the member answers there (with *answer); false when it goes on to make it.
template <class Out>
bool AnsweredBeforeMaking(BookState& state, const wchar_t* member, Out** out, HRESULT* answer)
{
    // Enter comes before the null check, so a call with a null pointer also uses up a place in a
    // rule's "at N" count. The answer is then E_POINTER, whatever the rule said.
    const FaultCheck check = state.Enter(member);
    if (!out) {
        *answer = E_POINTER;
        return true;
    }
    *out = nullptr;
    *answer = check.code;
    // A rule that answers null stops here as well. The caller then gets the rule's code with the
    // object pointer already cleared.
    return FAILED(check.code) || check.answersNull;
}

// A new object handed out through *out with the reference it was made with.
template <class Made, class Out, class... Args>
HRESULT HandNew(Out** out, Args&&... args)
{
    // With nothrow, a failed allocation of the object comes back as null and is turned into an
    // HRESULT, instead of leaving a COM member as a C++ exception.
    auto* made = new (std::nothrow) Made(std::forward<Args>(args)...);
    if (!made)
        return E_OUTOFMEMORY;
    *out = static_cast<Out*>(made);
    // No AddRef here: the count already stands at 1, and that reference now belongs to the caller.
    return S_OK;
}

// A text property as a pair of members: get_X reads the working copy, put_X writes it.
#define TYPED_TEXT(name)                                      \
    STDMETHODIMP get_##name(BSTR* value) override             \
    {                                                         \
        ENTER(L"get_" #name, -1);                             \
        return NewBstr(Value(L"" #name), value);              \
    }                                                         \
    STDMETHODIMP put_##name(BSTR value) override              \
    {                                                         \
        ENTER(L"put_" #name, -1);                             \
        props_[L"" #name] = FromBstr(value);                  \
        return S_OK;                                          \
    }

// One contact or group, told apart by entry_->group. Several items may share an entry, yet each
// has its own working copy, so an item sees neither the unsaved changes of another nor what
// another saved after this one was made.
class Item : public atl::DispatchImpl<IContactItem, &IID_IContactItem>, public ISupportErrorInfo, Counted {
public:
    // The copy is read through the member entry_, since the parameter is empty once it has been
    // moved from. This relies on entry_ being declared before props_, because members are
    // initialized in that order.
    Item(std::shared_ptr<Entry> entry) : entry_(std::move(entry)), props_(entry_->props) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The rules are asked before the interface is matched, so they can withhold one that the
        // object does have. Queries for other interfaces are not counted, and a group skips the
        // rules.
        if (IsEqualIID(iid, IID_IAddressBookItem) && !entry_->group) {
            const HRESULT withheld = state_->Query(L"IAddressBookItem");
            if (FAILED(withheld))
                return withheld;
        }
        // One pointer serves the whole inheritance line, and IUnknown always gets the same one, as
        // COM identity requires. A group is refused IContactItem but offers IAddressBookItem.
        // ISupportErrorInfo is a separate base with its own vtable and needs its own cast.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IAddressBookItem) ||
            (IsEqualIID(iid, IID_IContactItem) && !entry_->group))
            *object = static_cast<IContactItem*>(this);
        else if (IsEqualIID(iid, IID_ISupportErrorInfo))
            *object = static_cast<ISupportErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override
    {
        return IsEqualIID(iid, IID_IAddressBookItem) ? S_OK : S_FALSE;
    }

    STDMETHODIMP GetEntryId(BSTR* id) override
    {
        ENTER(L"GetEntryId", -1);
        return NewBstr(Value(L"EntryId"), id);
    }
    // A new display name goes only into the working copy. Whether another contact already holds it
    // is found out at Save, not here.
    TYPED_TEXT(DisplayName)
    STDMETHODIMP get_ItemType(long* type) override
    {
        ENTER(L"get_ItemType", -1);
        // 1 stands for a group and 0 for a contact; the folder answers 2.
        if (!type)
            return E_POINTER;
        *type = entry_->group ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP Save() override
    {
        ENTER(L"Save", -1);
        // The whole working copy is stored, not a list of changes. If two items of one contact are
        // open, the later Save replaces what the earlier one stored.
        const HRESULT hr = state_->Save(entry_, props_);
        // E_FAIL from the state means a collision reported as text. An E_FAIL from a fault rule
        // has already returned in ENTER and leaves no error object, and the other failures speak
        // through their code alone.
        if (hr == E_FAIL)
            SetCollisionInfo();
        // Saving adds values the copy lacks, such as the id of a new contact and the change time.
        // Without this step GetEntryId would stay empty after a first Save and get_Saved would
        // answer false. After a failure the copy is kept, so the caller can change a value and
        // save again.
        if (SUCCEEDED(hr))
            props_ = entry_->props;
        return hr;
    }
    STDMETHODIMP Delete() override
    {
        ENTER(L"Delete", -1);
        // The item keeps its entry and its copy, so its properties can still be read after the
        // entry has left the book.
        return state_->Delete(entry_);
    }
    STDMETHODIMP get_Saved(VARIANT_BOOL* saved) override
    {
        // There is no changed flag; the two maps are compared. Putting a value and then putting
        // the old one back counts as saved, while putting an empty text under a key the entry
        // lacks does not.
        ENTER(L"get_Saved", -1);
        if (!saved)
            return E_POINTER;
        *saved = props_ == entry_->props ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // The name given here is both the member's name and the property key, so it must match the
    // interface and the typed name in the store file. The vtable order comes from the interface,
    // not from the order of these lines.
    TYPED_TEXT(ExtraText)
    TYPED_TEXT(GivenName)
    TYPED_TEXT(MiddleName)
    TYPED_TEXT(FamilyName)
    TYPED_TEXT(NamePrefix)
    TYPED_TEXT(Note)
    TYPED_TEXT(HomeCity)
    TYPED_TEXT(Company)
    TYPED_TEXT(HomeCountry)
    TYPED_TEXT(Reserved1)
    TYPED_TEXT(Reserved2)
    TYPED_TEXT(Email1)
    TYPED_TEXT(Email2)
    TYPED_TEXT(Email3)
    TYPED_TEXT(HomeFax)
    TYPED_TEXT(HomeStreet)
    TYPED_TEXT(JobTitle)
    TYPED_TEXT(MobilePhone)
    TYPED_TEXT(Pager)
    TYPED_TEXT(HomePhone)
    TYPED_TEXT(HomePostalCode)
    TYPED_TEXT(HomeState)
    TYPED_TEXT(HomePage)
    TYPED_TEXT(BusinessStreet)
    TYPED_TEXT(BusinessCity)
    TYPED_TEXT(BusinessCountry)
    TYPED_TEXT(BusinessFax)
    TYPED_TEXT(BusinessPhone)
    TYPED_TEXT(BusinessPostalCode)
    TYPED_TEXT(BusinessState)
    TYPED_TEXT(Department)
    TYPED_TEXT(BusinessPage)

    STDMETHODIMP get_CreationTime(DATE* value) override
    {
        ENTER(L"get_CreationTime", -1);
        return ReadDate(L"CreationTime", value);
    }
    STDMETHODIMP get_LastChangeTime(DATE* value) override
    {
        ENTER(L"get_LastChangeTime", -1);
        return ReadDate(L"LastChangeTime", value);
    }
    STDMETHODIMP GetDateProperty(long tag, DATE* value) override
    {
        ENTER(L"GetDateProperty", tag);
        return ReadDate(KeyOfTag(tag), value);
    }
    STDMETHODIMP PutDateProperty(long tag, DATE value) override
    {
        ENTER(L"PutDateProperty", tag);
        props_[KeyOfTag(tag)] = TextFromDate(value);
        return S_OK;
    }
    STDMETHODIMP GetStringProperty(long tag, BSTR* value) override
    {
        ENTER(L"GetStringProperty", tag);
        // A missing string property reads as an empty text with S_OK, unlike a missing number,
        // which fails.
        return NewBstr(Value(KeyOfTag(tag)), value);
    }
    STDMETHODIMP PutStringProperty(long tag, BSTR value) override
    {
        ENTER(L"PutStringProperty", tag);
        props_[KeyOfTag(tag)] = FromBstr(value);
        return S_OK;
    }
    STDMETHODIMP GetShortProperty(long tag, short* value) override
    {
        ENTER(L"GetShortProperty", tag);
        long number = 0;
        const HRESULT hr = ReadNumber(KeyOfTag(tag), &number);
        // The value is written only on success. The cast keeps the low 16 bits, so a stored 65535
        // reads back as -1.
        if (SUCCEEDED(hr))
            *value = short(number);
        return hr;
    }
    STDMETHODIMP PutShortProperty(long tag, short value) override
    {
        ENTER(L"PutShortProperty", tag);
        // Going through USHORT stores the number without a sign: -1 is kept as "65535".
        props_[KeyOfTag(tag)] = std::to_wstring(unsigned(USHORT(value)));
        return S_OK;
    }
    STDMETHODIMP GetNamedLongProperty(long id, long* value) override
    {
        ENTER(L"GetNamedLongProperty", id);
        return ReadNumber(KeyOfTag(id), value);
    }
    STDMETHODIMP PutNamedLongProperty(long id, long value) override
    {
        ENTER(L"PutNamedLongProperty", id);
        props_[KeyOfTag(id)] = std::to_wstring(value);
        return S_OK;
    }

private:
    std::wstring Value(const std::wstring& key) const
    {
        const auto found = props_.find(key);
        return found == props_.end() ? std::wstring() : found->second;
    }
    HRESULT ReadDate(const std::wstring& key, DATE* value) const
    {
        if (!value)
            return E_POINTER;
        *value = 0.0;
        // A missing date and a text that is no date both read as 0.0 with S_OK, so the caller
        // cannot tell them apart. The second reset drops whatever a failed conversion may have
        // left in *value.
        const auto found = props_.find(key);
        if (found != props_.end() && !DateFromText(found->second, *value))
            *value = 0.0;
        return S_OK;
    }
    HRESULT ReadNumber(const std::wstring& key, long* value) const
    {
        if (!value)
            return E_POINTER;
        // A missing number fails and leaves *value untouched. Base 0 lets the text choose its
        // notation: "0x10" reads as 16, "010" as octal 8 and "10" as 10, while a text with no
        // number gives 0.
        const auto found = props_.find(key);
        if (found == props_.end())
            return HRESULT(0x8004010F); // MAPI_E_NOT_FOUND
        *value = long(wcstol(found->second.c_str(), nullptr, 0));
        return S_OK;
    }
    void SetCollisionInfo()
    {
        // The error object only adds a description. If it cannot be made, Save still returns its
        // E_FAIL.
        ICreateErrorInfo* create = nullptr;
        if (FAILED(CreateErrorInfo(&create)))
            return;
        // The same interface that InterfaceSupportsErrorInfo confirms, so a caller that asks there
        // first will accept this error object.
        create->SetGUID(IID_IAddressBookItem);
        create->SetDescription(const_cast<LPOLESTR>(kCollisionText));
        create->SetSource(const_cast<LPOLESTR>(L"AddressBookStandIn.Root"));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            // The thread keeps its own reference to the error object, so both local ones are
            // released afterwards.
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }

    std::shared_ptr<Entry> entry_;
    PropertyMap props_; // the working copy; Save stores it
};

// Holds no list of its own: count and index are taken from the state at each call, so they follow
// saves and deletes made through other objects.
class Items : public atl::DispatchImpl<IContactItems, &IID_IContactItems>, public IContactCreator, Counted {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The class inherits IDispatch twice. IUnknown and IDispatch are always answered through
        // the IContactItems side, so the object shows one identity whichever interface is asked.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IContactItems))
            *object = static_cast<IContactItems*>(this);
        else if (IsEqualIID(iid, IID_IContactCreator))
            *object = static_cast<IContactCreator*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }

    STDMETHODIMP GetCount(long* count) override
    {
        ENTER(L"GetCount", -1);
        if (!count)
            return E_POINTER;
        *count = long(state_->Contacts().size());
        return S_OK;
    }
    STDMETHODIMP GetItem(VARIANT index, IContactItem** item) override
    {
        HRESULT answer = S_OK;
        if (AnsweredBeforeMaking(*state_, L"GetItem", item, &answer))
            return answer;
        // Only plain integers pass. A VT_R8 of 1.0, a text or a by-reference variant is refused
        // here, although VariantChangeType could convert some of them.
        switch (V_VT(&index)) {
        case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
            break;
        default:
            return E_INVALIDARG;
        }
        VARIANT number;
        VariantInit(&number);
        // VT_I8 holds every accepted type except the upper half of VT_UI8; such a value fails the
        // conversion and is refused as an argument, not as an index.
        if (FAILED(VariantChangeType(&number, &index, 0, VT_I8)))
            return E_INVALIDARG;
        // The range check and the access below use this one snapshot, so a contact deleted in
        // between cannot shift the index.
        const auto contacts = state_->Contacts();
        // The index counts from 1. With 4 contacts 1 to 4 are valid, 4 reads contacts[3], and 0, 5
        // and -1 give DISP_E_BADINDEX.
        if (V_I8(&number) < 1 || V_I8(&number) > LONGLONG(contacts.size()))
            return DISP_E_BADINDEX;
        return HandNew<Item>(item, contacts[size_t(V_I8(&number) - 1)]);
    }

    // IContactCreator shares the collection's IDispatch.
    using Dispatch = atl::DispatchImpl<IContactItems, &IID_IContactItems>;
    // These four forwards settle both inherited IDispatch sides at once. Names and ids are
    // therefore those of IContactItems, even when the call comes through IContactCreator.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return Dispatch::GetTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return Dispatch::GetTypeInfo(index, lcid, info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return Dispatch::GetIDsOfNames(iid, names, count, lcid, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override
    {
        return Dispatch::Invoke(id, iid, lcid, flags, params, result, exception, argError);
    }
    STDMETHODIMP CreateContact(IContactItem** contact) override
    {
        ENTER(L"CreateContact", -1);
        if (!contact)
            return E_POINTER;
        // The entry is blank and known only to this item. It has no id, is not counted by GetCount
        // and cannot be found by id until its Save succeeds.
        return HandNew<Item>(contact, std::make_shared<Entry>());
    }

};

class Folder : public atl::DispatchImpl<IContactFolder, &IID_IContactFolder>, Counted {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, IID_IAddressBookItem) &&
            !IsEqualIID(iid, IID_IContactFolder))
            return E_NOINTERFACE;
        *object = static_cast<IContactFolder*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }

    STDMETHODIMP GetEntryId(BSTR* id) override
    {
        ENTER(L"GetEntryId", -1);
        return NewBstr(L"CONTACTS", id);
    }
    STDMETHODIMP get_DisplayName(BSTR* value) override
    {
        ENTER(L"get_DisplayName", -1);
        return NewBstr(L"Contacts", value);
    }
    // This refusal and the one in Delete are fixed: they do not reach Enter, so they are not
    // logged and no rule can change them.
    STDMETHODIMP put_DisplayName(BSTR) override { return E_ACCESSDENIED; }
    STDMETHODIMP get_ItemType(long* type) override
    {
        if (!type)
            return E_POINTER;
        *type = 2;
        return S_OK;
    }
    // the folder holds nothing of its own to save; its Save answers the fault rules of Save
    STDMETHODIMP Save() override
    {
        ENTER(L"Save", -1);
        return S_OK;
    }
    STDMETHODIMP Delete() override { return E_ACCESSDENIED; }
    STDMETHODIMP get_Saved(VARIANT_BOOL* saved) override
    {
        if (!saved)
            return E_POINTER;
        *saved = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP GetItems(IContactItems** items) override
    {
        HRESULT answer = S_OK;
        if (AnsweredBeforeMaking(*state_, L"GetItems", items, &answer))
            return answer;
        return HandNew<Items>(items);
    }
};

class Root : public atl::DispatchImpl<IAddressBook, &IID_IAddressBook>, Counted {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, IID_IAddressBook))
            return E_NOINTERFACE;
        *object = static_cast<IAddressBook*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }

    // The name and the version skip Enter, so reading them leaves no log line and uses up no "at
    // N" count.
    STDMETHODIMP get_Name(BSTR* name) override { return NewBstr(L"Address book stand-in", name); }
    STDMETHODIMP get_Version(BSTR* version) override { return NewBstr(L"1.0", version); }
    STDMETHODIMP GetContactFolder(IContactFolder** folder) override
    {
        HRESULT answer = S_OK;
        if (AnsweredBeforeMaking(*state_, L"GetContactFolder", folder, &answer))
            return answer;
        return HandNew<Folder>(folder);
    }
    STDMETHODIMP GetItemByEntryId(VARIANT entryId, IDispatch** item) override
    {
        HRESULT answer = S_OK;
        if (AnsweredBeforeMaking(*state_, L"GetItemByEntryId", item, &answer))
            return answer;
        if (V_VT(&entryId) != VT_BSTR)
            return E_INVALIDARG;
        const auto entry = state_->Find(FromBstr(V_BSTR(&entryId)));
        // An unknown id is not an error: the caller gets S_OK with the pointer that was cleared
        // above, and must test the pointer.
        if (!entry)
            return S_OK;
        // Handed out as IDispatch because the entry may be a group, which has no contact
        // interface. The caller queries for the one it needs.
        return HandNew<Item>(item, entry);
    }
};

#undef TYPED_TEXT

} // namespace

HRESULT CreateRoot(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* root = new (std::nothrow) Root();
    if (!root)
        return E_OUTOFMEMORY;
    // a store file that could not be read opens no book
    const std::shared_ptr<BookState> state = BookState::Acquire();
    // A store that could not be read comes first, and the "create" rule is asked only of a book
    // that opened. The root already holds this same state, so nothing is loaded twice.
    HRESULT refused = state->Opened();
    if (SUCCEEDED(refused))
        refused = state->Enter(L"create").code;
    if (FAILED(refused)) {
        // Drops the root's only reference and so destroys it. Once the local state goes too, a
        // refused creation keeps no book alive, unless another object still holds it.
        root->Release();
        return refused;
    }
    return Hand(root, iid, object);
}

} // namespace abstandin

#include "windowsmail/outlook_express_contact.h"

#include "convert/carried_fields.h"
#include "convert/vcard/vcard.h"
#include "folders/data_folders.h"
#include "folders/time_zone.h"
#include "records/contact_record.h"
#include "store_classes.h"
#include "text/text_helpers.h"
#include "windowsmail/contact_id_text.h"
#include "windowsmail/snapshot_base.h"

#include <oleauto.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>

namespace {

const HRESULT kCollision = HRESULT(0x80040604); // MAPI_E_COLLISION
const wchar_t kCollisionText[] = L"ZOVItem:Save: Collision occurred. The entry already exists.";

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw ComError(hr);
}

template <class Itf>
void ReleaseRef(Itf*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Releases a reference when it leaves scope.
template <class Itf>
class Held {
public:
    explicit Held(Itf* object = nullptr) : p_(object) {}
    ~Held() { ReleaseRef(p_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Itf* get() const { return p_; }
    Itf** put()
    {
        ReleaseRef(p_);
        return &p_;
    }
    Itf* operator->() const { return p_; }
    Itf* release()
    {
        Itf* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    Itf* p_;
};

// QueryInterface where E_NOINTERFACE and a null object give null; other failures raise.
template <class Itf>
Itf* Query(IUnknown* object, const IID& iid)
{
    if (!object)
        return nullptr;
    Itf* out = nullptr;
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    if (hr == E_NOINTERFACE)
        return nullptr;
    Check(hr);
    return out;
}

IAddressBook* CreateRoot()
{
    IAddressBook* root = nullptr;
    (void)CoCreateInstance(CLSID_AddressBookRoot, nullptr, CLSCTX_SERVER, IID_IAddressBook,
                           reinterpret_cast<void**>(&root));
    if (!root)
        throw ComError(E_POINTER);
    return root;
}

// The error a Save raised, with the description its object offers for the item interface.
ComError SaveError(IUnknown* object, HRESULT hr)
{
    std::wstring description;
    Held<ISupportErrorInfo> support(Query<ISupportErrorInfo>(object, IID_ISupportErrorInfo));
    if (support.get() && support->InterfaceSupportsErrorInfo(IID_IAddressBookItem) == S_OK) {
        Held<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) == S_OK && info.get()) {
            BSTR text = nullptr;
            if (SUCCEEDED(info->GetDescription(&text)) && text)
                description.assign(text, SysStringLen(text));
            SysFreeString(text);
        }
    }
    return ComError(hr, description);
}

bool IsCollision(const ComError& error)
{
    return error.Code() == kCollision || error.Description() == kCollisionText;
}

} // namespace

OutlookExpressContact::OutlookExpressContact()
{
    m_pAddressBook = CreateRoot();
    const HRESULT hr = m_pAddressBook->GetContactFolder(&m_pContactFolder);
    if (FAILED(hr)) {
        ReleaseRef(m_pAddressBook);
        ReleaseRef(m_pContactFolder);
        throw ComError(hr);
    }
    // a file that can be neither opened nor created leaves the store without change tracking
    if (m_snapFile.Open(GetSaveFilePrefix() + L"wab.snap"))
        ConvertLocalSnapshot();
}

// Earlier versions kept the walk's stamps in local time; the walk now gives UTC.
void OutlookExpressContact::ConvertLocalSnapshot()
{
    if (!snapbase::NeedsConversion(m_snapFile))
        return;
    snapbase::ItemsNow items;
    try {
        for (const ItemSnap& snap : ReadFolder())
            items[changefiles::ItemIdOf(snap.itemId)] = {GetLocalTimeFromUTCTime(snap.lastModified), snap.lastModified,
                                                         GetLocalTimeFromUTCTime(snap.created), snap.created};
    } catch (const ComError&) {
        return; // not seen whole: the next opening tries again
    }
    snapbase::ConvertByWalkOnce(m_snapFile, items);
}

OutlookExpressContact::~OutlookExpressContact()
{
    ReleaseRef(m_pAddressBook);
    m_snapFile.Close();
    ReleaseRef(m_pContactFolder);
}

std::wstring OutlookExpressContact::ReadContact(IContactItem* contact, ContactRecord& record)
{
    try {
        abcontact::Guarded([&] {
            record.entryId = abcontact::GetEntryIdText(Query<IAddressBookItem>(contact, IID_IAddressBookItem));
        });
        abcontact::ReadPropertyMap(contact, record);
        abcontact::FinishContactRecord(contact, record);
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            return std::wstring();
    }
    return record.entryId;
}

std::wstring OutlookExpressContact::ReadItemById(const char* itemId, void** out)
{
    if (!m_pAddressBook)
        return std::wstring();
    auto* record = new ContactRecord();
    *out = record;
    Held<IContactItem> contact(ContactById(itemId));
    if (!contact.get())
        return std::wstring();
    return ReadContact(contact.get(), *record);
}

IContactItem* OutlookExpressContact::ContactById(const char* itemId)
{
    VARIANT id;
    VariantInit(&id);
    const std::wstring wide = abcontact::WidenEntryId(itemId);
    V_VT(&id) = VT_BSTR;
    V_BSTR(&id) = SysAllocStringLen(wide.data(), UINT(wide.size()));
    if (!V_BSTR(&id))
        throw ComError(E_OUTOFMEMORY);
    Held<IDispatch> item;
    const HRESULT hr = m_pAddressBook->GetItemByEntryId(id, item.put());
    VariantClear(&id);
    // an id the walk cut names its contact only among the cut ids, whether the server answers
    // such an id (which it never issued) with nothing or with a failure
    const bool cut = m_pContactFolder && WideToNarrow(wide).size() + 4 > abcontact::kEntryIdNarrowLimit;
    if (cut && (FAILED(hr) || !item.get())) {
        if (IContactItem* found = FindContact(wide, VT_UINT))
            return found;
    }
    Check(hr);
    Held<IContactItem> contact(Query<IContactItem>(item.get(), IID_IContactItem));
    return contact.release();
}

IContactItems* OutlookExpressContact::Items()
{
    if (!m_pContactFolder)
        throw ComError(E_POINTER);
    IContactItems* items = nullptr;
    Check(m_pContactFolder->GetItems(&items));
    if (!items)
        throw ComError(E_POINTER);
    return items;
}

std::wstring OutlookExpressContact::ReadItem(unsigned index, void** out)
{
    if (!m_walkTaken)
        return ReadItemAt(index, out);
    // the contact the walk listed at that place: where a deletion or addition since has moved
    // it, it is read by its id (under 5.x a narrow id may not name its contact, so the place
    // comes first)
    *out = nullptr;
    if (index >= m_walk.size())
        return std::wstring();
    const std::string wanted = changefiles::ItemIdOf(m_walk[index].itemId);
    try {
        const std::wstring id = ReadItemAt(index, out);
        if (WideToNarrow(id) == wanted)
            return id;
    } catch (const ComError&) {
    }
    FreeContactRecord(*out);
    *out = nullptr;
    return ReadItemById(wanted.c_str(), out);
}

std::wstring OutlookExpressContact::ReadItemAt(unsigned index, void** out)
{
    auto* record = new ContactRecord();
    *out = record;
    Held<IContactItems> items(Items());
    long count = 0;
    Check(items->GetCount(&count));
    if (count < 1)
        return std::wstring();
    VARIANT position;
    VariantInit(&position);
    V_VT(&position) = VT_UINT;
    V_UINT(&position) = index + 1;
    Held<IContactItem> contact;
    Check(items->GetItem(position, contact.put()));
    return ReadContact(contact.get(), *record);
}

int OutlookExpressContact::CountItems()
{
    TakeWalk();
    return int(m_walk.size());
}

// Each contact of the folder by position, in one pass; a folder that shrinks under the pass
// ends it short.
std::vector<ItemSnap> OutlookExpressContact::ReadFolder()
{
    Held<IContactItems> items(Items());
    long count = 0;
    Check(items->GetCount(&count));
    std::vector<ItemSnap> snaps;
    for (long position = 1; position <= count; ++position) {
        try {
            snaps.push_back(ReadItemSnapAt(items.get(), unsigned(position)));
        } catch (const ComError& error) {
            if (error.Code() != int32_t(DISP_E_BADINDEX))
                throw;
            break;
        }
    }
    return snaps;
}

// The walk's contacts, taken at once: the folder is read by position, and a contact deleted
// or added while a pass runs shifts every later one, so a pass counts only when a second pass
// finds the same ids in the same places. Otherwise the walk is incomplete, so no contact it
// did not see is taken for deleted.
void OutlookExpressContact::TakeWalk()
{
    m_walk.clear();
    m_walkTaken = true;
    m_walkCursor = 0;
    const auto ids = [](const std::vector<ItemSnap>& snaps) {
        std::vector<std::string> out;
        for (const ItemSnap& snap : snaps)
            out.push_back(changefiles::ItemIdOf(snap.itemId));
        return out;
    };
    std::vector<ItemSnap> walk = ReadFolder();
    for (int attempt = 0; attempt < kMaxWalkPasses; ++attempt) {
        std::vector<ItemSnap> again = ReadFolder();
        if (ids(again) == ids(walk)) {
            m_walk.swap(again);
            return;
        }
        walk.swap(again);
    }
    MarkWalkIncomplete();
}

IContactItem* OutlookExpressContact::FindContact(const std::wstring& wanted, VARTYPE indexType)
{
    Held<IContactItems> items(Items());
    long count = 0;
    Check(items->GetCount(&count));
    for (long i = 1; i <= count; ++i) {
        VARIANT index;
        VariantInit(&index);
        V_VT(&index) = indexType;
        if (indexType == VT_INT)
            V_INT(&index) = int(i);
        else
            V_UINT(&index) = unsigned(i);
        Held<IContactItem> contact;
        Check(items->GetItem(index, contact.put()));
        if (abcontact::GetEntryIdText(Query<IAddressBookItem>(contact.get(), IID_IAddressBookItem)) == wanted)
            return contact.release();
    }
    return nullptr;
}

int OutlookExpressContact::DeleteItem(const char* itemId)
{
    m_walkTaken = false; // the folder changes: the next walk takes it again
    Held<IContactItem> contact(FindContact(abcontact::WidenEntryId(itemId), VT_INT));
    // no contact of the folder has the id: its deletion is made already
    if (!contact.get())
        return kItemGone;
    Held<IAddressBookItem> item(Query<IAddressBookItem>(contact.get(), IID_IAddressBookItem));
    if (!item.get())
        throw ComError(E_POINTER);
    const HRESULT hr = item->Delete();
    Check(hr);
    return int(hr);
}

ItemPresence OutlookExpressContact::LookUpItem(const char* itemId)
{
    if (!m_pContactFolder || !itemId)
        return ItemPresence::Unknown;
    try {
        Held<IContactItem> contact(FindContact(abcontact::WidenEntryId(itemId), VT_UINT));
        return contact.get() ? ItemPresence::Present : ItemPresence::Gone;
    } catch (...) {
        return ItemPresence::Unknown;
    }
}

bool OutlookExpressContact::ReadItemStamp(const char* itemId, double& lastModified)
{
    if (!m_pAddressBook || !itemId)
        return false;
    try {
        Held<IContactItem> contact(ContactById(itemId));
        DATE modified = 0.0;
        if (!contact.get() || FAILED(contact->get_LastChangeTime(&modified)))
            return false;
        lastModified = modified; // UTC, as the walk keeps it
        return true;
    } catch (...) {
        return false;
    }
}

void* OutlookExpressContact::ParseVObject(const char* text)
{
    auto record = std::make_unique<ContactRecord>();
    VCard converter(text ? text : "");
    if (!converter.ReadVObject(record.get()))
        return nullptr;
    return record.release();
}

bool OutlookExpressContact::CarryParsedOver(const void* parsed, void* stored)
{
    carried::VCardFieldsOver(*static_cast<const ContactRecord*>(parsed), *static_cast<ContactRecord*>(stored));
    return true;
}

char* OutlookExpressContact::FormatVObject(void* record)
{
    VCard converter;
    converter.WriteVObject(record);
    return NewItemText(converter.m_text ? converter.m_text.get() : "");
}

void OutlookExpressContact::FreeRecord(void* record)
{
    FreeContactRecord(record);
}

void OutlookExpressContact::FreeText(char* text)
{
    if (text)
        FreeItemText(text);
}

ItemSnap OutlookExpressContact::GetFirstItemSnap()
{
    if (!m_walkTaken)
        TakeWalk();
    m_walkCursor = 0;
    return m_walkCursor < m_walk.size() ? m_walk[m_walkCursor] : ItemSnap{};
}

ItemSnap OutlookExpressContact::GetNextItemSnap()
{
    if (m_walkCursor < m_walk.size())
        ++m_walkCursor;
    return m_walkCursor < m_walk.size() ? m_walk[m_walkCursor] : ItemSnap{};
}

ItemSnap OutlookExpressContact::ReadItemSnapAt(IContactItems* items, unsigned position)
{
    ItemSnap snap{};
    VARIANT place;
    VariantInit(&place);
    V_VT(&place) = VT_UINT;
    V_UINT(&place) = position;
    Held<IContactItem> contact;
    Check(items->GetItem(place, contact.put()));
    const std::wstring id = abcontact::GetEntryIdText(Query<IAddressBookItem>(contact.get(), IID_IAddressBookItem));
    changefiles::SetItemId(snap.itemId, WideToNarrow(id));
    DATE modified = 0.0, created = 0.0;
    abcontact::Guarded([&] { Check(contact->get_LastChangeTime(&modified)); });
    abcontact::Guarded([&] { Check(contact->get_CreationTime(&created)); });
    // kept in UTC: a clock change leaves every stamp as it was
    snap.lastModified = modified;
    snap.created = created != 0.0 ? created : modified;
    return snap;
}

void OutlookExpressContact::RenewRoot()
{
    ReleaseRef(m_pAddressBook);
    m_pAddressBook = CreateRoot();
    IContactFolder* folder = nullptr;
    Check(m_pAddressBook->GetContactFolder(&folder));
    ReleaseRef(m_pContactFolder);
    m_pContactFolder = folder;
}

bool OutlookExpressContact::SaveContact(IContactItem* contact, ContactRecord& record)
{
    std::set<std::wstring> tried;
    srand(unsigned(time(nullptr)));
    for (int attempt = 0; attempt < abcontact::kMaxSaveAttempts; ++attempt) {
        bool saved = false;
        try {
            abcontact::Guarded([&] {
                if (record.fileAs.empty() && (!record.firstName.empty() || !record.lastName.empty()))
                    record.fileAs = record.firstName + L" , " + record.lastName;
                if (!record.fileAs.empty()) {
                    BSTR name = SysAllocStringLen(record.fileAs.data(), UINT(record.fileAs.size()));
                    const HRESULT hr = contact->put_DisplayName(name);
                    SysFreeString(name);
                    Check(hr);
                }
            });
            tried.insert(record.fileAs);
            if (!m_pAddressBook) {
                // a store left without a root makes one again rather than fail every save
                m_pAddressBook = CreateRoot();
            }
            Held<IContactFolder> folder;
            Check(m_pAddressBook->GetContactFolder(folder.put()));
            if (!folder.get())
                throw ComError(E_POINTER);
            HRESULT hr = folder->Save();
            if (FAILED(hr))
                throw SaveError(folder.get(), hr);
            Held<IAddressBookItem> item(Query<IAddressBookItem>(contact, IID_IAddressBookItem));
            if (!item.get())
                throw ComError(E_POINTER);
            hr = item->Save();
            if (FAILED(hr))
                throw SaveError(item.get(), hr);
            saved = true;
            RenewRoot();
            return true;
        } catch (const ComError& error) {
            if (saved)
                return true; // only the renewal failed: the contact is saved
            if (!IsCollision(error))
                return false;
        }
        std::wstring next = abcontact::RenumberDisplayName(record.fileAs, unsigned(rand()));
        while (tried.count(next))
            next += L"(0)";
        record.fileAs = next;
    }
    return false;
}

std::wstring OutlookExpressContact::WriteItem(void* data, int* flags, const char* itemId)
{
    m_walkTaken = false; // the folder changes: the next walk takes it again
    auto& record = *static_cast<ContactRecord*>(data);
    const std::wstring wanted = abcontact::WidenEntryId(itemId);
    Held<IContactItems> items(Items());
    Held<IContactCreator> creator(Query<IContactCreator>(items.get(), IID_IContactCreator));
    Held<IContactItem> contact;
    if (wanted.empty()) {
        if (!creator.get())
            throw ComError(E_POINTER);
        Check(creator->CreateContact(contact.put()));
        if (!contact.get())
            return std::wstring();
    } else {
        *contact.put() = FindContact(wanted, VT_UINT);
        // no contact of the folder has the id: gone, nothing written
        if (!contact.get()) {
            if (flags)
                *flags = kItemGone;
            return std::wstring();
        }
    }
    try {
        abcontact::WritePropertyMap(contact.get(), record, wanted.empty());
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            return std::wstring();
    }
    if (!SaveContact(contact.get(), record))
        return std::wstring(); // not saved: the engine keeps the change
    record.entryId = abcontact::GetEntryIdText(Query<IAddressBookItem>(contact.get(), IID_IAddressBookItem));
    return record.entryId;
}

// A server that cannot be created or gives no folder makes no store: the client factory
// answers E_FAIL and tries again on the next request.
IOutLook* NewOutlookExpressContact()
{
    try {
        return new OutlookExpressContact();
    } catch (const ComError&) {
        return nullptr;
    }
}

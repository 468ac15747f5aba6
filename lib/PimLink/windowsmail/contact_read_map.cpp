// The address-book contact's property reads and writes, one table each, in the server's
// call order; and the finishing after a read.

#include "windowsmail/outlook_express_contact.h"

#include "convert/carried_fields.h"
#include "folders/time_zone.h"
#include "records/contact_record.h"
#include "windowsmail/contact_tags.h"
#include "seams/winver.h"

#include <oleauto.h>

namespace abcontact {

namespace {

using TypedGet = HRESULT (STDMETHODCALLTYPE IContactItem::*)(BSTR*);
using TypedPut = HRESULT (STDMETHODCALLTYPE IContactItem::*)(BSTR);
using Field = std::wstring& (*)(ContactRecord&);

using namespace abtags;

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw ComError(hr);
}

template <class Itf>
Itf* NotNull(Itf* object)
{
    if (!object)
        throw ComError(E_POINTER);
    return object;
}

std::wstring TakeText(BSTR text)
{
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out.substr(0, out.find(L'\0'));
}

// A BSTR for one call, freed after it.
class Text {
public:
    explicit Text(const std::wstring& text) : bstr_(SysAllocStringLen(text.data(), UINT(text.size())))
    {
        if (!bstr_)
            throw ComError(E_OUTOFMEMORY);
    }
    ~Text() { SysFreeString(bstr_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator BSTR() const { return bstr_; }

private:
    BSTR bstr_;
};

enum class Source { Tag, Typed, DisplayName, Date, Modified, Created };

struct ReadStep {
    Source source;
    long tag;
    TypedGet typed;
    Field field;
    PimSystemTime ContactRecord::*date;
    DATE ContactRecord::*time;
    int setKind; // the address block whose kind is set before the read; -1 none
};

#define TAG(t, f) {Source::Tag, t, nullptr, [](ContactRecord& r) -> std::wstring& { return r.f; }, nullptr, nullptr, -1}
#define TYPED(g, f) \
    {Source::Typed, 0, &IContactItem::get_##g, [](ContactRecord& r) -> std::wstring& { return r.f; }, nullptr, nullptr, -1}
#define TYPED_KIND(g, f, k) \
    {Source::Typed, 0, &IContactItem::get_##g, [](ContactRecord& r) -> std::wstring& { return r.f; }, nullptr, nullptr, k}
#define DATE_TAG(t, f) {Source::Date, t, nullptr, nullptr, &ContactRecord::f, nullptr, -1}

const ReadStep kReadMap[] = {
    DATE_TAG(kWeddingAnniversary, anniversary),
    TAG(kAssistant, assistantName),
    TAG(kAssistantTelephoneNumber, assistantPhone),
    DATE_TAG(kBirthday, birthday),
    {Source::DisplayName, 0, nullptr, [](ContactRecord& r) -> std::wstring& { return r.fileAs; }, nullptr, nullptr, -1},
    TYPED_KIND(BusinessCity, businessAddress.city, 1),
    TYPED(BusinessCountry, businessAddress.country),
    TYPED(BusinessPostalCode, businessAddress.postalCode),
    TYPED(BusinessState, businessAddress.region),
    TYPED(BusinessStreet, businessAddress.street),
    TYPED_KIND(HomeCity, homeAddress.city, 0),
    TYPED(HomeCountry, homeAddress.country),
    TYPED(HomePostalCode, homeAddress.postalCode),
    TYPED(HomeState, homeAddress.region),
    TYPED(HomeStreet, homeAddress.street),
    {Source::Tag, kOtherAddressCity, nullptr, [](ContactRecord& r) -> std::wstring& { return r.otherAddress.city; }, nullptr,
     nullptr, 2},
    TAG(kOtherAddressCountry, otherAddress.country),
    TAG(kOtherAddressPostalCode, otherAddress.postalCode),
    TAG(kOtherAddressStateOrProvince, otherAddress.region),
    TAG(kOtherAddressStreet, otherAddress.street),
    TYPED(BusinessPhone, businessPhone),
    TAG(kBusiness2TelephoneNumber, business2Phone),
    TAG(kCallbackTelephoneNumber, callbackPhone),
    TAG(kCarTelephoneNumber, carPhone),
    TYPED(Company, companyName),
    TYPED(Department, department),
    TYPED(ExtraText, fullNameAndCompany),
    TAG(kDisplayNamePrefix, lastNameAndFirstName),
    TYPED(Email1, email1Address),
    TYPED(Email2, email2Address),
    TYPED(Email3, email3Address),
    TYPED(Email1, email1DisplayName),
    TYPED(Email2, email2DisplayName),
    TYPED(Email3, email3DisplayName),
    TAG(kGivenName, firstName),
    TYPED(HomePage, personalHomePage),
    TYPED(HomePhone, homePhone),
    TAG(kHome2TelephoneNumber, home2Phone),
    TAG(kIsdnNumber, isdnNumber),
    TYPED(FamilyName, lastName),
    TAG(kManagerName, managerName),
    TYPED(MiddleName, middleName),
    TYPED(MobilePhone, mobilePhone),
    TAG(kNickname, nickName),
    TAG(kOfficeLocation, officeLocation),
    TYPED(BusinessPhone, companyMainPhone),
    TAG(kOtherTelephoneNumber, otherPhone),
    TYPED(Pager, pager),
    TAG(kPrimaryTelephoneNumber, primaryPhone),
    TAG(kRadioTelephoneNumber, radioPhone),
    TAG(kSpouseName, spouse),
    TAG(kTelexNumber, telexNumber),
    TYPED(NamePrefix, title),
    TAG(kTtytddPhoneNumber, ttyTddPhone),
    TAG(kLanguage, language),
    TYPED(JobTitle, jobTitle),
    TYPED(BusinessFax, businessFax),
    TYPED(HomeFax, homeFax),
    TYPED(BusinessPage, businessHomePage),
    TYPED(Note, body),
    {Source::Modified, 0, nullptr, nullptr, nullptr, &ContactRecord::lastModified, -1},
    {Source::Created, 0, nullptr, nullptr, nullptr, &ContactRecord::created, -1},
    TAG(kProfession, profession),
};
static_assert(sizeof kReadMap / sizeof kReadMap[0] == 63, "the read map has 63 steps after the entry id");

void ReadDate(IContactItem* contact, long tag, PimSystemTime& field)
{
    DATE value = 0.0;
    Guarded([&] { Check(NotNull(contact)->GetDateProperty(tag, &value)); });
    if (value == 0.0)
        return;
    SYSTEMTIME st{};
    if (VariantTimeToSystemTime(value, &st)) {
        field.wYear = st.wYear, field.wMonth = st.wMonth, field.wDay = st.wDay;
    } else {
        field.wYear = field.wMonth = field.wDay = 0xFFFF;
    }
}

void ReadStepOf(IContactItem* contact, const ReadStep& step, ContactRecord& record)
{
    switch (step.source) {
    case Source::Date:
        ReadDate(contact, step.tag, record.*step.date);
        return;
    case Source::Modified:
    case Source::Created:
        Guarded([&] {
            DATE value = 0.0;
            Check(step.source == Source::Modified ? NotNull(contact)->get_LastChangeTime(&value)
                                                  : NotNull(contact)->get_CreationTime(&value));
            // UTC from the server, local in the record, as the walk gives it
            record.*step.time = value != 0.0 ? GetLocalTimeFromUTCTime(value) : 0.0;
        });
        return;
    default:
        break;
    }
    Guarded([&] {
        BSTR text = nullptr;
        if (step.source == Source::Tag)
            Check(NotNull(contact)->GetStringProperty(step.tag, &text));
        else if (step.source == Source::DisplayName)
            Check(NotNull(contact)->get_DisplayName(&text));
        else
            Check((NotNull(contact)->*step.typed)(&text));
        step.field(record) = TakeText(text);
    });
}

void SetKind(ContactRecord& record, int kind)
{
    if (kind == 0)
        record.homeAddress.kind = 0;
    else if (kind == 1)
        record.businessAddress.kind = 1;
    else if (kind == 2)
        record.otherAddress.kind = 2;
}

bool IsWindows52()
{
    const seams::WindowsVersion version = seams::GetWindowsVersion();
    return version.major == 5 && version.minor == 2;
}

IAddressBookItem* ItemOf(IContactItem* contact)
{
    if (!contact)
        return nullptr;
    IAddressBookItem* item = nullptr;
    const HRESULT hr = contact->QueryInterface(IID_IAddressBookItem, reinterpret_cast<void**>(&item));
    if (hr == E_NOINTERFACE)
        return nullptr;
    Check(hr);
    return item;
}

// The date writing rule: that day at 00:00:00, written only when it converts back the same
// and is not 0.0.
bool DateToWrite(const PimSystemTime& date, DATE& value)
{
    SYSTEMTIME st{};
    st.wYear = date.wYear, st.wMonth = date.wMonth, st.wDay = date.wDay;
    if (!SystemTimeToVariantTime(&st, &value) || value == 0.0)
        return false;
    SYSTEMTIME back{};
    return VariantTimeToSystemTime(value, &back) && back.wYear == st.wYear && back.wMonth == st.wMonth &&
           back.wDay == st.wDay && back.wHour == 0 && back.wMinute == 0 && back.wSecond == 0;
}

} // namespace

std::wstring GetEntryIdText(IAddressBookItem* item)
{
    if (!item)
        throw ComError(E_POINTER);
    BSTR text = nullptr;
    const HRESULT hr = item->GetEntryId(&text);
    item->Release();
    if (FAILED(hr)) {
        SysFreeString(text);
        throw ComError(hr);
    }
    return CutEntryId(TakeText(text));
}

void ReadPropertyMap(IContactItem* contact, ContactRecord& record)
{
    for (const ReadStep& step : kReadMap) {
        SetKind(record, step.setKind);
        ReadStepOf(contact, step, record);
    }
}

// What the write puts for an empty first e-mail address (the server may need one), read back
// as the empty address it stands for: never a blank address sent to a phone.
const wchar_t kEmptyFirstEmail[] = L" ";

void FinishContactRecord(IContactItem* contact, ContactRecord& record)
{
    for (std::wstring* email : {&record.email1Address, &record.email1DisplayName})
        if (*email == kEmptyFirstEmail)
            email->clear();
    unsigned short gender = 0;
    long selector = -1;
    if (!IsWindows52()) {
        Guarded([&] {
            short value = 0;
            Check(NotNull(contact)->GetShortProperty(kGender, &value));
            gender = static_cast<unsigned short>(value);
        });
        Guarded([&] {
            long value = 0;
            Check(NotNull(contact)->GetNamedLongProperty(kMailingAddress, &value));
            selector = value;
        });
    }
    record.gender = gender == 2 ? L"MALE" : gender == 1 ? L"FEMALE" : L"Unspecified";
    record.selectedMailingAddress = selector == 2   ? L"business"
                                    : selector == 1 ? L"home"
                                    : selector == 3 ? L"other"
                                                    : L"none";
    record.mailingAddressType = L";PREF";
    if (record.firstName.empty() && record.middleName.empty() && record.lastName.empty() && record.title.empty() &&
        record.suffix.empty() && !record.fileAs.empty())
        record.firstName = record.fileAs;
    record.entryId = GetEntryIdText(ItemOf(contact));
}

void WritePropertyMap(IContactItem* contact, const ContactRecord& r, bool isNew)
{
    // a rewrite from a phone's card puts only what the card held: the numbers no card carries
    // (callback, assistant, radio, telex, TTY/TDD), the company's main number and every line
    // the phone left out stay as they are
    auto puts = [&](const void* field) { return isNew || carried::VCardHeld(r, field); };
    auto typed = [&](TypedPut put, const std::wstring& field) {
        if (puts(&field))
            Guarded([&] { Check((contact->*put)(Text(field))); });
    };
    auto typedAs = [&](TypedPut put, const std::wstring& field, const std::wstring& value) {
        if (puts(&field))
            Guarded([&] { Check((contact->*put)(Text(value))); });
    };
    auto tag = [&](long t, const std::wstring& field) {
        if (puts(&field))
            Guarded([&] { Check(contact->PutStringProperty(t, Text(field))); });
    };
    if (puts(&r.fileAs))
        Guarded([&] { Check(contact->put_DisplayName(Text(r.fileAs))); });
    typed(&IContactItem::put_Company, r.companyName);
    typed(&IContactItem::put_HomeCity, r.homeAddress.city);
    typed(&IContactItem::put_HomeCountry, r.homeAddress.country);
    typed(&IContactItem::put_HomePostalCode, r.homeAddress.postalCode);
    typed(&IContactItem::put_HomeState, r.homeAddress.region);
    typed(&IContactItem::put_HomeStreet, r.homeAddress.street);
    typed(&IContactItem::put_BusinessCity, r.businessAddress.city);
    typed(&IContactItem::put_BusinessCountry, r.businessAddress.country);
    typed(&IContactItem::put_BusinessPostalCode, r.businessAddress.postalCode);
    typed(&IContactItem::put_BusinessState, r.businessAddress.region);
    typed(&IContactItem::put_BusinessStreet, r.businessAddress.street);
    tag(kOtherAddressCity, r.otherAddress.city);
    tag(kOtherAddressCountry, r.otherAddress.country);
    tag(kOtherAddressPostalCode, r.otherAddress.postalCode);
    tag(kOtherAddressStateOrProvince, r.otherAddress.region);
    tag(kOtherAddressStreet, r.otherAddress.street);
    tag(kAssistant, r.assistantName);
    typed(&IContactItem::put_Department, r.department);
    typedAs(&IContactItem::put_Email1, r.email1Address,
            r.email1Address.empty() ? std::wstring(kEmptyFirstEmail) : r.email1Address);
    typed(&IContactItem::put_Email2, r.email2Address);
    typed(&IContactItem::put_Email3, r.email3Address);
    typedAs(&IContactItem::put_HomePage, r.personalHomePage, WebPageToSend(r.personalHomePage));
    tag(kManagerName, r.managerName);
    typed(&IContactItem::put_GivenName, r.firstName);
    typed(&IContactItem::put_MiddleName, r.middleName);
    typed(&IContactItem::put_FamilyName, r.lastName);
    tag(kOfficeLocation, r.officeLocation);
    typed(&IContactItem::put_HomePhone, r.homePhone);
    tag(kHome2TelephoneNumber, r.home2Phone);
    // the company's main number is the business number's own property on this server: put
    // once, from businessPhone; the one read with a stored contact never goes back over it
    typed(&IContactItem::put_BusinessPhone, r.businessPhone);
    tag(kBusiness2TelephoneNumber, r.business2Phone);
    tag(kCallbackTelephoneNumber, r.callbackPhone);
    tag(kCarTelephoneNumber, r.carPhone);
    typed(&IContactItem::put_MobilePhone, r.mobilePhone);
    tag(kAssistantTelephoneNumber, r.assistantPhone);
    tag(kIsdnNumber, r.isdnNumber);
    tag(kOtherTelephoneNumber, r.otherPhone);
    tag(kPrimaryTelephoneNumber, r.primaryPhone);
    tag(kRadioTelephoneNumber, r.radioPhone);
    tag(kTelexNumber, r.telexNumber);
    tag(kTtytddPhoneNumber, r.ttyTddPhone);
    tag(kPagerTelephoneNumber, r.pager);
    tag(kBusinessFaxNumber, r.businessFax);
    tag(kHomeFaxNumber, r.homeFax);
    tag(kSpouseName, r.spouse);
    typed(&IContactItem::put_NamePrefix, r.title);
    typed(&IContactItem::put_JobTitle, r.jobTitle);
    typedAs(&IContactItem::put_BusinessPage, r.businessHomePage, WebPageToSend(r.businessHomePage));
    typed(&IContactItem::put_Note, r.body);
    tag(kNickname, r.nickName);
    tag(kProfession, r.profession);
    if (!IsWindows52()) {
        const short gender = r.gender == L"MALE" ? 2 : r.gender == L"FEMALE" ? 1 : 0;
        if (puts(&r.gender))
            Guarded([&] { Check(contact->PutShortProperty(kGender, gender)); });
        const long kind = r.selectedMailingAddress == L"business" ? 2
                          : r.selectedMailingAddress == L"home"   ? 1
                          : r.selectedMailingAddress == L"other"  ? 3
                                                                  : 0;
        if (puts(&r.selectedMailingAddress))
            Guarded([&] { Check(contact->PutNamedLongProperty(kMailingAddress, kind)); });
    }
    auto date = [&](long t, const PimSystemTime& day) {
        DATE value = 0.0;
        // the phone's empty date clears the contact's (0.0); a date it did not hold stays
        if (!puts(&day))
            return;
        const bool cleared = !isNew && day.wYear == 0 && day.wMonth == 0 && day.wDay == 0;
        if (!DateToWrite(day, value)) {
            if (!cleared)
                return;
            value = 0.0;
        }
        Guarded([&] { Check(contact->PutDateProperty(t, value)); });
    };
    date(kWeddingAnniversary, r.anniversary);
    date(kBirthday, r.birthday);
}

} // namespace abcontact

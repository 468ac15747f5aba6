#include "outlook/contact_properties.h"

#include <cwchar>

namespace contactprops {

#define FIELD(member) [](ContactRecord& r) -> void* { return &r.member; }

// Read order, which is neither the record's nor Outlook's. cardCarries is false for what our
// vCard reader never fills (and for what Outlook composes or keeps itself).
const Row kRows[] = {
    {L"Anniversary", Form::Date, FIELD(anniversary), true, 0},
    {L"AssistantName", Form::Text, FIELD(assistantName), true, 0},
    {L"AssistantTelephoneNumber", Form::Text, FIELD(assistantPhone), false, 0},
    {L"Birthday", Form::Date, FIELD(birthday), true, 0},
    {nullptr, Form::Kind, FIELD(businessAddress.kind), false, 1},
    {L"BusinessAddressCity", Form::Text, FIELD(businessAddress.city), true, 0},
    {L"BusinessAddressCountry", Form::Text, FIELD(businessAddress.country), true, 0},
    {L"BusinessAddressPostalCode", Form::Text, FIELD(businessAddress.postalCode), true, 0},
    {L"BusinessAddressState", Form::Text, FIELD(businessAddress.region), true, 0},
    {L"BusinessAddressStreet", Form::Text, FIELD(businessAddress.street), true, 0},
    {nullptr, Form::Kind, FIELD(homeAddress.kind), false, 0},
    {L"HomeAddressCity", Form::Text, FIELD(homeAddress.city), true, 0},
    {L"HomeAddressCountry", Form::Text, FIELD(homeAddress.country), true, 0},
    {L"HomeAddressPostalCode", Form::Text, FIELD(homeAddress.postalCode), true, 0},
    {L"HomeAddressState", Form::Text, FIELD(homeAddress.region), true, 0},
    {L"HomeAddressStreet", Form::Text, FIELD(homeAddress.street), true, 0},
    {nullptr, Form::Kind, FIELD(otherAddress.kind), false, 2},
    {L"OtherAddressCity", Form::Text, FIELD(otherAddress.city), true, 0},
    {L"OtherAddressCountry", Form::Text, FIELD(otherAddress.country), true, 0},
    {L"OtherAddressPostalCode", Form::Text, FIELD(otherAddress.postalCode), true, 0},
    {L"OtherAddressState", Form::Text, FIELD(otherAddress.region), true, 0},
    {L"OtherAddressStreet", Form::Text, FIELD(otherAddress.street), true, 0},
    {L"BusinessAddress", Form::Text, FIELD(businessAddressText), false, 0},
    {L"HomeAddress", Form::Text, FIELD(homeAddressText), false, 0},
    {L"OtherAddress", Form::Text, FIELD(otherAddressText), false, 0},
    {L"BusinessTelephoneNumber", Form::Text, FIELD(businessPhone), true, 0},
    {L"Business2TelephoneNumber", Form::Text, FIELD(business2Phone), true, 0},
    {L"CallbackTelephoneNumber", Form::Text, FIELD(callbackPhone), false, 0},
    {L"CarTelephoneNumber", Form::Text, FIELD(carPhone), true, 0},
    {L"CompanyName", Form::Text, FIELD(companyName), true, 0},
    {L"Department", Form::Text, FIELD(department), true, 0},
    {L"FullNameAndCompany", Form::Text, FIELD(fullNameAndCompany), false, 0},
    {L"LastNameAndFirstName", Form::Text, FIELD(lastNameAndFirstName), false, 0},
    {L"Email1Address", Form::Text, FIELD(email1Address), true, 0},
    {L"Email2Address", Form::Text, FIELD(email2Address), true, 0},
    {L"Email3Address", Form::Text, FIELD(email3Address), true, 0},
    {L"Email1DisplayName", Form::Text, FIELD(email1DisplayName), false, 0},
    {L"Email2DisplayName", Form::Text, FIELD(email2DisplayName), false, 0},
    {L"Email3DisplayName", Form::Text, FIELD(email3DisplayName), false, 0},
    {L"EntryID", Form::Text, FIELD(entryId), false, 0},
    {L"FileAs", Form::Text, FIELD(fileAs), true, 0},
    {L"FirstName", Form::Text, FIELD(firstName), true, 0},
    {L"PersonalHomePage", Form::Text, FIELD(personalHomePage), true, 0},
    {L"HomeTelephoneNumber", Form::Text, FIELD(homePhone), true, 0},
    {L"Home2TelephoneNumber", Form::Text, FIELD(home2Phone), true, 0},
    {L"ISDNNumber", Form::Text, FIELD(isdnNumber), true, 0},
    {L"LastModificationTime", Form::Time, FIELD(lastModified), false, 0},
    {L"LastName", Form::Text, FIELD(lastName), true, 0},
    {L"ManagerName", Form::Text, FIELD(managerName), true, 0},
    {L"MiddleName", Form::Text, FIELD(middleName), true, 0},
    {L"MobileTelephoneNumber", Form::Text, FIELD(mobilePhone), true, 0},
    {L"NickName", Form::Text, FIELD(nickName), true, 0},
    {L"OfficeLocation", Form::Text, FIELD(officeLocation), true, 0},
    {L"CompanyMainTelephoneNumber", Form::Text, FIELD(companyMainPhone), false, 0},
    {L"OtherTelephoneNumber", Form::Text, FIELD(otherPhone), true, 0},
    {L"PagerNumber", Form::Text, FIELD(pager), true, 0},
    {L"PrimaryTelephoneNumber", Form::Text, FIELD(primaryPhone), true, 0},
    {L"RadioTelephoneNumber", Form::Text, FIELD(radioPhone), false, 0},
    {L"Sensitivity", Form::Sensitivity, FIELD(sensitivity), false, 0},
    {L"Spouse", Form::Text, FIELD(spouse), true, 0},
    {L"TelexNumber", Form::Text, FIELD(telexNumber), false, 0},
    {L"Title", Form::Text, FIELD(title), true, 0},
    {L"TTYTDDTelephoneNumber", Form::Text, FIELD(ttyTddPhone), false, 0},
    {L"Language", Form::Text, FIELD(language), false, 0},
    {L"Categories", Form::Text, FIELD(categories), false, 0},
    {L"CreationTime", Form::Time, FIELD(created), false, 0},
    {L"Suffix", Form::Text, FIELD(suffix), true, 0},
    {L"JobTitle", Form::Text, FIELD(jobTitle), true, 0},
    {L"BusinessFaxNumber", Form::Text, FIELD(businessFax), true, 0},
    {L"HomeFaxNumber", Form::Text, FIELD(homeFax), true, 0},
    {L"BusinessHomePage", Form::Text, FIELD(businessHomePage), true, 0},
    {L"Body", Form::Text, FIELD(body), true, 0},
    {L"Profession", Form::Text, FIELD(profession), true, 0},
    {L"Gender", Form::Gender, FIELD(gender), true, 0},
    {L"SelectedMailingAddress", Form::MailingAddress, FIELD(selectedMailingAddress), true, 0},
};
const size_t kRowCount = sizeof kRows / sizeof kRows[0];

#undef FIELD

const Row* Find(const wchar_t* property)
{
    for (const Row& row : kRows)
        if (row.property && std::wcscmp(row.property, property) == 0)
            return &row;
    return nullptr;
}

std::wstring& TextOf(const Row& row, ContactRecord& record)
{
    return *static_cast<std::wstring*>(row.field(record));
}

const wchar_t* SensitivityWord(int32_t value)
{
    switch (value) {
    case 0: return L"Normal";
    case 1: return L"Personal";
    case 2: return L"Private";
    case 3: return L"Confidential";
    default: return nullptr;
    }
}

const wchar_t* GenderWord(int32_t value)
{
    switch (value) {
    case 2: return L"MALE";   // olMale
    case 1: return L"FEMALE"; // olFemale
    default: return L"Unspecified";
    }
}

const wchar_t* MailingAddressWord(int32_t value)
{
    switch (value) {
    case 2: return L"business"; // olBusiness
    case 1: return L"home";     // olHome
    case 3: return L"other";    // olOther
    default: return L"none";
    }
}

int32_t GenderValue(const std::wstring& word)
{
    if (word == L"MALE")
        return 2;
    if (word == L"FEMALE")
        return 1;
    return 0;
}

int32_t MailingAddressValue(const std::wstring& word)
{
    if (word == L"business")
        return 2;
    if (word == L"home")
        return 1;
    if (word == L"other")
        return 3;
    return 0;
}

} // namespace contactprops

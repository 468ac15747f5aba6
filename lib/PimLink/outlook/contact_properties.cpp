#include "outlook/contact_properties.h"

#include <cwchar>

namespace contactprops {

#define FIELD(member) [](ContactRecord& r) -> void* { return &r.member; }

// Read order, which is neither the record's nor Outlook's.
const Row kRows[] = {
    {L"Anniversary", Form::Date, FIELD(anniversary), 0},
    {L"AssistantName", Form::Text, FIELD(assistantName), 0},
    {L"AssistantTelephoneNumber", Form::Text, FIELD(assistantPhone), 0},
    {L"Birthday", Form::Date, FIELD(birthday), 0},
    {nullptr, Form::Kind, FIELD(businessAddress.kind), 1},
    {L"BusinessAddressCity", Form::Text, FIELD(businessAddress.city), 0},
    {L"BusinessAddressCountry", Form::Text, FIELD(businessAddress.country), 0},
    {L"BusinessAddressPostalCode", Form::Text, FIELD(businessAddress.postalCode), 0},
    {L"BusinessAddressState", Form::Text, FIELD(businessAddress.region), 0},
    {L"BusinessAddressStreet", Form::Text, FIELD(businessAddress.street), 0},
    {nullptr, Form::Kind, FIELD(homeAddress.kind), 0},
    {L"HomeAddressCity", Form::Text, FIELD(homeAddress.city), 0},
    {L"HomeAddressCountry", Form::Text, FIELD(homeAddress.country), 0},
    {L"HomeAddressPostalCode", Form::Text, FIELD(homeAddress.postalCode), 0},
    {L"HomeAddressState", Form::Text, FIELD(homeAddress.region), 0},
    {L"HomeAddressStreet", Form::Text, FIELD(homeAddress.street), 0},
    {nullptr, Form::Kind, FIELD(otherAddress.kind), 2},
    {L"OtherAddressCity", Form::Text, FIELD(otherAddress.city), 0},
    {L"OtherAddressCountry", Form::Text, FIELD(otherAddress.country), 0},
    {L"OtherAddressPostalCode", Form::Text, FIELD(otherAddress.postalCode), 0},
    {L"OtherAddressState", Form::Text, FIELD(otherAddress.region), 0},
    {L"OtherAddressStreet", Form::Text, FIELD(otherAddress.street), 0},
    {L"BusinessAddress", Form::Text, FIELD(businessAddressText), 0},
    {L"HomeAddress", Form::Text, FIELD(homeAddressText), 0},
    {L"OtherAddress", Form::Text, FIELD(otherAddressText), 0},
    {L"BusinessTelephoneNumber", Form::Text, FIELD(businessPhone), 0},
    {L"Business2TelephoneNumber", Form::Text, FIELD(business2Phone), 0},
    {L"CallbackTelephoneNumber", Form::Text, FIELD(callbackPhone), 0},
    {L"CarTelephoneNumber", Form::Text, FIELD(carPhone), 0},
    {L"CompanyName", Form::Text, FIELD(companyName), 0},
    {L"Department", Form::Text, FIELD(department), 0},
    {L"FullNameAndCompany", Form::Text, FIELD(fullNameAndCompany), 0},
    {L"LastNameAndFirstName", Form::Text, FIELD(lastNameAndFirstName), 0},
    {L"Email1Address", Form::Text, FIELD(email1Address), 0},
    {L"Email2Address", Form::Text, FIELD(email2Address), 0},
    {L"Email3Address", Form::Text, FIELD(email3Address), 0},
    {L"Email1DisplayName", Form::Text, FIELD(email1DisplayName), 0},
    {L"Email2DisplayName", Form::Text, FIELD(email2DisplayName), 0},
    {L"Email3DisplayName", Form::Text, FIELD(email3DisplayName), 0},
    {L"EntryID", Form::Text, FIELD(entryId), 0},
    {L"FileAs", Form::Text, FIELD(fileAs), 0},
    {L"FirstName", Form::Text, FIELD(firstName), 0},
    {L"PersonalHomePage", Form::Text, FIELD(personalHomePage), 0},
    {L"HomeTelephoneNumber", Form::Text, FIELD(homePhone), 0},
    {L"Home2TelephoneNumber", Form::Text, FIELD(home2Phone), 0},
    {L"ISDNNumber", Form::Text, FIELD(isdnNumber), 0},
    {L"LastModificationTime", Form::Time, FIELD(lastModified), 0},
    {L"LastName", Form::Text, FIELD(lastName), 0},
    {L"ManagerName", Form::Text, FIELD(managerName), 0},
    {L"MiddleName", Form::Text, FIELD(middleName), 0},
    {L"MobileTelephoneNumber", Form::Text, FIELD(mobilePhone), 0},
    {L"NickName", Form::Text, FIELD(nickName), 0},
    {L"OfficeLocation", Form::Text, FIELD(officeLocation), 0},
    {L"CompanyMainTelephoneNumber", Form::Text, FIELD(companyMainPhone), 0},
    {L"OtherTelephoneNumber", Form::Text, FIELD(otherPhone), 0},
    {L"PagerNumber", Form::Text, FIELD(pager), 0},
    {L"PrimaryTelephoneNumber", Form::Text, FIELD(primaryPhone), 0},
    {L"RadioTelephoneNumber", Form::Text, FIELD(radioPhone), 0},
    {L"Sensitivity", Form::Sensitivity, FIELD(sensitivity), 0},
    {L"Spouse", Form::Text, FIELD(spouse), 0},
    {L"TelexNumber", Form::Text, FIELD(telexNumber), 0},
    {L"Title", Form::Text, FIELD(title), 0},
    {L"TTYTDDTelephoneNumber", Form::Text, FIELD(ttyTddPhone), 0},
    {L"Language", Form::Text, FIELD(language), 0},
    {L"Categories", Form::Text, FIELD(categories), 0},
    {L"CreationTime", Form::Time, FIELD(created), 0},
    {L"Suffix", Form::Text, FIELD(suffix), 0},
    {L"JobTitle", Form::Text, FIELD(jobTitle), 0},
    {L"BusinessFaxNumber", Form::Text, FIELD(businessFax), 0},
    {L"HomeFaxNumber", Form::Text, FIELD(homeFax), 0},
    {L"BusinessHomePage", Form::Text, FIELD(businessHomePage), 0},
    {L"Body", Form::Text, FIELD(body), 0},
    {L"Profession", Form::Text, FIELD(profession), 0},
    {L"Gender", Form::Gender, FIELD(gender), 0},
    {L"SelectedMailingAddress", Form::MailingAddress, FIELD(selectedMailingAddress), 0},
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
